/*
 * Classifies one web-view navigation of the sign-in flow. forURL parses the parameters first, then
 * matches the URL's absolute text by prefix against the error address and then the success
 * address. forText parses the text first and hands on a nil URL, which comes back as a page to
 * load.
 */
#include "share/authorize_navigation.h"

#include "share/share_request.h"
#include "share/share_utility.h"

#include "platform/foundation/string.h"
#include "platform/foundation/url.h"

namespace share {

std::string VVSocialShareAuthorizeNavigation::successAddress() { return openApiURL(true, "/oauth/2.0/login_success"); }

// The open API sends its errors over plain http; the same path over https is a page like any.
std::string VVSocialShareAuthorizeNavigation::errorAddress() { return openApiURL(false, "/social/oauth/2.0/error"); }

std::string VVSocialShareAuthorizeNavigation::authorizeAddress() { return openApiURL(true, "/social/oauth/2.0/authorize"); }

VVSocialShareAuthorizeNavigation VVSocialShareAuthorizeNavigation::forURL(const ns::URL* url)
{
    VVSocialShareAuthorizeNavigation decision;
    if (!url)
        return decision;
    // A fragment, even an empty one, wins over the query. With neither, an empty string is parsed,
    // so `params` is always set once the URL is non-null.
    const auto& parameterText = url->fragment() ? url->fragment() : url->query();
    decision.params = VVSocialShareUtility::parseURLParams(parameterText ? *parameterText : std::string());
    const std::string& text = url->absoluteString();
    // The error address is tried first and matched as a prefix, so any query or fragment after it
    // still counts.
    if (text.starts_with(errorAddress())) {
        auto code = decision.params->objectForKeyAs<ns::String>("error_code");
        // A missing error_code counts as 0, which lands in Failed, not Cancelled.
        decision.errorCode = code ? code->intValue() : 0;
        decision.kind = decision.errorCode == 150 ? Kind::Cancelled : Kind::Failed;
    } else if (text.starts_with(successAddress()) && decision.params->objectForKey("access_token")) {
        decision.kind = Kind::Token;
    }
    return decision;
}

VVSocialShareAuthorizeNavigation VVSocialShareAuthorizeNavigation::forText(std::string_view text)
{
    auto url = ns::URL::URLWithString(text);
    return forURL(url.get());
}

} // namespace share
