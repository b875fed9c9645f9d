// What the web authorisation page makes of one navigation of its web view: the open API ends
// the sign-in flow by redirecting to one of two addresses, and everything else is a page of
// the flow to load.
//
// Rules: pure, no state. The parameters are the URL's fragment, else its query. An error
// redirect is only the http address and a success redirect only the https one carrying
// "access_token"; any other address (the same paths over the other scheme, a success without
// a token, text that is no URL) is a page to load.
#pragma once

#include "platform/foundation/collections.h"

#include <memory>
#include <string>
#include <string_view>

namespace ns {
class URL;
}

namespace share {

struct VVSocialShareAuthorizeNavigation {
    enum class Kind {
        Load,      // an ordinary page of the flow: let the web view load it
        Cancelled, // error redirect with code 150: the user backed out on the server's page
        Failed,    // error redirect with any other code (0 when there is none)
        Token,     // success redirect: `params` holds the token fields
    };

    Kind kind = Kind::Load;
    int errorCode = 0;
    std::shared_ptr<ns::Dictionary> params;

    // The addresses that end the flow, on the open API's host.
    static std::string successAddress();
    static std::string errorAddress();
    // The sign-in page's own address, without its query.
    static std::string authorizeAddress();

    static VVSocialShareAuthorizeNavigation forURL(const ns::URL* url);
    // For text that may not parse as a URL (a nil URL is a page to load).
    static VVSocialShareAuthorizeNavigation forText(std::string_view text);
};

} // namespace share
