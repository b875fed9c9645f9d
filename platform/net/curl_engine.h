// The back end of URL loading: one curl multi handle driven by one network thread. The front
// (URLConnection) hands it requests and hears back through a TransferObserver; nothing here
// names curl, so only curl_engine.cpp includes its headers.
//
// Rules:
//  - Observers are called on the network thread, one transfer's calls in order: at most one
//    response, then its data, then exactly one completion — for every transfer, cancelled ones
//    included (with -999). An observer hands its work on to other threads and returns quickly.
//  - The engine holds a transfer's observer until that completion, then lets it go; that is what
//    keeps a connection nobody owns alive while it loads.
//  - Loads accept http and https only and follow redirects hop by hop (at most 16; a POST
//    answered by 301/302/303 is repeated as a GET), each hop sending the stored cookies of its
//    URL and storing what its reply sets (http_cookie_storage.h).
//  - Hosts in the host map (host_map.h) connect to their loopback targets under their own names.
//    Names under ".invalid" never resolve (RFC 6761), nor do unmapped names under ".test": no
//    resolver is asked.
//  - TLS certificates are always verified, against the system's authorities and the extra
//    trust anchors (trust_anchors.h).
//  - Under a virtual clock, a transfer counts as work in flight from addTransfer until its
//    completion has been handed on, so virtual time does not jump past a load.
#pragma once

#include "platform/foundation/error.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace net::detail {

class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void transferDidReceiveResponse(const std::shared_ptr<HTTPURLResponse>& response) = 0;
    virtual void transferDidReceiveData(const uint8_t* bytes, size_t length) = 0;
    // How much of the request's body has gone out, when it grew; before the response.
    virtual void transferDidSendBodyData(int64_t /*totalWritten*/, int64_t /*totalExpected*/) { }
    // A nil error means the load succeeded.
    virtual void transferDidComplete(const std::shared_ptr<ns::Error>& error) = 0;
};

class CurlEngine {
public:
    using TransferId = uint64_t;

    // The process's engine; its network thread starts on first use and serves until the process
    // exits, when an exit handler stops it and joins it: loads in flight then end without a
    // completion, and nothing the thread uses is freed before it has left.
    static CurlEngine& shared();

    // Starts loading a copy of `request`. Never throws for a bad request: that completes with an error.
    TransferId addTransfer(const std::shared_ptr<URLRequest>& request, std::shared_ptr<TransferObserver> observer);
    // Ends the transfer; its observer then hears only the -999 completion. Unknown or finished
    // transfers are ignored.
    void cancelTransfer(TransferId id);

    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

private:
    CurlEngine();
    ~CurlEngine();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// What a transfer that curl ended with `curlCode` means as a URL error code. `osErrno` is the
// system error of the last connection attempt, `receivedStatusLine` whether any HTTP status line
// arrived, and `networkReachable` whether the network in general reads reachable (a transport
// failure without a network is -1009, "offline"). 0 for success.
long URLErrorCodeForCurlResult(int curlCode, int osErrno, bool receivedStatusLine, bool networkReachable);

// The idle time-out, apart from curl and the thread: a load fails once its whole interval passes
// without a byte moving either way, and the network thread sleeps no further than the next such
// deadline.
struct IdleLoad {
    CurlEngine::TransferId id;
    std::chrono::steady_clock::time_point lastActivity;
    std::chrono::steady_clock::duration idleLimit;
};
struct IdleCheck {
    // The loads whose interval has passed at the instant checked: they end now.
    std::vector<CurlEngine::TransferId> idle;
    // How long the thread may wait on its sockets: until the earliest deadline of the others,
    // rounded up so that it does not wake just before it, and at most the longest wait asked
    // for; 0 when a load ended, so that the loop goes round at once.
    int waitMilliseconds = 0;
};
IdleCheck checkIdleLoads(std::chrono::steady_clock::time_point now, const std::vector<IdleLoad>& loads, int longestMilliseconds);

} // namespace net::detail

namespace net::testing {

// Replaces the clock the idle time-out is measured on (monotonic real time) with `clock`, which
// the network thread reads whenever a byte moves and whenever it checks its loads; an empty
// function brings real time back. A test moves it to decide when a load has been idle, whatever
// the machine's load.
void setIdleClock(std::function<std::chrono::steady_clock::time_point()> clock);

} // namespace net::testing
