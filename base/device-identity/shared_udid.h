// SharedUDID: one identifier for this device that every cooperating application on it answers
// alike, kept redundantly in 100 named pasteboards ("org.SharedUDID.slot.0" to ".99") and in
// each application's user defaults.
//
// For: an identifier that survives in one application while others come and go.
// Not for: anything secret (every application on the device reads the slots).
// Rules:
//  - Each slot holds a keyed archive of one application's record under the pasteboard type
//    "org.SharedUDID"; a slot that cannot be read as such a record counts as free.
//  - The value is this application's own when it has one, else the one most slots hold,
//    else a fresh one (32 hex digits of an MD5 and 8 of a random number).
//  - An application that opted out is answered forty zeros and error code 1.
//  - The first value found is kept for the life of the process (code 0 "in cache" afterwards);
//    an opted-out answer is not kept, and changing the opt-out forgets the kept value.
//  - Every operation holds one process-wide lock; the slots themselves are shared with
//    other processes through the pasteboards' own locking.
//  - Slots are written by other programs: an archive is read only as property-list classes,
//    and a slot that holds anything but a dictionary with a string identifier is free.
//  - One walk of the slots serves every front of the protocol in this process; a front's rules
//    say where it answers differently (SharedUDIDRules), and each keeps its own answer.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/error.h"
#include "platform/foundation/string.h"

#include <memory>

namespace ui {
class Pasteboard;
}

namespace base {

inline constexpr const char* SharedUDIDErrorDomain = "org.SharedUDID";

// Where fronts of the protocol differ.
struct SharedUDIDRules {
    // The opted-out answer is kept for the process like any other.
    bool cacheOptedOut = false;
    // Opted out locally, the slot carrying this application's uid decides: opted out only when
    // dated there. Otherwise a date in that slot only replaces the local one.
    bool slotDecidesOptOut = false;
    // Without the top-level uid, the one in the local record identifies this application's
    // slot. Otherwise each call without the top-level uid has a fresh one.
    bool uidFromLocalRecord = true;
};

// One front's process-wide state: its rules and its kept answer.
class SharedUDIDFront {
public:
    explicit SharedUDIDFront(SharedUDIDRules rules) : m_rules(rules) { }
    SharedUDIDFront(const SharedUDIDFront&) = delete;
    SharedUDIDFront& operator=(const SharedUDIDFront&) = delete;

    std::shared_ptr<ns::String> valueWithError(std::shared_ptr<ns::Error>* error);
    void setOptOut(bool optOut);

private:
    std::shared_ptr<ns::String> valueLocked(std::shared_ptr<ns::Error>* error);

    const SharedUDIDRules m_rules;
    std::shared_ptr<ns::String> m_cached; // under the protocol's one lock
};

class SharedUDID {
public:
    static std::shared_ptr<ns::String> value();
    // `*error`, when asked for, receives code 0 (retrieved, or from the cache), 1 (opted out)
    // or 2 (this application's value differs from what most slots hold), with its text under
    // "description" in the user info.
    static std::shared_ptr<ns::String> valueWithError(std::shared_ptr<ns::Error>* error);
    static void setOptOut(bool optOut);

    SharedUDID() = delete;

    static void setDictForPasteboard(const std::shared_ptr<ns::Dictionary>& dict, const std::shared_ptr<ui::Pasteboard>& pasteboard);
    // nil when the pasteboard holds no readable record.
    static std::shared_ptr<ns::Dictionary> getDictFromPasteboard(const std::shared_ptr<ui::Pasteboard>& pasteboard);
    static std::shared_ptr<ns::String> generateFreshSharedUDID();
};

} // namespace base
