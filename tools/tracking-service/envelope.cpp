/*
 * Opens request envelopes stage by stage: form fields, percent-decoding, deciphering, a
 * depth-bounded JSON parse, then cmd, uid and param checks. The first failing stage decides the
 * EnvelopeError's code. After cmd is read, errors also carry it so the reply can name the command.
 * The same file also builds request bodies the way clients do and builds the success and error
 * reply objects.
 */
#include "tools/tracking-service/envelope.h"

#include "tools/service-text/bounded_json.h"
#include "tools/tracking-service/cipher.h"

#include <optional>

namespace tracking {

namespace {

// Real envelopes are a few levels deep.
constexpr int kMaxEnvelopeDepth = 32;

// The value of `key` in an "a=b&c=d" body, still escaped; nullopt when absent.
std::optional<std::string_view> formField(std::string_view body, std::string_view key)
{
    // The first pair whose key matches wins; a pair without '=' is skipped. For
    // "vkey=kvr&data=abc" and key "data" the answer is "abc".
    while (!body.empty()) {
        size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == key)
            return pair.substr(eq + 1);
        if (amp == std::string_view::npos)
            break;
        body.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

} // namespace

std::variant<Envelope, EnvelopeError> openEnvelope(std::string_view body)
{
    auto data = formField(body, "data");
    // An empty data value is refused like an absent one.
    if (!data || data->empty())
        return EnvelopeError { BadRequest, "body is not \"data=...&vkey=kvr\": no data field", "" };
    auto vkey = formField(body, "vkey");
    if (!vkey || *vkey != "kvr")
        return EnvelopeError { BadRequest, "unknown or missing vkey", "" };

    auto unescaped = percentDecode(*data);
    if (!unescaped)
        return EnvelopeError { BadCipher, "data is not properly percent-escaped", "" };
    auto deciphered = decipherRequest(*unescaped);
    if (deciphered.error == DecipherError::NotBase64)
        return EnvelopeError { BadCipher, "data is not Base64", "" };
    if (deciphered.error == DecipherError::BadCiphertext)
        return EnvelopeError { BadCipher, "data does not decipher (length or padding)", "" };

    bool tooDeep = false;
    // The parse does not throw: too deep sets tooDeep, and other malformed text gives a discarded
    // value.
    auto json = service_text::parseJsonWithin<nlohmann::json>(deciphered.plaintext, kMaxEnvelopeDepth, tooDeep);
    if (tooDeep)
        return EnvelopeError { BadJson, "envelope is nested too deep", "" };
    if (json.is_discarded())
        return EnvelopeError { BadJson, "envelope is not JSON", "" };
    if (!json.is_object())
        return EnvelopeError { BadJson, "envelope is not a JSON object", "" };

    auto cmd = json.find("cmd");
    // cmd must be a non-empty string; a number or "" is refused.
    if (cmd == json.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return EnvelopeError { BadJson, "envelope has no cmd", "" };
    Envelope envelope;
    envelope.cmd = cmd->get<std::string>();

    // uid may be a string or an unsigned number, so 42 becomes "42"; a negative or fractional
    // number is refused like a missing uid.
    auto uid = json.find("uid");
    if (uid != json.end() && uid->is_string())
        envelope.uid = uid->get<std::string>();
    else if (uid != json.end() && uid->is_number_unsigned())
        envelope.uid = std::to_string(uid->get<uint64_t>());
    else
        return EnvelopeError { BadJson, "envelope has no uid text", envelope.cmd };

    auto param = json.find("param");
    // An absent or null param leaves envelope.param null; anything else must be an object.
    if (param != json.end() && !param->is_null()) {
        if (!param->is_object())
            return EnvelopeError { BadJson, "param is not an object", envelope.cmd };
        envelope.param = *param;
    }
    return envelope;
}

std::string packRequestBody(const nlohmann::json& envelope)
{
    // Runs openEnvelope's steps in reverse: dump, encipher, percent-encode, then wrap in the form
    // fields.
    return "data=" + percentEncode(encipherRequest(dumpJson(envelope))) + "&vkey=kvr";
}

nlohmann::json makeReply(std::string_view cmd, nlohmann::json data, int64_t now)
{
    return { { "code", 0 }, { "msg", "" }, { "cmd", std::string(cmd) }, { "data", std::move(data) }, { "time", now } };
}

nlohmann::json makeErrorReply(int code, std::string_view message, std::string_view cmd, int64_t now)
{
    return { { "code", code }, { "msg", std::string(message) }, { "cmd", std::string(cmd) }, { "data", nlohmann::json::object() }, { "time", now } };
}

std::string dumpJson(const nlohmann::json& value)
{
    // Compact output without ASCII escaping; invalid UTF-8 is replaced rather than thrown on.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tracking
