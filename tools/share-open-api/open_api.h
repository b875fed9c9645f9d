// The open API's routes, served identically on the http and the https server; each route
// answers only over the scheme its clients use and refuses the other with 403, so a client
// that picked the wrong scheme shows up in the log and in its reply.
//
// Rules:
//  - Tokens are issued per platform with a lifetime and checked on every call; errors are JSON
//    objects {"error_code", "error_msg"} (110 invalid token, 111 expired, 100 missing parameter).
//  - The control route "/_control/..." (http only) issues, expires and revokes tokens, leaves a
//    platform out of a batch's "success", and sets how the next API reply is spoilt.
//  - One log line per request on stderr (JSON); hostile input gets an error reply.
#pragma once

#include "base/endpoints/endpoints.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace shareapi {

struct Settings {
    std::string host = std::string(base::endpoints::find("share.openapi")->host);
    // Seconds a token issued by sign-in or exchange lives.
    long tokenLifetime = 3600;
    // The authorise page redirects at once, as if the user had signed in.
    bool approveAtOnce = false;
    // SQLite file; empty keeps everything in memory.
    std::string database;
};

class OpenApi {
public:
    explicit OpenApi(Settings settings);
    ~OpenApi();
    OpenApi(const OpenApi&) = delete;
    OpenApi& operator=(const OpenApi&) = delete;

    // Adds every route; `scheme` is "http" or "https", as served by that server.
    void addRoutes(httplib::Server& server, const std::string& scheme);
    // Ends any stalled reply at once (at shutdown).
    void release();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace shareapi
