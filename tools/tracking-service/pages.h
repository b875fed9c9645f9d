// Plain web pages for every address the service hands out as a link: the couriers' sites, the
// news articles and the help page, the deals' shop pages, the download, rating and favourites
// pages of the base information, and the follow pages the settings screen opens. The hosts are
// ours, under .test; clients reach them through their host map, which points each at this
// service's port.
//
// For: GET of any path with one of pageHosts() in the Host header: an HTML page with the
// link's title (the courier's name, the article's or deal's title) and its text.
// Not for: pictures (logos.h, deal_pictures.h) or anything else under the service's own address.
// Rules: pure functions of the built-in catalogue; any thread. An unknown path on a page host
// gets a 404 page; a request for another host is left to the other routes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
}

namespace tracking {

// The base information's pages.
inline constexpr std::string_view kDownloadPage = "http://www.diru.test/download";
inline constexpr std::string_view kRatePage = "http://www.diru.test/rate";
inline constexpr std::string_view kFavouritesPage = "http://www.diru.test/favorites";

struct Page {
    std::string title;
    std::string text;
};

// Every host a link points at, sorted, each once.
std::vector<std::string> pageHosts();
// The page at `host` (any case, a ":port" ignored) and `path` ("" is "/"); nullopt when there is none.
std::optional<Page> pageAt(std::string_view host, std::string_view path);
// The HTML of a page (title and text escaped).
std::string pageHtml(const Page& page);

// Adds the catch-all GET route for page hosts; install after every other GET route.
void installPageRoutes(httplib::Server& server);

} // namespace tracking
