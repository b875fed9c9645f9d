// URLs towards and from KK: assembly from scheme, host, path and query entries, and the
// splitting of a URL back into them.
//
// Rules: query values are written and read as they stand, never percent-escaped or decoded,
// since KK reads base64 with "+", "/" and "=" raw. Entries keep their insertion order.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/url.h"

#include <memory>
#include <optional>
#include <string>

namespace kk {

class KKApiURLEncoder {
public:
    // nil without a scheme; "scheme://" + host + path, then "?" and "key=value" joined by "&"
    // for a non-empty dictionary of strings.
    static std::shared_ptr<ns::URL> urlWithScheme(const std::optional<std::string>& scheme, const std::optional<std::string>& host,
        const std::optional<std::string>& path, const std::shared_ptr<ns::Dictionary>& queryItem);
};

class KKApiURLDecoder {
public:
    // nil for no URL. The query splits at "&", each part at its first "="; a part without
    // "=" is skipped and a later key replaces an earlier one.
    static std::shared_ptr<KKApiURLDecoder> decoderWithUrl(const std::shared_ptr<ns::URL>& url);

    std::optional<std::string> scheme, host, path;
    std::shared_ptr<ns::MutableDictionary> queryItem;
};

} // namespace kk
