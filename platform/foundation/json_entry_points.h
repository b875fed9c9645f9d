// The process-wide JSON entry points of strings, data, arrays and dictionaries: the selectors a
// JSON library adds to the platform's classes (objectFromJSONString and its relatives, JSONString
// and JSONData with their options). The platform has no JSON of its own: a library installs its
// implementation, and a library installed later replaces the one before it for every caller in
// the process, as a category attached later does.
//
// Until one is installed the entry points answer nil.
#pragma once

#include "platform/foundation/object.h"

#include <functional>
#include <memory>
#include <string_view>

namespace ns {

class Data;
class Error;
class String;

namespace json {

// What to write in place of an object a serialiser cannot write (nil: fail).
using FormatterBlock = std::function<Id(const Id& object)>;

struct EntryPoints {
    // The library's name, for diagnostics.
    std::string_view library;
    // UTF-8 bytes with parse options; mutable containers when asked.
    std::function<Id(std::string_view bytes, unsigned options, bool mutableContainers, std::shared_ptr<Error>* error)> decode;
    // A collection (or, with `stringRoot`, a string, its quotes dropped unless `includeQuotes`)
    // as JSON: Data when `asData`, else String.
    struct Encoding {
        unsigned options = 0;
        bool asData = false;
        bool stringRoot = false;
        bool includeQuotes = true;
        FormatterBlock block;
    };
    std::function<Id(const Id& object, const Encoding& encoding, std::shared_ptr<Error>* error)> encode;
};

// Replaces the entry points for the whole process; answers the ones it replaced.
EntryPoints install(EntryPoints entryPoints);
EntryPoints installed();

// NSString(...Deserializing) and NSData(...Deserializing).
Id objectFromJSONString(const String& string, unsigned options = 0, std::shared_ptr<Error>* error = nullptr);
Id mutableObjectFromJSONString(const String& string, unsigned options = 0, std::shared_ptr<Error>* error = nullptr);
Id objectFromJSONData(const Data& data, unsigned options = 0, std::shared_ptr<Error>* error = nullptr);
Id mutableObjectFromJSONData(const Data& data, unsigned options = 0, std::shared_ptr<Error>* error = nullptr);

// NSString, NSArray and NSDictionary (...Serializing and their block additions).
std::shared_ptr<String> JSONString(const Id& object, unsigned options = 0, std::shared_ptr<Error>* error = nullptr);
std::shared_ptr<Data> JSONData(const Id& object, unsigned options = 0, std::shared_ptr<Error>* error = nullptr);
std::shared_ptr<String> JSONStringWithBlock(const Id& object, unsigned options, FormatterBlock block, std::shared_ptr<Error>* error = nullptr);
std::shared_ptr<Data> JSONDataWithBlock(const Id& object, unsigned options, FormatterBlock block, std::shared_ptr<Error>* error = nullptr);
// A string's text escaped, with or without its quotes.
std::shared_ptr<String> JSONStringOfString(const String& string, unsigned options, bool includeQuotes, std::shared_ptr<Error>* error = nullptr);

} // namespace json
} // namespace ns
