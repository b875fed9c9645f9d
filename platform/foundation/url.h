// A URL as RFC 3986 defines it, and the percent-escaping helpers around it.
//
// `URLWithString` answers nil for text that is not a URL or relative reference: a character
// outside the URL alphabet (spaces, quotes, "<>\^`{|}", control and non-ASCII characters),
// a '%' not followed by two hex digits, a second '#', brackets outside an IPv6 host, a port
// that is not digits, or a colon in a first segment that is not a scheme. An empty text is
// nil on its own and means "the base" when resolved against one.
// The components keep their text as written; `absoluteString` is that text. `path`, `user`,
// `host` and path components come percent-decoded, `password`, `query` and `fragment`
// as written, as the platform answers them. Relative references resolve at creation
// (RFC 3986 section 5.2), so a URL always holds its absolute form.
// Not for: loading what a URL names (the network library) or building query strings.
#pragma once

#include "platform/foundation/object.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class CharacterSet;

class URL final : public Object {
public:
    static std::shared_ptr<URL> URLWithString(std::string_view text);
    // A nil base is the same as none.
    static std::shared_ptr<URL> URLWithString(std::string_view text, const std::shared_ptr<URL>& base);
    // "file://" and the absolute, escaped path; a folder's URL ends in '/'.
    static std::shared_ptr<URL> fileURLWithPath(const std::string& path);

    std::string_view className() const override { return "NSURL"; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override;
    std::string description() const override { return m_text; }
    Id copy() const override { return self(); }

    const std::string& absoluteString() const { return m_text; }
    const std::optional<std::string>& scheme() const { return m_scheme; }
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Decoded, without a trailing slash (except the path "/"); empty when it does not decode.
    std::string path() const;
    // "/" first for an absolute path, then each decoded segment.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    // Everything after "scheme:".
    std::string resourceSpecifier() const;
    bool isFileURL() const;

    // The component is escaped for a path; query and fragment stay.
    std::shared_ptr<URL> URLByAppendingPathComponent(std::string_view component) const;

    // The parts of a reference as written (RFC 3986 section 5.3 puts them back together).
    struct Parts {
        std::optional<std::string> scheme;
        std::optional<std::string> authority;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    struct Token {};
    URL(Token, Parts parts);

private:
    // The authority split; empty where absent. The host keeps IPv6 brackets.
    struct Authority {
        std::optional<std::string> userInfo;
        std::string host;
        std::optional<std::string> port;
    };
    Authority splitAuthority() const;

    std::optional<std::string> m_scheme;
    std::optional<std::string> m_authority;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    std::string m_text;
};

// The characters legal anywhere in URL text, which `stringByAddingPercentEscapes` leaves as
// they are: RFC 3986's unreserved and reserved characters, A-Z a-z 0-9 - . _ ~ and
// ! $ & ' ( ) * + , ; = : / ? # [ ] @. Everything else, '%' included, is escaped.
std::shared_ptr<CharacterSet> URLLegalCharacterSet();

// Escapes every UTF-8 byte of characters outside `allowed` as %XX (upper-case hex).
std::string percentEscape(std::string_view text, const CharacterSet& allowed);
// The platform's stringByAddingPercentEscapesUsingEncoding with UTF-8.
std::string stringByAddingPercentEscapes(std::string_view text);
// nullopt for a malformed escape or bytes that are not UTF-8 once decoded.
std::optional<std::string> percentUnescape(std::string_view text);

} // namespace ns
