// A server's or proxy's challenge field on arbitrary bytes. Beyond "no crash": the list is
// bounded, every challenge has a scheme made of token characters and lower-case parameter
// names, and the object built from a 401 carrying the field answers consistently: NTLM has no
// realm and needs a domain, and applying credentials leaves a field only for Basic.
#include "fuzz/fuzz_check.h"
#include "platform/net/http_authentication.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<char> input(data, data + size);
    std::string_view field(input.data(), input.size());

    auto challenges = net::parseChallenges(field);
    check(challenges.size() <= 64);
    for (const auto& challenge : challenges) {
        check(!challenge.scheme.empty());
        for (char c : challenge.scheme)
            check(c > ' ' && c < 127 && c != ',' && c != '=' && c != '"');
        check(challenge.parameters.size() <= 64);
        for (const auto& [name, value] : challenge.parameters) {
            check(!name.empty());
            for (char c : name)
                check(!std::isupper(static_cast<unsigned char>(c)));
        }
        check(challenge.token.empty() || challenge.parameters.empty());
    }

    // Lines with breaks in them cannot be one field of a head.
    if (field.find_first_of("\r\n") != std::string_view::npos)
        return 0;
    auto response = net::HTTPMessage::createEmptyResponse();
    response->appendResponseHeadLine("HTTP/1.1 401 Unauthorized");
    if (!response->appendResponseHeadLine("WWW-Authenticate: " + std::string(field)))
        return 0;
    response->appendResponseHeadLine("");
    auto authentication = net::HTTPAuthentication::createFromResponse(*response);
    check((authentication != nullptr) == !net::parseChallenges(*response->headerField("WWW-Authenticate")).empty());
    if (!authentication)
        return 0;
    auto method = authentication->method();
    check(!method.empty());
    if (method == "NTLM")
        check(!authentication->realm() && authentication->requiresAccountDomain());
    auto request = net::HTTPMessage::createRequest("GET", ns::URL::URLWithString("http://www.a.test/"), net::HTTPVersion1_1);
    bool applied = authentication->applyCredentials(*request, { "user", "pass", std::nullopt });
    check(applied == (method == "Basic" || method == "Digest" || method == "NTLM"));
    check(request->headerField("Authorization").has_value() == (applied && method == "Basic"));
    authentication->updateWithResponse(*response);
    // Refused credentials show as the same challenge again, except a Digest nonce gone stale.
    if (!applied)
        check(authentication->isValid());
    else if (method != "Digest")
        check(!authentication->isValid());
    return 0;
}
