/*
 * Checks an uploaded statistics body one step at a time and stops at the first failure, which it
 * records as text. The steps are the gzip framing, inflation under the cap, JSON parsing, the
 * three arrays, and a header matched field by field against a fixed table. readUpload returns a
 * Reading that holds either the log or the refusal. parseMode and modeName convert between the
 * answer modes and their text forms "200", "500" and "stall".
 */
#include "collector.h"

#include "collector_support.h"

#include <vector>

namespace collector {

std::optional<std::string> gunzip(std::string_view body, size_t cap, std::string& why)
{
    // Eighteen bytes is the smallest gzip member: a ten-byte header plus an eight-byte trailer.
    // Bytes 0 and 1 are the gzip magic, and 8 is its deflate method.
    if (body.size() < 18 || static_cast<unsigned char>(body[0]) != 0x1f || static_cast<unsigned char>(body[1]) != 0x8b || body[2] != 8) {
        why = "not a gzip stream";
        return std::nullopt;
    }
    return collector_support::gunzip(body, cap, why, "truncated or damaged gzip stream", "bytes after the gzip stream");
}

namespace {

enum class Kind { String, Integer, Number };

struct Field {
    const char* key;
    Kind kind;
};

// Order matters because readUpload compares the header's keys to this table by position. That
// works because ordered_json keeps keys in the order they were parsed.
constexpr Field HeaderFields[] = {
    { "t", Kind::Number }, { "op", Kind::String }, { "d", Kind::String }, { "wl", Kind::String },
    { "c", Kind::String }, { "a", Kind::Integer }, { "n", Kind::String }, { "o", Kind::String },
    { "l", Kind::String }, { "m", Kind::String }, { "k", Kind::String }, { "h", Kind::Integer },
    { "w", Kind::Integer }, { "v", Kind::String }, { "gl", Kind::String }, { "s", Kind::String },
    { "cl", Kind::String }, { "sq", Kind::Integer }, { "ss", Kind::Number },
};

bool hasKind(const nlohmann::ordered_json& value, Kind kind)
{
    switch (kind) {
    case Kind::String:
        return value.is_string();
    case Kind::Integer:
        return value.is_number_integer();
    case Kind::Number:
        return value.is_number();
    }
    return false;
}

} // namespace

Reading readUpload(std::string_view body)
{
    Reading reading;
    if (body.empty()) {
        reading.refusal = "empty body";
        return reading;
    }
    auto text = gunzip(body, InflateCap, reading.refusal);
    if (!text)
        return reading;
    auto parsed = collector_support::parseJson(*text, reading.refusal, "not a JSON object");
    if (!parsed)
        return reading;
    auto& log = *parsed;
    if (!log.is_object()) {
        reading.refusal = "not a JSON object";
        return reading;
    }
    for (const char* part : { "ev", "ex", "pr" }) {
        if (!log.contains(part) || !log[part].is_array()) {
            reading.refusal = std::string("\"") + part + "\" is not an array";
            return reading;
        }
    }
    if (!log.contains("he") || !log["he"].is_object()) {
        reading.refusal = "no header";
        return reading;
    }
    const auto& header = log["he"];
    // Checking the count first keeps index inside HeaderFields during the loop, and refuses extra
    // or missing fields before any name is compared.
    if (header.size() != std::size(HeaderFields)) {
        reading.refusal = "header has " + std::to_string(header.size()) + " fields";
        return reading;
    }
    size_t index = 0;
    for (auto it = header.begin(); it != header.end(); ++it, ++index) {
        const Field& field = HeaderFields[index];
        // A header beginning with "op" is refused as header field 0 is "op", not "t".
        if (it.key() != field.key) {
            reading.refusal = "header field " + std::to_string(index) + " is \"" + it.key() + "\", not \"" + field.key + "\"";
            return reading;
        }
        if (!hasKind(it.value(), field.kind)) {
            reading.refusal = std::string("header field \"") + field.key + "\" is of the wrong kind";
            return reading;
        }
    }
    reading.log = std::move(log);
    return reading;
}

std::optional<Mode> parseMode(std::string_view text)
{
    // Only trailing newlines and spaces are trimmed, so a PUT body "stall\n" is accepted but "
    // 200" is not.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    if (text == "200")
        return Mode::Ok;
    if (text == "500")
        return Mode::Fail;
    if (text == "stall")
        return Mode::Stall;
    return std::nullopt;
}

std::string_view modeName(Mode mode)
{
    switch (mode) {
    case Mode::Ok:
        return "200";
    case Mode::Fail:
        return "500";
    case Mode::Stall:
        return "stall";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

} // namespace collector
