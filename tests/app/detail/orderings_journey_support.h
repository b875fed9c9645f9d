// The order screens against a slow service, in every order a person's taps and the service's
// answers can meet. A script is a person's steps on the screens and the service's side: its
// answers, failures and refusals of the requests the person's steps send, each held at the
// service and let go at its turn. Every interleaving of the two runs as its own case in a fresh
// sandbox, on the virtual clock; then what is still held is answered, the update loop has its
// time, and what the person did is checked against what the phone and the service hold:
// every number the person confirmed is in its order once, every number removed or replaced is
// gone, each order has the title the person typed last (the default one when none), in the
// stored list, on the order's screen after a relaunch and on the service; no other order changed.
//
// Allowed by design: a number the service could not take yet keeps the offline tip (it still
// counts as kept); an order ended by a relaunch during its creation may leave one order with no
// number on the service (the creation ran there, the phone never heard its id); so may an order
// left with neither title nor number, which the back action drops from the phone only.
#pragma once

#include "tests/app/detail/journey_support.h"

#include "tests/support/port_hold.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace detail_testing {

// One step of a script: a person's action, or the service's way of ending a held request.
enum class Act {
    // The person.
    OpenNew,       // the orders tab's add button
    Title,         // types `text` into the title field and ends the edit
    ReplaceTitle,  // deletes the title's text, types `text`, ends the edit
    Pick,          // add button, kind sheet, picker: the input panel for 迅驰速运
    CancelPanel,   // a tap beside the input panel, which closes it (the title bar is drawn again)
    Confirm,       // types the number `text` and taps 确定
    AddNumber,     // Pick and Confirm
    EditNumber,    // the row of `text`: 编辑单号, its number replaced by `other`, 确定
    DeleteNumber,  // the row of `text`: 删除单号
    RefreshNumber, // the row of `text`: 立即更新
    UpdateAll,     // more menu, 更新运单
    Pull,          // the orders tab pulled down and let go
    Back,
    Delete,        // more menu, 删除运单, 确定
    Relaunch,      // the window closed, the application launched again
    RefreshFirst,  // the orders tab's refresh button of its first row
    Reopen,        // the orders tab's row of the order holding the number (or title) `text`
    Wait,          // the person looks at the screen while the update loop has its turn
    ServiceDown,   // the service's process stopped, its port refusing connections
    // The service.
    ServiceUp,
    Answer,        // the held request of `cmd` naming `key`=`text` (any when `key` is empty)
    Drop,
    Refuse2000,
    AnswerWithoutOrderID,
};

struct Step {
    Act act;
    std::string text;
    std::string cmd;
    std::string key;
    // For a service step: the index of the person's step that sends its request; it is let go
    // only after that step.
    int after { -1 };
    // EditNumber: the new number.
    std::string other;
    // A service step whose request the person's steps before it may have made needless (the
    // order was deleted first): logged "(not sent)" when it never comes. Any other such step
    // fails the ordering.
    bool mayNotCome { false };
    // A service step whose request the prologue already sent: it keeps that request whatever
    // `after` says of the moment it ends.
    bool sentInPrologue { false };
};

Step person(Act act, std::string text = {}, std::string other = {});
// The service's way `ending` with the request of `cmd` naming `key`=`value`, sent by person step `after`.
Step request(Act ending, std::string cmd, std::string key, std::string value, int after);
Step creation(Act ending, int after, std::string title = {});
Step query(Act ending, int after, std::string number);
Step serviceUp(int after);
Step optional(Step step);
Step sentInPrologue(Step step);

struct Script {
    std::string name;
    // Run in order before the interleaved part (service steps included).
    std::vector<Step> prologue;
    std::vector<Step> person;
    std::vector<Step> service;
    // A relaunch during a creation, or an order left empty, may leave an order with no number there.
    bool mayLeaveEmptyOrder { false };
};

// One case: a script and one interleaving of its two sides.
struct Ordering {
    const Script* script;
    std::vector<Step> steps;
    std::string label;
};

std::string describe(const Step& step);
void PrintTo(const Ordering& ordering, std::ostream* out);
// Every merge of each script's person steps and service steps that keeps each side's own order
// and lets each service step go only after the person's step that sends its request.
std::vector<Ordering> orderingsOf(const std::vector<Script>& scripts);
// A table is several suites, each its own ctest entry well inside the entry's time-out: an
// ordering takes up to twenty seconds on two cores that others load too.
inline constexpr size_t OrderingsPerEntry = 8;
// Entry `part` (from 1) of `orderings` cut into nearly equal entries of at most
// OrderingsPerEntry; empty past the last.
std::vector<Ordering> part(const std::vector<Ordering>& orderings, size_t part);
// A case name for a parameterised suite.
std::string orderingName(const Ordering& ordering, size_t index);

// A step the person cannot take now (the progress tip covers what they would tap, the row is not
// there): a script that needs it is wrong, and the ordering fails saying so.
struct CannotTakeNow {
    std::string why;
};

// The commands whose requests the journeys hold one by one.
const std::vector<std::string>& heldCommands();

class OrderingsJourney : public JourneyTest {
protected:
    ~OrderingsJourney() override;

    // Holds the commands one by one; only the requests `keep` names wait for the script's
    // service steps, the rest are answered at once as a quick service would.
    void holdRequests();
    // Runs one ordering's steps, then lets the service and the update loop finish.
    void run(const Ordering& ordering);
    void take(const Step& step);
    // Nothing more held: what is still held is answered, the rows refreshed, the update loop
    // has its time.
    void finish();
    // What the person did against the phone, the stored list and the service; then after a
    // relaunch, the same and each order's screen.
    void checkEverything(bool mayLeaveEmptyOrder);
    // One ordering of a table, run and checked; a step that cannot be taken fails it.
    void runAndCheck(const Ordering& ordering);

    // An order the person made: the title typed last, the numbers confirmed in it and those
    // removed or replaced since.
    struct Made {
        bool titled { false };
        std::string title;
        std::vector<std::string> numbers;
        std::set<std::string> removed;
        bool deleted { false };
    };
    Made& current();
    // The request `step` names, once it has come (waiting on the virtual clock while the update
    // loop and the phone's work go on); none when it never came.
    std::optional<diru::testing::HeldRequests::Request> heldRequest(const Step& step);
    void endHeld(const diru::testing::HeldRequests::Request& request, Act ending);

    // Whether an ASSERT ended a step: the harness of random sequences counts its own failures.
    virtual bool failedFatally() { return ::testing::Test::HasFatalFailure(); }
    bool showsMoreButton();
    void personWaitsForTip();
    void tapBack();
    void relaunch();
    void pull();
    void refreshEveryRow();
    void drain();
    // The detail table's row showing `number`; -1 when none.
    long rowOf(const std::string& number);
    void rowAction(const std::string& number, const std::string& button);
    // The order detail screen of the order holding the number or title `text`, from its row.
    void openOrderHolding(const std::string& text);
    // The Made whose number or title the shown order holds; -1 when none.
    int madeOfShownOrder();

    static std::vector<std::string> numbersOf(const core::OrderBindObject& order);
    static std::map<std::string, std::string> otherOrders(const std::string& except);
    std::string state();
    void checkPhone(const std::string& when, bool withService, bool mayLeaveEmptyOrder);
    void checkScreens();

    // The service steps still to come, and the request each keeps once it has come.
    struct Pending {
        Step step;
        unsigned long claimed;
        std::string about;
        // The person's step of the interleaved part from which on it may keep a request (-1:
        // from the start), so that a request of the same kind sent before it is answered at once.
        int armedAt;
    };
    bool claim(const diru::testing::HeldRequests::Request& request);
    static bool names(const Step& step, const diru::testing::HeldRequests::Request& request);

    std::mutex m_claims_lock;
    std::vector<Pending> m_pending;
    // The person's step of the interleaved part under way (-1: none yet).
    int m_person_step { -1 };
    // Keep every request of the held commands but creations, not only those the steps name (random sequences).
    bool m_keep_all { false };
    std::vector<Made> m_orders;
    int m_current { -1 };
    std::vector<std::string> m_log;
    std::unique_ptr<diru::testing::HeldRequests> m_held;
    std::unique_ptr<diru::testing::PortHold> m_port_hold;
};

} // namespace detail_testing
