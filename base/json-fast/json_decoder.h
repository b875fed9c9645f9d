// The fast JSON decoder: UTF-8 text to a tree of JFArray, JFDictionary, strings, numbers, the
// shared true, false and null. A decoder keeps a cache of the strings and numbers it has made,
// so the same text decodes to the same object for as long as the decoder lives. The top level
// must be an array or an object. Failures answer nil with an error in "JFErrorDomain" whose
// user info gives the index and the line of the failure.
#pragma once

#include "base/json-fast/jf_collections.h"

#include <memory>

namespace ns {
class Data;
class Error;
class String;
}

namespace base::jsonfast {

inline constexpr const char* JFErrorDomain = "JFErrorDomain";
inline constexpr const char* JFAtIndexKey = "JFAtIndexKey";
inline constexpr const char* JFLineNumberKey = "JFLineNumberKey";

enum JFParseOptionFlags : unsigned {
    JFParseOptionStrict = 0,
    JFParseAllowComments = 1,         // "/* */" and "//" comments count as white space
    JFParseUnicodeLineBreaks = 2,     // U+2028, U+2029 and U+0085 are line breaks
    JFParseReplaceBadUnicode = 4,     // ill-formed UTF-8 and bad \u escapes become U+FFFD
    JFParseAllowTrailingText = 8,     // text after the value is not an error
    JFParseOptionValidFlags = 15,
};

// Containers nested deeper than this fail (the parser recurses once per level).
inline constexpr unsigned JFMaxNestingDepth = 512;

class JSONDecoder {
public:
    static std::shared_ptr<JSONDecoder> decoder() { return decoderWithParseOptions(0); }
    // NSInvalidArgumentException "Invalid parse options." above 15.
    static std::shared_ptr<JSONDecoder> decoderWithParseOptions(unsigned options);

    explicit JSONDecoder(unsigned options = 0);
    // A decoder of another library built on this one: its names, domain and decoding choices.
    JSONDecoder(unsigned options, const JFDialect& dialect);
    ~JSONDecoder();
    JSONDecoder(const JSONDecoder&) = delete;
    JSONDecoder& operator=(const JSONDecoder&) = delete;

    // Empties the string and number cache.
    void clearCache();

    // Immutable containers. A null `bytes` raises NSInvalidArgumentException.
    ns::Id objectWithUTF8String(const char* bytes, size_t length, std::shared_ptr<ns::Error>* error = nullptr);
    ns::Id objectWithData(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error = nullptr);
    ns::Id parseUTF8String(const char* bytes, size_t length, std::shared_ptr<ns::Error>* error = nullptr) { return objectWithUTF8String(bytes, length, error); }
    ns::Id parseJSONData(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error = nullptr) { return objectWithData(data, error); }
    // Mutable containers.
    ns::Id mutableObjectWithUTF8String(const char* bytes, size_t length, std::shared_ptr<ns::Error>* error = nullptr);
    ns::Id mutableObjectWithData(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error = nullptr);

private:
    ns::Id parse(const char* bytes, size_t length, bool mutableCollections, std::shared_ptr<ns::Error>* error);

    std::unique_ptr<JFParseState> m_parse_state;
};

// One-shot decoding with a fresh decoder.
ns::Id objectFromJSONData(const ns::Data& data, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr);
ns::Id mutableObjectFromJSONData(const ns::Data& data, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr);
ns::Id objectFromJSONString(const ns::String& string, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr);
ns::Id mutableObjectFromJSONString(const ns::String& string, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr);

} // namespace base::jsonfast
