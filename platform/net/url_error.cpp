/*
 * Builds NSURLErrorDomain errors whose user info carries a fixed English description for the code
 * and, when one is given, the failing URL's text.
 */
#include "platform/net/url_error.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"

namespace net {

namespace {

// Only the codes listed here get their own text; any other code, URLErrorUnknown and positive
// numbers among them, gets "unknown error".
const char* descriptionForCode(long code)
{
    switch (code) {
    case URLErrorCancelled: return "cancelled";
    case URLErrorTimedOut: return "The request timed out.";
    case URLErrorUnsupportedURL: return "unsupported URL";
    case URLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case URLErrorCannotConnectToHost: return "Could not connect to the server.";
    case URLErrorNetworkConnectionLost: return "The network connection was lost.";
    case URLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case URLErrorResourceUnavailable: return "resource unavailable";
    case URLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case URLErrorBadServerResponse: return "bad server response";
    case URLErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
    case URLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    default: return "unknown error";
    }
}

} // namespace

std::shared_ptr<ns::Error> URLErrorWithCode(long code, const std::string& failingURL)
{
    auto userInfo = ns::MutableDictionary::create();
    userInfo->setObject(ns::str(descriptionForCode(code)), ns::NSLocalizedDescriptionKey);
    // An empty URL string leaves the key out of the user info altogether, rather than storing an
    // empty value.
    if (!failingURL.empty())
        userInfo->setObject(ns::str(failingURL), URLErrorFailingURLStringErrorKey);
    return ns::Error::create(ns::NSURLErrorDomain, code, userInfo);
}

} // namespace net
