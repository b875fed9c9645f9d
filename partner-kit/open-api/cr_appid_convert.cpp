/*
 * Turns an app id in either of two text forms into both: a decimal form of at most 9 digits and a
 * "KK" form of 8 hexadecimal digits. InitWithAppId tells which form the text has, reads its
 * number, looks in the pairs table for a counterpart, and writes both texts into the one shared
 * converter. The CRAppidConvert wrapper feeds that converter and reads its texts back, so every
 * wrapper sees whichever conversion ran last.
 */
#include "partner-kit/open-api/cr_appid_convert.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace corvo {

namespace {

// Known pairs of the two id forms. The platform's own pairs are not available here, so the
// table holds only its terminator and every id converts to itself.
const AppIdPair arAppIdTable[] = {
    { 0, 0 },
};

bool isTerminator(const AppIdPair& pair) { return pair.mkk == 0 && pair.connection == 0; }

} // namespace

bool CCRAppidConvert::IsConnectionAppId(const char* appId)
{
    // Nine decimal digits reach at most 999999999, so the value always fits the unsigned read
    // below.
    if (!appId || std::strlen(appId) > 9)
        return false;
    for (const char* c = appId; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

bool CCRAppidConvert::IsMKKAppId(const char* appId)
{
    if (!appId || std::strlen(appId) != 10 || std::strncmp(appId, "KK", 2) != 0)
        return false;
    for (const char* c = appId + 2; *c; ++c)
        if (!std::isxdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

int CCRAppidConvert::InitWithAppId(const char* appId)
{
    // Both texts are cleared first, so a rejected id leaves them empty rather than holding the
    // previous conversion.
    std::memset(m_connection, 0, sizeof m_connection);
    std::memset(m_mkk, 0, sizeof m_mkk);
    uint32_t connection = 0;
    uint32_t mkk = 0;
    if (IsConnectionAppId(appId)) {
        unsigned value = 0;
        // If sscanf reads nothing, the value falls back to 0. Example: "12345" gives connection
        // "12345" and, with no table pair, mkk "KK00003039".
        if (std::sscanf(appId, "%u", &value) != 1)
            value = 0;
        connection = value;
        mkk = value;
        for (const AppIdPair* pair = arAppIdTable; !isTerminator(*pair); ++pair)
            if (pair->connection == value) {
                mkk = pair->mkk;
                break;
            }
    } else if (IsMKKAppId(appId)) {
        unsigned value = 0;
        // The "KK" prefix is skipped, and the eight hex digits read as up to 0xFFFFFFFF. Example:
        // "KK0000ABCD" reads 43981 and gives connection "43981".
        if (std::sscanf(appId + 2, "%x", &value) != 1)
            value = 0;
        connection = value;
        mkk = value;
        for (const AppIdPair* pair = arAppIdTable; !isTerminator(*pair); ++pair)
            if (pair->mkk == value) {
                connection = pair->connection;
                break;
            }
    } else {
        return 0;
    }
    std::snprintf(m_connection, sizeof m_connection, "%u", connection);
    std::snprintf(m_mkk, sizeof m_mkk, "KK%08X", mkk);
    return 1;
}

CCRAppidConvert& CCRAppidConvert::shared()
{
    // This is a function-local static, built once on first use; every caller shares it.
    static CCRAppidConvert converter;
    return converter;
}

bool CRAppidConvert::InitWithAppId(const std::shared_ptr<ns::String>& appId)
{
    // A nil string passes nullptr, which both form checks reject, so the result is false and both
    // texts end up cleared.
    return CCRAppidConvert::shared().InitWithAppId(appId ? appId->UTF8String() : nullptr) == 1;
}

std::shared_ptr<ns::String> CRAppidConvert::GetConnectionAppId() const
{
    const auto& converter = CCRAppidConvert::shared();
    // An empty connection text means no conversion has succeeded since start-up or the last one
    // failed, so nil is returned.
    return converter.connectionAppId()[0] ? ns::str(converter.connectionAppId()) : nullptr;
}

std::shared_ptr<ns::String> CRAppidConvert::GetMKKAppId() const
{
    const auto& converter = CCRAppidConvert::shared();
    // This tests the connection text, not the mkk text: the two are written or cleared together,
    // so either answers whether a conversion succeeded.
    return converter.connectionAppId()[0] ? ns::str(converter.mkkAppId()) : nullptr;
}

} // namespace corvo
