#include "corvo_collector.h"

#include "partner-kit/reporter/cma_wire_key.h"

#include <nettle/arcfour.h>
#include <zlib.h>

#include <array>

namespace corvo_collector {

std::string rc4(std::string_view bytes)
{
    arcfour_ctx context;
    arcfour_set_key(&context, sizeof corvo::CMAWireRC4Key - 1, reinterpret_cast<const uint8_t*>(corvo::CMAWireRC4Key));
    std::string out(bytes.size(), '\0');
    arcfour_crypt(&context, bytes.size(), reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(bytes.data()));
    return out;
}

namespace {

std::optional<std::string> gunzip(std::string_view body, std::string& why)
{
    z_stream stream {};
    if (inflateInit2(&stream, 16 + 15) != Z_OK) {
        why = "inflate cannot start";
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    std::string out;
    std::array<char, 65536> chunk;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = chunk.size();
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
        if (out.size() > InflateCap) {
            inflateEnd(&stream);
            why = "inflates past the size cap";
            return std::nullopt;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    const bool ended = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!ended) {
        why = "not one whole gzip stream";
        return std::nullopt;
    }
    return out;
}

std::string field(const std::map<std::string, std::string>& headers, const std::string& name)
{
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

} // namespace

Reading readBatch(const std::map<std::string, std::string>& headers, std::string_view body)
{
    Reading reading;
    if (field(headers, "connection") != "keep-alive") {
        reading.refusal = "Connection is not keep-alive";
        return reading;
    }
    if (field(headers, "content-type") != "json") {
        reading.refusal = "Content-Type is not json";
        return reading;
    }
    const std::string encoding = field(headers, "content-encoding");
    if (encoding != "rc4" && encoding != "rc4,gzip") {
        reading.refusal = "Content-Encoding is neither rc4 nor rc4,gzip";
        return reading;
    }
    if (body.empty()) {
        reading.refusal = "empty body";
        return reading;
    }
    std::string text = rc4(body);
    if (encoding == "rc4,gzip") {
        if (text.size() < 4) {
            reading.refusal = "no length prefix";
            return reading;
        }
        const uint32_t length = (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) | uint8_t(text[3]);
        auto inflated = gunzip(std::string_view(text).substr(4), reading.refusal);
        if (!inflated)
            return reading;
        if (inflated->size() != length) {
            reading.refusal = "length prefix " + std::to_string(length) + " but " + std::to_string(inflated->size()) + " bytes inflated";
            return reading;
        }
        if (length < 256) {
            reading.refusal = "a batch under 256 bytes must not be compressed";
            return reading;
        }
        text = std::move(*inflated);
    } else if (text.size() >= 256) {
        reading.refusal = "a batch of 256 bytes or more must be compressed";
        return reading;
    }
    auto events = nlohmann::ordered_json::parse(text, nullptr, false);
    if (events.is_discarded() || !events.is_array()) {
        reading.refusal = "not a JSON array";
        return reading;
    }
    for (const auto& event : events) {
        if (!event.is_object()) {
            reading.refusal = "an element is not an object";
            return reading;
        }
    }
    reading.events = std::move(events);
    return reading;
}

} // namespace corvo_collector
