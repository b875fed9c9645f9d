// The fast JSON encoder: an array, a dictionary or a string to UTF-8 JSON, compact or pretty
// (two-space indentation, sorted keys), as Data or String. A string or number object met again
// in one call is written by copying its earlier text. Objects of other classes can be handed to
// a block or a delegate that returns a replacement to write instead.
#pragma once

#include "base/json-fast/jf_dialect.h"

#include "platform/foundation/object.h"

#include <functional>
#include <memory>
#include <string_view>

namespace ns {
class Array;
class Data;
class Dictionary;
class Error;
class String;
}

namespace base::jsonfast {

enum JFSerializeOptionFlags : unsigned {
    JFSerializeOptionNone = 0,
    JFSerializeOptionPretty = 1,   // line breaks, two-space indentation, sorted keys
    JFSerializeEscapeNonASCII = 2, // non-ASCII characters as \u escapes
    JFSerializeEscapeSlash = 16,   // "/" as "\/"
};

enum JFEncodeOptionType : unsigned {
    JFEncodeToData = 1,
    JFEncodeToString = 2,
    JFEncodeOptionCollectionObj = 8,
    JFEncodeOptionStringObj = 16,
    JFEncodeOptionStringObjTrimQuotes = 32,
};

// Containers nested deeper than this fail.
inline constexpr unsigned JFMaxEncodeDepth = 512;

// Answers what to write in place of an object the encoder cannot write (nil: fail).
using JFFormatterBlock = std::function<ns::Id(const ns::Id& object)>;

// A delegate answers the entry point it has for a selector name, or an empty function when it
// does not respond to it.
class JFFormatterDelegate {
public:
    virtual ~JFFormatterDelegate() = default;
    virtual JFFormatterBlock methodForSelector(std::string_view selector) = 0;
};

struct JFEncodeState;

class JFSerializer {
public:
    JFSerializer();
    // A serializer of another library built on this one: its error domain.
    explicit JFSerializer(const JFDialect& dialect);
    ~JFSerializer();

    // A fresh serializer's serializeObject.
    static ns::Id serializeObject(const ns::Id& object, unsigned options, unsigned encodeOption, JFFormatterBlock block, JFFormatterDelegate* delegate,
        std::string_view selector, std::shared_ptr<ns::Error>* error);

    // Data (encode option 1) or String (2), or nil with the first error. Block and delegate are
    // exclusive; a delegate needs a selector it responds to (NSInvalidArgumentException).
    ns::Id serialize(const ns::Id& object, unsigned options, unsigned encodeOption, JFFormatterBlock block, JFFormatterDelegate* delegate,
        std::string_view selector, std::shared_ptr<ns::Error>* error);
    void releaseState();

private:
    const JFDialect* m_dialect;
    std::unique_ptr<JFEncodeState> m_encode_state;
};

// Strings: with the quotes unless `includeQuotes` is false.
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::String>& string);
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::String>& string, unsigned options, bool includeQuotes, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::String>& string);
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::String>& string, unsigned options, bool includeQuotes, std::shared_ptr<ns::Error>* error = nullptr);

// Arrays and dictionaries.
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::Array>& array);
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::Dictionary>& dictionary);
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, JFFormatterDelegate* delegate, std::string_view selector,
    std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, JFFormatterBlock block, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, JFFormatterBlock block,
    std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::Array>& array);
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::Dictionary>& dictionary);
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, JFFormatterDelegate* delegate,
    std::string_view selector, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Array>& array, unsigned options, JFFormatterBlock block,
    std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::Dictionary>& dictionary, unsigned options, JFFormatterBlock block,
    std::shared_ptr<ns::Error>* error = nullptr);

} // namespace base::jsonfast
