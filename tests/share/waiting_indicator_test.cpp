// The kit screens' waiting indicators: the sign-in page's first load and the link conversion
// before a composer.
#include "tests/share/service_fixture.h"

#include "share/authorize_view_controller.h"
#include "share/share_progress_hud.h"
#include "share/share_window.h"

#include "platform/ui/testing/driver.h"
#include "platform/ui/window_server.h"

namespace share::testing {
namespace {

using ui::testing::advanceClock;

class WaitingIndicator : public ServiceTest {
protected:
    WaitingIndicator()
    {
        m_host = ui::Window::create();
        m_host->setRootViewController(ui::ViewController::create());
        m_host->makeKeyAndVisible();
    }
    // The labels of the indicators inside `root`, shown or still fading in.
    static std::vector<std::string> indicators(const ui::View* root)
    {
        std::vector<std::string> labels;
        for (const auto& child : root->subviews()) {
            if (auto hud = std::dynamic_pointer_cast<VVSocialShareProgressHUD>(child))
                labels.push_back(hud->labelText().value_or(""));
            for (auto& label : indicators(child.get()))
                labels.push_back(label);
        }
        return labels;
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_host;
};

TEST_F(WaitingIndicator, SignInPageShowsLoadingForItsFirstLoadOnly)
{
    VVSocialShareSDK::authorizeWithShareType(std::string("kkpipit"), recorder());
    auto window = VVSocialShareWindow::current();
    ASSERT_TRUE(window);
    auto page = std::dynamic_pointer_cast<VVSocialShareAuthorizeBaseViewController>(window->rootViewController());
    EXPECT_FALSE(page->progressView) << "nothing loads before the page has shown";
    // The clock moves on only once the page's first load has ended, so the indicator is seen
    // made and gone again.
    advanceClock(0.3);
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !page->webView->isLoading() && page->webView->pageTitle() == "授权登录"; }, 60));
    auto indicator = page->progressView;
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->labelText(), "加载中");
    EXPECT_FALSE(indicator->isUserInteractionEnabled()) << "the page's back button stays usable";
    EXPECT_FALSE(indicator->superview());
    EXPECT_TRUE(indicators(window.get()).empty());

    // A later navigation of the flow shows none.
    page->webView->followLink("/social/oauth/2.0/authorize?response_type=token&media_type=kkpipit");
    EXPECT_TRUE(page->webView->isLoading());
    EXPECT_EQ(page->progressView, indicator);
    EXPECT_TRUE(indicators(window.get()).empty());
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !page->webView->isLoading(); }, 60));
    EXPECT_TRUE(indicators(window.get()).empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(WaitingIndicator, ComposerScreenWaitsForTheConversion)
{
    VVSocialShareSDK::shareWithShareType(std::string("sms"), VVSocialShareContent::shareContentWithDescription("d", "http://order.test/1", "t"), recorder());
    auto window = VVSocialShareWindow::current();
    ASSERT_TRUE(window);
    EXPECT_EQ(indicators(window.get()), std::vector<std::string> { "请稍后" });
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([] { return media::MessageComposeViewController::frontComposer() != nullptr; }, 60));
    EXPECT_TRUE(indicators(window.get()).empty());
    media::MessageComposeViewController::finishFrontComposer(media::MessageComposeResult::Cancelled);
    advanceClock(0.5);
}

} // namespace
} // namespace share::testing
