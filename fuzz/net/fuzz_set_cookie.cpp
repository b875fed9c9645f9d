// A server's Set-Cookie field on arbitrary bytes. Beyond "no crash": a cookie kept belongs to
// the page's site, has a name, a path from the root and no control bytes, and is carried back
// to the page that set it whenever its path covers that page.
#include "fuzz/fuzz_check.h"
#include "platform/foundation/url.h"
#include "platform/net/http_cookie_storage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<char> input(data, data + size);
    std::string_view field(input.data(), input.size());
    static const auto page = ns::URL::URLWithString("https://www.shop.test/cart/items");
    constexpr double now = 788918400;

    std::string why;
    auto cookie = net::HTTPCookie::fromSetCookie(field, *page, now, &why);
    check(cookie.has_value() == why.empty());
    if (!cookie)
        return 0;
    check(!cookie->name.empty() && cookie->path.starts_with('/'));
    check(cookie->domain == "www.shop.test" || cookie->domain == "shop.test");
    for (char c : cookie->name + cookie->value)
        check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    bool pathCovers = cookie->path == "/" || cookie->path == "/cart" || cookie->path == "/cart/" || cookie->path == "/cart/items";
    check(cookie->matchesURL(*page) == pathCovers);
    return 0;
}
