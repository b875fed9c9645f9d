// Scanning on the detail screen: the scan buttons open the live camera reader over the screen;
// the camera stand-in plays generated codes, and the first one read becomes a courier number.
#include "tests/app/detail/journey_support.h"

#include "code_scenes.h"
#include "core/service/cipher_util.h"
#include "platform/media/capture.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"
#include "reader/reader_view_controller.h"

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
