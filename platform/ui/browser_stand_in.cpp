/*
 * Stands in for a browser when http or https URLs are opened. It fetches each page with automatic
 * redirects turned off and records every response as a Visit. It follows http and https Location
 * headers itself and passes any other scheme to the URL scheme registry. Each chain of loads
 * carries the generation it started under, and reset bumps the generation so that late callbacks
 * from earlier loads are dropped.
 */
#include "platform/ui/browser_stand_in.h"

#include "platform/foundation/operation_queue.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/ui/url_scheme_registry.h"

namespace ui {

namespace {

// The first load is hop 0, so at most 16 requests go out for one opened URL; a redirect from the
// 16th is recorded as a too-many-redirects visit and not followed.
constexpr int browserMaximumHops = 16;

bool isBrowserURL(const ns::URL& url)
{
    if (!url.scheme())
        return false;
    std::string scheme = *url.scheme();
    // Schemes are compared lower-cased, so HTTPS counts as a browser scheme.
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

} // namespace

BrowserStandIn& BrowserStandIn::shared()
{
    // Created on first use and not deleted here, so the this that install's handler captures stays
    // valid.
    static auto* browser = new BrowserStandIn();
    return *browser;
}

void BrowserStandIn::install()
{
    URLSchemeRegistry::shared().registerProgram(std::string(BrowserProgramName), { "http", "https" },
        [this](const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) { open(url); });
}

void BrowserStandIn::open(const std::shared_ptr<ns::URL>& url)
{
    // A null URL starts nothing.
    if (url)
        load(url, 0, m_generation);
}

void BrowserStandIn::load(const std::shared_ptr<ns::URL>& url, int hops, unsigned generation)
{
    auto request = net::MutableURLRequest::requestWithURL(url);
    // With redirects turned off, each hop arrives here as its own response and is recorded.
    request->setFollowsRedirects(false);
    ++m_in_flight;
    net::URLConnection::sendAsynchronousRequest(request, ns::OperationQueue::mainQueue(),
        [this, url, hops, generation](const std::shared_ptr<net::URLResponse>& response, const std::shared_ptr<ns::Data>&, const std::shared_ptr<ns::Error>& error) {
            // This check comes before the decrement because reset already zeroed the count, so a
            // stale callback must not change it.
            if (generation != m_generation)
                return;
            --m_in_flight;
            Visit visit { url, 0, {}, error };
            auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
            if (http) {
                visit.statusCode = http->statusCode();
                // Only 3xx responses supply a location; a missing Location header leaves it empty
                // and ends the chain.
                if (visit.statusCode >= 300 && visit.statusCode < 400)
                    visit.location = http->valueForHTTPHeaderField("Location").value_or("");
            }
            m_visits.push_back(visit);
            if (visit.location.empty())
                return;
            // A relative location resolves against the page that sent it.
            auto next = ns::URL::URLWithString(visit.location, url);
            if (!next)
                return;
            if (!isBrowserURL(*next)) {
                // The page sends the user to another program: the way back into an application.
                URLSchemeRegistry::shared().openURL(next, std::string(BrowserProgramName));
                return;
            }
            if (hops + 1 >= browserMaximumHops) {
                m_visits.push_back({ next, 0, {}, net::URLErrorWithCode(net::URLErrorHTTPTooManyRedirects, next->absoluteString()) });
                return;
            }
            // The generation is passed along, so a reset in the middle of a chain stops the rest
            // of it.
            load(next, hops + 1, generation);
        });
}

void BrowserStandIn::reset()
{
    m_visits.clear();
    m_in_flight = 0;
    ++m_generation;
}

} // namespace ui
