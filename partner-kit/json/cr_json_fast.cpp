/*
 * Binds the shared fast JSON engine to this kit's dialect and wraps it in typed decode and encode
 * helpers. crJsonFastDialect fixes the error domain, error keys, class names and engine flags;
 * installProcessEntryPoints installs the base engine's entry points, then those built from this
 * dialect into ns::json. Each decode uses a fresh CRJSONDecoder over UTF-8 bytes with an explicit
 * length. Each encode goes through CRJFSerializer::serializeObject with option bits naming the
 * root kind (string, quote-trimmed string or collection) and the result kind (data or string), and
 * the result is cast to the matching type.
 */
#include "partner-kit/json/cr_json_fast.h"

#include "base/json-fast/jf_entry_points.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

namespace corvo {

const base::jsonfast::JFDialect& crJsonFastDialect()
{
    // Built on the first call; every call returns the same object.
    static const base::jsonfast::JFDialect dialect {
        .errorDomain = CRJFErrorDomain,
        .atIndexKey = CRJFAtIndexKey,
        .lineNumberKey = CRJFLineNumberKey,
        .arrayClassName = "CRJFArray",
        .dictionaryClassName = "CRJFDictionary",
        .enumeratorClassName = "CRJFDictionaryEnumerator",
        .foldedHash = true,
        .agedCache = false,
        .literalNeedsFollowingByte = false,
    };
    return dialect;
}

void installProcessEntryPoints()
{
    // The base entry points go in first, then the ones built from this dialect.
    base::jsonfast::installProcessEntryPoints();
    ns::json::install(base::jsonfast::entryPointsFor(crJsonFastDialect()));
}

ns::Id CRJFSerializer::serializeObject(const ns::Id& object, unsigned options, unsigned encodeOption, CRJFFormatterBlock block,
    CRJFFormatterDelegate* delegate, std::string_view selector, std::shared_ptr<ns::Error>* error)
{
    // A fresh serializer per call; nothing carries over between calls.
    CRJFSerializer serializer;
    return serializer.serialize(object, options, encodeOption, std::move(block), delegate, selector, error);
}

namespace {

template <class Result>
std::shared_ptr<Result> encode(const ns::Id& object, unsigned options, unsigned encodeOption, CRJFFormatterBlock block = nullptr,
    CRJFFormatterDelegate* delegate = nullptr, std::string_view selector = {}, std::shared_ptr<ns::Error>* error = nullptr)
{
    // Each caller passes the result-kind bit that matches Result, Data or String.
    return ns::as<Result>(CRJFSerializer::serializeObject(object, options, encodeOption, std::move(block), delegate, selector, error));
}

// Root kinds: a string kept in quotes, a string with its quotes trimmed, or a collection.
constexpr unsigned stringRoot = CRJFEncodeOptionStringObj;
constexpr unsigned trimmedStringRoot = CRJFEncodeOptionStringObj | CRJFEncodeOptionStringObjTrimQuotes;
constexpr unsigned collectionRoot = CRJFEncodeOptionCollectionObj;

} // namespace

ns::Id objectFromJSONString(const ns::String& string, unsigned options, std::shared_ptr<ns::Error>* error)
{
    // The length comes from the text, so the decoder does not rely on a terminating NUL.
    return CRJSONDecoder(options).objectWithUTF8String(string.text().data(), string.text().size(), error);
}

ns::Id mutableObjectFromJSONString(const ns::String& string, unsigned options, std::shared_ptr<ns::Error>* error)
{
    return CRJSONDecoder(options).mutableObjectWithUTF8String(string.text().data(), string.text().size(), error);
}

ns::Id objectFromJSONData(const ns::Data& data, unsigned options, std::shared_ptr<ns::Error>* error)
{
    const char* bytes = reinterpret_cast<const char*>(data.bytes());
    // Data with no bytes passes "" with length 0, so the decoder never gets a null pointer.
    return CRJSONDecoder(options).objectWithUTF8String(bytes ? bytes : "", data.length(), error);
}

ns::Id mutableObjectFromJSONData(const ns::Data& data, unsigned options, std::shared_ptr<ns::Error>* error)
{
    const char* bytes = reinterpret_cast<const char*>(data.bytes());
    return CRJSONDecoder(options).mutableObjectWithUTF8String(bytes ? bytes : "", data.length(), error);
}

// The short forms use no options, keep the quotes and report no error.
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::String>& string) { return JSONDataWithOptions(string, 0, true); }
std::shared_ptr<ns::Data> JSONDataWithOptions(const std::shared_ptr<ns::String>& string, unsigned options, bool includeQuotes, std::shared_ptr<ns::Error>* error)
{
    // includeQuotes false picks the root that trims the quotes.
    return encode<ns::Data>(string, options, (includeQuotes ? stringRoot : trimmedStringRoot) | CRJFEncodeOptionResultData, nullptr, nullptr, {}, error);
}
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::String>& string) { return JSONStringWithOptions(string, 0, true); }
std::shared_ptr<ns::String> JSONStringWithOptions(const std::shared_ptr<ns::String>& string, unsigned options, bool includeQuotes, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(string, options, (includeQuotes ? stringRoot : trimmedStringRoot) | CRJFEncodeOptionResultString, nullptr, nullptr, {}, error);
}

// Collection short forms use no options and report no error.
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::Array>& array) { return JSONDataWithOptions(array, 0); }
std::shared_ptr<ns::Data> JSONData(const std::shared_ptr<ns::Dictionary>& dictionary) { return JSONDataWithOptions(dictionary, 0); }
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::Array>& array) { return JSONStringWithOptions(array, 0); }
std::shared_ptr<ns::String> JSONString(const std::shared_ptr<ns::Dictionary>& dictionary) { return JSONStringWithOptions(dictionary, 0); }

std::shared_ptr<ns::Data> JSONDataWithOptions(const ns::Id& collection, unsigned options, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::Data>(collection, options, collectionRoot | CRJFEncodeOptionResultData, nullptr, nullptr, {}, error);
}
std::shared_ptr<ns::String> JSONStringWithOptions(const ns::Id& collection, unsigned options, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(collection, options, collectionRoot | CRJFEncodeOptionResultString, nullptr, nullptr, {}, error);
}
// Same as the plain collection form, with a formatter block handed to the serializer.
std::shared_ptr<ns::Data> JSONDataWithOptions(const ns::Id& collection, unsigned options, CRJFFormatterBlock block, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::Data>(collection, options, collectionRoot | CRJFEncodeOptionResultData, std::move(block), nullptr, {}, error);
}
std::shared_ptr<ns::String> JSONStringWithOptions(const ns::Id& collection, unsigned options, CRJFFormatterBlock block, std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(collection, options, collectionRoot | CRJFEncodeOptionResultString, std::move(block), nullptr, {}, error);
}
// The delegate and selector go to the serializer in place of a block.
std::shared_ptr<ns::Data> JSONDataWithOptions(const ns::Id& collection, unsigned options, CRJFFormatterDelegate* delegate, std::string_view selector,
    std::shared_ptr<ns::Error>* error)
{
    return encode<ns::Data>(collection, options, collectionRoot | CRJFEncodeOptionResultData, nullptr, delegate, selector, error);
}
std::shared_ptr<ns::String> JSONStringWithOptions(const ns::Id& collection, unsigned options, CRJFFormatterDelegate* delegate, std::string_view selector,
    std::shared_ptr<ns::Error>* error)
{
    return encode<ns::String>(collection, options, collectionRoot | CRJFEncodeOptionResultString, nullptr, delegate, selector, error);
}

} // namespace corvo
