// A stored headers file on arbitrary bytes (XML or binary property list), read as the download
// cache reads it: the header fields, the expiry and the status code. Beyond "no crash": only a
// dictionary is read; the status stays within 0 to 999 and the expiry is a finite number; no
// more fields than entries; and the fields written back as the cache writes them (refused only
// for a U+0000) read again as the same fields.
#include "fuzz/fuzz_check.h"
#include "http/http_download_cache.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"

#include <cmath>
#include <cstdint>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto bytes = ns::Data::withBytes(data, size);
    auto head = http::HttpDownloadCache::readCachedResponseHead(*bytes);
    auto plist = ns::PropertyListSerialization::propertyListWithData(*bytes);
    auto dictionary = ns::as<ns::Dictionary>(plist);
    check(head.has_value() == (dictionary != nullptr));
    if (!head)
        return 0;
    check(head->statusCode >= 0 && head->statusCode <= 999);
    if (head->expiresSince1970)
        check(std::isfinite(*head->expiresSince1970));
    check(head->headers.size() <= dictionary->count());

    auto written = ns::MutableDictionary::create();
    for (const auto& [name, value] : head->headers)
        written->setObject(ns::str(value), name);
    // Written as the cache writes it. Property lists hold no U+0000, so such a field is refused.
    auto again = ns::PropertyListSerialization::dataWithPropertyList(written, ns::PropertyListFormat::XML);
    bool hasNul = false;
    for (const auto& [name, value] : head->headers)
        hasNul = hasNul || name.find('\0') != std::string::npos || value.find('\0') != std::string::npos;
    check((again != nullptr) == !hasNul);
    if (!again)
        return 0;
    auto reread = http::HttpDownloadCache::readCachedResponseHead(*again);
    check(reread.has_value());
    check(reread->headers == head->headers);
    return 0;
}
