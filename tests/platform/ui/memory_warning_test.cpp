// A memory warning as the device would give one (Application::simulateMemoryWarning): the
// delegate hears first, then the notification goes out, then every controller on the screen
// hears once, through its outermost container or presenter, and views that are not shown go.
#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
using Log = std::vector<std::string>;

class Probe : public ViewController {
public:
    Probe(std::string name, Log& log) : m_name(std::move(name)), m_log(&log) { }
    static std::shared_ptr<Probe> make(std::string name, Log& log) { return std::make_shared<Probe>(std::move(name), log); }

    void didReceiveMemoryWarning() override
    {
        m_log->push_back(m_name + ".warning");
        ViewController::didReceiveMemoryWarning();
    }
    void viewDidUnload() override { m_log->push_back(m_name + ".unload"); }

private:
    std::string m_name;
    Log* m_log;
};

class WarnedDelegate : public ApplicationDelegate {
public:
    explicit WarnedDelegate(Log& log) : m_log(&log) { }
    void didReceiveMemoryWarning(Application&) override { m_log->push_back("delegate"); }

private:
    Log* m_log;
};

class MemoryWarningTest : public ::testing::Test {
protected:
    MemoryWarningTest()
    {
        m_app.reset();
        ns::NotificationCenter::defaultCenter()->addObserver(this, ApplicationDidReceiveMemoryWarningNotification, nullptr,
            [this](const std::shared_ptr<ns::Notification>&) { m_log.push_back("notification"); });
    }
    ~MemoryWarningTest() override
    {
        ns::NotificationCenter::defaultCenter()->removeObserver(this);
        m_app.reset();
    }

    long count(const std::string& entry) const { return std::count(m_log.begin(), m_log.end(), entry); }

    ui::testing::Session m_session;
    Application& m_app = Application::sharedApplication();
    Log m_log;
};

TEST_F(MemoryWarningTest, delegateThenNotificationThenEveryShownControllerOnce)
{
    auto delegate = std::make_shared<WarnedDelegate>(m_log);
    m_app.setDelegate(delegate);

    // Tabs over a navigation stack (R under D) and a second tab S; D presents M, which covers
    // the tabs, so the tab bar controller is found through M.
    auto r = Probe::make("R", m_log), d = Probe::make("D", m_log), s = Probe::make("S", m_log), m = Probe::make("M", m_log);
    auto navigation = NavigationController::createWithRootViewController(r);
    auto tabs = TabBarController::create();
    tabs->setViewControllers({ navigation, s });
    auto window = Window::create();
    window->addSubview(tabs->view());
    window->makeKeyAndVisible();
    tabs->setSelectedIndex(1);
    tabs->setSelectedIndex(0);
    navigation->pushViewController(d, false);
    d->presentModalViewController(m, false);
    ASSERT_TRUE(r->isViewLoaded() && s->isViewLoaded());
    ASSERT_FALSE(tabs->view()->superview()) << "the presented screen covers the tabs";
    // A controller whose view was put straight into a second shown window.
    auto p = Probe::make("P", m_log);
    auto second = Window::create();
    second->addSubview(p->view());
    second->setHidden(false);
    // A window never shown is not on the screen.
    auto h = Probe::make("H", m_log);
    auto hidden = Window::create();
    hidden->addSubview(h->view());

    m_app.simulateMemoryWarning();
    ASSERT_GE(m_log.size(), 2u);
    EXPECT_EQ(m_log[0], "delegate");
    EXPECT_EQ(m_log[1], "notification");
    for (const char* name : { "R", "D", "S", "M", "P" })
        EXPECT_EQ(count(std::string(name) + ".warning"), 1) << name;
    EXPECT_EQ(count("H.warning"), 0);
    // Views out of every superview go; what shows stays.
    EXPECT_EQ(count("R.unload"), 1);
    EXPECT_EQ(count("S.unload"), 1);
    EXPECT_FALSE(r->isViewLoaded());
    EXPECT_FALSE(s->isViewLoaded());
    for (auto& shown : { d, m, p, h })
        EXPECT_TRUE(shown->isViewLoaded());
}

TEST_F(MemoryWarningTest, withoutADelegateOrWindowsOnlyTheNotificationGoesOut)
{
    m_app.simulateMemoryWarning();
    EXPECT_EQ(m_log, (Log { "notification" }));
}

} // namespace
