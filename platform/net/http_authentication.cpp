/*
 * Parses WWW-Authenticate and Proxy-Authenticate values into challenges and wraps the preferred
 * challenge of a 401 or 407 response in a shared HTTPAuthentication. A Reader cursor walks the
 * value while parseChallenges cuts it into schemes, token68 bodies and lower-cased parameters, and
 * chosenChallenge ranks them for createFromResponse. The code relies on the order
 * createFromResponse, then applyCredentials on the retried request, then updateWithResponse with
 * its answer: a repeated challenge marks the object invalid only after an apply succeeded. Every
 * member that touches m_challenge, m_applied or m_invalid holds m_mutex.
 */
#include "platform/net/http_authentication.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

// A challenge list far longer than any peer sends is cut here, so a hostile field costs little.
constexpr size_t MaxChallenges = 64;
constexpr size_t MaxParameters = 64;

// The HTTP token characters; any other character ends a scheme or parameter name.
bool isTokenChar(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// Characters of a token68 body; '=' is left out because token68() accepts it only as trailing
// padding.
bool isToken68Char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

std::string lowercased(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// A forward cursor over a borrowed string_view, so the text must outlive it. peek() yields '\0' at
// the end, which lets callers compare with ',' or blanks without testing atEnd(); position() and
// rewind() undo a speculative read.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }
    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_at]; }
    size_t position() const { return m_at; }
    void rewind(size_t at) { m_at = at; }
    void skip() { ++m_at; }
    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t'))
            ++m_at;
    }
    std::string_view token()
    {
        size_t start = m_at;
        while (!atEnd() && isTokenChar(peek()))
            ++m_at;
        return m_text.substr(start, m_at - start);
    }
    // A quoted string without its quotes and escapes; an unterminated one runs to the end.
    std::string quoted()
    {
        std::string value;
        // Steps over the opening quote, so callers call it only when peek() is a double quote.
        ++m_at;
        while (!atEnd() && peek() != '"') {
            // A backslash makes the next character literal, so an escaped quote stays in the value
            // instead of ending it; a backslash as the very last character is kept as is.
            if (peek() == '\\' && m_at + 1 < m_text.size())
                ++m_at;
            value += peek();
            ++m_at;
        }
        if (!atEnd())
            ++m_at;
        return value;
    }
    // token68: its characters, then any "=" padding, ending the challenge.
    std::optional<std::string_view> token68()
    {
        size_t start = m_at;
        while (!atEnd() && isToken68Char(peek()))
            ++m_at;
        if (m_at == start) {
            return std::nullopt;
        }
        while (!atEnd() && peek() == '=')
            ++m_at;
        size_t end = m_at;
        skipBlanks();
        // Only a run followed, after blanks, by a comma or the end counts. For Basic realm="x" the
        // run realm and its = are read, the quote then fails this test, and the cursor returns to
        // start so the caller rereads the text as parameters.
        if (atEnd() || peek() == ',')
            return m_text.substr(start, end - start);
        m_at = start;
        return std::nullopt;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

// Lower is preferred: Digest 0, NTLM 1, Basic 2, anything else 3.
int preference(std::string_view scheme)
{
    if (equalsIgnoringCase(scheme, HTTPAuthenticationSchemeDigest))
        return 0;
    if (equalsIgnoringCase(scheme, HTTPAuthenticationSchemeNTLM))
        return 1;
    if (equalsIgnoringCase(scheme, HTTPAuthenticationSchemeBasic))
        return 2;
    return 3;
}

std::optional<HTTPChallenge> chosenChallenge(const HTTPMessage& response, bool* proxy)
{
    int status = response.statusCode();
    // *proxy is written only for 401 and 407, so callers start it at false.
    if (status != 401 && status != 407)
        return std::nullopt;
    *proxy = status == 407;
    auto field = response.headerField(*proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
    if (!field)
        return std::nullopt;
    auto challenges = parseChallenges(*field);
    if (challenges.empty())
        return std::nullopt;
    // min_element keeps the first of equal ranks, so with no known scheme the first challenge
    // listed is chosen.
    return *std::min_element(challenges.begin(), challenges.end(), [](const HTTPChallenge& a, const HTTPChallenge& b) { return preference(a.scheme) < preference(b.scheme); });
}

std::string canonicalScheme(std::string_view scheme)
{
    // Any casing of a known scheme becomes its constant spelling, so basic gives Basic and
    // applyCredentials can compare with ==.
    for (auto known : { HTTPAuthenticationSchemeBasic, HTTPAuthenticationSchemeDigest, HTTPAuthenticationSchemeNTLM, HTTPAuthenticationSchemeNegotiate }) {
        if (equalsIgnoringCase(scheme, known))
            return std::string(known);
    }
    return std::string(scheme);
}

// Base64 with = padding: each whole 3-byte group gives 4 characters, a last single byte 2
// characters and ==, a last pair 3 characters and =. For 5 bytes the loop runs once, leaving i at
// 3, and the pair branch brings the output to 8 characters.
std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (i + 1 == bytes.size()) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace

std::vector<HTTPChallenge> parseChallenges(std::string_view value)
{
    std::vector<HTTPChallenge> challenges;
    Reader in(value);
    // Stray commas and text that starts with no token are stepped over; after MaxChallenges
    // challenges the rest of the value is left unread.
    while (!in.atEnd() && challenges.size() < MaxChallenges) {
        in.skipBlanks();
        if (in.peek() == ',') {
            in.skip();
            continue;
        }
        auto scheme = in.token();
        if (scheme.empty()) {
            // Not a challenge: skip to the next list element.
            while (!in.atEnd() && in.peek() != ',')
                in.skip();
            continue;
        }
        HTTPChallenge challenge;
        challenge.scheme = std::string(scheme);
        // Only a blank after the scheme introduces a token68 or parameters; a scheme followed by a
        // comma or the end yields a bare challenge.
        if (in.peek() == ' ' || in.peek() == '\t') {
            in.skipBlanks();
            if (auto token = in.token68()) {
                challenge.token = std::string(*token);
            } else {
                while (!in.atEnd() && challenge.parameters.size() < MaxParameters) {
                    size_t start = in.position();
                    auto name = in.token();
                    in.skipBlanks();
                    // For Digest realm="a", Basic realm="b", after the first pair and its comma
                    // the name Basic is followed by r, not =, so the cursor goes back and the
                    // outer loop reads Basic as the next scheme.
                    if (name.empty() || in.peek() != '=') {
                        // The next challenge's scheme, or something unreadable up to the next comma.
                        in.rewind(start);
                        if (name.empty()) {
                            while (!in.atEnd() && in.peek() != ',')
                                in.skip();
                        }
                        break;
                    }
                    in.skip();
                    in.skipBlanks();
                    std::string parameter = in.peek() == '"' ? in.quoted() : std::string(in.token());
                    // emplace keeps an existing key, so of duplicated names, compared in lower
                    // case, the first wins.
                    challenge.parameters.emplace(lowercased(name), std::move(parameter));
                    in.skipBlanks();
                    if (in.peek() != ',')
                        break;
                    // Runs of commas and blanks between parameters collapse, so empty list
                    // elements are tolerated.
                    while (in.peek() == ',' || in.peek() == ' ' || in.peek() == '\t')
                        in.skip();
                }
            }
        }
        challenges.push_back(std::move(challenge));
        // Whatever follows a finished challenge up to the next comma is not part of any.
        in.skipBlanks();
        // Stopping at a token character too means a scheme that follows without a comma is still
        // read as the next challenge.
        while (!in.atEnd() && in.peek() != ',' && !isTokenChar(in.peek()))
            in.skip();
    }
    return challenges;
}

HTTPAuthentication::HTTPAuthentication(Token, HTTPChallenge challenge, bool proxy)
    : m_challenge(std::move(challenge))
    , m_proxy(proxy)
{
}

std::shared_ptr<HTTPAuthentication> HTTPAuthentication::createFromResponse(const HTTPMessage& response)
{
    bool proxy = false;
    auto challenge = chosenChallenge(response, &proxy);
    if (!challenge)
        return nullptr;
    return std::make_shared<HTTPAuthentication>(Token {}, std::move(*challenge), proxy);
}

std::string HTTPAuthentication::method() const
{
    std::lock_guard lock(m_mutex);
    return canonicalScheme(m_challenge.scheme);
}

std::optional<std::string> HTTPAuthentication::realm() const
{
    std::lock_guard lock(m_mutex);
    // NTLM reports no realm even when its challenge carries one.
    if (equalsIgnoringCase(m_challenge.scheme, HTTPAuthenticationSchemeNTLM))
        return std::nullopt;
    auto found = m_challenge.parameters.find("realm");
    if (found == m_challenge.parameters.end())
        return std::nullopt;
    return found->second;
}

bool HTTPAuthentication::requiresAccountDomain() const
{
    std::lock_guard lock(m_mutex);
    return equalsIgnoringCase(m_challenge.scheme, HTTPAuthenticationSchemeNTLM);
}

bool HTTPAuthentication::requiresUserNameAndPassword() const
{
    std::lock_guard lock(m_mutex);
    return !equalsIgnoringCase(m_challenge.scheme, HTTPAuthenticationSchemeNegotiate);
}

bool HTTPAuthentication::isValid(std::shared_ptr<ns::Error>* error) const
{
    std::lock_guard lock(m_mutex);
    if (error)
        *error = m_invalid;
    return !m_invalid;
}

HTTPChallenge HTTPAuthentication::challenge() const
{
    std::lock_guard lock(m_mutex);
    return m_challenge;
}

void HTTPAuthentication::updateWithResponse(const HTTPMessage& response)
{
    bool proxy = false;
    auto next = chosenChallenge(response, &proxy);
    std::lock_guard lock(m_mutex);
    // Ignored when there is no challenge, it is of the other kind (401 versus 407), no credentials
    // were applied, or the object is already invalid.
    if (!next || proxy != m_proxy || !m_applied || m_invalid)
        return;
    // A different scheme is no refusal of these credentials; challenge and validity stay as they
    // were.
    if (!equalsIgnoringCase(next->scheme, m_challenge.scheme))
        return;
    // Only Digest reads stale, compared ignoring case; stale=false or no stale parameter counts as
    // a refusal.
    bool stale = equalsIgnoringCase(m_challenge.scheme, HTTPAuthenticationSchemeDigest) && [&] {
        auto found = next->parameters.find("stale");
        return found != next->parameters.end() && equalsIgnoringCase(found->second, "true");
    }();
    // The new challenge is kept in both cases, so challenge() shows the latest parameters, such as
    // a fresh nonce.
    m_challenge = std::move(*next);
    if (!stale)
        m_invalid = ns::Error::withDescription(StreamErrorDomainHTTP, HTTPAuthenticationBadPassword, "The credentials were refused");
}

bool HTTPAuthentication::applyCredentials(HTTPMessage& request, const HTTPCredentials& credentials, std::shared_ptr<ns::Error>* error)
{
    auto fail = [&](long code, const char* text) {
        if (error)
            *error = ns::Error::withDescription(StreamErrorDomainHTTP, code, text);
        return false;
    };
    // Checked before the lock, since it reads no state of this object.
    if (!request.isRequest())
        return fail(HTTPAuthenticationTypeUnsupported, "Credentials apply to requests only");
    std::lock_guard lock(m_mutex);
    if (m_invalid) {
        if (error)
            *error = m_invalid;
        return false;
    }
    std::string scheme = canonicalScheme(m_challenge.scheme);
    const char* field = m_proxy ? "Proxy-Authorization" : "Authorization";
    if (scheme == HTTPAuthenticationSchemeBasic) {
        // Clears any transfer credentials on the message, such as ones a Digest or NTLM apply set,
        // so only the header answers.
        request.setTransferCredentials(m_proxy, std::nullopt);
        request.setHeaderField(field, "Basic " + base64(credentials.username + ":" + credentials.password));
    } else if (scheme == HTTPAuthenticationSchemeDigest || scheme == HTTPAuthenticationSchemeNTLM) {
        // The transfer writes the field itself, round by round; one of ours would stop it.
        request.removeHeaderField(field);
        request.setTransferCredentials(m_proxy, HTTPMessage::TransferCredentials { scheme, credentials.username, credentials.password, credentials.accountDomain.value_or("") });
    } else {
        // Negotiate and unknown schemes end here; m_applied stays false, so updateWithResponse
        // ignores later responses.
        return fail(HTTPAuthenticationTypeUnsupported, "The authentication scheme is not supported");
    }
    // Set only on success; updateWithResponse needs it to read a repeated challenge as a refusal.
    m_applied = true;
    return true;
}

} // namespace net
