/*
 * Gathers device facts and does the reporter's byte work. One shared CMAHelper is built lazily
 * under a global mutex. Its constructor collects the Env once from the device record, vendor
 * identifier, device id, defaults and bundle, and the Env is never refreshed. getUser loads the
 * user record from CMAStore on first use, caches it under m_lock and reclassifies it on each call
 * against the current local day and app version, writing it back when its type changes. The static
 * RC4, gzip and interface-address helpers keep no state.
 */
#include "partner-kit/reporter/cma_helper.h"

#include "partner-kit/device-id/cma_shared_udid.h"
#include "partner-kit/reporter/cma_store.h"
#include "partner-kit/reporter/cma_wire_key.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/whole_number.h"
#include "platform/ui/device.h"
#include "platform/ui/screen.h"

#include <zlib.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/stat.h>

namespace corvo {

namespace {

constexpr double UnixToReference = 978307200;

bool exists(const char* path)
{
    struct stat info;
    return ::stat(path, &info) == 0;
}

std::string macText(const uint8_t* bytes)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    return text;
}

// Empty when there is no main bundle, or when the Info value is missing or not a string.
std::string infoString(std::string_view key)
{
    auto bundle = ns::Bundle::mainBundle();
    auto value = bundle ? ns::as<ns::String>(bundle->objectForInfoDictionaryKey(key)) : nullptr;
    return value ? value->utf8() : std::string();
}

Env gatherEnv()
{
    auto& device = ns::DeviceRecord::current();
    Env env;
    env.platform = device.systemName();
    env.os_version = device.systemVersion();
    // The vendor identifier exists from system 6.0 on.
    if (ns::str(env.os_version)->compare(*ns::str("6.0"), { .numeric = true }) != ns::ComparisonResult::Ascending) {
        // The comparison above is numeric, so "10.0" counts as later than "6.0".
        if (auto vendor = ui::Device::currentDevice().identifierForVendor(); !vendor.empty())
            env.ifa = vendor;
    }
    env.devicename = device.machine();
    env.modulename = device.model();
    env.jailbroken = exists("/Applications/Cydia.app") || exists("/private/var/lib/apt/");
    env.timezone = device.timeZoneName();
    const double scale = device.screenScale();
    char resolution[48];
    // %.f rounds to whole pixels: a 375 by 667 screen at scale 2 gives "750x1334".
    std::snprintf(resolution, sizeof resolution, "%.fx%.f", ui::Screen::width * scale, ui::Screen::height * scale);
    env.resolution = resolution;
    auto deviceId = CMASharedUDID::value();
    env.deviceid = deviceId ? deviceId->utf8() : std::string();
    auto languages = ns::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages");
    // Uses the first preferred language when defaults hold a non-empty list whose first entry is a
    // string; otherwise uses the device's language.
    auto first = languages && languages->count() ? ns::as<ns::String>(languages->objectAtIndex(0)) : nullptr;
    env.language = first ? first->utf8() : device.language();
    auto carrier = device.carrier();
    // Concatenated only when both codes are known; otherwise mccmnc stays empty and "op" is left
    // out of session events.
    if (carrier.mobileCountryCode && carrier.mobileNetworkCode)
        env.mccmnc = *carrier.mobileCountryCode + *carrier.mobileNetworkCode;
    env.app_version = infoString("CFBundleVersion");
    env.sdk_version = "0.5.2";
    return env;
}

int dayOfYear(uint32_t seconds)
{
    const std::time_t time = seconds;
    std::tm local {};
    ::localtime_r(&time, &local);
    // Gives a key that differs for each local calendar day. tm_yday stays below 400, so tm_year
    // 100 with tm_yday 5 gives 40005, and no other day gives the same key.
    return local.tm_year * 400 + local.tm_yday;
}

} // namespace

uint32_t cmaNow()
{
    // The reports' times are 32-bit: a clock before 1970 or past 2106 is held at their ends.
    return ns::clampedWhole<uint32_t>(std::floor(ns::currentTime() + UnixToReference));
}

namespace {

std::mutex g_helper_lock;
std::shared_ptr<CMAHelper> g_helper;

} // namespace

// Double-checked: concurrent first callers may each build a helper, but only the first one stored
// is kept, and every caller gets that one.
std::shared_ptr<CMAHelper> CMAHelper::getInstance()
{
    {
        std::lock_guard guard(g_helper_lock);
        if (g_helper)
            return g_helper;
    }
    // Gathered outside the lock: the device id walks the pasteboards.
    auto made = std::make_shared<CMAHelper>();
    std::lock_guard guard(g_helper_lock);
    if (!g_helper)
        g_helper = made;
    return g_helper;
}

void CMAHelper::resetForTesting()
{
    std::lock_guard guard(g_helper_lock);
    g_helper.reset();
}

CMAHelper::CMAHelper()
    : m_env(gatherEnv())
{
}

void CMAHelper::ChiperRC4(std::vector<uint8_t>& bytes)
{
    // The published stream cipher: a key schedule over 256 entries, then one keystream byte per data byte.
    const size_t keyLength = sizeof CMAWireRC4Key - 1;
    // keyLength above leaves the array's last byte out of the key. The state is rebuilt on every
    // call, so each buffer is processed from the start of the keystream.
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<uint8_t>(CMAWireRC4Key[static_cast<size_t>(i) % keyLength])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    int i = 0, j = 0;
    for (uint8_t& byte : bytes) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        byte ^= s[(s[i] + s[j]) & 0xFF];
    }
}

int CMAHelper::GZip(const std::vector<uint8_t>& in, std::vector<uint8_t>* out)
{
    if (in.empty() || !out)
        return -1;
    z_stream stream {};
    // Window bits 31 is 15 plus 16, which tells zlib to write a gzip header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return -1;
    std::vector<uint8_t> result(8192);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    int status;
    do {
        // Grows by 8192 bytes whenever the output is full. Z_BUF_ERROR with no room left means
        // deflate needs more space, so the loop goes on until Z_STREAM_END.
        if (stream.total_out >= result.size())
            result.resize(result.size() + 8192);
        stream.next_out = result.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(result.size() - stream.total_out);
        status = deflate(&stream, Z_FINISH);
    } while (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0));
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return -1;
    result.resize(stream.total_out);
    *out = std::move(result);
    return 0;
}

int CMAHelper::GUnzip(const std::vector<uint8_t>& in, std::vector<uint8_t>* out)
{
    if (in.empty() || !out)
        return -1;
    z_stream stream {};
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    // Window bits 47 is 15 plus 32, zlib's automatic detection of a zlib or gzip header.
    if (inflateInit2(&stream, 47) != Z_OK) {
        ns::log("Failed to init gunzip.");
        return -1;
    }
    // Output starts at one and a half times the input and grows by half the input size: a 100-byte
    // input starts with 150 bytes and grows by 50.
    const size_t half = std::max<size_t>(in.size() / 2, 1);
    std::vector<uint8_t> result(in.size() + half);
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.total_out >= result.size())
            result.resize(result.size() + half);
        stream.next_out = result.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(result.size() - stream.total_out);
        status = inflate(&stream, Z_SYNC_FLUSH);
        // A full output buffer is no failure: grow and go on.
        if (status == Z_BUF_ERROR && stream.avail_out == 0 && stream.avail_in > 0)
            status = Z_OK;
    }
    if (inflateEnd(&stream) != Z_OK)
        ns::log("Gunzip inflateEnd failed.");
    // Input that ends before the stream does leaves Z_BUF_ERROR with room to spare, which ends the
    // loop and fails here.
    if (status != Z_STREAM_END) {
        ns::log(ns::format("Gunzip failed with status == %d", status));
        return -1;
    }
    result.resize(stream.total_out);
    *out = std::move(result);
    return 0;
}

std::string CMAHelper::getMacAddress()
{
    auto& device = ns::DeviceRecord::current();
    if (auto fixed = device.fixedHardwareAddress())
        return macText(fixed->data());
    const std::string name = device.wifiInterface();
    std::string failure;
    // Failure texts are returned in place of an address, so callers receive them as the "mc"
    // value.
    if (name.empty() || ::if_nametoindex(name.c_str()) == 0) {
        failure = "if_nametoindex failure";
    } else {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) {
            failure = "sysctl mgmtInfoBase failure";
        } else {
            std::string text;
            for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
                // Only link-layer entries of the WiFi interface carry its hardware address.
                if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || name != entry->ifa_name)
                    continue;
                auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                if (link->sll_halen == 6) {
                    text = macText(link->sll_addr);
                    break;
                }
            }
            ::freeifaddrs(list);
            if (!text.empty())
                return text;
            failure = "sysctl msgBuffer failure";
        }
    }
    ns::log(ns::format("Error: %@", ns::str(failure)));
    return failure;
}

bool CMAHelper::isWiFiAvailable()
{
    const std::string name = ns::DeviceRecord::current().wifiInterface();
    ifaddrs* list = nullptr;
    if (name.empty() || ::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    // True when the WiFi interface has a non-loopback IPv4 address; the loop stops at the first
    // match.
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next)
        found = entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && name == entry->ifa_name && !(entry->ifa_flags & IFF_LOOPBACK);
    ::freeifaddrs(list);
    return found;
}

std::optional<User> CMAHelper::getUser()
{
    std::lock_guard lock(m_lock);
    // Loaded once; a missing record is tried again on the next call.
    if (!m_user)
        m_user = CMAStore::getInstance()->loadUser();
    if (!m_user)
        return std::nullopt;
    User& user = *m_user;
    const uint32_t now = cmaNow();
    int marker = user.userType;
    // A later local day sets bit 2 and marks the result 1. userType 0 becomes 2, and since 2
    // differs from marker 1, the record is stamped and stored.
    if (now > user.tagTime && dayOfYear(now) != dayOfYear(user.tagTime)) {
        user.userType |= 2;
        marker = 1;
    }
    // A changed app version gives marker with bit 2: userType 0 on the same day becomes 2 and is
    // stored.
    if (user.appVer != m_env.app_version) {
        user.userType = marker | 2;
        user.appVer = m_env.app_version;
    }
    if (user.userType != marker) {
        user.tagTime = now;
        CMAStore::getInstance()->storeUser(user);
    }
    // A copy is returned; the cached record keeps its changes for later calls.
    return user;
}

} // namespace corvo
