// CMAHelper: the statistics reporter's device facts and byte work. The environment (Env) is
// gathered once when the helper is made; the user record (User) lives in the event store and is
// classified on each session start; the wire's RC4 and gzip steps are class methods.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvo {

struct Env {
    std::string platform;
    std::optional<std::string> ifa; // the vendor identifier, from system 6.0 on
    std::string devicename;
    std::string modulename;
    std::string os_version;
    bool jailbroken = false;
    std::string timezone;
    std::string resolution;
    std::string deviceid;
    std::string language;
    std::optional<std::string> mccmnc;
    std::string app_version;
    std::string sdk_version;
};

struct User {
    std::string uid;
    int userType = 0;
    std::string appVer;
    uint32_t tagTime = 0;
};

class CMAHelper {
public:
    static std::shared_ptr<CMAHelper> getInstance();
    // Forgets the shared helper, so that the next one gathers the environment again (tests).
    static void resetForTesting();

    // RC4 under the wire key, in place: the same call enciphers and deciphers.
    static void ChiperRC4(std::vector<uint8_t>& bytes);
    // 0 with gzip data in `out`; -1 for empty input or a failure.
    static int GZip(const std::vector<uint8_t>& in, std::vector<uint8_t>* out);
    // 0 with the inflated data (zlib or gzip wrapper), else -1.
    static int GUnzip(const std::vector<uint8_t>& in, std::vector<uint8_t>* out);
    // "XX:XX:XX:XX:XX:XX" of the interface that plays "en0", or the text of the failure.
    static std::string getMacAddress();
    static bool isWiFiAvailable();

    CMAHelper();
    const Env& getEnv() const { return m_env; }
    // The user record, classified for this moment; nullopt when the store has none.
    std::optional<User> getUser();

private:
    const Env m_env;
    std::mutex m_lock; // the user record
    std::optional<User> m_user;
};

// Whole seconds since 1970 on the process clock.
uint32_t cmaNow();

} // namespace corvo
