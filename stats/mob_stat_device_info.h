// The device facts the upload header carries, and the statistics client's own reachability
// probe, used only to tell Wi-Fi from other connections.
#pragma once

#include "platform/foundation/device_record.h"
#include "platform/foundation/object.h"
#include "platform/net/reachability.h"

#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>

namespace stats {

struct ScreenSize {
    float width = 0;
    float height = 0;
};

class VavarMobStatDeviceInfo {
public:
    static void printAppInfo();
    // The Wi-Fi interface's link-level address, "%02X" bytes joined by ":"; "" without one.
    static std::string getMacAddress();
    // Mobile country code then network code; nullopt without a network code.
    static std::optional<std::string> getNOP();
    static ScreenSize getScreenResolution();
    static std::string getBundleIdentifier();
    static std::string getBundleVersion();
    // "wifi" or "".
    static std::string getInternetConnection();
    static std::string platform();
    static std::string memory();
    static std::string modelType();
    // Whole gibibytes of the Documents folder's file system.
    static int totalDiskSpace();

    static std::string systemVersion();
    static std::optional<ns::Location> currentLocation();
};

enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

inline constexpr const char* ReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// Posts ReachabilityChangedNotification with itself as the object, so observers can listen to
// one probe.
class VavarMobStatReachability final : public ns::Object {
public:
    ~VavarMobStatReachability() override;
    std::string_view className() const override { return "VavarMobStatReachability"; }

    bool startNotifier();
    void stopNotifier();

    static std::shared_ptr<VavarMobStatReachability> reachabilityWithHostName(std::string_view hostName);
    static std::shared_ptr<VavarMobStatReachability> reachabilityWithAddress(in_addr address);
    static std::shared_ptr<VavarMobStatReachability> reachabilityForInternetConnection();
    static std::shared_ptr<VavarMobStatReachability> reachabilityForLocalWiFi();

    static NetworkStatus localWiFiStatusForFlags(net::ReachabilityFlags flags);
    static NetworkStatus networkStatusForFlags(net::ReachabilityFlags flags);
    bool connectionRequired() const;
    NetworkStatus currentReachabilityStatus() const;

    // The reference, for tests that take it away.
    std::shared_ptr<net::NetworkReachability>& reachabilityRef() { return m_ref; }

    struct Token { };
    VavarMobStatReachability(Token, std::shared_ptr<net::NetworkReachability> ref, bool localWiFi);

private:
    std::shared_ptr<net::NetworkReachability> m_ref;
    bool m_local_wifi = false;
    std::shared_ptr<ns::RunLoop> m_loop;
};

} // namespace stats
