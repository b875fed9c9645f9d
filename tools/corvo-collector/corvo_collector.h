// The checks of the reporter's collection server: the header fields, the RC4 layer, the length
// prefix and gzip layer of long batches, and a JSON array of event objects inside.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvo_collector {

// Batches never inflate past this.
inline constexpr size_t InflateCap = 16u << 20;

// RC4 under the wire key; the same call enciphers and deciphers.
std::string rc4(std::string_view bytes);

struct Reading {
    std::optional<nlohmann::ordered_json> events; // the array, when the request is sound
    std::string refusal;                           // why not, when it is not
};

// `headers`: the request's fields by lower-case name.
Reading readBatch(const std::map<std::string, std::string>& headers, std::string_view body);

} // namespace corvo_collector
