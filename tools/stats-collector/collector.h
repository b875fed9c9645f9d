// The statistics collector's checks: a gzip body, inflated under a size cap, holding one JSON
// log {ev, ex, pr, he} whose header has the nineteen fields in order, each of its kind.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace collector {

// Bodies never inflate past this.
inline constexpr size_t InflateCap = 16u << 20;

struct Reading {
    // The log, when the body is sound.
    std::optional<nlohmann::ordered_json> log;
    // Why the body was refused, when it is not.
    std::string refusal;
};

// Inflates a gzip stream; nullopt with the reason in `why` when it is not one or is too large.
std::optional<std::string> gunzip(std::string_view body, size_t cap, std::string& why);

Reading readUpload(std::string_view body);

enum class Mode { Ok, Fail, Stall };
std::optional<Mode> parseMode(std::string_view text);
std::string_view modeName(Mode mode);

} // namespace collector
