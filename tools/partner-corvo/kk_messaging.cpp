/*
 * Plays KK's side of a messaging URL for the KK program, reading every format itself.
 * handleMessagingURL splits the query, decodes base64 fields, and reads the registration and
 * large-data pasteboards as keyed archives through Archive, which follows UID references into the
 * $objects table without knowing any class. It records what it found as one JSON line through
 * partner_support::record. Only then does it build an answer on the callback's scheme and open it
 * through the scheme registry; the view reply first writes the large-data pasteboard again.
 * Nothing is kept between calls.
 */
#include "kk_messaging.h"

#include "partner_support.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_scheme_registry.h"

#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace partner_corvo {

namespace {

// The same name selects the mode file read by readMode and the record stream written by record.
constexpr const char* ProgramName = "partner-corvo";
constexpr const char* RegisterBoard = "com.corvo.mkk.api.registerAppPlugin";
constexpr const char* LargeDataBoard = "com.corvo.mkk.api.apiLargeData";
// A character's index here is its 6-bit value; both fromBase64 and toBase64 use this one table.
constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using partner_support::quoted;

// ---- base64 as KK reads it: characters outside the alphabet are skipped, "=" ends the text.

std::optional<std::string> fromBase64(const std::string& text)
{
    // buffer gathers 6-bit values and bits counts those not yet emitted. For "QQ" (index 16 each),
    // the second character gives buffer 1040 and bits 12, so one byte (1040>>4)&0xff = 65 comes
    // out and 4 bits stay.
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        auto at = Alphabet.find(c);
        if (at == std::string_view::npos)
            continue;
        // buffer is unsigned, so its old high bits wrap off; only the lowest bits+8 are ever read.
        buffer = (buffer << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    // bits ends at 0, 2, 4 or 6; 6 means one character was left over, as with five characters (30
    // bits: three bytes, 6 left). An empty text gives an empty string.
    if (bits >= 6)
        return std::nullopt;  // a lone character holds no byte
    return out;
}

std::string toBase64(std::string_view bytes)
{
    std::string out;
    size_t i = 0;
    // Writing i + 2 < size, not i < size - 2, keeps sizes below three from wrapping.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : { 18, 12, 6, 0 })
            out += Alphabet[(n >> shift) & 63];
    }
    // left is 1 or 2 here and gets "=" padding: "A" (65) gives n = 65<<16, characters 16 and 16,
    // so "QQ==". Empty input returns an empty string.
    if (size_t left = bytes.size() - i) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += Alphabet[(n >> 18) & 63];
        out += Alphabet[(n >> 12) & 63];
        out += left == 2 ? Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// ---- the query as KK splits it: at "&", then at the first "="; nothing is unescaped.

std::vector<std::pair<std::string, std::string>> splitQuery(const std::string& query)
{
    // Parts without "=" are dropped, and a value keeps any later "=": "a=1&b&c=x=y" gives (a,1)
    // and (c,x=y). Repeated keys all stay here.
    std::vector<std::pair<std::string, std::string>> entries;
    std::stringstream stream(query);
    for (std::string part; std::getline(stream, part, '&');) {
        auto equals = part.find('=');
        if (equals != std::string::npos)
            entries.emplace_back(part.substr(0, equals), part.substr(equals + 1));
    }
    return entries;
}

// ---- keyed archives walked as property lists, without knowing any class of the kit.

struct Archive {
    // objects is the archive's $objects table; root is the $top "root" entry, normally a UID into
    // that table.
    std::shared_ptr<ns::Array> objects;
    ns::Id root;

    ns::Id resolve(const ns::Id& value) const
    {
        // A value that is not a UID passes through unchanged. A UID past the table's end gives
        // null, as does the "$null" string marker.
        auto uid = ns::as<ns::KeyedArchiverUID>(value);
        if (!uid)
            return value;
        if (!objects || uid->value() >= objects->count())
            return nullptr;
        auto object = objects->objectAtIndex(uid->value());
        auto text = ns::as<ns::String>(object);
        return text && text->utf8() == "$null" ? nullptr : object;
    }

    std::string classOf(const ns::Id& value) const
    {
        // The object's $class is itself a reference to a dictionary holding $classname; any
        // missing step yields "", which matches no class name compared against it.
        auto object = ns::as<ns::Dictionary>(resolve(value));
        auto meta = object ? ns::as<ns::Dictionary>(resolve(object->objectForKey("$class"))) : nullptr;
        auto name = meta ? meta->objectForKeyAs<ns::String>("$classname") : nullptr;
        return name ? name->utf8() : "";
    }

    // Collections become plain ones, values stay; depth-limited against cycles.
    ns::Id plain(const ns::Id& value, int depth = 0) const
    {
        // Beyond depth 32 everything is null. Entries whose key or value resolves to null are
        // dropped. A dictionary with neither NS.keys/NS.objects of equal length nor NS.objects is
        // an archived object and is returned with its fields unresolved.
        auto object = resolve(value);
        if (depth > 32 || !object)
            return nullptr;
        auto dictionary = ns::as<ns::Dictionary>(object);
        if (!dictionary)
            return object;
        auto keys = ns::as<ns::Array>(dictionary->objectForKey("NS.keys"));
        auto values = ns::as<ns::Array>(dictionary->objectForKey("NS.objects"));
        if (keys && values && keys->count() == values->count()) {
            auto out = ns::MutableDictionary::create();
            for (size_t i = 0; i < keys->count(); ++i) {
                auto key = plain(keys->objectAtIndex(i), depth + 1);
                auto element = plain(values->objectAtIndex(i), depth + 1);
                if (key && element)
                    out->setObject(element, key);
            }
            return out;
        }
        if (values) {
            auto out = ns::MutableArray::create();
            for (size_t i = 0; i < values->count(); ++i)
                if (auto element = plain(values->objectAtIndex(i), depth + 1))
                    out->addObject(element);
            return out;
        }
        return object;
    }

    // A field of the root object, resolved.
    ns::Id field(std::string_view key) const
    {
        auto object = ns::as<ns::Dictionary>(resolve(root));
        return object ? resolve(object->objectForKey(key)) : nullptr;
    }
};

std::optional<Archive> readArchive(const std::shared_ptr<ns::Data>& data)
{
    // Null data, data that fails to parse, or a top level without an $objects array and a $top
    // dictionary all give no archive.
    if (!data)
        return std::nullopt;
    ns::Id list;
    try {
        list = ns::PropertyListSerialization::propertyListWithData(*data);
    } catch (const ns::Exception&) {
        return std::nullopt;
    }
    auto top = ns::as<ns::Dictionary>(list);
    auto objects = top ? ns::as<ns::Array>(top->objectForKey("$objects")) : nullptr;
    auto anchors = top ? ns::as<ns::Dictionary>(top->objectForKey("$top")) : nullptr;
    if (!objects || !anchors)
        return std::nullopt;
    return Archive { objects, anchors->objectForKey("root") };
}

std::shared_ptr<ns::Data> boardData(const char* name)
{
    // The pasteboard is opened without being created, and the data type read is the pasteboard's
    // own name.
    auto board = ui::Pasteboard::pasteboardWithName(name, false);
    return board ? board->dataForPasteboardType(name) : nullptr;
}

std::string text(const ns::Id& value)
{
    auto string = ns::as<ns::String>(value);
    return string ? string->utf8() : "";
}

struct Registration {
    // found stays false when no record matches. icons maps an icon name to its byte length, 0 when
    // the value is not data.
    bool found = false;
    std::string bundleIdentifier, displayName, version;
    std::map<std::string, size_t> icons;  // name → bytes
};

// The record whose scheme is `scheme` among the registered applications.
Registration findRegistration(const std::string& scheme)
{
    Registration found;
    // The registration pasteboard holds a KKDataArray whose "array" lists one data item per
    // program, each itself a keyed archive of a KKPluginMetadata.
    auto list = readArchive(boardData(RegisterBoard));
    if (!list || list->classOf(list->root) != "KKDataArray")
        return found;
    auto array = ns::as<ns::Array>(list->plain(list->field("array")));
    if (!array)
        return found;
    // The loop does not stop at a match: when several records share the scheme, the later one's
    // strings replace the earlier's and their icon names merge into one map.
    for (size_t i = 0; i < array->count(); ++i) {
        auto record = readArchive(ns::as<ns::Data>(array->objectAtIndex(i)));
        // text gives "" for a missing or non-string scheme, so an empty callback name matches such
        // records.
        if (!record || record->classOf(record->root) != "KKPluginMetadata" || text(record->field("scheme")) != scheme)
            continue;
        found.found = true;
        found.bundleIdentifier = text(record->field("bundleIdentifier"));
        found.displayName = text(record->field("displayName"));
        found.version = text(record->field("version"));
        if (auto icons = ns::as<ns::Dictionary>(record->plain(record->field("iconFiles"))))
            icons->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
                auto bytes = ns::as<ns::Data>(value);
                found.icons[text(key)] = bytes ? bytes->length() : 0;
            });
    }
    return found;
}

std::string view(const std::shared_ptr<ns::Data>& data) { return data ? std::string(data->view()) : std::string(); }

} // namespace

bool handleMessagingURL(const std::shared_ptr<ns::URL>& url, const std::string& source, const std::string& ownBundleIdentifier)
{
    // Scheme and host are compared case-insensitively, the path exactly.
    auto lower = [](std::string value) {
        for (char& c : value)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return value;
    };
    if (lower(url->scheme().value_or("")) != "mkkapi")
        return false;
    // Other mkkapi URLs are still recorded and return true, but are never answered.
    bool share = lower(url->host().value_or("")) == "share" && url->path() == "/to_fri";
    std::map<std::string, std::string> query;
    // With a repeated key, the last value wins.
    for (auto& [key, value] : splitQuery(url->query().value_or("")))
        query[key] = value;
    auto at = [&](const std::string& key) { return query.count(key) ? query[key] : std::string(); };
    // A missing key and a value left with a lone character both give no value, recorded as null.
    auto decoded = [&](const std::string& key) -> std::optional<std::string> {
        if (!query.count(key))
            return std::nullopt;
        return fromBase64(query[key]);
    };

    std::string fileType = at("file_type"), callback = at("callback_name");
    // The large-data pasteboard is read before any reply writes it, so the record shows what the
    // caller left there.
    auto large = readArchive(boardData(LargeDataBoard));
    auto largeData = large ? ns::as<ns::Dictionary>(large->plain(large->root)) : nullptr;
    auto largeBytes = [&](std::string_view key) { return largeData ? largeData->objectForKeyAs<ns::Data>(key) : nullptr; };
    // The callback name is looked up as the registered scheme.
    auto registration = findRegistration(callback);
    auto mode = partner_support::readMode(ProgramName);
    std::string reply = mode.count("kk_reply") ? mode["kk_reply"] : "view";

    std::ostringstream line;
    line << "{\"app\":\"kk\",\"url\":" << quoted(url->absoluteString()) << ",\"source\":" << quoted(source) << ",\"share\":" << (share ? "true" : "false")
         << ",\"file_type\":" << quoted(fileType) << ",\"callback_name\":" << quoted(callback) << ",\"src_type\":" << quoted(at("src_type"))
         << ",\"messagetype\":" << quoted(at("messagetype")) << ",\"objectlocation\":" << quoted(at("objectlocation"));
    for (const char* key : { "title", "description", "file_data", "url" }) {
        auto value = decoded(key);
        line << ",\"" << key << "\":" << (value ? quoted(*value) : "null");
    }
    line << ",\"large\":{";
    bool first = true;
    // Each large-data key is recorded with its byte length, 0 for a non-data value.
    if (largeData)
        largeData->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            auto bytes = ns::as<ns::Data>(value);
            line << (first ? "" : ",") << quoted(text(key)) << ":" << (bytes ? bytes->length() : 0);
            first = false;
        });
    line << "},\"registered\":" << (registration.found ? "true" : "false") << ",\"bundle\":" << quoted(registration.bundleIdentifier)
         << ",\"name\":" << quoted(registration.displayName) << ",\"version\":" << quoted(registration.version) << ",\"icons\":{";
    first = true;
    for (const auto& [name, size] : registration.icons) {
        line << (first ? "" : ",") << quoted(name) << ":" << size;
        first = false;
    }
    line << "},\"reply\":" << quoted(reply) << "}";
    partner_support::record(ProgramName, line.str());

    // Every messaging URL is recorded first; an answer needs a share URL, a callback name and a
    // reply other than none.
    if (!share || callback.empty() || reply == "none")
        return true;
    std::string back;
    if (reply == "pick") {
        back = callback + "://request_from_kk/pick?src_type=kk";
    } else if (reply == "response") {
        std::string description = mode.count("kk_error_description") ? mode["kk_error_description"] : "";
        // The error value goes into the URL as written in the mode file. An empty description
        // encodes to an empty string.
        back = callback + "://response_from_kk/send?error=" + (mode.count("kk_error") ? mode["kk_error"] : "0") + "&error_description=" + toBase64(description);
    } else {
        // Shows what came: the same content, the bulky values laid out again by KK itself.
        back = callback + "://request_from_kk/view?src_type=kk&file_type=" + fileType;
        // Decoded fields are encoded again; absent or undecodable ones are left out, and file_type
        // is copied verbatim.
        for (const char* key : { "title", "description", "file_data", "url" })
            if (auto value = decoded(key))
                back += std::string("&") + key + "=" + toBase64(*value);
        auto again = ns::MutableDictionary::create();
        // For "common", the large file_data is itself an archive, and its root read as a plain
        // dictionary becomes the new content.
        if (fileType == "common") {
            auto content = readArchive(largeBytes("file_data"));
            if (auto dictionary = content ? ns::as<ns::Dictionary>(content->plain(content->root)) : nullptr)
                again = ns::as<ns::MutableDictionary>(dictionary->mutableCopy());
        } else {
            // For other file types only these two data values are copied, as fresh data objects.
            for (const char* key : { "file_data", "previewimagedata" })
                if (auto bytes = largeBytes(key))
                    again->setObject(ns::Data::withString(view(bytes)), key);
        }
        // This time the pasteboard is created if missing and written under its own name as the
        // type, the same pair boardData reads.
        if (auto board = ui::Pasteboard::pasteboardWithName(LargeDataBoard, true))
            board->setData(ns::KeyedArchiver::archivedDataWithRootObject(again), LargeDataBoard);
    }
    // A null answer URL makes the call return false.
    auto answer = ns::URL::URLWithString(back);
    // Straight to the registry: opening through the application would send us to the back.
    return answer && ui::URLSchemeRegistry::shared().openURL(answer, ownBundleIdentifier);
}

} // namespace partner_corvo
