// The avatar screen shown by the kit's presenter: the picture fitted under the square, the
// nickname shortened, the square cut and handed to the delegate by tapping "选取" where it is
// drawn, the upload's answers as toasts on the virtual clock, and the usage reports.
#include "partner-kit/screens/cr_ui_kit.h"
#include "partner-kit/screens/set_head_image_view_controller.h"
#include "partner-kit/screens/ui_notify_view.h"
#include "tests/partner-kit/screens/screens_support.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/graphics/context.h"
#include "platform/net/reachability.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"

#include <cmath>

namespace corvo {
namespace {

// A picture of four coloured quarters, so that cuts can be told apart.
std::shared_ptr<cg::Image> quarters(double width, double height)
{
    // Opaque context at scale 1, so the image's size in pixels equals the width and height asked
    // for.
    cg::GraphicsBeginImageContextWithOptions({ width, height }, true, 1);
    auto* c = cg::GraphicsGetCurrentContext();
    const cg::Color colours[] = { { 0.85, 0.35, 0.2 }, { 0.25, 0.6, 0.35 }, { 0.2, 0.4, 0.75 }, { 0.9, 0.75, 0.2 } };
    // Each quarter's position comes from i: column i % 2 and row i / 2. Quarter 0 is at (0, 0), 1
    // at (width/2, 0), 2 at (0, height/2) and 3 at (width/2, height/2).
    for (int i = 0; i < 4; ++i) {
        c->setFillColor(colours[i]);
        c->fillRect(cg::RectMake((i % 2) * width / 2, (i / 2) * height / 2, width / 2, height / 2));
    }
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    return image;
}

// Builds an upload answer with the given retCode. A null ret leaves jsonResponse unset, which is
// the "no reply body" case. Any other ret is stored under "ret", so a number, a string or ns::Null
// can each be tried.
std::shared_ptr<APIResponse> reply(int retCode, ns::Id ret)
{
    auto response = APIResponse::create();
    response->retCode = retCode;
    if (ret) {
        auto json = ns::MutableDictionary::create();
        json->setObject(ret, "ret");
        response->jsonResponse = json;
    }
    return response;
}

// Plays the session: uploads start with sequence numbers from 7, and a screen asking to be
// closed is closed after 0.1 s as the session does.
class Session : public SetHeadImageDelegate {
public:
    explicit Session(std::shared_ptr<CRUiKit> presenter)
        : presenter(std::move(presenter))
    {
        // Records each cut and name handed over. It returns 7 while answers is empty; otherwise it
        // cycles through answers by call count. With { 3, 5 } the calls return 3, 5, 3 and so on;
        // with { -1 } every call returns -1.
        didFinishedSetUserLocalPic = [this](SetHeadImageViewController&, const std::shared_ptr<cg::Image>& cut, const std::shared_ptr<ns::String>& name) {
            cuts.push_back(cut);
            names.push_back(name->utf8());
            return answers.empty() ? 7 : answers[(cuts.size() - 1) % answers.size()];
        };
        // Records the sequence number the screen passes when it asks to close. It closes the
        // presenter 0.1 s later on the virtual clock, so a case can watch the window still up in
        // between.
        didCancelled = [this](int seq) {
            closeAsks.push_back(seq);
            ns::performAfterDelay(this, [this] { this->presenter->doClose(); }, 0.1);
            return true;
        };
    }
    // The delayed close captures this, so it is cancelled here and never runs after the Session is
    // gone.
    ~Session() override { ns::cancelPreviousPerformRequests(this); }

    std::shared_ptr<CRUiKit> presenter;
    // Sequence numbers for the delegate to return; empty means 7 for every upload.
    std::vector<int> answers;
    // One entry per upload the screen started, in order; names holds the matching file names.
    std::vector<std::shared_ptr<cg::Image>> cuts;
    std::vector<std::string> names;
    // The sequence numbers passed to didCancelled, one per request to close.
    std::vector<int> closeAsks;
};

class AvatarScreenTest : public testing::ScreensTest {
protected:
    // Every case starts reachable so select goes on to cut and upload. The destructor hands
    // reachability back with std::nullopt.
    AvatarScreenTest() { net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable); }
    ~AvatarScreenTest() override { net::testing::setReachabilityFlags(std::nullopt); }

    // Presents the screen with the file name "head.jpg" and takes it back from the presenter's
    // window. A null nick passes no nickname. The 0.02 s advance lets the picture arrive; before
    // that the screen still shows its loading look.
    std::shared_ptr<SetHeadImageViewController> show(std::shared_ptr<cg::Image> picture, const char* nick = "小鸟飞飞")
    {
        EXPECT_TRUE(m_presenter->popSetHeadImageViewWnd(m_session, std::move(picture), ns::str("head.jpg"), nick ? ns::str(nick) : nullptr));
        auto screen = std::dynamic_pointer_cast<SetHeadImageViewController>(m_presenter->window()->rootViewController());
        ui::testing::advanceClock(0.02);
        return screen;
    }
    // Finds the button by the select button's current title, so the same helper taps "选取" at first
    // and "重试" after a failure. It gives false if no such view is found or the tap fails.
    bool tapSelect(SetHeadImageViewController& screen)
    {
        auto button = ui::testing::findViewWithText(screen.selectBtn()->title(), screen.view().get());
        return button && ui::testing::tap(*button);
    }
    std::string toastText(SetHeadImageViewController& screen)
    {
        // "(none)" stands for both no toast and a toast without text.
        auto toast = screen.notify();
        return toast && toast->text() ? toast->text()->utf8() : std::string("(none)");
    }

    std::shared_ptr<CRUiKit> m_presenter = CRUiKit::initWithAppId(ns::str("100692"));
    // The Session keeps the presenter alive too, so both references must be dropped to release it.
    std::shared_ptr<Session> m_session = std::make_shared<Session>(m_presenter);
};

TEST_F(AvatarScreenTest, FitsThePictureUnderTheSquare)
{
    struct Case {
        cg::Size picture, kept, display;
        double zoom, maximum;
    };
    // Each case checks the kept size, zoom, maximum zoom and display size. The zoom is 320 over
    // the kept shorter side, so that side just fills the square. The maximum is 640 over that
    // side, or 1 where that is smaller: 640 x 480 gives 2/3 and 4/3, and 200 x 100 gives 3.2 and
    // 6.4. The offset centres the display across, and lies 80 above the centre down.
    const Case cases[] = {
        // Redrawn 2048 x 1365.33, in whole pixels.
        { { 3000, 2000 }, { 2048, 1366 }, { 320 * 2048 / 1366.0, 320 }, 320 / 1366.0, 1 },
        { { 2048, 2048 }, { 2048, 2048 }, { 320, 320 }, 320 / 2048.0, 1 },
        { { 640, 480 }, { 640, 480 }, { 640 * 320 / 480.0, 320 }, 2 / 3.0, 4 / 3.0 },
        { { 200, 100 }, { 200, 100 }, { 640, 320 }, 3.2, 6.4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.width);
        auto screen = SetHeadImageViewController::create();
        // The expected offsets assume the full-screen layout, which is set before view() loads the
        // view.
        screen->setWantsFullScreenLayout(true);
        screen->view();
        screen->setImage(quarters(c.picture.width, c.picture.height));
        EXPECT_NEAR(screen->image()->size().width, c.kept.width, 0.5);
        EXPECT_NEAR(screen->image()->size().height, c.kept.height, 0.5);
        auto scroll = screen->scrollView();
        // The zoom starts at its minimum, so the picture cannot be shrunk below the square.
        EXPECT_NEAR(scroll->zoomScale(), c.zoom, 1e-9);
        EXPECT_NEAR(scroll->minimumZoomScale(), c.zoom, 1e-9);
        EXPECT_NEAR(scroll->maximumZoomScale(), c.maximum, 1e-9);
        EXPECT_NEAR(scroll->contentSize().width, c.display.width, 1e-6);
        EXPECT_NEAR(scroll->contentSize().height, c.display.height, 1e-6);
        EXPECT_NEAR(scroll->contentOffset().x, (c.display.width - 320) / 2, 1e-6);
        EXPECT_NEAR(scroll->contentOffset().y, (c.display.height - 320) / 2 - 80, 1e-6);
    }
}

TEST_F(AvatarScreenTest, ShortensNicknamesByWidthAndNeverSplitsAPair)
{
    // These cases bear out a width of one for ASCII and for the ellipsis, and two for each CJK
    // character. Thirteen characters measure 26, over 24, so 11 remain (22) plus the ellipsis
    // (23). Twelve measure exactly 24 and stay whole.
    const std::pair<std::u16string, std::u16string> cases[] = {
        { std::u16string(30, u'a'), std::u16string(23, u'a') + u"…" },
        { u"一二三四五六七八九十甲乙", u"一二三四五六七八九十甲乙" },
        { u"一二三四五六七八九十甲乙丙", u"一二三四五六七八九十甲…" },
        // The cut would fall between the halves of the emoji: it falls before the pair.
        { std::u16string(20, u'a') + u"\U0001F600中", std::u16string(20, u'a') + u"…" },
        { u"", u"" },
    };
    for (const auto& [text, shown] : cases) {
        auto result = SetHeadImageViewController::stringByTCOSDKTruncateWithDotAtLimit(24, ns::String::withUTF16(text));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->utf16(), shown);
        // A lone surrogate would fail to convert back, so this is the check that no pair was
        // split.
        EXPECT_TRUE(ns::fromUTF16(result->utf16())) << "well formed";
    }
    // A null string gives a null result rather than an empty one.
    EXPECT_FALSE(SetHeadImageViewController::stringByTCOSDKTruncateWithDotAtLimit(24, nullptr));
}

TEST_F(AvatarScreenTest, SelectCutsTheSquareAndASuccessClosesTheScreen)
{
    auto screen = show(quarters(640, 480));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->activityView()) << "the picture has come";
    EXPECT_EQ(screen->nickLabel()->text(), "小鸟飞飞");
    // While the kit's window is up, the application's window stands 320 points to the right. It
    // returns to 0 after the close.
    EXPECT_EQ(m_app_window->frame().origin.x, 320);
    EXPECT_TRUE(ui::Application::sharedApplication().isStatusBarHidden());

    ASSERT_TRUE(tapSelect(*screen));
    // Select stays disabled while an upload is under way, so a second tap cannot start another.
    EXPECT_FALSE(screen->selectBtn()->isEnabled());
    // The cut reaches the delegate only once the clock moves on.
    ui::testing::advanceClock(0.02);
    ASSERT_EQ(m_session->cuts.size(), 1u);
    // Zoom 2/3 and offset (53.33, -80): the 318-point square inside the border is 477 picture
    // points from (81.5, 1.5), taken in whole pixels.
    EXPECT_EQ(m_session->cuts[0]->size(), (cg::Size { 478, 478 }));
    EXPECT_EQ(m_session->names[0], "head.jpg");
    // The screen keeps the sequence number the delegate returned, here the Session's default of 7.
    EXPECT_EQ(screen->seq(), 7);
    ASSERT_TRUE(screen->activityView());
    EXPECT_TRUE(screen->activityView()->isAnimating());

    // A numeric "ret" of 0 is the one answer taken as success.
    EXPECT_TRUE(m_presenter->setViewControllerResponse(reply(0, ns::Number::numberWithInt(0))));
    EXPECT_EQ(toastText(*screen), SetHeadImageViewController::setSucceeded);
    // The toast stays for about 1.2 s before the screen asks to close with -1. A further 0.2 s
    // covers the Session's 0.1 s delayed close.
    ui::testing::advanceClock(0.6);
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit_avatar_success", 2));
    ui::testing::advanceClock(0.6);
    EXPECT_EQ(m_session->closeAsks, (std::vector<int> { -1 })) << "the toast goes and the screen asks to close";
    ui::testing::advanceClock(0.2);
    EXPECT_FALSE(m_presenter->window());
    EXPECT_EQ(m_app_window->frame().origin.x, 0);
    EXPECT_TRUE(m_app_window->isKeyWindow());
    EXPECT_FALSE(ui::Application::sharedApplication().isStatusBarHidden()) << "the status bar comes back";
    // reportedActions is sorted, so the list's order is not the order the reports were sent.
    ASSERT_TRUE(waitForReports(4));
    EXPECT_EQ(reportedActions(), (std::vector<std::string> { "10653", "10655", "10658", "10659" }));
}

TEST_F(AvatarScreenTest, FailuresLeaveTheScreenForAnotherTry)
{
    struct Case {
        const char* name;
        std::shared_ptr<APIResponse> response;
        const char* text;
    };
    // A non-zero retCode and an answer without a body both read as network trouble. Any answer
    // whose "ret" is not the number 0 reads as refused.
    const Case cases[] = {
        { "failed request", reply(-1009, nullptr), SetHeadImageViewController::networkProblem },
        { "no reply body", reply(0, nullptr), SetHeadImageViewController::networkProblem },
        { "refused", reply(0, ns::Number::numberWithInt(100030)), SetHeadImageViewController::setRefused },
        // Without a numeric "ret" nothing says the picture was set.
        { "ret as text", reply(0, ns::str("0")), SetHeadImageViewController::setRefused },
        { "no ret", reply(0, ns::Null::null()), SetHeadImageViewController::setRefused },
    };
    auto screen = show(quarters(640, 480));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After the first failure the button reads "重试", and tapSelect finds it by that title.
        ASSERT_TRUE(tapSelect(*screen));
        ui::testing::advanceClock(0.02);
        EXPECT_TRUE(m_presenter->setViewControllerResponse(c.response));
        EXPECT_EQ(toastText(*screen), c.text);
        EXPECT_EQ(screen->selectBtn()->title(), "重试");
        EXPECT_TRUE(screen->selectBtn()->isEnabled());
        // 2.5 s is enough for each failure toast to go before the next try.
        ui::testing::advanceClock(2.5);
        EXPECT_FALSE(screen->notify());
        EXPECT_TRUE(m_session->closeAsks.empty()) << "the screen stays";
    }
    // A nil response only resets the buttons.
    ASSERT_TRUE(tapSelect(*screen));
    ui::testing::advanceClock(0.02);
    // The presenter turns down a nil response, which leaves the screen still uploading. Handing
    // nil to the screen directly only re-enables the button and stops the activity view.
    EXPECT_FALSE(m_presenter->setViewControllerResponse(nullptr)) << "the screen takes no nil response";
    EXPECT_TRUE(screen->activityView()) << "still uploading for the screen";
    screen->setUserHeadPicResponse(nullptr);
    EXPECT_TRUE(screen->selectBtn()->isEnabled());
    EXPECT_FALSE(screen->activityView());
    EXPECT_FALSE(screen->notify());

    ASSERT_TRUE(waitForReports(12));
    auto actions = reportedActions();
    EXPECT_EQ(actions.front(), "10653");
    // Six presses in all; only the first comes before a failure, so "10657" and "10660" each come
    // five times.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "10660"), 5);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "10657"), 5) << "every press after the first failure";
}

TEST_F(AvatarScreenTest, NoNetworkAtSelectShowsTheRetryToast)
{
    auto screen = show(quarters(640, 480), nullptr);
    // Reachability drops only after the screen is up, so loading is unaffected and only select
    // sees no network.
    net::testing::setReachabilityFlags(0);
    ASSERT_TRUE(tapSelect(*screen));
    ui::testing::advanceClock(0.02);
    // With no network nothing is cut or handed to the delegate.
    EXPECT_TRUE(m_session->cuts.empty());
    EXPECT_EQ(toastText(*screen), SetHeadImageViewController::networkProblem);
    EXPECT_EQ(screen->selectBtn()->title(), "重试");
    ui::testing::advanceClock(0.6);
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit_avatar_retry", 2));
    ui::testing::advanceClock(1.0);
    EXPECT_TRUE(m_session->closeAsks.empty());

    // Cancel asks to close at once; without a nickname the close reports so.
    ASSERT_TRUE(ui::testing::tap(*ui::testing::findViewWithText("取消", screen->view().get())));
    // Cancel asks at once with -1, with no toast delay in between.
    EXPECT_EQ(m_session->closeAsks, (std::vector<int> { -1 }));
    ui::testing::advanceClock(0.2);
    EXPECT_FALSE(m_presenter->window());
    ASSERT_TRUE(waitForReports(3));
    EXPECT_EQ(reportedActions(), (std::vector<std::string> { "10653", "10655", "10656", "10661" }));
}

// The square may lie partly or wholly off the picture once it is dragged about: the cut never
// reaches outside it.
TEST_F(AvatarScreenTest, TheCutStaysInsideThePicture)
{
    auto screen = show(quarters(640, 480));
    // The picture is dragged so the square hangs past its left edge; the cut is clipped to what
    // lies under it.
    screen->scrollView()->setContentOffset({ -100, -80 });
    ASSERT_TRUE(tapSelect(*screen));
    ui::testing::advanceClock(0.02);
    ASSERT_EQ(m_session->cuts.size(), 1u);
    EXPECT_EQ(m_session->cuts[0]->size(), (cg::Size { 329, 478 })) << "clipped at the left edge, from -148.5";
    // A "ret" of 1 is refused. The 2.5 s lets that toast go before the next tap.
    m_presenter->setViewControllerResponse(reply(0, ns::Number::numberWithInt(1)));
    ui::testing::advanceClock(2.5);

    // Wholly off: no cut, so the fixed middle square goes instead.
    screen->scrollView()->setContentOffset({ -1000, -80 });
    ASSERT_TRUE(tapSelect(*screen));
    ui::testing::advanceClock(0.02);
    ASSERT_EQ(m_session->cuts.size(), 2u);
    // Here the fixed square is about half the shorter side: 240 of 480, and 682 of 1366 in the
    // next case, where it is redrawn at 640.
    EXPECT_EQ(m_session->cuts[1]->size(), (cg::Size { 240, 240 }));
}

TEST_F(AvatarScreenTest, ADelegateThatStartsNothingGetsTheFixedSquareThenGivesUp)
{
    // The delegate answers -1 to every cut. One tap then yields two cuts, the drawn square first
    // and the fixed square second, before the screen gives up.
    m_session->answers = { -1 };
    auto screen = show(quarters(3000, 2000));
    ASSERT_TRUE(tapSelect(*screen));
    ui::testing::advanceClock(0.02);
    ASSERT_EQ(m_session->cuts.size(), 2u);
    EXPECT_EQ(m_session->cuts[1]->size(), (cg::Size { 640, 640 })) << "the 682-point middle square redrawn at 640";
    // Giving up leaves select enabled and shows no toast.
    EXPECT_TRUE(screen->selectBtn()->isEnabled());
    EXPECT_FALSE(screen->notify());
}

TEST_F(AvatarScreenTest, LooksLikeTheSquareOverThePicture)
{
    // Called directly with a null file name, and without advancing the clock, so the first picture
    // catches the loading look.
    ASSERT_TRUE(m_presenter->popSetHeadImageViewWnd(m_session, quarters(640, 480), nullptr, ns::str("小鸟飞飞")));
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit_avatar_loading", 2));
    ui::testing::advanceClock(0.02);
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit_avatar_picture", 2));
}

TEST_F(AvatarScreenTest, ThePresenterShowsOneScreenAndRoutesToIt)
{
    // A null picture is turned down and no window is shown.
    EXPECT_FALSE(m_presenter->popSetHeadImageViewWnd(m_session, nullptr, nullptr, nullptr)) << "no picture";
    EXPECT_FALSE(m_presenter->setViewControllerData(nullptr));
    EXPECT_FALSE(m_presenter->setViewControllerResponse(reply(0, ns::Number::numberWithInt(0)))) << "no screen";

    auto screen = show(quarters(200, 100), nullptr);
    EXPECT_FALSE(m_presenter->popSetHeadImageViewWnd(m_session, quarters(200, 100), nullptr, nullptr)) << "one at a time";
    EXPECT_EQ(screen->fileName()->utf8(), "head.jpg");
    auto nick = ns::MutableDictionary::create();
    // An empty nickname is turned down and the label keeps the old one.
    nick->setObject(ns::str(""), "nick");
    EXPECT_FALSE(m_presenter->setViewControllerData(nick));
    nick->setObject(ns::str("阿福"), "nick");
    EXPECT_TRUE(m_presenter->setViewControllerData(nick));
    EXPECT_EQ(screen->nickLabel()->text(), "阿福");

    // Released while shown: the application's window comes back.
    auto window = m_presenter->window();
    // Only the Session and the fixture hold the presenter, so dropping both releases it while its
    // screen is shown. The window reference is kept to look at afterwards.
    m_session->presenter.reset();
    m_presenter.reset();
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(m_app_window->frame().origin.x, 0);

    // A screen handed out for the caller to present: an empty file name becomes "kkPic", the
    // picture comes after 0.1 s, and a close drops it.
    auto presenter = CRUiKit::initWithAppId(ns::str("100692"));
    // A handed-out screen gets its picture 0.1 s after the view loads: none at 0.05 s, present at
    // 0.11 s.
    auto handed = presenter->getHeadImageViewController(m_session, quarters(200, 100), ns::str(""), nullptr);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->fileName()->utf8(), "kkPic");
    handed->view();
    ui::testing::advanceClock(0.05);
    EXPECT_FALSE(handed->image());
    ui::testing::advanceClock(0.06);
    EXPECT_TRUE(handed->image());
    EXPECT_TRUE(presenter->setViewControllerData(nick));
    // After doClose the presenter no longer holds the handed screen, and a null picture still gets
    // nothing.
    presenter->doClose();
    EXPECT_FALSE(presenter->headImageViewController());
    EXPECT_FALSE(presenter->getHeadImageViewController(m_session, nullptr, nullptr, nullptr));
}

} // namespace
} // namespace corvo

namespace corvo {
namespace {

// Coming back to the application while an upload is under way cuts and submits the square
// again; a memory warning counts as cancel.
TEST_F(AvatarScreenTest, ComingBackResubmitsAndAMemoryWarningCancels)
{
    auto screen = show(quarters(640, 480));
    ASSERT_TRUE(tapSelect(*screen));
    ui::testing::advanceClock(0.02);
    ASSERT_EQ(m_session->cuts.size(), 1u);
    EXPECT_TRUE(screen->isSetUserPic());
    // Becoming active while isSetUserPic is set cuts and hands over the square a second time.
    m_app.becomeActive();
    ui::testing::advanceClock(0.02);
    EXPECT_EQ(m_session->cuts.size(), 2u);

    // A "ret" of 5 is a refusal. After it no upload is under way, so coming back again cuts
    // nothing new.
    m_presenter->setViewControllerResponse(reply(0, ns::Number::numberWithInt(5)));
    m_app.resignActive();
    m_app.becomeActive(); // no upload now: only the toast is shown again
    EXPECT_EQ(m_session->cuts.size(), 2u);
    ui::testing::advanceClock(2.5);
    EXPECT_FALSE(screen->notify());
    EXPECT_TRUE(m_session->closeAsks.empty());

    // The memory warning asks to close with -1 at once, as cancel does.
    m_app.simulateMemoryWarning();
    EXPECT_EQ(m_session->closeAsks, (std::vector<int> { -1 }));
    ASSERT_TRUE(waitForReports(5));
    EXPECT_EQ(reportedActions(), (std::vector<std::string> { "10653", "10655", "10655", "10656", "10660" }));
}

} // namespace
} // namespace corvo

namespace corvo {
namespace {

// Dragging the picture moves it under the square and is reported once per drag.
TEST_F(AvatarScreenTest, DraggingThePictureMovesItUnderTheSquare)
{
    auto screen = show(quarters(640, 480));
    double before = screen->scrollView()->contentOffset().x;
    // Dragging 50 points to the left raises the horizontal offset. The 1 s advance lets any
    // deceleration settle before the offset is read.
    ui::testing::drag({ 200, 240 }, { 150, 240 });
    ui::testing::advanceClock(1);
    EXPECT_GT(screen->scrollView()->contentOffset().x, before);
    ASSERT_TRUE(waitForReports(2));
    // A single drag brings a single "10654".
    EXPECT_EQ(reportedActions(), (std::vector<std::string> { "10653", "10654" }));
}

} // namespace
} // namespace corvo
