// The kit's screens against the local open platform: its web page host's home page in the kit's
// web page window, and the avatar screen's usage reports as the report route records them.
#include "partner-kit/screens/cr_ui_kit.h"
#include "tests/partner-kit/screens/screens_support.h"
#include "tests/support/corvo_open_platform.h"

#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/graphics/context.h"
#include "platform/net/reachability.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/bar_button_item.h"

namespace corvo {
namespace {

// Counts how often the web window reports it finished, and keeps the last error passed.
class PageDelegate : public CRWebViewKitDelegate {
public:
    void webViewKitDidFinishedWithError(CRWebViewKit&, const std::shared_ptr<ns::Error>& error) override
    {
        ++closes;
        lastError = error;
    }
    int closes = 0;
    std::shared_ptr<ns::Error> lastError;
};

// Holds the presenter weakly, so the uploader never keeps it alive. Every upload gets sequence
// number 3. A cancel closes the presenter at once if it still exists.
class Uploader : public SetHeadImageDelegate {
public:
    explicit Uploader(std::weak_ptr<CRUiKit> presenter)
    {
        didFinishedSetUserLocalPic = [](SetHeadImageViewController&, const std::shared_ptr<cg::Image>&, const std::shared_ptr<ns::String>&) { return 3; };
        didCancelled = [presenter](int) {
            if (auto kit = presenter.lock())
                kit->doClose();
            return true;
        };
    }
};

class OpenPlatformJourneyTest : public testing::ScreensTest {
protected:
    OpenPlatformJourneyTest() { net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable); }
    ~OpenPlatformJourneyTest() override { net::testing::setReachabilityFlags(std::nullopt); }

    // Each case starts its own open platform process before the presenter is created.
    std::unique_ptr<diru::testing::CorvoOpenPlatformProcess> m_platform = diru::testing::startCorvoOpenPlatform();
    std::shared_ptr<CRUiKit> m_presenter = CRUiKit::initWithAppId(ns::str("100692"));
};

TEST_F(OpenPlatformJourneyTest, TheHomePageShowsInTheKitsWindowUntilClosed)
{
    auto delegate = std::make_shared<PageDelegate>();
    ASSERT_TRUE(m_presenter->popWebViewWnd(ns::str("http://www.corvo.test/"), nullptr, delegate));
    auto kit = m_presenter->webViewKit();
    // 0.3 s lets the kit's window slide in before the page is read.
    ui::testing::advanceClock(0.3);
    auto page = kit->webViewController();
    // Waits on the main run loop, up to runUntil's 30 s limit, until the page has loaded and its
    // spinner has stopped.
    ASSERT_TRUE(runUntil([&] { return !page->webview()->isLoading() && !page->activityIndicatorView()->isAnimating(); }));
    EXPECT_EQ(page->webTitle()->utf8(), "开放平台");
    // The platform records one home request per load; the host it saw is the name asked for.
    auto home = m_platform->recorded("home");
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0]["host"], "www.corvo.test");
    EXPECT_EQ(m_app_window->frame().origin.x, 320);

    // Closing calls the delegate once with no error. The 0.31 s advance lets the window slide out
    // and the application's window return to 0.
    ASSERT_TRUE(ui::testing::tap(*ui::testing::findViewWithText("关闭", kit->window().get())));
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_FALSE(delegate->lastError);
    ui::testing::advanceClock(0.31);
    EXPECT_FALSE(kit->window());
    EXPECT_EQ(m_app_window->frame().origin.x, 0);
}

TEST_F(OpenPlatformJourneyTest, TheAvatarScreensReportsReachTheReportService)
{
    auto uploader = std::make_shared<Uploader>(m_presenter);
    // A plain 300 x 300 picture, since these reports do not depend on what is cut.
    cg::GraphicsBeginImageContextWithOptions({ 300, 300 }, true, 1);
    cg::GraphicsGetCurrentContext()->setFillColor({ 0.3, 0.5, 0.7 });
    cg::GraphicsGetCurrentContext()->fillRect(cg::RectMake(0, 0, 300, 300));
    auto picture = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();

    ASSERT_TRUE(m_presenter->popSetHeadImageViewWnd(uploader, picture, nullptr, ns::str("阿福")));
    ui::testing::advanceClock(0.02);
    auto screen = std::dynamic_pointer_cast<SetHeadImageViewController>(m_presenter->window()->rootViewController());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(ui::testing::tap(*ui::testing::findViewWithText("选取", screen->view().get())));
    ui::testing::advanceClock(0.02);
    EXPECT_EQ(screen->seq(), 3);
    auto response = APIResponse::create();
    // A "ret" of 0 with no retCode set is taken as success.
    response->jsonResponse = ns::MutableDictionary::create({ { "ret", ns::Number::numberWithInt(0) } });
    EXPECT_TRUE(m_presenter->setViewControllerResponse(response));
    // 1.2 s covers the success toast and the close that follows it.
    ui::testing::advanceClock(1.2);
    EXPECT_FALSE(m_presenter->window());

    std::multiset<std::string> actions;
    // Each report goes on its own connection, so the actions are gathered in a multiset and
    // compared without order.
    ASSERT_TRUE(runUntil([&] { return m_platform->recorded("report").size() == 4; }));
    for (auto& line : m_platform->recorded("report")) {
        EXPECT_EQ(line["query"]["strValue"], "100692");
        actions.insert(line["query"]["nValue"].get<std::string>());
    }
    EXPECT_EQ(actions, (std::multiset<std::string> { "10653", "10655", "10658", "10659" }));
}

} // namespace
} // namespace corvo
