// ServiceEndpoint: where the tracking service is and the constants of its deployment — the
// address, the request time-out, and the seeds and initialisation vectors of the two ciphers.
// The local tracking service keeps its own copy of the cipher constants, as a real server would.
//
// Not for: building or sending requests (ServerEngine) or enciphering (CipherUtil).
// Rules: the address is $DIRU_SERVICE_URL when set and not empty, else the default, read at
// every ask. Tests may put another endpoint in place; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

struct ServiceEndpoint {
    static constexpr std::string_view DefaultURL = "http://127.0.0.1:8640/api";
    static constexpr std::string_view URLEnvironmentVariable = "DIRU_SERVICE_URL";
    static constexpr double DefaultTimeoutInterval = 60;

    // Key derivation: the seed followed by this character, Base64, the first 8 characters.
    static constexpr char KeySeedSuffix = '#';
    static constexpr std::string_view RequestCipherSeed = "diruKvr512";
    static constexpr std::string_view RequestCipherIV = "qzmpwkdr";
    static constexpr std::string_view ChecksumCipherSeed = "kq2e";
    static constexpr std::string_view ChecksumCipherIV = "20121207";

    std::string url;
    double timeoutInterval = DefaultTimeoutInterval;

    // The endpoint the client talks to now.
    static ServiceEndpoint current();
    // Tests point the client at a peer of their own, with a time-out they can wait out;
    // nullopt goes back to the environment.
    static void setCurrentForTesting(std::optional<ServiceEndpoint> endpoint);
};

} // namespace core
