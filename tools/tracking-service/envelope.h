// Request and reply envelopes of the tracking protocol. A request body is
// "data=<escaped Base64 of the DES-enciphered JSON>&vkey=kvr"; the JSON carries qua, ver, cmd,
// uid and, for a known user with parameters, param. A reply is plain JSON:
// {"code", "msg", "cmd", "data", "time"}. Opening never throws: anything malformed becomes an
// EnvelopeError with a non-zero code and a message for the reply.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tracking {

// Non-zero reply codes; 0 is success.
enum ReplyCode : int {
    Success = 0,
    BadRequest = 1,     // not "data=...&vkey=kvr", or refused at the HTTP level
    BadCipher = 2,      // bad escape, bad Base64, bad length or padding
    BadJson = 3,        // not JSON, not an object, or cmd/uid missing or of the wrong type
    UnknownCommand = 4,
    BadParameter = 5,   // a parameter missing or of the wrong type; or no user where one is needed
    NotFound = 6,       // no such user, order, courier, section or goods
    ServerFailure = 7,
};

struct Envelope {
    std::string cmd;
    std::string uid;          // as sent; "0" when the client has none
    nlohmann::json param;     // null when absent
};

struct EnvelopeError {
    int code;
    std::string message;
    std::string cmd;          // when it could be read
};

std::variant<Envelope, EnvelopeError> openEnvelope(std::string_view body);

// Packs an envelope the way clients do; the load client and tests' peers use it.
std::string packRequestBody(const nlohmann::json& envelope);

nlohmann::json makeReply(std::string_view cmd, nlohmann::json data, int64_t now);
nlohmann::json makeErrorReply(int code, std::string_view message, std::string_view cmd, int64_t now);

// JSON text that never throws on invalid UTF-8 (it is replaced).
std::string dumpJson(const nlohmann::json& value);

} // namespace tracking
