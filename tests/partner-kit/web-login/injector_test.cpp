// The encrypted token's way into the web page host's local storage: a hidden page load at the
// local open platform, the exact script asked of the web view, and that script run in nodejs
// against a stub page, hostile values included.
#include "partner-kit/web-login/cr_web_view_load_js.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/ui/application.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "tests/support/corvo_open_platform.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

using corvo::CRWebViewLoadJs;

// What a script did when run in nodejs against a stub page of `host`.
nlohmann::json runInPage(const std::string& script, const std::string& mode = "storage", const std::string& host = "www.corvo.test")
{
    diru::testing::TemporaryDirectory folder;
    std::ofstream(folder.file("script.js")) << script;
    const int status = diru::testing::runToEnd({ "/usr/bin/node", SCRIPT_HARNESS, folder.file("script.js"), folder.file("out.json"), host, mode });
    EXPECT_EQ(status, 0) << "nodejs";
    std::ifstream out(folder.file("out.json"));
    std::stringstream text;
    text << out.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}

class InjectorTest : public ::testing::Test {
protected:
    InjectorTest()
    {
        ns::RunLoop::setMainThread();
        m_window->makeKeyAndVisible();
    }
    ~InjectorTest() override
    {
        CRWebViewLoadJs::clear();
        ns::DeviceRecord::current().reset();
    }
    static bool runUntil(const std::function<bool()>& predicate) { return ns::RunLoop::main()->runUntil(predicate, 30); }
    std::vector<std::shared_ptr<ui::WebView>> hiddenViews() const
    {
        std::vector<std::shared_ptr<ui::WebView>> views;
        for (const auto& view : m_window->subviews()) {
            if (auto web = std::dynamic_pointer_cast<ui::WebView>(view))
                views.push_back(web);
        }
        return views;
    }

    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    std::unique_ptr<diru::testing::CorvoOpenPlatformProcess> m_platform = diru::testing::startCorvoOpenPlatform();
    std::shared_ptr<ui::Window> m_window = ui::Window::create();
};

TEST_F(InjectorTest, LoadsTheHomePageHiddenAndStoresTheTokenThere)
{
    m_platform->script("home", { { "stall", true } });
    auto injector = CRWebViewLoadJs::getInstance();
    EXPECT_EQ(CRWebViewLoadJs::getInstance(), injector);
    injector->loadJS(ns::str("1"), ns::str("A"), ns::str("k+y/=你"));
    auto views = hiddenViews();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->frame().size.width, 0);
    EXPECT_EQ(views[0]->frame().size.height, 0);
    // Asked before the load: the script runs at once.
    const std::string script = CRWebViewLoadJs::script("A_1", "k+y/=你", "www.corvo.test");
    EXPECT_EQ(views[0]->evaluatedScripts(), std::vector<std::string> { script });
    EXPECT_EQ(script, "if (window.localStorage) { try { document.domain = 'www.corvo.test'; window.localStorage.setItem('A_1', encodeURIComponent('k+y/=你')); } catch (e) { } }");

    m_platform->release();
    ASSERT_TRUE(runUntil([&] { return injector->loadsInFlight() == 0; }));
    EXPECT_TRUE(hiddenViews().empty());
    const auto homes = m_platform->recorded("home");
    ASSERT_EQ(homes.size(), 1u);
    EXPECT_EQ(homes[0]["host"], "www.corvo.test");

    const auto page = runInPage(script);
    EXPECT_EQ(page["stored"], nlohmann::json::parse(R"({"A_1":"k%2By%2F%3D%E4%BD%A0"})"));
    EXPECT_EQ(page["domain"], "www.corvo.test");
    EXPECT_EQ(page["error"], nullptr);
}

// An empty value never belongs in the page's storage: it counts as missing.
TEST_F(InjectorTest, NothingLoadsWithoutAllThreeValues)
{
    auto injector = CRWebViewLoadJs::getInstance();
    for (auto missing : { std::shared_ptr<ns::String>(), ns::str("") }) {
        injector->loadJS(missing, ns::str("A"), ns::str("k"));
        injector->loadJS(ns::str("1"), missing, ns::str("k"));
        injector->loadJS(ns::str("1"), ns::str("A"), missing);
    }
    EXPECT_EQ(injector->loadsInFlight(), 0u);
    EXPECT_TRUE(hiddenViews().empty());
    EXPECT_EQ(injector->script(), CRWebViewLoadJs::script("_", "", "www.corvo.test"));
}

TEST_F(InjectorTest, HostileValuesAreStoredAsTheyAreAndRunNothing)
{
    const std::string hostile[] = {
        "'); window.app.login.done(1); ('",
        "\\'); done(); //",
        "a\"b</script><script>done()</script>",
        "line\nbreak\rand\xE2\x80\xA8separators\xE2\x80\xA9",
        "\x01\x1f\x7f",
        "你好 🙂",
    };
    for (const auto& value : hostile) {
        const auto page = runInPage(CRWebViewLoadJs::script(value + "_" + value, value, "www.corvo.test"));
        ASSERT_TRUE(page.is_object()) << value;
        EXPECT_EQ(page["error"], nullptr) << value;
        EXPECT_EQ(page["calls"], nlohmann::json::array()) << value;
        ASSERT_EQ(page["stored"].size(), 1u) << value;
        EXPECT_EQ(page["stored"].begin().key(), value + "_" + value);
        // Node's encodeURIComponent of the value, read back the other way.
        EXPECT_EQ(runInPage("window.localStorage.setItem('v', decodeURIComponent(" + nlohmann::json(page["stored"].begin().value()).dump() + "));")["stored"]["v"], value);
    }
    // Without local storage nothing happens; a storage that throws is caught; a page of another
    // host refuses the domain, which is caught as well.
    const std::string script = CRWebViewLoadJs::script("A_1", "t", "www.corvo.test");
    for (const char* mode : { "no-storage", "throwing" }) {
        const auto page = runInPage(script, mode);
        EXPECT_EQ(page["stored"], nlohmann::json::object()) << mode;
        EXPECT_EQ(page["error"], nullptr) << mode;
    }
    const auto elsewhere = runInPage(script, "storage", "evil.test");
    EXPECT_EQ(elsewhere["stored"], nlohmann::json::object());
    EXPECT_EQ(elsewhere["error"], nullptr);
}

TEST_F(InjectorTest, OlderSystemsRunTheScriptOnceThePageHasLoaded)
{
    ns::DeviceRecord::current().setSystemVersion("4.3");
    m_platform->script("home", { { "stall", true } });
    auto injector = CRWebViewLoadJs::getInstance();
    injector->loadJS(ns::str("1"), ns::str("A"), ns::str("k"));
    auto view = hiddenViews().at(0);
    EXPECT_TRUE(view->evaluatedScripts().empty());
    m_platform->release();
    ASSERT_TRUE(runUntil([&] { return injector->loadsInFlight() == 0; }));
    EXPECT_EQ(view->evaluatedScripts(), std::vector<std::string> { CRWebViewLoadJs::script("A_1", "k", "www.corvo.test") });
}

TEST_F(InjectorTest, AFailedLoadEndsSilentlyAndClearStopsLoadsInFlight)
{
    // Nothing listens where the home host now points: the load fails and the view goes.
    net::HostMap::shared().setEntry({ "www.corvo.test", 80, "127.0.0.1", 1 });
    auto injector = CRWebViewLoadJs::getInstance();
    injector->loadJS(ns::str("1"), ns::str("A"), ns::str("k"));
    ASSERT_TRUE(runUntil([&] { return injector->loadsInFlight() == 0; }));
    EXPECT_TRUE(hiddenViews().empty());

    // Two loads overlap; the injector is dropped while both wait for the page.
    net::HostMap::shared().setEntry({ "www.corvo.test", 80, "127.0.0.1", m_platform->httpPort() });
    m_platform->script("home", nlohmann::ordered_json::array({ { { "stall", true } }, { { "stall", true } } }));
    injector->loadJS(ns::str("1"), ns::str("A"), ns::str("k"));
    injector->loadJS(ns::str("2"), ns::str("B"), ns::str("k2"));
    auto views = hiddenViews();
    ASSERT_EQ(views.size(), 2u);
    std::weak_ptr<CRWebViewLoadJs> dropped = injector;
    injector.reset();
    CRWebViewLoadJs::clear();
    EXPECT_TRUE(dropped.expired());
    EXPECT_TRUE(hiddenViews().empty());
    for (const auto& view : views)
        EXPECT_FALSE(view->isLoading());
    m_platform->release();
    m_platform->release();

    // A new injector loads on its own.
    m_platform->reset();
    auto fresh = CRWebViewLoadJs::getInstance();
    fresh->loadJS(ns::str("3"), ns::str("C"), ns::str("k3"));
    ASSERT_TRUE(runUntil([&] { return fresh->loadsInFlight() == 0; }));
    // (The released answers of the dropped loads may be recorded too.)
    EXPECT_GE(m_platform->recorded("home").size(), 1u);
}

} // namespace
