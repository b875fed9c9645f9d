/*
 * Builds a table, once, that maps page keys ("host/path") to a title and text, drawn from the
 * catalogue's couriers, news sections and items, paged deals and the fixed base pages, then
 * answers lookups and serves those pages over HTTP. keyOf normalises each catalogue link and
 * pageAt normalises each request in the same way, so both meet on a lowercase host without a port
 * plus a path. The catch-all route checks the Host against pageHosts(), looks the path up with
 * pageAt and renders the result with pageHtml.
 */
#include "tools/tracking-service/pages.h"
#include "tools/service-text/service_text.h"

#include "tools/tracking-service/catalogue.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace tracking {

namespace {

// The follow pages the settings screen opens.
constexpr std::string_view kFollowPages[] = {
    "http://microblog.strandpipit.test/kuwaluo",
    "http://t.corvopipit.test/kuwaluo",
};

// Each byte is cast to unsigned char before tolower, because passing a negative char value to
// tolower is undefined.
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "http://Host:80/path" -> "host/path"; a bare host gets "/". Empty for anything but http.
std::string keyOf(std::string_view url)
{
    // The scheme is compared without regard to case. A URL no longer than the scheme itself gives
    // an empty key, and add then skips it.
    constexpr std::string_view scheme = "http://";
    if (url.size() <= scheme.size() || lowered(url.substr(0, scheme.size())) != scheme)
        return {};
    url.remove_prefix(scheme.size());
    auto slash = url.find('/');
    std::string_view host = url.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
    host = host.substr(0, host.find(':'));
    if (host.empty())
        return {};
    // Only the host is lowered, so paths match with case kept, and any query string stays part of
    // the path.
    return lowered(host) + std::string(path);
}

const std::map<std::string, Page>& pages()
{
    // A function-local static is built on the first call, and C++ makes that initialisation
    // thread-safe; every later call shares the same table.
    static const std::map<std::string, Page> table = [] {
        std::map<std::string, Page> out;
        // Links that keyOf rejects are dropped without notice. emplace keeps the first page for a
        // repeated key, so earlier sources win: couriers, then news, then deals, then the fixed
        // pages.
        auto add = [&out](std::string_view url, std::string title, std::string text) {
            if (auto key = keyOf(url); !key.empty())
                out.emplace(std::move(key), Page { std::move(title), std::move(text) });
        };
        for (const auto& courier : couriers())
            add(courier.url, courier.name, std::string(courier.desc) + " 客服电话：" + courier.tel);
        for (const auto& section : newsSectionsJson()) {
            if (section["direct_url"].is_string())
                add(section["direct_url"].get<std::string>(), section.value("title", ""), section.value("text", ""));
            if (auto items = newsItemsJson(section.value("sub_id", ""))) {
                for (const auto& item : *items)
                    add(item.value("direct_url", ""), item.value("title", ""), item.value("text", ""));
            }
        }
        // Walks the deal pages starting from below = 0, passing each page's minId into the next
        // call, and stops at the first page with no items.
        for (int64_t below = 0;;) {
            auto page = dealPage(below);
            if (page.items.empty())
                break;
            for (const auto& deal : page.items)
                add(deal.value("purl", ""), deal.value("title", ""), deal.value("intro", "") + " " + deal.value("price", ""));
            below = page.minId;
        }
        add(kDownloadPage, "下载酷瓦罗", "酷瓦罗的最新版本。");
        add(kRatePage, "给酷瓦罗评分", "谢谢你的评分与建议。");
        add(kFavouritesPage, "专属收藏", "你在酷瓦罗收藏的特惠商品。");
        for (auto url : kFollowPages)
            add(url, "关注酷瓦罗", "酷瓦罗的官方主页：查件技巧、停运通知与特惠活动。");
        return out;
    }();
    return table;
}

} // namespace

// Derives each host by cutting its key at the first '/', which keyOf always includes. The set
// sorts and removes duplicates, which the route's binary_search depends on. The result is rebuilt
// on every call.
std::vector<std::string> pageHosts()
{
    std::set<std::string> hosts;
    for (const auto& [key, page] : pages())
        hosts.insert(key.substr(0, key.find('/')));
    return { hosts.begin(), hosts.end() };
}

std::optional<Page> pageAt(std::string_view host, std::string_view path)
{
    // Normalised as keyOf does it: the port is cut, the host is lowered, an empty path becomes
    // "/", and the path's case is kept.
    host = host.substr(0, host.find(':'));
    std::string key = lowered(host) + (path.empty() ? std::string("/") : std::string(path));
    auto found = pages().find(key);
    if (found == pages().end())
        return std::nullopt;
    return found->second;
}

std::string pageHtml(const Page& page)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + service_text::escapeHtml(page.title) + "</title></head>\n<body><p>"
        + service_text::escapeHtml(page.text) + "</p></body></html>\n";
}

void installPageRoutes(httplib::Server& server)
{
    // The ".*" pattern matches every GET path, so this route catches anything that no earlier GET
    // route took.
    server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
        std::string host = request.get_header_value("Host");
        std::string name = lowered(std::string_view(host).substr(0, host.find(':')));
        auto hosts = pageHosts();
        // A host that is not a page host gets a bare 404 with no body.
        if (!std::binary_search(hosts.begin(), hosts.end(), name)) {
            response.status = 404;
            return;
        }
        // The raw Host is passed on, because pageAt does its own port cutting and lowering.
        if (auto page = pageAt(host, request.path)) {
            response.set_content(pageHtml(*page), "text/html; charset=utf-8");
            return;
        }
        // A known page host with an unknown path gets a 404 status together with an HTML page.
        response.status = 404;
        response.set_content(pageHtml(Page { "找不到页面", "这个地址没有页面。" }), "text/html; charset=utf-8");
    });
}

} // namespace tracking
