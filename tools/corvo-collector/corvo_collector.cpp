/*
 * Checks a reporter batch layer by layer and stops at the first failure, leaving the reason in
 * refusal and events empty. The layers are three header fields, a non-empty body, RC4 under the
 * shared wire key, then for rc4,gzip a 4-byte big-endian length before one gzip stream.
 * Compression must match size: text of 256 bytes or more must be gzipped, shorter text must not.
 * The inner text must be a JSON array of objects only.
 */
#include "corvo_collector.h"

#include "partner-kit/reporter/cma_wire_key.h"

#include "collector_support.h"

#include <nettle/arcfour.h>

namespace corvo_collector {

std::string rc4(std::string_view bytes)
{
    arcfour_ctx context;
    // sizeof minus one leaves out the key array's terminating zero.
    arcfour_set_key(&context, sizeof corvo::CMAWireRC4Key - 1, reinterpret_cast<const uint8_t*>(corvo::CMAWireRC4Key));
    // A fresh context on each call deciphers every body from the start of the keystream.
    std::string out(bytes.size(), '\0');
    arcfour_crypt(&context, bytes.size(), reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(bytes.data()));
    return out;
}

namespace {

std::string field(const std::map<std::string, std::string>& headers, const std::string& name)
{
    auto found = headers.find(name);
    // A missing field reads as empty text, which fails every comparison below.
    return found == headers.end() ? std::string() : found->second;
}

} // namespace

Reading readBatch(const std::map<std::string, std::string>& headers, std::string_view body)
{
    Reading reading;
    // Values are compared exactly, so "Keep-Alive" or "json; charset=utf-8" are refused.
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
    // RC4 adds no padding, so the text is exactly as long as the body.
    std::string text = rc4(body);
    if (encoding == "rc4,gzip") {
        if (text.size() < 4) {
            reading.refusal = "no length prefix";
            return reading;
        }
        // Big-endian: bytes 00 00 01 2C give 300.
        const uint32_t length = (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) | uint8_t(text[3]);
        const char* notWhole = "not one whole gzip stream"; // truncated, damaged or followed by more bytes
        // One reason covers truncated, damaged and trailing-byte streams; gunzip writes it
        // straight into refusal.
        auto inflated = collector_support::gunzip(std::string_view(text).substr(4), InflateCap, reading.refusal, notWhole, notWhole);
        if (!inflated)
            return reading;
        if (inflated->size() != length) {
            reading.refusal = "length prefix " + std::to_string(length) + " but " + std::to_string(inflated->size()) + " bytes inflated";
            return reading;
        }
        // Checked after inflating, so the threshold applies to the JSON text: 300 inflated bytes
        // pass, 200 are refused.
        if (length < 256) {
            reading.refusal = "a batch under 256 bytes must not be compressed";
            return reading;
        }
        text = std::move(*inflated);
    } else if (text.size() >= 256) {
        reading.refusal = "a batch of 256 bytes or more must be compressed";
        return reading;
    }
    // Text that does not parse gets the same reason as valid JSON that is not an array.
    auto parsed = collector_support::parseJson(text, reading.refusal, "not a JSON array");
    if (!parsed)
        return reading;
    auto& events = *parsed;
    if (!events.is_array()) {
        reading.refusal = "not a JSON array";
        return reading;
    }
    // An empty array passes.
    for (const auto& event : events) {
        if (!event.is_object()) {
            reading.refusal = "an element is not an object";
            return reading;
        }
    }
    // events is set only here, so its presence marks an accepted batch.
    reading.events = std::move(events);
    return reading;
}

} // namespace corvo_collector
