// The tracking service's HTTP front on loopback: POST /api carries the protocol's envelopes,
// POST /push/register (token, uid) ties a device token to a user, and
// GET /push/pending?token=... hands out (and clears) the push payloads waiting for a device.
// GET /goods/favourites?uid=... answers the favourite deals a user has reported.
// POST /control/refuse-next (cmd, code, msg) has the next request of a command refused so, for
// tests that need a refusal the store never gives.
// POST /control/hold (cmd, count) has every reply of a command (or the next count of them) wait,
// the command having run, until
// POST /control/release (cmd) lets them go; GET /control/held?cmd=... answers {cmd, held}, how
// many wait now.
// POST /control/hold-each (cmd) has each request of a command wait, before it runs, until
// POST /control/end-held (index, ending: answer, refuse with code and msg, no-order-id, drop) ends
// that one; GET /control/held-each lists the waiting ones {held: [{index, cmd, about}]}, and
// POST /control/answer-each (cmd) answers those left and holds no more.
// GET /logo/<exid>.png serves courier logos (logos.h).
// GET /deals/<id>_s.jpg and _b.jpg serve deal pictures (deal_pictures.h).
// GET of any path with a page host in the Host header serves that link's page (pages.h).
// Every request is logged as one line on stderr. Not for anything but loopback: no TLS, no
// authentication beyond the protocol's own.
#pragma once

#include "tools/tracking-service/commands.h"
#include "tools/tracking-service/reply_hold.h"

#include <memory>

namespace tracking {

class HttpFront {
public:
    explicit HttpFront(TrackingService& service);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds 127.0.0.1 on `port`, or on a free port when it is 0; answers the port, or -1.
    int bind(int port);
    // Serves until stop(); false when it could not serve at all.
    bool listen();
    // Any thread, also before listen() has started.
    void stop();
    // Replies held back by tests, and the delay of every reply.
    ReplyHold& replyHold() { return m_hold; }

private:
    class Server;

    TrackingService& m_service;
    ReplyHold m_hold;
    std::unique_ptr<Server> m_server;
};

} // namespace tracking
