// The platform's URL loading error codes (NSURLErrorDomain) and the errors that carry them:
// each with the platform's localized description and the URL that failed.
#pragma once

#include "platform/foundation/error.h"

#include <memory>
#include <string>

namespace net {

inline constexpr long URLErrorUnknown = -1;
inline constexpr long URLErrorCancelled = -999;
inline constexpr long URLErrorTimedOut = -1001;
inline constexpr long URLErrorUnsupportedURL = -1002;
inline constexpr long URLErrorCannotFindHost = -1003;
inline constexpr long URLErrorCannotConnectToHost = -1004;
inline constexpr long URLErrorNetworkConnectionLost = -1005;
inline constexpr long URLErrorHTTPTooManyRedirects = -1007;
inline constexpr long URLErrorResourceUnavailable = -1008;
inline constexpr long URLErrorNotConnectedToInternet = -1009;
inline constexpr long URLErrorBadServerResponse = -1011;
inline constexpr long URLErrorDataLengthExceedsMaximum = -1103;
inline constexpr long URLErrorServerCertificateUntrusted = -1202;

// User info key of the failing URL's text.
inline constexpr const char* URLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

// An error in NSURLErrorDomain with the description the platform gives `code`; an empty
// `failingURL` is left out of the user info.
std::shared_ptr<ns::Error> URLErrorWithCode(long code, const std::string& failingURL);

} // namespace net
