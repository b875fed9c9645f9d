/*
 * Builds each reporter event's JSON text. toJsonString fills a fresh dictionary with the common
 * fields, taken from the shared CMAHelper's environment and from CMAConfig. It then calls the
 * virtual encode so each kind adds its own keys, and hands the dictionary to JSONString. The
 * session kind nests the device environment under "ev", while the custom and account kinds add
 * only the keys they have values for.
 */
#include "partner-kit/reporter/cma_event.h"

#include "partner-kit/json/cr_json_fast.h"
#include "partner-kit/reachability/cr_reachability.h"
#include "partner-kit/reporter/cma_config.h"
#include "partner-kit/reporter/cma_helper.h"

#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace corvo {

namespace {

// Wraps the view key in a string object, since the dictionary takes object keys.
void put(ns::MutableDictionary& into, std::string_view key, const ns::Id& value)
{
    into.setObject(value, ns::str(key));
}

ns::Id num(long long value) { return ns::Number::numberWithLongLong(value); }

} // namespace

CMAEvent::CMAEvent()
    : m_ts(cmaNow())
{
}

std::shared_ptr<ns::String> CMAEvent::toJsonString() const
{
    auto helper = CMAHelper::getInstance();
    const Env& env = helper->getEnv();
    auto fields = ns::MutableDictionary::create();
    put(*fields, "ts", num(ts()));
    put(*fields, "si", num(sid()));
    put(*fields, "mc", ns::str(CMAHelper::getMacAddress()));
    // The vendor identifier when the helper found one, else the shared device id.
    put(*fields, "ui", ns::str(env.ifa ? *env.ifa : env.deviceid));
    put(*fields, "et", num(getType()));
    if (auto key = CMAConfig::getInstance().appkey())
        put(*fields, "ky", ns::str(*key));
    // Runs after the common fields, so a kind's encode finds them already present.
    encode(*fields);
    return JSONString(std::static_pointer_cast<ns::Dictionary>(fields));
}

void CMASessionEnv::encode(ns::MutableDictionary& into) const
{
    auto helper = CMAHelper::getInstance();
    const Env& env = helper->getEnv();
    auto user = helper->getUser();
    // 0 when the store yields no user record.
    put(into, "ut", num(user ? user->userType : 0));
    if (env.jailbroken)
        put(into, "jb", num(1));
    if (auto holder = CMADataConfigHolder::getInstance())
        holder->encode(into);
    auto ev = ns::MutableDictionary::create();
    put(*ev, "tz", ns::str(env.timezone));
    put(*ev, "ov", ns::str(env.os_version));
    put(*ev, "av", ns::str(env.app_version));
    put(*ev, "os", num(2));
    put(*ev, "sv", ns::str("0.5.2"));
    put(*ev, "lg", ns::str(env.language));
    put(*ev, "sr", ns::str(env.resolution));
    if (env.mccmnc)
        put(*ev, "op", ns::str(*env.mccmnc));
    put(*ev, "md", ns::str(env.devicename));
    put(*ev, "mf", ns::str(env.modulename));
    put(*ev, "ch", ns::str(CMAConfig::getInstance().channel()));
    // No "cn" key when there is no probe or when neither WiFi nor WWAN is reachable.
    if (auto probe = CMAReachability::reachabilityForInternetConnection()) {
        if (probe->isReachableViaWiFi())
            put(*ev, "cn", ns::str("WIFI"));
        else if (probe->isReachableViaWWAN())
            put(*ev, "cn", ns::str("CellNetwork"));
    }
    put(into, "ev", ev);
}

void CMACustomEvent::encode(ns::MutableDictionary& into) const
{
    put(into, "ei", ns::str(eventID));
    if (args)
        put(into, "ar", args);
    if (kvs)
        put(into, "kv", kvs);
    // Zero means no duration, and "du" is left out.
    if (duration)
        put(into, "du", num(duration));
}

void CMAAdditionEvent::encode(ns::MutableDictionary& into) const
{
    if (auto account = CMAConfig::getInstance().kk())
        put(into, "kk", ns::str(*account));
}

} // namespace corvo
