// ui::BrowserStandIn: what opens http and https URLs on this device (there is no browser).
//
// For: openURL of a web address, the way sign-on and store pages bounce back into an
// application: the stand-in fetches the page through the network layer, takes each redirect
// itself, and hands a redirect to a non-http Location (an application's scheme) on through
// the URL scheme registry, as a browser would. Tests read what it visited.
// Not for: showing pages (WebView draws plain pages for screens) or running scripts.
// Rules: main thread only; loads run on the network layer and finish on the main loop. At most
// 16 hops per opened URL, as the network layer allows. Registered with the scheme registry
// under BrowserProgramName the first time Application or a test asks for it.
#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

class BrowserStandIn {
public:
    static BrowserStandIn& shared();
    // Registers the stand-in's handler with the scheme registry (again after a registry reset).
    void install();

    // Starts loading; the result shows in visits().
    void open(const std::shared_ptr<ns::URL>& url);

    struct Visit {
        std::shared_ptr<ns::URL> url;
        // The HTTP status, 0 when the load failed.
        int statusCode = 0;
        // Where a redirect pointed, empty otherwise.
        std::string location;
        std::shared_ptr<ns::Error> error;
    };
    // Every page asked for, redirects included, in order.
    std::vector<Visit> visits() const { return m_visits; }
    // Loads started and not yet settled.
    int loadsInFlight() const { return m_in_flight; }
    void reset();

    BrowserStandIn(const BrowserStandIn&) = delete;
    BrowserStandIn& operator=(const BrowserStandIn&) = delete;

private:
    BrowserStandIn() = default;
    void load(const std::shared_ptr<ns::URL>& url, int hops, unsigned generation);

    std::vector<Visit> m_visits;
    int m_in_flight = 0;
    // Results of loads started before a reset are dropped.
    unsigned m_generation = 0;
};

} // namespace ui
