// media::ImagePickerController: the device's picture chooser (photo library, saved photos or
// camera), as a stand-in (this machine has no camera and no photo browser).
//
// For: a screen presented modally that hands its delegate the picture the user chose, or says
// the user cancelled; which sources the device offers.
// Not for: browsing or capturing: tests answer for the user through the hooks (Cancel can be
// tapped). Camera frames for the reader come from its own frame source.
// Rules:
//  - Main thread only. The delegate is not owned; it is the navigation controller's delegate
//    too, as on the device. Dismissing the picker is the delegate's job.
//  - A picker answers once: the first pick or cancel ends it.
//  - The picked picture reaches the delegate in an info dictionary: the media type
//    ("public.image") and the picture itself, boxed as an ImageObject.
//  - The camera is unavailable on this machine until a test says otherwise; the photo library
//    and the saved photos album are available. Choosing an unavailable source raises
//    NSInvalidArgumentException, as the device does.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/graphics/image.h"
#include "platform/ui/navigation_controller.h"

#include <memory>

namespace ui {
class Label;
}

namespace media {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

inline constexpr const char* ImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline constexpr const char* ImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* MediaTypeImage = "public.image";

// A picture carried in a dictionary.
class ImageObject final : public ns::Object {
public:
    static std::shared_ptr<ImageObject> create(std::shared_ptr<cg::Image> image);
    std::string_view className() const override { return "UIImage"; }
    ns::Id copy() const override { return self(); }
    const std::shared_ptr<cg::Image>& image() const { return m_image; }

    struct Token { };
    ImageObject(Token, std::shared_ptr<cg::Image> image) : m_image(std::move(image)) { }

private:
    std::shared_ptr<cg::Image> m_image;
};

// The picture under ImagePickerControllerOriginalImage; nil when there is none.
std::shared_ptr<cg::Image> originalImageFromInfo(const std::shared_ptr<ns::Dictionary>& info);

class ImagePickerControllerDelegate : public ui::NavigationControllerDelegate {
public:
    virtual void didFinishPickingMediaWithInfo(ImagePickerController&, const std::shared_ptr<ns::Dictionary>&) { }
    virtual void didCancel(ImagePickerController&) { }
};

class ImagePickerController : public ui::NavigationController {
public:
    static std::shared_ptr<ImagePickerController> create();
    ~ImagePickerController() override;
    std::string_view className() const override { return "UIImagePickerController"; }

    static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);
    // Whether the device has a camera at that place (0 rear, 1 front) while the camera source is
    // available, and whether that camera has a flash.
    static bool isCameraDeviceAvailable(int cameraDevice);
    static bool isFlashAvailableForCameraDevice(int cameraDevice);

    // The camera source's screen: a view laid over the camera picture, whether the platform's
    // own controls show, and taking a picture (what the camera sees now, as a still, handed to
    // the delegate as a pick is, on the main loop, without ending the picker).
    const std::shared_ptr<ui::View>& cameraOverlayView() const { return m_camera_overlay_view; }
    void setCameraOverlayView(std::shared_ptr<ui::View> view);
    bool showsCameraControls() const { return m_shows_camera_controls; }
    void setShowsCameraControls(bool shows) { m_shows_camera_controls = shows; }
    int cameraDevice() const { return m_camera_device; }
    void setCameraDevice(int device) { m_camera_device = device; }
    void takePicture();
    // How many pictures were taken, for tests.
    int picturesTaken() const { return m_pictures_taken; }

    ImagePickerControllerSourceType sourceType() const { return m_source_type; }
    void setSourceType(ImagePickerControllerSourceType type);

    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return m_picker_delegate.lock(); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate);

    // As the user's choice would: false when the picker had answered, or for a nil picture.
    bool pickImage(std::shared_ptr<cg::Image> image);
    bool cancel();
    bool hasAnswered() const { return m_answered; }

    void viewWillAppear(bool animated) override;

    // Test hooks. The front picker is the last one to appear that is still presented and has
    // not answered; nil when there is none.
    static void setSourceTypeAvailable(ImagePickerControllerSourceType type, bool available);
    static std::shared_ptr<ImagePickerController> frontPicker();
    static bool pickImageInFrontPicker(std::shared_ptr<cg::Image> image);
    static bool cancelFrontPicker();
    // Forgets the pickers seen and restores the sources this machine offers.
    static void resetForTesting();

protected:
    ImagePickerController();
    // Builds the page and its Cancel button; the factory (and a subclass's) calls it once.
    void setUp();

private:
    void showSource();

    std::weak_ptr<ImagePickerControllerDelegate> m_picker_delegate;
    std::shared_ptr<ui::ViewController> m_root;
    std::shared_ptr<ui::Label> m_hint;
    ImagePickerControllerSourceType m_source_type = ImagePickerControllerSourceType::PhotoLibrary;
    bool m_answered = false;
    bool m_seen = false;
    std::shared_ptr<ui::View> m_camera_overlay_view;
    bool m_shows_camera_controls = true;
    int m_camera_device = 0;
    int m_pictures_taken = 0;
};

} // namespace media
