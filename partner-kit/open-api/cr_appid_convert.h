// App ids on the partner platform come in two forms: the connection id (at most 9 decimal
// digits; open API, sign-on, reports) and the mobile-KK id ("KK" and 8 hexadecimal digits; the
// KK plug-in registration). CRAppidConvert turns a configured id of either form into both.
#pragma once

#include "platform/foundation/string.h"

#include <cstdint>
#include <memory>

namespace corvo {

// One pair of the known-ids table: {mobile-KK value, connection value}.
struct AppIdPair {
    uint32_t mkk;
    uint32_t connection;
};

class CCRAppidConvert {
public:
    // 1 when `appId` is in either form (both texts then written), else 0 with both cleared.
    int InitWithAppId(const char* appId);
    static bool IsConnectionAppId(const char* appId);
    static bool IsMKKAppId(const char* appId);

    const char* connectionAppId() const { return m_connection; }
    const char* mkkAppId() const { return m_mkk; }

    // The one converter all CRAppidConvert objects share: the last conversion wins.
    static CCRAppidConvert& shared();

private:
    char m_connection[12] = {};
    char m_mkk[12] = {};
};

class CRAppidConvert {
public:
    bool InitWithAppId(const std::shared_ptr<ns::String>& appId);
    // The texts of the last conversion; nil when none succeeded.
    std::shared_ptr<ns::String> GetConnectionAppId() const;
    std::shared_ptr<ns::String> GetMKKAppId() const;
};

} // namespace corvo
