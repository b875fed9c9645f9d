// Scanning on the detail screen: the scan buttons open the live camera reader over the screen;
// the camera stand-in plays generated codes, and the first one read becomes a courier number.
#include "tests/app/detail/journey_support.h"

#include "code_scenes.h"
#include "app/orders/order_list_view_controller.h"
#include "app/shell/app_delegate.h"
#include "core/service/cipher_util.h"
#include "core/stores/order_catalog.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/media/capture.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"
#include "reader/reader_view_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <zint.h>

namespace detail_testing {
namespace {

namespace scenes = reader::testing;

std::shared_ptr<cg::Bitmap> scene(scenes::CodeKind kind, const std::string& text, double module = 4)
{
    scenes::SceneOptions options;
    options.width = 480;
    options.height = 640;
    options.centre = cg::PointMake(240, 320);
    options.module = module;
    return scenes::codeScene(kind, text, options);
}

class ScanJourneyTest : public JourneyTest {
protected:
    ScanJourneyTest()
    {
        m_source = media::FrameSource::emptyScene();
        m_camera = media::CaptureDevice::create(media::CaptureDevicePosition::Back, m_source);
        media::CaptureDevice::setDevicesForTesting({ m_camera });
    }
    ~ScanJourneyTest() override { media::CaptureDevice::resetForTesting(); }

    void show(const std::shared_ptr<cg::Bitmap>& picture) { m_source->setScenes({ picture }); }
    std::shared_ptr<reader::CodeReaderViewController> reader() const
    {
        return std::dynamic_pointer_cast<reader::CodeReaderViewController>(m_detail->modalViewController());
    }
    // Taps a scan button and waits for the reader to be up and its camera running.
    void openReader(const ui::View& button)
    {
        ASSERT_TRUE(waitForTipToGo());
        ASSERT_TRUE(ui::testing::tap(button));
        settle(0.6);
        ASSERT_TRUE(reader());
        ASSERT_TRUE(reader()->readerView()->isRunning());
    }

    std::shared_ptr<media::FrameSource> m_source;
    std::shared_ptr<media::CaptureDevice> m_camera;
};

TEST_F(ScanJourneyTest, AQRCodeWithItsCourierAddsTheNumberAndOtherCodesAreIgnored)
{
    openDetail();
    openReader(*m_detail->scanButton());
    auto readerView = reader()->view();
    // The control strip: Cancel, the space and the hint in place of the info button.
    auto toolbar = ui::testing::findViewsOfType<ui::Toolbar>(readerView.get());
    ASSERT_EQ(toolbar.size(), 1u);
    auto hints = ui::testing::findViewsOfType<ui::TextView>(toolbar[0].get());
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0]->text(), "请在浏览器输入k.diru.test/XXXX，XXXX替换成您要输入的单号.");
    // Both of the hint's lines show.
    ui::testing::expectMatchesReference(*toolbar[0], "scan_toolbar_hint", 2);
    EXPECT_FALSE(ui::testing::findViewByClassName("UIButton", toolbar[0].get())) << "the info button is gone";
    EXPECT_EQ(ui::testing::findViewsOfType<ui::ImageView>(readerView.get()).size(), 1u) << "the scan frame";
    EXPECT_TRUE(ui::testing::findViewWithText(ui::BarButtonItem::systemItemTitle(ui::BarButtonSystemItem::Cancel), toolbar[0].get()));

    // Interleaved 2 of 5 is off: an I25 code in view is not read.
    show(scene(scenes::CodeKind::I25, "12345678", 3));
    settle(1);
    EXPECT_TRUE(reader());
    EXPECT_FALSE(ui::testing::visibleActionSheet());

    // A QR code of "number##cipher" with a catalogue courier: added at once.
    auto cipher = core::CipherUtil::encryptWithString("xunchi||2", "XC20131001");
    show(scene(scenes::CodeKind::QR, "XC20131001##" + cipher->utf8()));
    ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
    settle(1);
    EXPECT_FALSE(m_detail->modalViewController()) << "the reader is dismissed";
    EXPECT_EQ(served("create.order=0"), 1u);
    EXPECT_EQ(served("query.exnum=0"), 1u);
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20131001 | ", 0), 0u) << rows[0];
}

TEST_F(ScanJourneyTest, APlainNumberAsksForItsCourierAndEmptyTextsOrCancelAddNothing)
{
    openDetail();
    // "N##": read, the reader goes, nothing is added.
    openReader(*m_detail->scanButton());
    show(scene(scenes::CodeKind::QR, "SF900##"));
    ASSERT_TRUE(runUntil([this] { return !m_detail->modalViewController(); }, 5));
    settle(0.5);
    EXPECT_FALSE(ui::testing::visibleActionSheet());
    EXPECT_TRUE(rowTexts().empty());

    // Cancel: nothing.
    show(media::FrameSource::emptyScene()->currentScene());
    openReader(*m_detail->scanButton());
    auto cancel = ui::testing::findViewWithText(ui::BarButtonItem::systemItemTitle(ui::BarButtonSystemItem::Cancel), reader()->view().get());
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(ui::testing::tap(*cancel));
    settle(1);
    EXPECT_FALSE(m_detail->modalViewController());
    EXPECT_FALSE(ui::testing::visibleActionSheet());

    // A Code 128 number: its courier is asked for, then it is added.
    openReader(*m_detail->scanButton());
    show(scene(scenes::CodeKind::Code128, "XC20131002", 3));
    ASSERT_TRUE(runUntil([] { return ui::testing::visibleActionSheet() != nullptr; }, 5));
    settle(0.5);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "扫描到单号：XC20131002");
    EXPECT_FALSE(m_detail->modalViewController());
    ASSERT_TRUE(ui::testing::pressActionSheetButton("国内快递"));
    settle(0.6);
    auto picker = std::dynamic_pointer_cast<app::ExpressListViewController>(m_detail->modalViewController());
    ASSERT_TRUE(picker);
    auto data = picker->data();
    long row = -1;
    for (size_t i = 0; data && i < data->count(); ++i)
        if (data->objectAtIndexAs<core::ExpressInfo>(i)->name()->utf8() == "迅驰速运")
            row = long(i);
    ASSERT_GE(row, 0);
    picker->myTable()->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Middle, false);
    picker->myTable()->layoutIfNeeded();
    auto cell = picker->myTable()->cellForRowAtIndexPath({ 0, row });
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::testing::tap(*cell));
    ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
    settle(1);
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20131002 | ", 0), 0u) << rows[0];
}

TEST_F(ScanJourneyTest, FromTheInputPanelTheFieldGetsTheTextUpToTheFirstHash)
{
    openDetail();
    pickCourier("国内快递", "安达快递");
    auto input = m_detail->inputView();
    ASSERT_TRUE(input && input->sqBtn());
    settle(1);
    openReader(*input->sqBtn());
    show(scene(scenes::CodeKind::QR, "AD777#note##x"));
    ASSERT_TRUE(runUntil([this] { return !m_detail->modalViewController(); }, 5));
    settle(0.5);
    ASSERT_TRUE(m_detail->inputView());
    EXPECT_EQ(m_detail->inputView()->text(), "AD777");
}

// An order that holds its five numbers: editing one takes the new number from a code all the
// same, since the edit adds none.
TEST_F(ScanJourneyTest, EditingANumberOfAFullOrderMayScanItsReplacement)
{
    auto order = core::OrderBindObject::create();
    order->order()->setOrderID(ns::str("505"));
    order->order()->setTitle(ns::str("五件"));
    auto numbers = ns::MutableArray::create();
    for (int i = 1; i <= int(app::OrderInfoViewController::MaxSubExpress); ++i)
        numbers->addObject(makeSubExpress("xunchi", "XC5050" + std::to_string(i), sessionNow(), {}));
    order->setSubExpressArray(numbers);
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    auto list = m_delegate->orderListViewController();
    list->reloadData();
    settle();
    auto row = list->myTable()->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(row);
    ASSERT_TRUE(ui::testing::tap(*row));
    settle();
    m_detail = std::dynamic_pointer_cast<app::OrderInfoViewController>(m_delegate->visibleViewControllerOfSelectedTab());
    ASSERT_TRUE(m_detail);
    if (ui::testing::findViewWithTag(app::AppDelegate::FirstAddOrderGuideTag))
        dismissGuide(app::AppDelegate::FirstAddOrderGuideTag);

    // The first row's sheet: edit.
    auto cell = m_detail->myTable()->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(cell);
    auto action = ui::testing::findViewWithAccessibilityLabel("row action", cell.get());
    ASSERT_TRUE(action);
    ASSERT_TRUE(ui::testing::tap(*action));
    settle(0.5);
    ASSERT_TRUE(ui::testing::pressActionSheetButton("编辑单号"));
    settle(1);
    auto input = m_detail->inputView();
    ASSERT_TRUE(input && input->sqBtn());
    EXPECT_EQ(input->text(), "XC50501");

    ASSERT_TRUE(ui::testing::tap(*input->sqBtn()));
    settle(0.6);
    EXPECT_NE(tipText(), "一个运单最多包含5个快递号");
    ASSERT_TRUE(reader()) << "the panel's scan button opens the reader";
    show(scene(scenes::CodeKind::Code128, "XC505099", 3));
    ASSERT_TRUE(runUntil([this] { return !m_detail->modalViewController(); }, 5));
    settle(0.5);
    ASSERT_TRUE(m_detail->inputView());
    EXPECT_EQ(m_detail->inputView()->text(), "XC505099");
}

} // namespace
} // namespace detail_testing

namespace detail_testing {
namespace {

// The reader screen as the user sees it over a code: the hint in the strip, the scan frame, the
// tracking box on its way to the code; then zoomed in with the frame rate shown.
TEST_F(ScanJourneyTest, PicturesOfTheReaderScreen)
{
    ui::testing::setPictureFolders(DETAIL_REFERENCES_DIR, DETAIL_RENDERED_DIR);
    openDetail();
    ASSERT_TRUE(waitForTipToGo());
    ASSERT_TRUE(ui::testing::tap(*m_detail->scanButton()));
    settle(0.6);
    auto screen = reader();
    ASSERT_TRUE(screen);
    // The code would end the screen at once: its results go nowhere while the pictures are taken.
    screen->setReaderDelegate({});
    show(scene(scenes::CodeKind::Code128, "XC20131003", 3));
    // Mid-way through a tracking step.
    settle(0.1);
    for (double scale : { 1.0, 2.0 })
        ui::testing::expectMatchesReference(*screen->view(), "reader_screen", scale);
    EXPECT_TRUE(ui::testing::screenMatchesReference("reader_whole_screen", 2));
    screen->readerView()->setZoom(2, false);
    screen->readerView()->setShowsFPS(true);
    settle(1.1);
    ui::testing::expectMatchesReference(*screen->view(), "reader_zoomed_fps", 1);
    screen->dismissModalViewControllerAnimated(false);
    settle(1);
}

} // namespace
} // namespace detail_testing

namespace detail_testing {
namespace {

// A photograph of a parcel label as a person takes it: the code across most of the picture's
// width on the label's paper, turned a little, a little grainy and soft.
struct LabelPhoto {
    int symbology; // libzint's, or 0 for a QR code
    const char* text;
    int width, height;
    double degrees;
    const char* read; // what the screen takes as the number; null: not read at all
};

std::shared_ptr<cg::Bitmap> codeOf(const LabelPhoto& photo)
{
    if (photo.symbology == 0)
        return scenes::codeBitmap(scenes::CodeKind::QR, photo.text);
    zint_symbol* symbol = ZBarcode_Create();
    symbol->symbology = photo.symbology;
    symbol->show_hrt = 0;
    symbol->scale = 0.5f; // one pixel a module
    symbol->height = 30;
    if (ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(photo.text), int(std::strlen(photo.text)), 0) >= ZINT_ERROR) {
        ADD_FAILURE() << symbol->errtxt;
        ZBarcode_Delete(symbol);
        return nullptr;
    }
    std::vector<uint8_t> grey(size_t(symbol->bitmap_width) * symbol->bitmap_height);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = symbol->bitmap[3 * i];
    auto code = cg::Bitmap::create(symbol->bitmap_width, symbol->bitmap_height, cg::BitmapFormat::Gray, grey);
    ZBarcode_Delete(symbol);
    return code;
}

std::shared_ptr<cg::Bitmap> labelPhoto(const LabelPhoto& photo)
{
    auto code = codeOf(photo);
    if (!code)
        return nullptr;
    int W = photo.width, H = photo.height;
    auto context = cg::Context::bitmapContext(W, H, cg::BitmapFormat::Gray);
    context->setGrayFillColor(0.9, 1);
    context->fillRect(cg::RectMake(0, 0, W, H));
    // Across three quarters of the width, as long as the code's height allows.
    double scale = std::min(0.75 * W / code->width(), 0.75 * H / code->height());
    context->translateCTM(W / 2.0, H / 2.0);
    context->rotateCTM(photo.degrees * M_PI / 180);
    double w = code->width() * scale, h = code->height() * scale;
    context->drawImage(cg::RectMake(-w / 2, -h / 2, w, h), *code);
    auto sharp = context->makeImage();
    // Grain of up to 8 levels, then soft by one pixel each way (a box blur, row then column).
    std::vector<uint8_t> grainy(sharp->pixels().begin(), sharp->pixels().end()), across(grainy.size()), out(grainy.size());
    uint32_t grain = 12345;
    for (auto& p : grainy) {
        grain = grain * 1664525 + 1013904223;
        p = uint8_t(std::clamp(int(p) + int(grain >> 24) % 17 - 8, 0, 255));
    }
    auto soften = [](const uint8_t* in, uint8_t* result, size_t count, size_t step) {
        result[0] = in[0];
        result[(count - 1) * step] = in[(count - 1) * step];
        for (size_t i = 1; i + 1 < count; ++i)
            result[i * step] = uint8_t((in[(i - 1) * step] + in[i * step] + in[(i + 1) * step]) / 3);
    };
    for (int y = 0; y < H; ++y)
        soften(&grainy[size_t(y) * W], &across[size_t(y) * W], size_t(W), 1);
    for (int x = 0; x < W; ++x)
        soften(&across[size_t(x)], &out[size_t(x)], size_t(H), size_t(W));
    return cg::Bitmap::create(W, H, cg::BitmapFormat::Gray, out);
}

// Every kind of code the scan screen leaves on, photographed at the sizes phones take, is read
// through the screen and its number offered for a courier; Interleaved 2 of 5, which the screen
// switches off, is not read however it is framed.
TEST_F(ScanJourneyTest, LabelsPhotographedAtOrdinaryFramingAreRead)
{
    const LabelPhoto photos[] = {
        { BARCODE_CODE128, "XC20131002", 640, 480, 0, "XC20131002" },
        { BARCODE_EANX, "690123456789", 1920, 1080, 3, "6901234567892" },
        { 0, "SF20131006", 1080, 1920, 3, "SF20131006" },
        { 0, "SF20131007", 1280, 720, 3, "SF20131007" },
        { BARCODE_EANX, "1234567", 480, 640, 2, "12345670" },
        { BARCODE_UPCA, "03600029145", 1280, 720, -2, "0036000291452" },
        { BARCODE_CODE39, "XC20131004", 720, 1280, 3, "XC20131004" },
        { BARCODE_CODE93, "XC20131005", 1280, 720, -3, "XC20131005" },
        { BARCODE_CODABAR, "A40156B", 640, 480, 2, "A40156B" },
        { BARCODE_DBAR_OMN, "0950110153001", 1280, 720, 1, "0109501101530010" },
        { BARCODE_DBAR_EXP, "[01]98898765432106[3202]012345", 1024, 768, -1, "01988987654321063202012345" },
        { BARCODE_C25INTER, "1234567890", 640, 480, 0, nullptr },
    };
    ui::testing::setPictureFolders(DETAIL_REFERENCES_DIR, DETAIL_RENDERED_DIR);
    std::filesystem::create_directories(DETAIL_RENDERED_DIR);
    openDetail();
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.text);
        // Through a JPEG file, as a phone keeps its photographs and the camera stand-in reads them.
        auto photographed = labelPhoto(photo);
        ASSERT_TRUE(photographed);
        std::string path = std::string(DETAIL_RENDERED_DIR) + "/label_photo_" + std::to_string(&photo - photos) + ".jpg";
        ASSERT_TRUE(photographed->JPEGRepresentation(0.9)->writeToFile(path, true));
        auto picture = media::readPictureFile(path);
        ASSERT_TRUE(picture);
        openReader(*m_detail->scanButton());
        show(picture);
        if (!photo.read) {
            settle(1);
            EXPECT_FALSE(ui::testing::visibleActionSheet());
            ASSERT_TRUE(reader());
            // The label in view, its whole width in the frame: the preview fills its view as the
            // phone's does.
            EXPECT_TRUE(ui::testing::screenMatchesReference("label_photo_in_view", 1));
            auto cancel = ui::testing::findViewWithText(ui::BarButtonItem::systemItemTitle(ui::BarButtonSystemItem::Cancel), reader()->view().get());
            ASSERT_TRUE(cancel && ui::testing::tap(*cancel));
        } else {
            ASSERT_TRUE(runUntil([] { return ui::testing::visibleActionSheet() != nullptr; }, 3));
            settle(0.5);
            EXPECT_EQ(ui::testing::visibleActionSheet()->title(), std::string("扫描到单号：") + photo.read);
            if (&photo == photos) {
                EXPECT_TRUE(ui::testing::screenMatchesReference("label_photo_read", 1));
            }
            ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
        }
        show(media::FrameSource::emptyScene()->currentScene());
        settle(1);
        ASSERT_FALSE(m_detail->modalViewController());
        ASSERT_FALSE(ui::testing::visibleActionSheet());
    }
    EXPECT_TRUE(rowTexts().empty());
}

} // namespace
} // namespace detail_testing

namespace detail_testing {
namespace {

struct FilledPicture {
    int symbology; // libzint's, or 0 for a QR code
    const char* text;
    const char* read; // what the screen takes as the number; null: not read at all
};

// How many dark pixels lie in the bands a few points inside each edge of the reader's preview
// (its outline strokes lie on the edges themselves): none when the picture shows whole.
int darkPixelsAlongTheEdges(const ui::View& preview)
{
    auto image = ui::renderView(preview, 1);
    if (!image)
        return -1;
    auto bitmap = image->uprightBitmap();
    int w = bitmap->width(), h = bitmap->height(), dark = 0;
    auto look = [&](int x, int y) {
        cg::Color c = bitmap->colorAtPixel(x, y);
        if (0.3 * c.red + 0.59 * c.green + 0.11 * c.blue < 0.35)
            ++dark;
    };
    for (int band = 4; band < 8; ++band) {
        for (int y = 0; y < h; ++y)
            look(band, y), look(w - 1 - band, y);
        for (int x = 0; x < w; ++x)
            look(x, band), look(x, h - 1 - band);
    }
    return dark;
}

// A code whose picture it fills but for its quiet zone (a generator's output, or a photograph
// taken close) shows whole in the reader's preview and is read, for every kind the scan screen
// leaves on, in landscape pictures of the camera's shape and of a phone's video, and in portrait;
// Interleaved 2 of 5 stays unread.
TEST_F(ScanJourneyTest, CodesFillingTheirPicturesShowWholeAndAreRead)
{
    const FilledPicture codes[] = {
        { BARCODE_CODE128, "XC20131002", "XC20131002" },
        { BARCODE_EANX, "690123456789", "6901234567892" },
        { 0, "SF20131006", "SF20131006" },
        { BARCODE_EANX, "1234567", "12345670" },
        { BARCODE_UPCA, "03600029145", "0036000291452" },
        { BARCODE_UPCE, "0123456", "0012345000065" },
        { BARCODE_CODE39, "XC20131004", "XC20131004" },
        { BARCODE_CODE93, "XC20131005", "XC20131005" },
        { BARCODE_CODABAR, "A40156B", "A40156B" },
        { BARCODE_DBAR_OMN, "0950110153001", "0109501101530010" },
        { BARCODE_DBAR_EXP, "[01]98898765432106[3202]012345", "01988987654321063202012345" },
        { BARCODE_C25INTER, "1234567890", nullptr },
    };
    const cg::Size sizes[] = { cg::SizeMake(640, 480), cg::SizeMake(1920, 1080), cg::SizeMake(1080, 1920) };
    std::filesystem::create_directories(DETAIL_RENDERED_DIR);
    openDetail();
    for (const auto& code : codes)
        for (const auto& size : sizes) {
            std::string name = std::string(code.text) + " " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
            SCOPED_TRACE(name);
            auto picture = scenes::filledPicture(code.symbology, code.text, int(size.width), int(size.height));
            ASSERT_TRUE(picture);
            openReader(*m_detail->scanButton());
            show(picture);
            if (!code.read) {
                settle(1);
                EXPECT_FALSE(ui::testing::visibleActionSheet());
                ASSERT_TRUE(reader());
                // What the user sees: the whole code on its paper, nothing of it past the edges.
                auto preview = reader()->readerView();
                EXPECT_EQ(darkPixelsAlongTheEdges(*preview), 0);
                ui::renderToPng(*preview, std::string(DETAIL_RENDERED_DIR) + "/filled_picture_in_view_" + std::to_string(int(size.width)) + "x"
                        + std::to_string(int(size.height)) + ".png", 1);
                auto cancel = ui::testing::findViewWithText(ui::BarButtonItem::systemItemTitle(ui::BarButtonSystemItem::Cancel), reader()->view().get());
                ASSERT_TRUE(cancel && ui::testing::tap(*cancel));
            } else {
                EXPECT_TRUE(runUntil([] { return ui::testing::visibleActionSheet() != nullptr; }, 3)) << "not read";
                settle(0.5);
                if (auto sheet = ui::testing::visibleActionSheet()) {
                    EXPECT_EQ(sheet->title(), std::string("扫描到单号：") + code.read);
                    ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
                } else if (reader()) {
                    auto cancel = ui::testing::findViewWithText(ui::BarButtonItem::systemItemTitle(ui::BarButtonSystemItem::Cancel), reader()->view().get());
                    ASSERT_TRUE(cancel && ui::testing::tap(*cancel));
                }
            }
            show(media::FrameSource::emptyScene()->currentScene());
            settle(1);
            ASSERT_FALSE(m_detail->modalViewController());
            ASSERT_FALSE(ui::testing::visibleActionSheet());
        }
    EXPECT_TRUE(rowTexts().empty());
}

} // namespace
} // namespace detail_testing
