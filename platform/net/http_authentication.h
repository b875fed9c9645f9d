// net::HTTPAuthentication: what a server's 401 or a proxy's 407 asks for — the scheme, the
// realm, what the answer needs — and the applying of credentials to the next request message.
//
// For: the HTTP request library, which builds one from the response head of a challenged
// request, keeps it for the request's life and applies credentials through it before it sends
// the request again. Not for: finding or remembering credentials (the library does that).
// Rules:
//  - The challenge field read is WWW-Authenticate for a 401 and Proxy-Authenticate for a 407.
//    Where several challenges are offered the one chosen is Digest, then NTLM, then Basic, then
//    the first other one (Negotiate, say): an object is built for any scheme, but credentials
//    apply only to those three.
//  - NTLM has no realm and needs an account domain; Negotiate needs no user name and password.
//  - Basic travels as an Authorization (proxy: Proxy-Authorization) field of the message.
//    Digest and NTLM take more than one round trip on one connection: applying them puts the
//    credentials on the message for the read stream, which finishes the exchange inside one
//    transfer and reports the final answer only.
//  - Validity: once credentials went out through an object, the same challenge answered again
//    (updateWithResponse) means they were refused: the object is not valid any more, with
//    error -1002 of StreamErrorDomainHTTP. A Digest challenge marked stale=true only asks for a
//    fresh nonce, so the object stays valid.
//  - Safe from any thread (a session store shares objects between requests).
#pragma once

#include "platform/foundation/error.h"
#include "platform/net/http_message.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

inline constexpr const char* StreamErrorDomainHTTP = "kCFStreamErrorDomainHTTP";
inline constexpr long HTTPAuthenticationTypeUnsupported = -1000;
inline constexpr long HTTPAuthenticationBadUserName = -1001;
inline constexpr long HTTPAuthenticationBadPassword = -1002;

inline constexpr std::string_view HTTPAuthenticationSchemeBasic = "Basic";
inline constexpr std::string_view HTTPAuthenticationSchemeDigest = "Digest";
inline constexpr std::string_view HTTPAuthenticationSchemeNTLM = "NTLM";
inline constexpr std::string_view HTTPAuthenticationSchemeNegotiate = "Negotiate";

// One challenge of a WWW-Authenticate or Proxy-Authenticate value.
struct HTTPChallenge {
    std::string scheme;
    // Parameter names in lower case; values unquoted.
    std::map<std::string, std::string> parameters;
    // The token68 form (an NTLM type-2 message, say), when that is what follows the scheme.
    std::string token;
    bool operator==(const HTTPChallenge&) const = default;
};

// Every challenge of a field value (several fields arrive joined by ", "). Malformed parts are
// skipped; the parse never fails.
std::vector<HTTPChallenge> parseChallenges(std::string_view value);

// A user name and password, and the account domain for schemes that need one.
struct HTTPCredentials {
    std::string username;
    std::string password;
    std::optional<std::string> accountDomain;
    bool operator==(const HTTPCredentials&) const = default;
};

class HTTPAuthentication {
public:
    // nil when the response is no 401 or 407 or offers no challenge.
    static std::shared_ptr<HTTPAuthentication> createFromResponse(const HTTPMessage& response);

    // The scheme as the platform names it ("Basic", "Digest", "NTLM"), else as the peer wrote it.
    std::string method() const;
    // The challenge's realm; none for NTLM.
    std::optional<std::string> realm() const;
    bool isProxy() const { return m_proxy; }
    bool requiresAccountDomain() const;
    bool requiresUserNameAndPassword() const;
    bool isValid(std::shared_ptr<ns::Error>* error = nullptr) const;

    // The answer to a request that carried credentials applied through this object.
    void updateWithResponse(const HTTPMessage& response);
    // Puts `credentials` on `request`. False (with the reason) for a scheme this cannot answer,
    // an object no longer valid, or a message that is no request.
    bool applyCredentials(HTTPMessage& request, const HTTPCredentials& credentials, std::shared_ptr<ns::Error>* error = nullptr);

    HTTPChallenge challenge() const;

    struct Token { };
    HTTPAuthentication(Token, HTTPChallenge challenge, bool proxy);

private:
    mutable std::mutex m_mutex;
    HTTPChallenge m_challenge;
    bool m_proxy = false;
    bool m_applied = false;
    std::shared_ptr<ns::Error> m_invalid;
};

} // namespace net
