// The kit's second JSON codec: the fast decoder (UTF-8 bytes to the kit's own compact arrays and
// hash-table dictionaries, 64-bit integers and doubles, with a cache that shares equal strings
// and numbers) and the fast encoder (compact or pretty UTF-8 JSON). It is built on the
// foundation's fast JSON library and differs from it where the kit always has: its names and
// error domain, its string hash, its cache that replaces an entry rather than ageing it, and
// literals that need nothing after them.
#pragma once

#include "base/json-fast/jf_collections.h"
#include "base/json-fast/jf_serializer.h"
#include "base/json-fast/json_decoder.h"

#include <memory>

namespace ns {
class Array;
class Data;
class Dictionary;
class Error;
class String;
}

namespace corvo {

inline constexpr const char* CRJFErrorDomain = "CRJFErrorDomain";
inline constexpr const char* CRJFAtIndexKey = "CRJFAtIndexKey";
inline constexpr const char* CRJFLineNumberKey = "CRJFLineNumberKey";

enum CRJFParseOptionFlags : unsigned {
    CRJFParseOptionStrict = 0,
    CRJFParseOptionAllowComments = 1,
    CRJFParseOptionUnicodeLineBreaks = 2,
    CRJFParseOptionReplaceBadUnicode = 4,
    CRJFParseOptionAllowTrailingText = 8,
    CRJFParseOptionValidFlags = 15,
};

enum CRJFSerializeOptionFlags : unsigned {
    CRJFSerializeOptionNone = 0,
    CRJFSerializeOptionPretty = 1,
    CRJFSerializeOptionEscapeNonASCII = 2,
    CRJFSerializeOptionEscapeSolidus = 16,
};

enum CRJFEncodeOptionType : unsigned {
    CRJFEncodeOptionResultData = 1,
    CRJFEncodeOptionResultString = 2,
    CRJFEncodeOptionCollectionObj = 8,
    CRJFEncodeOptionStringObj = 16,
    CRJFEncodeOptionStringObjTrimQuotes = 32,
};

const base::jsonfast::JFDialect& crJsonFastDialect();

// Installs the foundation's fast JSON library behind the process-wide JSON entry points, then
// the kit's after it, so that every caller in the process reaches the kit's codec.
void installProcessEntryPoints();

// The containers the decoder makes: the foundation's storage under the kit's class names.
using CRJFArray = base::jsonfast::JFArray;
using CRJFDictionary = base::jsonfast::JFDictionary;
using CRJFDictionaryEnumerator = base::jsonfast::JFDictionaryEnumerator;
using CRJFFormatterBlock = base::jsonfast::JFFormatterBlock;
using CRJFFormatterDelegate = base::jsonfast::JFFormatterDelegate;

class CRJSONDecoder : public base::jsonfast::JSONDecoder {
public:
    static std::shared_ptr<CRJSONDecoder> decoder() { return decoderWithParseOptions(0); }
    // NSInvalidArgumentException "Invalid parse options." above 15.
    static std::shared_ptr<CRJSONDecoder> decoderWithParseOptions(unsigned options) { return std::make_shared<CRJSONDecoder>(options); }
    explicit CRJSONDecoder(unsigned options = 0) : JSONDecoder(options, crJsonFastDialect()) { }
};

class CRJFSerializer : public base::jsonfast::JFSerializer {
public:
    CRJFSerializer() : JFSerializer(crJsonFastDialect()) { }
    // A fresh serializer's serialize.
    static ns::Id serializeObject(const ns::Id& object, unsigned options, unsigned encodeOption, CRJFFormatterBlock block, CRJFFormatterDelegate* delegate,
        std::string_view selector, std::shared_ptr<ns::Error>* error);
};

// Decoding a string's or a data's bytes with a fresh decoder.
ns::Id objectFromJSONString(const ns::String& string, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr);
ns::Id mutableObjectFromJSONString(const ns::String& string, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr);
ns::Id objectFromJSONData(const ns::Data& data, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr);
ns::Id mutableObjectFromJSONData(const ns::Data& data, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr);

// Encoding. A string is written with its quotes unless `includeQuotes` is false.
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::String>& string);
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::String>& string, unsigned options, bool includeQuotes, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::String>& string);
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::String>& string, unsigned options, bool includeQuotes, std::shared_ptr<ns::Error>* error = nullptr);

// Arrays and dictionaries; a block or a delegate may give what to write for an object of a class
// the encoder cannot write.
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::Array>& array);
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::Dictionary>& dictionary);
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::Array>& array);
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::Dictionary>& dictionary);
std::shared_ptr<ns::Data> JSONDataWithOptions(const ns::Id& collection, unsigned options, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONStringWithOptions(const ns::Id& collection, unsigned options, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::Data> JSONDataWithOptions(const ns::Id& collection, unsigned options, CRJFFormatterBlock block, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONStringWithOptions(const ns::Id& collection, unsigned options, CRJFFormatterBlock block, std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::Data> JSONDataWithOptions(const ns::Id& collection, unsigned options, CRJFFormatterDelegate* delegate, std::string_view selector,
    std::shared_ptr<ns::Error>* error = nullptr);
std::shared_ptr<ns::String> JSONStringWithOptions(const ns::Id& collection, unsigned options, CRJFFormatterDelegate* delegate, std::string_view selector,
    std::shared_ptr<ns::Error>* error = nullptr);

} // namespace corvo
