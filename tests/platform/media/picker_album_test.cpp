// The image picker (sources, answers through the hooks and the Cancel button) and the saved
// photos album (numbered PNG files in the device folder, completion on the main loop, failures).
#include "platform/foundation/error.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/media/photo_album.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace media;
using Source = ImagePickerControllerSourceType;

// A small picture: red left half, blue right half.
std::shared_ptr<cg::Image> sampleImage(int width = 8, int height = 6)
{
    // Packed RGB, three bytes per pixel, row by row. Columns below width / 2 are red, the rest
    // blue. Integer halving gives an odd width the extra blue column: width 5 makes columns 0 and
    // 1 red, and 2 to 4 blue.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool left = x < width / 2;
            pixels.insert(pixels.end(), { uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255) });
        }
    }
    return cg::Image::imageWithCGImage(cg::Bitmap::create(width, height, cg::BitmapFormat::RGBPacked, pixels));
}

// Dismisses without animation, so the picker leaves the navigation controller at once. Tests can
// then check the modal slot without advancing a clock.
class PickerScreen : public ui::ViewController, public ImagePickerControllerDelegate {
public:
    static std::shared_ptr<PickerScreen> make() { return std::shared_ptr<PickerScreen>(new PickerScreen); }

    void didFinishPickingMediaWithInfo(ImagePickerController&, const std::shared_ptr<ns::Dictionary>& info) override
    {
        picked = info;
        dismissModalViewControllerAnimated(false);
    }
    void didCancel(ImagePickerController&) override
    {
        ++cancels;
        dismissModalViewControllerAnimated(false);
    }

    std::shared_ptr<ns::Dictionary> picked;
    int cancels = 0;
};

class PickerTest : public ::testing::Test {
protected:
    // Resetting the picker clears its source switches. After a reset the camera is unavailable
    // again, as sourcesThisMachineOffers checks.
    void SetUp() override
    {
        ImagePickerController::resetForTesting();
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
        m_screen = PickerScreen::make();
        m_navigation = ui::NavigationController::createWithRootViewController(m_screen);
        m_window->addSubview(m_navigation->view());
    }
    void TearDown() override { ImagePickerController::resetForTesting(); }

    std::shared_ptr<ImagePickerController> presentedPicker()
    {
        auto picker = ImagePickerController::create();
        picker->setDelegate(std::static_pointer_cast<ImagePickerControllerDelegate>(m_screen));
        // Presented without animation, so the picker is the front picker as soon as this returns.
        m_screen->presentModalViewController(picker, false);
        return picker;
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<PickerScreen> m_screen;
    std::shared_ptr<ui::NavigationController> m_navigation;
};

TEST_F(PickerTest, sourcesThisMachineOffers)
{
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(Source::SavedPhotosAlbum));
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(Source::Camera)) << "no camera here";

    auto picker = ImagePickerController::create();
    EXPECT_EQ(picker->sourceType(), Source::PhotoLibrary);
    // Choosing an unavailable source throws and leaves the previous source in place.
    EXPECT_THROW(picker->setSourceType(Source::Camera), ns::Exception);
    EXPECT_EQ(picker->sourceType(), Source::PhotoLibrary);

    ImagePickerController::setSourceTypeAvailable(Source::Camera, true);
    picker->setSourceType(Source::Camera);
    EXPECT_EQ(picker->sourceType(), Source::Camera);
    // The picker's root screen takes its title from the chosen source.
    EXPECT_EQ(picker->viewControllers()[0]->title(), "相机");
    ImagePickerController::resetForTesting();
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(Source::Camera));
}

TEST_F(PickerTest, hookPicksAPictureForTheFrontPicker)
{
    EXPECT_FALSE(ImagePickerController::pickImageInFrontPicker(sampleImage())) << "none shown";
    auto picker = presentedPicker();
    EXPECT_EQ(ImagePickerController::frontPicker(), picker);
    auto image = sampleImage();
    ASSERT_TRUE(ImagePickerController::pickImageInFrontPicker(image));
    ASSERT_TRUE(m_screen->picked);
    // The info dictionary carries the very image object the hook was given.
    EXPECT_EQ(originalImageFromInfo(m_screen->picked), image);
    auto type = m_screen->picked->objectForKeyAs<ns::String>(ImagePickerControllerMediaType);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->utf8(), MediaTypeImage);
    EXPECT_EQ(m_navigation->modalViewController(), nullptr) << "the delegate dismissed it";
    // After one answer, the picker refuses both a second pick and a cancel, the delegate hears
    // nothing more, and no front picker remains.
    EXPECT_FALSE(picker->pickImage(sampleImage())) << "one answer per picker";
    EXPECT_FALSE(picker->cancel());
    EXPECT_EQ(m_screen->cancels, 0);
    EXPECT_EQ(ImagePickerController::frontPicker(), nullptr);
}

TEST_F(PickerTest, cancelByHookOrByTheBarButton)
{
    presentedPicker();
    ASSERT_TRUE(ImagePickerController::cancelFrontPicker());
    EXPECT_EQ(m_screen->cancels, 1);
    EXPECT_FALSE(m_screen->picked);

    auto picker = presentedPicker();
    // The picker's Cancel sits on the right of the bar.
    auto cancel = picker->viewControllers()[0]->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(cancel && cancel->view());
    // Lays out the window so the bar's buttons are placed as the next frame draws them before the
    // tap.
    m_window->layoutIfNeeded();
    EXPECT_TRUE(ui::testing::tap(*cancel->view()));
    EXPECT_EQ(m_screen->cancels, 2);
    EXPECT_EQ(m_navigation->modalViewController(), nullptr);
    // Already cancelled, so even a pick is refused.
    EXPECT_FALSE(picker->pickImage(nullptr));
}

class AlbumTest : public ::testing::Test {
protected:
    // Clears the saved-photo state on both sides of each test. The temporary sandbox member gives
    // each test its own device folder to save into.
    void SetUp() override { resetSavedPhotosForTesting(); }
    void TearDown() override { resetSavedPhotosForTesting(); }

    struct Outcome {
        std::shared_ptr<cg::Image> image;
        std::shared_ptr<ns::Error> error;
        bool called = false;
    };

    // Saves and waits for the completion, which must not come inside the call.
    Outcome save(std::shared_ptr<cg::Image> image)
    {
        // Kept on the heap and shared with the completion, so a completion arriving after save
        // returned, for example after a timeout, still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        writeImageToSavedPhotosAlbum(image, [outcome](auto& saved, auto& error) {
            EXPECT_TRUE(ns::isMainThread());
            outcome->image = saved;
            outcome->error = error;
            outcome->called = true;
        });
        // The completion must not run inside writeImageToSavedPhotosAlbum itself. It comes later,
        // on the main thread, when the loop below is pumped.
        EXPECT_FALSE(outcome->called) << "the completion comes from the main loop";
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return outcome->called; }, 5));
        return *outcome;
    }

    diru::testing::TemporarySandbox m_sandbox;
};

TEST_F(AlbumTest, savesNumberedPNGsThatDecode)
{
    std::string album = savedPhotosAlbumDirectory();
    EXPECT_EQ(album, ns::sandbox::deviceDirectory() + "/photos");
    // Another application saved before us; a stray file does not count.
    std::filesystem::create_directories(album);
    std::ofstream(album + "/IMG_0007.PNG") << "x";
    std::ofstream(album + "/IMG_notes.PNG") << "x";

    auto image = sampleImage(8, 6);
    auto first = save(image);
    EXPECT_EQ(first.error, nullptr);
    EXPECT_EQ(first.image, image);
    save(sampleImage(4, 4));

    // Only the two pictures saved here are listed, not the files placed beforehand.
    auto saved = savedPhotos();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], album + "/IMG_0008.PNG");
    EXPECT_EQ(saved[1], album + "/IMG_0009.PNG");
    auto decoded = cg::Image::imageWithContentsOfFile(saved[0]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), cg::SizeMake(8, 6));
    auto pixels = decoded->CGImage();
    // Pixel x 1 lies in the red half and x 6 in the blue half of the 8-wide sample, which shows
    // the PNG kept its colours.
    EXPECT_EQ(pixels->colorAtPixel(1, 1), cg::Color::redColor());
    EXPECT_EQ(pixels->colorAtPixel(6, 4), cg::Color::blueColor());
    // No file with ".tmp" in its name may remain in the album after the saves.
    for (auto& entry : std::filesystem::directory_iterator(album))
        EXPECT_FALSE(entry.path().filename().string().find(".tmp") != std::string::npos) << "no temporary file left";
}

TEST_F(AlbumTest, aNumberPastNineDigitsDoesNotReplaceThePictureBefore)
{
    std::string album = savedPhotosAlbumDirectory();
    std::filesystem::create_directories(album);
    // Starting from 999999999, the next numbers grow to ten digits, 1000000000 and 1000000001, and
    // the 8 by 6 picture is still intact at the first of them.
    std::ofstream(album + "/IMG_999999999.PNG") << "x";

    save(sampleImage(8, 6));
    save(sampleImage(4, 4));

    auto saved = savedPhotos();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], album + "/IMG_1000000000.PNG");
    EXPECT_EQ(saved[1], album + "/IMG_1000000001.PNG");
    auto first = cg::Image::imageWithContentsOfFile(saved[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), cg::SizeMake(8, 6));
}

TEST_F(AlbumTest, folderThatCannotBeWrittenReportsAnError)
{
    // Where the album folder should be, a file stands: nothing can be written there.
    std::filesystem::create_directories(ns::sandbox::deviceDirectory());
    // A plain file in place of the folder makes the write fail. The error then comes in the Cocoa
    // domain with FileWriteUnknownError, wrapping a POSIX error, and the completion still receives
    // the image it was given.
    std::ofstream(savedPhotosAlbumDirectory()) << "not a folder";
    auto image = sampleImage();
    auto outcome = save(image);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), ns::NSCocoaErrorDomain);
    EXPECT_EQ(outcome.error->code(), FileWriteUnknownError);
    ASSERT_TRUE(outcome.error->underlyingError());
    EXPECT_EQ(outcome.error->underlyingError()->domain(), ns::NSPOSIXErrorDomain);
    EXPECT_EQ(outcome.image, image);
    EXPECT_TRUE(savedPhotos().empty());

    // A null image also ends with FileWriteUnknownError rather than with no completion.
    auto none = save(nullptr);
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code(), FileWriteUnknownError);
}

TEST_F(AlbumTest, readOnlyFolderReportsNoPermission)
{
    // The superuser writes through read-only permissions, so the check cannot hold there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold the superuser back";
    std::string album = savedPhotosAlbumDirectory();
    std::filesystem::create_directories(album);
    std::filesystem::permissions(album, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto outcome = save(sampleImage());
    // Write permission is restored before any ASSERT can return early, so the sandbox can still
    // remove the folder when the test fails.
    std::filesystem::permissions(album, std::filesystem::perms::owner_all);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), FileWriteNoPermissionError);
    EXPECT_TRUE(savedPhotos().empty());
}

} // namespace
