/*
 * Keeps one identifier that applications on the device agree on, stored in this application's user
 * defaults and mirrored in up to 100 named, persistent pasteboard slots. Each read goes through a
 * single front object guarded by one global mutex: it takes the locally stored value if any, else
 * the value most slots agree on, else a fresh one, claims the first empty slot for this
 * application when it holds none, and caches the answer. Opting out is recorded with a date and
 * makes reads answer 40 zero digits.
 */
#include "base/device-identity/shared_udid.h"

#include "platform/crypto/md5.h"
#include "platform/crypto/random.h"
#include "platform/crypto/uuid.h"
#include "platform/foundation/date.h"
#include "platform/foundation/format.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/pasteboard.h"

#include <mutex>
#include <utility>
#include <vector>

namespace base {

namespace {

constexpr const char* SlotPrefix = "org.SharedUDID.slot.";
constexpr int SlotCount = 100;
constexpr const char* PasteboardType = "org.SharedUDID";
constexpr const char* RecordKey = "SharedUDID";
constexpr const char* AppUIDKey = "SharedUDID_appUID";
constexpr const char* CreatedKey = "SharedUDID_createdTS";
constexpr const char* SlotKey = "SharedUDID_slot";
constexpr const char* OptOutKey = "SharedUDID_optOutTS";

std::mutex g_lock;

SharedUDIDFront& sharedUDIDFront()
{
    // Created on first use and shared by all calls, so the cached value lives for the whole
    // process.
    static SharedUDIDFront front(SharedUDIDRules {});
    return front;
}

void setError(std::shared_ptr<ns::Error>* error, long code, const std::string& text)
{
    if (!error)
        return;
    *error = ns::Error::create(SharedUDIDErrorDomain, code, ns::Dictionary::create({ { "description", ns::str(text) } }));
}

// Values in the order first seen, so that a tie goes to the lowest slot.
class Frequencies {
public:
    void add(const std::shared_ptr<ns::String>& value)
    {
        // Linear search with isEqual, so equal texts held in different objects are counted
        // together.
        for (auto& [seen, count] : m_counts) {
            if (seen->isEqual(*value)) {
                ++count;
                return;
            }
        }
        m_counts.emplace_back(value, 1);
    }
    std::shared_ptr<ns::String> mostFrequent() const
    {
        std::shared_ptr<ns::String> best;
        int bestCount = 0;
        for (const auto& [value, count] : m_counts) {
            // Strictly greater keeps the earlier value on a tie; slots are added from 0 upward, so
            // the lowest slot wins.
            if (count > bestCount) {
                best = value;
                bestCount = count;
            }
        }
        return best;
    }

private:
    std::vector<std::pair<std::shared_ptr<ns::String>, int>> m_counts;
};

} // namespace

std::shared_ptr<ns::String> SharedUDID::value()
{
    return valueWithError(nullptr);
}

std::shared_ptr<ns::String> SharedUDID::valueWithError(std::shared_ptr<ns::Error>* error)
{
    return sharedUDIDFront().valueWithError(error);
}

void SharedUDID::setOptOut(bool optOut)
{
    sharedUDIDFront().setOptOut(optOut);
}

std::shared_ptr<ns::String> SharedUDIDFront::valueWithError(std::shared_ptr<ns::Error>* error)
{
    std::lock_guard lock(g_lock);
    return valueLocked(error);
}

void SharedUDIDFront::setOptOut(bool optOut)
{
    std::lock_guard lock(g_lock);
    // Runs a read first, which creates and saves the local record when there is none, so the
    // opt-out date lands in a full record.
    valueLocked(nullptr);
    auto defaults = ns::UserDefaults::standardUserDefaults();
    std::shared_ptr<ns::MutableDictionary> local;
    if (auto stored = defaults->dictionaryForKey(RecordKey))
        local = ns::as<ns::MutableDictionary>(stored->mutableCopy());
    if (!local)
        local = ns::MutableDictionary::create();
    if (optOut)
        local->setObject(ns::Date::now(), OptOutKey);
    else
        local->removeObjectForKey(OptOutKey);
    defaults->setObject(local, RecordKey);
    defaults->synchronize();
    // Dropping the cache makes the next read rebuild its answer, opt-out included, from the
    // updated record.
    m_cached.reset();
}

std::shared_ptr<ns::String> SharedUDIDFront::valueLocked(std::shared_ptr<ns::Error>* error)
{
    // Once a value is cached, later calls skip defaults and pasteboards entirely until setOptOut
    // clears it.
    if (m_cached) {
        setError(error, 0, "SharedUDID in cache from first call");
        return m_cached;
    }

    auto defaults = ns::UserDefaults::standardUserDefaults();
    std::shared_ptr<ns::MutableDictionary> local;
    std::shared_ptr<ns::String> localValue;
    std::shared_ptr<ns::String> mySlot;
    std::shared_ptr<ns::Date> optedOutDate;
    if (auto stored = defaults->dictionaryForKey(RecordKey)) {
        local = ns::as<ns::MutableDictionary>(stored->mutableCopy());
        localValue = local->objectForKeyAs<ns::String>(RecordKey);
        mySlot = local->objectForKeyAs<ns::String>(SlotKey);
        optedOutDate = local->objectForKeyAs<ns::Date>(OptOutKey);
    }
    // The id this application's record was made with, so that it keeps recognising its own slot.
    auto appUID = defaults->stringForKey(AppUIDKey);
    // Falls back to the id inside the local record only when the rules allow it; otherwise a new
    // id is made, which no slot will match.
    if (!appUID && local && m_rules.uidFromLocalRecord)
        appUID = local->objectForKeyAs<ns::String>(AppUIDKey);
    if (!appUID)
        appUID = ns::str(crypto::newUuidString());

    Frequencies frequencies;
    std::string availableSlot;
    for (int number = 0; number < SlotCount; ++number) {
        std::string name = ns::format("%@%d", ns::str(SlotPrefix), number);
        auto pasteboard = ui::Pasteboard::pasteboardWithName(name, false);
        auto record = pasteboard ? SharedUDID::getDictFromPasteboard(pasteboard) : nullptr;
        auto value = record ? record->objectForKeyAs<ns::String>(RecordKey) : nullptr;
        // A slot with no readable value counts as empty, and the first such one is remembered as
        // the place to claim.
        if (value)
            frequencies.add(value);
        else if (availableSlot.empty())
            availableSlot = name;
        if (!record)
            continue;
        auto owner = record->objectForKeyAs<ns::String>(AppUIDKey);
        if (owner && owner->isEqual(*appUID)) {
            mySlot = ns::str(name);
            auto slotOptOut = record->objectForKeyAs<ns::Date>(OptOutKey);
            // When this application is opted out locally, its own slot decides: the slot's date
            // replaces the local one, and a slot without a date clears it only when
            // slotDecidesOptOut is set.
            if (optedOutDate && (slotOptOut || m_rules.slotDecidesOptOut))
                optedOutDate = slotOptOut;
        }
    }
    auto mostReliable = frequencies.mostFrequent();

    // The local record takes precedence over the slots, and the slots over a newly generated
    // value.
    auto value = localValue ? localValue : mostReliable ? mostReliable : SharedUDID::generateFreshSharedUDID();
    bool save = false;
    if (!local) {
        local = ns::MutableDictionary::create({ { RecordKey, value }, { AppUIDKey, appUID }, { CreatedKey, ns::Date::now() } });
        save = true;
    }
    // A slot is claimed only when this application owns none yet or its recorded slot is the free
    // one; the full local record, slot name included, is written into it.
    if (!availableSlot.empty() && (!mySlot || mySlot->isEqualToString(availableSlot))) {
        if (auto pasteboard = ui::Pasteboard::pasteboardWithName(availableSlot, true)) {
            pasteboard->setPersistent(true);
            local->setObject(ns::str(availableSlot), SlotKey);
            SharedUDID::setDictForPasteboard(local, pasteboard);
            save = true;
        }
    }
    if (save) {
        defaults->setObject(local, RecordKey);
        defaults->synchronize();
    }

    if (optedOutDate) {
        setError(error, 1, ns::format("Application with unique id %@ is opted-out from SharedUDID as of %@", appUID, optedOutDate));
        // Forty zero hex digits, the same length as a generated identifier.
        auto zeros = ns::str(ns::format("%040x", 0));
        if (m_rules.cacheOptedOut)
            m_cached = zeros;
        return zeros;
    }
    // Only a disagreement between the local value and the slots' majority is reported, as code 2;
    // the local value is still returned.
    if (localValue && mostReliable && !localValue->isEqual(*mostReliable))
        setError(error, 2, "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; one of the apps on the device is most likely corrupting the SharedUDID protocol");
    else
        setError(error, 0, "SharedUDID succesfully retrieved");
    m_cached = value;
    return value;
}

void SharedUDID::setDictForPasteboard(const std::shared_ptr<ns::Dictionary>& dict, const std::shared_ptr<ui::Pasteboard>& pasteboard)
{
    pasteboard->setData(ns::KeyedArchiver::archivedDataWithRootObject(dict), PasteboardType);
}

std::shared_ptr<ns::Dictionary> SharedUDID::getDictFromPasteboard(const std::shared_ptr<ui::Pasteboard>& pasteboard)
{
    auto data = pasteboard->dataForPasteboardType(PasteboardType);
    if (!data)
        return nullptr;
    try {
        // Only property-list classes are accepted when unarchiving.
        return ns::as<ns::Dictionary>(ns::KeyedUnarchiver::unarchivedObjectOfClasses(ns::KeyedUnarchiver::propertyListClasses(), *data));
    } catch (const ns::Exception&) {
        // Another application wrote something else here: the slot counts as empty.
        return nullptr;
    }
}

std::shared_ptr<ns::String> SharedUDID::generateFreshSharedUDID()
{
    std::string digest;
    for (uint8_t byte : crypto::md5(crypto::newUuidString()))
        digest += ns::format("%02x", byte);
    uint32_t random = 0;
    crypto::randomBytes(std::span(reinterpret_cast<uint8_t*>(&random), sizeof random));
    // 32 hex digits of the MD5 of a new UUID string followed by 8 hex digits of a random 32-bit
    // number: 40 characters in all.
    return ns::str(ns::format("%@%08x", ns::str(digest), random));
}

} // namespace base
