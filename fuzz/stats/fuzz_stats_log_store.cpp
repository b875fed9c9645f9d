// Arbitrary stored logs (property-list bytes under one of the client's five defaults keys, the
// first byte choosing which) through the store and send steps: none may crash, and the log
// they leave is always of the right shape. Uploads are refused in memory.
#include "fuzz/fuzz_sandbox.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "stats/mob_stat.h"
#include "stats/mob_stat_controller.h"
#include "stats/mob_stat_log_manager.h"
#include "stats/mob_stat_session.h"

#include <cstdint>
#include <cstdlib>

namespace {

const char* const Keys[] = { stats::LogKey, stats::LogOldKey, stats::LogInprogressSessionKey, stats::LogLastTSKey, stats::LogIndexPerSessionKey };

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const fuzz_support::Sandbox sandbox("fuzz-stats");
    // Every upload is refused at once, as a closed port refuses it, without leaving memory.
    net::testing::setSynchronousAnswer([](const net::URLRequest& request, std::shared_ptr<net::URLResponse>*, std::shared_ptr<ns::Error>* error) {
        *error = net::URLErrorWithCode(net::URLErrorCannotConnectToHost, request.URL() ? request.URL()->absoluteString() : std::string());
        return std::shared_ptr<ns::Data>();
    });
    auto stat = stats::VavarMobStat::defaultStat();
    stat->setLogStrategy(9);
    stat->startWithAppId("5be1f07a94");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1)
        return 0;
    auto value = ns::PropertyListSerialization::propertyListWithData(*ns::Data::withBytes(bytes + 1, size - 1));
    if (!value)
        return 0;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    for (const char* key : Keys)
        defaults->removeObjectForKey(key);
    try {
        defaults->setObject(value, Keys[bytes[0] % 5]);
    } catch (const ns::Exception&) {
        // The defaults refuse what cannot be written back as a property list (a date beyond
        // the format's range, say): such a log can never be stored, so there is nothing to read.
        return 0;
    }

    auto manager = stats::VavarMobStatLogManager::sharedManager();
    auto event = ns::Dictionary::create({ { "c", ns::Number::numberWithInt(1) }, { "l", ns::str("") }, { "i", ns::str("e") },
        { "t", ns::Number::numberWithDouble(stats::nowMilliseconds()) }, { "d", ns::Number::numberWithInt(0) } });
    manager->_syncPutEvent(event);
    manager->_syncPutEventWithDurationTime(event);
    auto session = std::make_shared<stats::VavarMobStatSession>();
    session->start();
    session->end();
    manager->_syncPutSession(session->dictionaryRepresentation());
    manager->putInprogressSession(session->Id());
    if (!manager->getInprogressSession())
        std::abort();
    (void)manager->logSize();
    (void)manager->lastSendTimestamp();
    manager->_syncSendAllLog();

    auto log = defaults->dictionaryForKey(stats::LogKey);
    if (!log || !log->objectForKeyAs<ns::Array>("ev") || !log->objectForKeyAs<ns::Array>("pr"))
        std::abort();
    return 0;
}
