/*
 * Builds requests the way the client does: a JSON envelope is serialised, DES-CBC enciphered with
 * a fixed key and IV, Base64-encoded, percent-escaped and sent as the data field of a form POST to
 * /api. ProtocolPeer keeps one keep-alive connection to the service. Its call checks that the
 * transfer completed and that the reply is a JSON object, and data builds on call, also checking
 * code 0 and the echoed cmd before returning the data member. Failures are recorded as test
 * failures and come back as null json, so the calling test keeps running.
 */
#include "tests/tools/tracking-service/protocol_peer.h"

#include "base/base64/base64_codec.h"
#include "platform/crypto/des.h"

#include <gtest/gtest.h>

namespace tracking_test {

namespace {

// The client escapes every reserved character; Base64 text has three of them.
std::string escape(const std::string& base64)
{
    // Only +, / and = are escaped; the other Base64 characters pass unchanged, so "ab+/=" becomes
    // "ab%2B%2F%3D".
    std::string out;
    for (char c : base64) {
        if (c == '+')
            out += "%2B";
        else if (c == '/')
            out += "%2F";
        else if (c == '=')
            out += "%3D";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string requestKey()
{
    // The key is the first eight characters of the Base64 text of a fixed seed string, which is
    // the eight bytes that DES takes.
    std::string seeded = "diruKvr512#";
    return base::Base64Codec::stringByEncodingBytes(seeded.data(), seeded.size())->utf8().substr(0, 8);
}

json makeEnvelope(const std::string& cmd, const std::string& uid, const json& param)
{
    json envelope = {
        { "qua", "1|16.000000|Diru|100|zh-Hans|Asia/Shanghai|320x480|Phone|TESTDEVICE|02:00:00:00:00:01|1000|1700000000" },
        { "ver", 2 },
        { "cmd", cmd },
        { "uid", uid.empty() ? "0" : uid },
    };
    // param is attached only for a known user and a non-null param, so a request under uid "0",
    // including one whose uid was passed empty, never carries parameters.
    if (envelope["uid"] != "0" && !param.is_null())
        envelope["param"] = param;
    return envelope;
}

std::string bodyForCiphertext(const std::vector<uint8_t>& ciphertext)
{
    auto text = base::Base64Codec::stringByEncodingBytes(ciphertext.data(), ciphertext.size());
    // If encoding yields nothing, the body is still sent, with an empty data field.
    return "data=" + (text ? escape(text->utf8()) : std::string()) + "&vkey=kvr";
}

std::string packBody(const std::string& plaintext)
{
    std::string key = requestKey();
    auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    auto enciphered = crypto::desCbcEncrypt(bytes(key), bytes(kRequestIv), bytes(plaintext));
    // A failed encryption is recorded, but a body is still built from whatever bytes the result
    // holds.
    EXPECT_TRUE(enciphered.ok());
    return bodyForCiphertext(enciphered.bytes());
}

std::string packBody(const json& envelope)
{
    return packBody(envelope.dump());
}

ProtocolPeer::ProtocolPeer(int port)
    : m_http("127.0.0.1", port)
{
    m_http.set_keep_alive(true);
    m_http.set_tcp_nodelay(true);
    m_http.set_read_timeout(30, 0);
}

std::optional<Reply> ProtocolPeer::post(const std::string& body)
{
    auto result = m_http.Post("/api", body, "application/x-www-form-urlencoded");
    if (!result)
        return std::nullopt;
    // Parsing with exceptions off gives a discarded value for a body that is not JSON, such as an
    // HTML page or an image, so neither post nor get throws.
    return Reply { result->status, result->body, json::parse(result->body, nullptr, false) };
}

std::optional<Reply> ProtocolPeer::get(const std::string& path)
{
    auto result = m_http.Get(path);
    if (!result)
        return std::nullopt;
    return Reply { result->status, result->body, json::parse(result->body, nullptr, false) };
}

json ProtocolPeer::call(const std::string& cmd, const std::string& uid, const json& param)
{
    auto reply = post(packBody(makeEnvelope(cmd, uid, param)));
    if (!reply) {
        ADD_FAILURE() << cmd << ": transfer failed";
        return nullptr;
    }
    EXPECT_EQ(reply->status, 200) << cmd;
    // A discarded parse is not an object, so a reply that is not JSON is recorded here and comes
    // back as null json.
    if (!reply->parsed.is_object()) {
        ADD_FAILURE() << cmd << ": reply is not a JSON object: " << reply->body;
        return nullptr;
    }
    return reply->parsed;
}

json ProtocolPeer::data(const std::string& cmd, const std::string& uid, const json& param)
{
    json reply = call(cmd, uid, param);
    if (!reply.is_object())
        return nullptr;
    // A missing code defaults to -1, so a reply without one counts as a failure.
    EXPECT_EQ(reply.value("code", -1), 0) << cmd << ": " << reply.dump();
    EXPECT_EQ(reply.value("cmd", ""), cmd);
    if (!reply.contains("data")) {
        ADD_FAILURE() << cmd << ": reply has no data";
        return nullptr;
    }
    return reply["data"];
}

std::string ProtocolPeer::registerUser()
{
    json data = this->data("register", "0");
    // Answers an empty uid when registration fails; makeEnvelope then sends such a uid as "0".
    return data.is_object() && data["uid"].is_string() ? data["uid"].get<std::string>() : std::string();
}

} // namespace tracking_test
