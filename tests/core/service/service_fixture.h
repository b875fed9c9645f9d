// What the service client's tests share: a fresh sandbox, stores and defaults per test on a
// virtual clock, a scripted service on loopback that answers by command, a recorder of result
// notifications, and the shared client started against a peer and reset afterwards.
#pragma once

#include "core/service/server_engine.h"

#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/testing/virtual_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace core::testing {

// 2013-09-01 00:00:00 UTC, in seconds since the reference date.
inline constexpr double TestStartTime = 399686400;

// The envelope of a request body, deciphered with the client's own cipher; nil when it is not one.
std::shared_ptr<ns::Dictionary> openRequestBody(std::string_view body);

// A peer on loopback that answers every command with code 0 and the `data` set for it ({} when
// none), or with a whole reply scripted for it. It records every request.
class ScriptedService {
public:
    using Reply = diru::testing::LoopbackHTTPServer::Reply;

    ScriptedService();

    // `data` is JSON text.
    void setData(const std::string& cmd, const std::string& data);
    void setReply(const std::string& cmd, Reply reply);
    // For commands nothing was set for.
    void setDefaultReply(Reply reply);
    // Called on the server's thread with each request's command, before it is answered.
    void setRequestHook(std::function<void(const std::string& cmd)> hook);

    // The commands received, in order of arrival.
    std::vector<std::string> commands() const;
    size_t count(std::string_view cmd) const;
    // The envelopes received for a command, in order.
    std::vector<std::shared_ptr<ns::Dictionary>> envelopes(std::string_view cmd) const;
    std::vector<std::string> bodies() const;
    std::string url() const { return m_server->url("/api"); }

private:
    Reply replyFor(const diru::testing::LoopbackHTTPServer::Request& request);

    mutable std::mutex m_lock;
    std::map<std::string, Reply> m_replies;
    std::optional<Reply> m_default;
    std::function<void(const std::string&)> m_hook;
    std::unique_ptr<diru::testing::LoopbackHTTPServer> m_server;
};

// Records the notifications of the given names from the default center, from any thread.
class NotificationRecorder {
public:
    struct Record {
        std::string name;
        ns::Id object;
        bool onMainThread;
        std::shared_ptr<ns::Dictionary> userInfo;
    };

    explicit NotificationRecorder(std::vector<std::string> names);
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    std::vector<Record> records() const;
    std::vector<std::string> names() const;
    size_t count(std::string_view name) const;
    // The object of the last notification of that name; nil when none came.
    ns::Id last(std::string_view name) const;
    // Its user info; nil when none came or it had none.
    std::shared_ptr<ns::Dictionary> lastUserInfo(std::string_view name) const;

private:
    mutable std::mutex m_lock;
    std::vector<Record> m_records;
};

// The NSURLErrorDomain code of an "error" object, or 0 when it is not a platform error.
long errorCode(const ns::Id& object);

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest();
    ~ServiceTest() override;

    // Points the client at `url` and starts the shared client.
    std::shared_ptr<ServerEngine> startEngine(const std::string& url, double timeoutInterval = 30);
    // A client against m_service in its steady state: it has a user id, a complete courier
    // catalogue, a news list and fresh base information, and the network is up, so its update
    // loop stays quiet for half an hour.
    std::shared_ptr<ServerEngine> startSteadyEngine(double timeoutInterval = 30);
    // Sets what reachability answers for every target and reports it (as a change of network).
    static void setOnline(bool online);
    // Runs the main loop until `predicate` holds or `seconds` of virtual time passed.
    static bool runUntil(const std::function<bool()>& predicate, double seconds = 60);
    // Lets everything under way finish (replies, parsing, broadcasts), moving virtual time a little.
    static void settle();

    static std::string documentsFile(std::string_view name);

    diru::testing::TemporarySandbox m_sandbox;
    ns::testing::VirtualClock m_clock { TestStartTime };
    // Outlives the client, which the destructor resets first.
    ScriptedService m_service;
};

} // namespace core::testing
