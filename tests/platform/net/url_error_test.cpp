/*
 * Checks how a curl result, together with the OS errno, whether an HTTP status line arrived and
 * whether the network is reachable, becomes a URL error code, and what an error built from a code
 * carries. The mapping test walks one table in which each row names the code it must produce. The
 * second test reads domain, numeric code, description and failing URL back from a built error.
 */
#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"
#include "platform/net/curl_engine.h"
#include "platform/net/url_error.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace net;

namespace {

TEST(URLErrorTest, CurlResultsMapToThePlatformsCodes)
{
    // One input set for detail::URLErrorCodeForCurlResult plus the code it must return, where 0
    // means no error.
    struct Case {
        CURLcode result;
        int osErrno;
        bool receivedStatusLine;
        bool networkReachable;
        long expected;
    };
    // Reachability outranks the curl code for connect, resolve and time-out failures:
    // COULDNT_CONNECT with ECONNREFUSED gives CannotConnectToHost on a reachable network but
    // NotConnectedToInternet on an unreachable one, and ENETUNREACH gives NotConnectedToInternet
    // even when the network reports reachable.
    const Case cases[] = {
        { CURLE_OK, 0, true, true, 0 },
        { CURLE_COULDNT_CONNECT, ECONNREFUSED, false, true, URLErrorCannotConnectToHost },
        { CURLE_COULDNT_CONNECT, ENETUNREACH, false, true, URLErrorNotConnectedToInternet },
        { CURLE_COULDNT_CONNECT, ECONNREFUSED, false, false, URLErrorNotConnectedToInternet },
        { CURLE_COULDNT_RESOLVE_HOST, 0, false, true, URLErrorCannotFindHost },
        { CURLE_COULDNT_RESOLVE_HOST, 0, false, false, URLErrorNotConnectedToInternet },
        { CURLE_OPERATION_TIMEDOUT, 0, true, true, URLErrorTimedOut },
        { CURLE_OPERATION_TIMEDOUT, 0, false, false, URLErrorNotConnectedToInternet },
        { CURLE_PARTIAL_FILE, 0, true, true, URLErrorNetworkConnectionLost },
        { CURLE_GOT_NOTHING, 0, false, true, URLErrorNetworkConnectionLost },
        { CURLE_RECV_ERROR, ECONNRESET, true, true, URLErrorNetworkConnectionLost },
        { CURLE_ABORTED_BY_CALLBACK, 0, true, true, URLErrorCancelled },
        { CURLE_URL_MALFORMAT, 0, false, true, URLErrorUnsupportedURL },
        // A redirect to another scheme, and a reply that is not HTTP at all.
        { CURLE_UNSUPPORTED_PROTOCOL, 0, true, true, URLErrorUnsupportedURL },
        { CURLE_UNSUPPORTED_PROTOCOL, 0, false, true, URLErrorBadServerResponse },
        { CURLE_WEIRD_SERVER_REPLY, 0, true, true, URLErrorBadServerResponse },
        { CURLE_TOO_MANY_REDIRECTS, 0, true, true, URLErrorHTTPTooManyRedirects },
        { CURLE_PEER_FAILED_VERIFICATION, 0, false, true, URLErrorServerCertificateUntrusted },
        // TLS failures stay TLS failures whatever the network says.
        { CURLE_SSL_CONNECT_ERROR, 0, false, false, URLErrorServerCertificateUntrusted },
        { CURLE_OUT_OF_MEMORY, 0, false, true, URLErrorUnknown },
    };
    for (const auto& testCase : cases) {
        // Labels a failing row with the numeric curl code, since several rows share the same code.
        SCOPED_TRACE("curl result " + std::to_string(testCase.result));
        EXPECT_EQ(detail::URLErrorCodeForCurlResult(testCase.result, testCase.osErrno, testCase.receivedStatusLine, testCase.networkReachable), testCase.expected);
    }
}

TEST(URLErrorTest, ErrorsCarryDomainDescriptionAndFailingURL)
{
    auto error = URLErrorWithCode(URLErrorTimedOut, "http://127.0.0.1/x");
    EXPECT_EQ(error->domain(), ns::NSURLErrorDomain);
    // Fixes the numeric value of URLErrorTimedOut that callers see.
    EXPECT_EQ(error->code(), -1001);
    EXPECT_EQ(error->localizedDescription(), "The request timed out.");
    EXPECT_EQ(error->userInfo()->objectForKeyAs<ns::String>(URLErrorFailingURLStringErrorKey)->utf8(), "http://127.0.0.1/x");
    // An empty failing URL leaves the key out of userInfo altogether instead of storing an empty
    // string.
    EXPECT_EQ(URLErrorWithCode(URLErrorUnsupportedURL, "")->userInfo()->objectForKey(URLErrorFailingURLStringErrorKey), nullptr);
}

} // namespace
