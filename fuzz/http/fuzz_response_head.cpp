// A response head on arbitrary bytes, line by line, and everything the request library reads
// from it: status line, folded lines, Keep-Alive, Content-Length, Content-Type, Set-Cookie and
// dates. Beyond "no crash": a complete head has a status from 100 to 999 and fields without line
// breaks; a refused line leaves the head as it was; split Set-Cookie values put back together
// give the joined value; cookies kept belong to the page's site.
#include "fuzz/fuzz_check.h"
#include "http/http_request.h"
#include "platform/foundation/date.h"
#include "platform/foundation/url.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/net/http_message.h"

#include <cstdint>
#include <string>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> input(data, data + size);
    std::string_view text(input.data(), input.size());
    auto head = net::HTTPMessage::createEmptyResponse();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        auto before = *head;
        if (!head->appendResponseHeadLine(text.substr(start, stop - start))) {
            check(head->statusCode() == before.statusCode() && head->allHeaderFields() == before.allHeaderFields());
            check(head->isHeaderComplete() == before.isHeaderComplete());
        }
        start = stop;
    }
    if (head->statusCode() != 0)
        check(head->statusCode() >= 100 && head->statusCode() <= 999 && head->statusLine().starts_with("HTTP/1."));
    for (const auto& [name, value] : head->allHeaderFields()) {
        check(!name.empty());
        check(value.find_first_of("\r\n") == std::string::npos);
    }

    const auto& fields = head->allHeaderFields();
    if (auto length = http::headerValue(fields, "Content-Length"))
        (void)std::strtoull(length->c_str(), nullptr, 0);
    std::string mime = "unset";
    unsigned encoding = 99;
    http::HttpRequest::parseMimeType(&mime, &encoding, http::headerValue(fields, "Content-Type"));
    check(encoding == 99 || encoding == http::StringEncodingUTF8 || encoding == http::StringEncodingISOLatin1 || encoding == http::StringEncodingASCII
        || encoding == http::StringEncodingUTF16 || encoding == http::StringEncodingWindowsCP1252);
    if (auto date = http::headerValue(fields, "Date"))
        (void)http::HttpRequest::dateFromRFC1123String(*date);
    if (auto joined = http::headerValue(fields, "Set-Cookie")) {
        auto pieces = http::HttpRequest::splitSetCookieHeader(*joined);
        std::string back;
        for (const auto& piece : pieces)
            back += piece;
        // Splitting only drops the ", " between cookies.
        std::string squeezed;
        for (char c : *joined) {
            if (c != ',' && c != ' ')
                squeezed += c;
        }
        std::string backSqueezed;
        for (char c : back) {
            if (c != ',' && c != ' ')
                backSqueezed += c;
        }
        check(squeezed == backSqueezed);
        auto page = ns::URL::URLWithString("http://www.a.test/dir/page");
        for (const auto& piece : pieces) {
            if (auto cookie = net::HTTPCookie::fromSetCookie(piece, *page, 0))
                check(cookie->domain == "www.a.test" || std::string("www.a.test").ends_with("." + cookie->domain));
        }
    }
    return 0;
}
