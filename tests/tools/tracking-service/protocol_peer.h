// The client side of the protocol as the tests speak it, packed here with the project's own
// Base64 and DES rather than the service's code, so that the two are checked against each other.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace tracking_test {

using json = nlohmann::json;

// {"qua", "ver", "cmd", "uid"} plus "param" when the uid is not "0" and there are parameters.
json makeEnvelope(const std::string& cmd, const std::string& uid, const json& param = nullptr);
// The request cipher's key and IV.
std::string requestKey();
inline const std::string kRequestIv = "qzmpwkdr";
// Ciphertext bytes → Base64 → percent-escape → "data=...&vkey=kvr".
std::string bodyForCiphertext(const std::vector<uint8_t>& ciphertext);
// Text → DES-CBC → the body above.
std::string packBody(const std::string& plaintext);
std::string packBody(const json& envelope);

struct Reply {
    int status;
    std::string body;
    json parsed;    // discarded when the body is not JSON
};

class ProtocolPeer {
public:
    explicit ProtocolPeer(int port);

    // POSTs to /api; nullopt when the transfer failed.
    std::optional<Reply> post(const std::string& body);
    std::optional<Reply> get(const std::string& path);

    // A command's whole reply; records a test failure and answers null when there is none.
    json call(const std::string& cmd, const std::string& uid, const json& param = nullptr);
    // The reply's data after checking code 0 and the echoed cmd.
    json data(const std::string& cmd, const std::string& uid, const json& param = nullptr);
    std::string registerUser();

private:
    httplib::Client m_http;
};

} // namespace tracking_test
