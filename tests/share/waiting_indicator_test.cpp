// The kit screens' waiting indicators: the sign-in page's first load and the link conversion
// before a composer.
#include "tests/share/service_fixture.h"

#include "share/authorize_view_controller.h"
#include "share/share_progress_hud.h"
#include "share/share_window.h"

#include "platform/ui/button.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/fingers.h"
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

// Two taps sharing to Palaver before the first link's conversion answers: once the answers are
// in, no indicator is left on the window and a tap reaches the screen below.
TEST_F(WaitingIndicator, NoIndicatorOutlivesItsConversion)
{
    ui::URLSchemeRegistry::shared().registerProgram("test.palaver", { "palaver", "pv3c90b5e81fa2d647" }, [](auto&&...) { });
    VVSocialShareSDK::registerPVApp(std::string("pv3c90b5e81fa2d647"));
    auto root = m_host->rootViewController()->view();
    int shares = 0;
    std::vector<std::shared_ptr<ui::Button>> shareButtons;
    for (double x : { 20, 180 }) {
        auto button = ui::Button::create(cg::RectMake(x, 30, 120, 40));
        button->addTarget(this, [&](ui::Control&, ui::Event*) {
            ++shares;
            auto content = VVSocialShareContent::shareContentWithDescription("d", "http://order.test/1", "t");
            VVSocialShareSDK::shareWithShareType(std::string("palaver_session"), content, recorder());
        }, ui::ControlEventTouchUpInside);
        root->addSubview(button);
        shareButtons.push_back(button);
    }
    auto below = ui::Button::create(cg::RectMake(100, 200, 120, 80));
    int belowTaps = 0;
    below->addTarget(this, [&](ui::Control&, ui::Event*) { ++belowTaps; }, ui::ControlEventTouchUpInside);
    root->addSubview(below);

    // The two taps land as one event: the conversion asked for by the first cannot answer (on
    // this loop) before the second share starts. Lifting lets the clock move only once both
    // conversions have answered.
    {
        ui::testing::Fingers fingers({ ui::testing::screenCenterOf(*shareButtons[0]), ui::testing::screenCenterOf(*shareButtons[1]) });
        fingers.lift();
    }
    EXPECT_EQ(shares, 2);
    auto config = VVSocialShareConfig::currentConfig();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return config->handleApp == VVSocialShareHandlePalaver; }, 60));
    advanceClock(1);
    EXPECT_TRUE(indicators(m_host.get()).empty());
    EXPECT_EQ(ui::testing::tap(ui::testing::screenCenterOf(*below)).get(), below.get());
    EXPECT_EQ(belowTaps, 1);
    EXPECT_EQ(serviceState()["links"].size(), 1u) << "one share went out";
}

} // namespace
} // namespace share::testing
