// What the kit's screen cases share: a session on the virtual clock, a sandbox, the report
// service and a page host served on loopback, and the application's own full-screen window.
#pragma once

#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/ui/application.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace corvo::testing {

inline diru::testing::LoopbackHTTPServer::Reply page(std::string html)
{
    diru::testing::LoopbackHTTPServer::Reply reply;
    reply.headers = { { "Content-Type", "text/html; charset=utf-8" } };
    reply.body = std::move(html);
    return reply;
}

class ScreensTest : public ::testing::Test {
protected:
    ScreensTest()
    {
        ns::RunLoop::setMainThread();
        m_app.reset();
        net::HostMap::shared().setEntry({ "report.corvo.test", 80, "127.0.0.1", m_reports.port() });
        net::HostMap::shared().setEntry({ "page.corvo.test", 80, "127.0.0.1", m_pages.port() });
        ui::testing::setPictureFolders(KIT_REFERENCES_DIR, KIT_RENDERED_DIR);
        m_app_window->setBackgroundColor(cg::Color(0.2, 0.45, 0.7, 1));
        m_app_window->makeKeyAndVisible();
    }
    ~ScreensTest() override
    {
        // A presenter released with its screen shown reports on its way out; one turn of the loop
        // starts that report while this case's collector is still the one its host leads to, so it
        // never lands in the next case's.
        ns::RunLoop::main()->runUntil([] { return false; }, 0.05);
        net::HostMap::shared().clearEntries();
        ui::StatusBar::reset();
        m_app.reset();
    }

    static bool runUntil(const std::function<bool()>& predicate) { return ns::RunLoop::main()->runUntil(predicate, 30); }
    // The report actions received so far ("nValue" of each query), sorted: each goes on a
    // connection of its own, so they may arrive in any order.
    std::vector<std::string> reportedActions() const
    {
        std::vector<std::string> actions;
        for (auto& request : m_reports.requests()) {
            auto at = request.target.find("nValue=");
            if (at == std::string::npos)
                continue;
            auto end = request.target.find('&', at);
            actions.push_back(request.target.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7));
        }
        std::sort(actions.begin(), actions.end());
        return actions;
    }
    bool waitForReports(size_t count) { return runUntil([&] { return m_reports.requests().size() >= count; }); }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::LoopbackHTTPServer m_reports { [](const auto&) { return page("{}"); } };
    std::function<diru::testing::LoopbackHTTPServer::Reply(const diru::testing::LoopbackHTTPServer::Request&)> m_page_handler
        = [](const auto&) { return page("<html><head><title>开放平台</title></head><body><p>欢迎</p><a href=\"/next\">下一页</a></body></html>"); };
    diru::testing::LoopbackHTTPServer m_pages { [this](const auto& request) { return m_page_handler(request); } };
    ui::testing::Session m_session;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<ui::Window> m_app_window = ui::Window::create();
};

} // namespace corvo::testing
