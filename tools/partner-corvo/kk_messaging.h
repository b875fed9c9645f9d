// KK's side of the messaging exchange, for the KK program: it reads an "mkkapi://share/to_fri"
// URL and the large-data pasteboard with readers of its own (query, base64, keyed archives walked
// as property lists), looks the caller up on the registration pasteboard, records what it found
// as one JSON line, and answers on the caller's scheme as "partner-corvo.mode" says:
//   kk_reply=view (default)  "request_from_kk/view" with the content it read, the bulky values
//                            laid on the large-data pasteboard again
//   kk_reply=pick            "request_from_kk/pick"
//   kk_reply=response        "response_from_kk" with "error" = kk_error (default "0") and
//                            "error_description" = kk_error_description in base64
//   kk_reply=none            nothing
#pragma once

#include "platform/foundation/url.h"

#include <memory>
#include <string>

namespace partner_corvo {

// True when the URL is a messaging URL (then it was recorded and, when asked, answered).
bool handleMessagingURL(const std::shared_ptr<ns::URL>& url, const std::string& source, const std::string& ownBundleIdentifier);

} // namespace partner_corvo
