#include "platform/media/image_picker_controller.h"

#include "platform/media/capture.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/system_text.h"

#include "platform/foundation/format.h"
#include "platform/foundation/string.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace media {

namespace {

// Indexed by the enum's value: photo library on, camera off, saved photos album on.
constexpr std::array<bool, 3> defaultAvailability { true, false, true };

std::array<std::atomic<bool>, 3>& availability()
{
    // Initialised on first use. The flags are atomic, so reads and test writes on different
    // threads do not race.
    static std::array<std::atomic<bool>, 3> available { defaultAvailability[0], defaultAvailability[1], defaultAvailability[2] };
    return available;
}

size_t indexOf(ImagePickerControllerSourceType type)
{
    // Values cast into the enum from outside 0 to 2 give indexes that both callers reject with the
    // size check.
    return static_cast<size_t>(type);
}

// Main thread only: the pickers that appeared, oldest first.
std::vector<std::weak_ptr<ImagePickerController>>& shownPickers()
{
    // Allocated once and never deleted, so the list is not destroyed at exit.
    static auto* shown = new std::vector<std::weak_ptr<ImagePickerController>>();
    return *shown;
}

} // namespace

std::shared_ptr<ImageObject> ImageObject::create(std::shared_ptr<cg::Image> image)
{
    return ns::makeObject<ImageObject>(Token {}, std::move(image));
}

std::shared_ptr<cg::Image> originalImageFromInfo(const std::shared_ptr<ns::Dictionary>& info)
{
    // A nil dictionary or a missing entry gives nil.
    if (!info)
        return nullptr;
    auto boxed = info->objectForKeyAs<ImageObject>(ImagePickerControllerOriginalImage);
    return boxed ? boxed->image() : nullptr;
}

std::shared_ptr<ImagePickerController> ImagePickerController::create()
{
    // The constructor is protected, so the picker is built with new. setUp runs only after a
    // shared_ptr owns it, because setUp takes a weak reference from shared().
    auto picker = std::shared_ptr<ImagePickerController>(new ImagePickerController);
    picker->setUp();
    return picker;
}

ImagePickerController::ImagePickerController()
    : m_root(ui::ViewController::create())
{
}

ImagePickerController::~ImagePickerController() = default;

void ImagePickerController::setUp()
{
    auto frame = ui::Screen::mainScreen().applicationFrame();
    auto page = ui::View::create(frame);
    page->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    // The label is 30 tall and as wide as the frame, with its top 40 points above the midpoint of
    // the height less 44. For a 460-tall frame its top is at 168.
    m_hint = ui::Label::create(cg::RectMake(0, (frame.size.height - 44) / 2 - 40, frame.size.width, 30));
    m_hint->setTextAlignment(cg::TextAlignment::Center);
    m_hint->setBackgroundColor(std::nullopt);
    m_hint->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    page->addSubview(m_hint);
    m_root->setView(page);

    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared());
    auto cancel = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, this,
        [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->cancel();
        });
    m_root->navigationItem()->setRightBarButtonItem(cancel);
    setViewControllers({ m_root });
    // Fills the title, background and hint for the default source, the photo library.
    showSource();
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type)
{
    size_t index = indexOf(type);
    return index < availability().size() && availability()[index].load();
}

void ImagePickerController::setSourceTypeAvailable(ImagePickerControllerSourceType type, bool available)
{
    size_t index = indexOf(type);
    if (index < availability().size())
        availability()[index].store(available);
}

void ImagePickerController::setSourceType(ImagePickerControllerSourceType type)
{
    // The exception is raised before the source changes, so the old source stays.
    if (!isSourceTypeAvailable(type))
        ns::Exception::raise(ns::NSInvalidArgumentException, ns::format("Source type %d not available", static_cast<int>(type)));
    m_source_type = type;
    showSource();
}

void ImagePickerController::showSource()
{
    // Nothing to restyle until setUp has built the hint label.
    if (!m_hint)
        return;
    bool camera = m_source_type == ImagePickerControllerSourceType::Camera;
    m_root->setTitle(ui::systemText(camera ? "Camera" : m_source_type == ImagePickerControllerSourceType::SavedPhotosAlbum ? "Saved Photos" : "Photos"));
    m_root->view()->setBackgroundColor(camera ? cg::Color::blackColor() : cg::Color::whiteColor());
    m_hint->setText(ui::systemText(camera ? "Camera" : "Choose a Photo"));
    m_hint->setTextColor(camera ? cg::Color::lightGrayColor() : cg::Color::grayColor());
}

void ImagePickerController::setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate)
{
    // The picker keeps its own weak copy as well, and delegate() reads that copy to reach the
    // picker callbacks.
    NavigationController::setDelegate(delegate);
    m_picker_delegate = std::move(delegate);
}

bool ImagePickerController::pickImage(std::shared_ptr<cg::Image> image)
{
    if (m_answered || !image)
        return false;
    // Set before the delegate runs, so a pick or cancel made from inside the delegate returns
    // false.
    m_answered = true;
    auto info = ns::Dictionary::create({
        { ImagePickerControllerMediaType, ns::String::create(MediaTypeImage) },
        { ImagePickerControllerOriginalImage, ImageObject::create(std::move(image)) },
    });
    // The delegate may dismiss and drop the picker: keep it alive through the call.
    auto keep = shared();
    if (auto delegate = this->delegate())
        delegate->didFinishPickingMediaWithInfo(*this, info);
    return true;
}

bool ImagePickerController::isCameraDeviceAvailable(int cameraDevice)
{
    if (!isSourceTypeAvailable(ImagePickerControllerSourceType::Camera))
        return false;
    auto wanted = cameraDevice == 1 ? CaptureDevicePosition::Front : CaptureDevicePosition::Back;
    // Values other than 0 and 1 return false before the position is used.
    if (cameraDevice != 0 && cameraDevice != 1)
        return false;
    for (const auto& device : CaptureDevice::devices())
        if (device->position() == wanted)
            return true;
    return false;
}

bool ImagePickerController::isFlashAvailableForCameraDevice(int cameraDevice)
{
    if (!isCameraDeviceAvailable(cameraDevice))
        return false;
    auto wanted = cameraDevice == 1 ? CaptureDevicePosition::Front : CaptureDevicePosition::Back;
    // The first device at that position decides whether a flash is reported.
    for (const auto& device : CaptureDevice::devices())
        if (device->position() == wanted)
            return device->hasTorch();
    return false;
}

void ImagePickerController::setCameraOverlayView(std::shared_ptr<ui::View> view)
{
    // The old overlay is always taken off screen. The new one is attached only for the camera
    // source once the view is loaded; otherwise it is just stored.
    if (m_camera_overlay_view)
        m_camera_overlay_view->removeFromSuperview();
    m_camera_overlay_view = std::move(view);
    if (m_camera_overlay_view && m_source_type == ImagePickerControllerSourceType::Camera && isViewLoaded())
        this->view()->addSubview(m_camera_overlay_view);
}

void ImagePickerController::takePicture()
{
    if (m_source_type != ImagePickerControllerSourceType::Camera || m_answered)
        return;
    auto wanted = m_camera_device == 1 ? CaptureDevicePosition::Front : CaptureDevicePosition::Back;
    std::shared_ptr<cg::Bitmap> scene;
    // The loop does not stop at the first match, so the last device at that position supplies the
    // scene. currentScene does not advance a sequence.
    for (const auto& device : CaptureDevice::devices())
        if (device->position() == wanted)
            scene = device->frameSource()->currentScene();
    if (!scene)
        return;
    // Counted when a scene is found, before delivery, even if the picker answers before the posted
    // block runs.
    ++m_pictures_taken;
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared());
    auto image = cg::Image::imageWithCGImage(scene);
    // Delivered later on the main loop, and only if the picker still exists and is unanswered. The
    // local strong pointer keeps it alive through the delegate call, and m_answered stays false,
    // so more pictures can follow.
    ns::RunLoop::main()->perform([weak, image] {
        auto picker = weak.lock();
        if (!picker || picker->m_answered)
            return;
        auto info = ns::Dictionary::create({
            { ImagePickerControllerMediaType, ns::String::create(MediaTypeImage) },
            { ImagePickerControllerOriginalImage, ImageObject::create(image) },
        });
        if (auto delegate = picker->delegate())
            delegate->didFinishPickingMediaWithInfo(*picker, info);
    });
}

bool ImagePickerController::cancel()
{
    if (m_answered)
        return false;
    // Same answer-once rule as pickImage: a cancel after a pick, or a second cancel, returns false
    // without calling the delegate.
    m_answered = true;
    auto keep = shared();
    if (auto delegate = this->delegate())
        delegate->didCancel(*this);
    return true;
}

void ImagePickerController::viewWillAppear(bool animated)
{
    NavigationController::viewWillAppear(animated);
    // Only the first appearance is recorded. Expired entries are pruned each time a picker is
    // added.
    if (m_seen)
        return;
    m_seen = true;
    auto& shown = shownPickers();
    std::erase_if(shown, [](auto& weak) { return weak.expired(); });
    shown.push_back(std::static_pointer_cast<ImagePickerController>(shared()));
}

std::shared_ptr<ImagePickerController> ImagePickerController::frontPicker()
{
    // Works on a copy of the list and searches newest first.
    auto shown = shownPickers();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        auto picker = it->lock();
        if (picker && !picker->m_answered && picker->presentingViewController())
            return picker;
    }
    return nullptr;
}

bool ImagePickerController::pickImageInFrontPicker(std::shared_ptr<cg::Image> image)
{
    auto picker = frontPicker();
    // False when there is no front picker or it refuses the pick.
    return picker && picker->pickImage(std::move(image));
}

bool ImagePickerController::cancelFrontPicker()
{
    auto picker = frontPicker();
    return picker && picker->cancel();
}

void ImagePickerController::resetForTesting()
{
    // Pickers that already appeared keep m_seen set, so they are not recorded again even if they
    // reappear.
    shownPickers().clear();
    for (size_t i = 0; i < defaultAvailability.size(); ++i)
        availability()[i].store(defaultAvailability[i]);
}

} // namespace media
