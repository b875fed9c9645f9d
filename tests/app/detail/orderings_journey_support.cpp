/*
 * Builds every order in which a script's person steps and service steps can interleave, runs each
 * ordering against the app while its service requests are held, and then checks the phone, the
 * stored list, the service and the screens. orderingsOf expands Scripts into Orderings, part
 * slices them for the test entries, and runAndCheck drives one ordering through run, finish and
 * checkEverything. During run, m_pending holds one entry per step that names a command; claim, on
 * the watcher's thread, ties each incoming request to the first matching armed entry, and
 * heldRequest pops entries from the front as the service steps come up. m_pending, m_person_step
 * and m_keep_all are shared with that thread under m_claims_lock. m_orders records what the person
 * did, and the checks compare it with the phone and the service.
 */
#include "tests/app/detail/orderings_journey_support.h"

#include "app/orders/order_list_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "platform/ui/testing/typing.h"

#include <algorithm>
#include <sstream>

namespace detail_testing {

using app::OrderInfoViewController;
using diru::testing::HeldRequests;

namespace {

// How long, on the virtual clock, a service step waits for its request: the update loop sends
// its creation after its longest pause.
constexpr double RequestComesWithin = 3 * core::ServerEngine::IdlePause;

// Linear search; true when any entry equals number exactly.
bool holdsNumber(const std::vector<std::string>& numbers, const std::string& number)
{
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// Empty when the order has no header or the header has no title, so callers can compare without
// null checks.
std::string titleOf(const core::OrderBindObject& order)
{
    auto header = order.order();
    return header && header->title() ? header->title()->utf8() : std::string();
}

// Empty when there is no header or no id yet; otherOrders and state rely on this to spot orders
// the service has not numbered.
std::string idOf(const core::OrderBindObject& order)
{
    auto header = order.order();
    return header && header->orderID() ? header->orderID()->utf8() : std::string();
}

// The title an order shows when the person typed none, or cleared it once it had its id.
bool isUntitled(const std::string& title)
{
    // Matches an empty title or one that starts with the default prefix, whatever follows it.
    return title.empty() || title.rfind("我的运单", 0) == 0;
}

} // namespace

// A person step: no command or key, and after is -1 because person steps are not placed by
// interleave's rule.
Step person(Act act, std::string text, std::string other)
{
    return { act, std::move(text), {}, {}, -1, std::move(other), false, false };
}

// Field order is act, text, cmd, key, after, other, mayNotCome, sentInPrologue; the request's
// expected value goes in text, which names compares against the request's value under key.
Step request(Act ending, std::string cmd, std::string key, std::string value, int after)
{
    return { ending, std::move(value), std::move(cmd), std::move(key), after, {}, false, false };
}

Step creation(Act ending, int after, std::string title)
{
    return request(ending, "create.order", title.empty() ? "" : "title", title, after);
}

// Matches a query.exnum request whose exnum value equals number.
Step query(Act ending, int after, std::string number)
{
    return request(ending, "query.exnum", "exnum", std::move(number), after);
}

// Has an empty cmd like a person step; run's isPersons excludes it by its act, so it does not
// advance the person count.
Step serviceUp(int after)
{
    return { Act::ServiceUp, {}, {}, {}, after, {}, false, false };
}

// Lets heldRequest find nothing for this step; take then notes "(not sent)" in the log instead of
// failing.
Step optional(Step step)
{
    step.mayNotCome = true;
    return step;
}

// Arms the step at -1 in run, so it can claim its request before any person step has been taken.
Step sentInPrologue(Step step)
{
    step.sentInPrologue = true;
    return step;
}

// Builds the short text used in ordering labels, the step log and failure messages.
std::string describe(const Step& step)
{
    // For service endings, e.g. Answer on create.order with text "A" gives "ANSWER
    // create.order(A)"; with empty text the parentheses are left out.
    auto named = [&](const std::string& what) { return what + " " + step.cmd + (step.text.empty() ? "" : "(" + step.text + ")"); };
    switch (step.act) {
    case Act::OpenNew: return "new";
    case Act::Title: return "title(" + step.text + ")";
    case Act::ReplaceTitle: return "retitle(" + step.text + ")";
    case Act::Pick: return "pick";
    case Act::CancelPanel: return "cancel-panel";
    case Act::Confirm: return "confirm(" + step.text + ")";
    case Act::AddNumber: return "add(" + step.text + ")";
    case Act::EditNumber: return "edit(" + step.text + "->" + step.other + ")";
    case Act::DeleteNumber: return "delete-number(" + step.text + ")";
    case Act::RefreshNumber: return "refresh-number(" + step.text + ")";
    case Act::UpdateAll: return "update-all";
    case Act::Pull: return "pull";
    case Act::Back: return "back";
    case Act::Delete: return "delete";
    case Act::Relaunch: return "relaunch";
    case Act::RefreshFirst: return "refresh";
    case Act::Reopen: return "reopen(" + step.text + ")";
    case Act::Wait: return "wait";
    case Act::ServiceDown: return "down";
    case Act::ServiceUp: return "UP";
    case Act::Answer: return named("ANSWER");
    case Act::Drop: return named("DROP");
    case Act::Refuse2000: return named("REFUSE2000");
    case Act::AnswerWithoutOrderID: return "NOID " + step.cmd;
    }
    return "?";
}

// Hook that gtest uses to print a parameter: an Ordering prints as its label alone.
void PrintTo(const Ordering& ordering, std::ostream* out)
{
    *out << ordering.label;
}

namespace {

// Depth-first walk: p and s are how many person and service steps are already in so_far, and
// lastPerson is the index of the last person step placed. A service step may be placed only once
// the person step its after names has been placed. Example: person [A, B] with service [X after 0]
// gives "A ; B ; X" and then "A ; X ; B", and X never comes first, since -1 < 0.
void interleave(const Script& script, size_t p, size_t s, std::vector<Step>& so_far, int lastPerson, std::vector<Ordering>& out)
{
    // Both lists are used up, so so_far is one complete ordering; the prologue goes before it and
    // is not part of the label.
    if (p == script.person.size() && s == script.service.size()) {
        Ordering ordering { &script, script.prologue, {} };
        ordering.steps.insert(ordering.steps.end(), so_far.begin(), so_far.end());
        std::string label;
        for (const auto& step : so_far)
            label += (label.empty() ? "" : " ; ") + describe(step);
        ordering.label = script.name + ": " + label;
        out.push_back(std::move(ordering));
        return;
    }
    // The person branch is tried first, so each script's first ordering has all person steps ahead
    // of the service steps.
    if (p < script.person.size()) {
        so_far.push_back(script.person[p]);
        interleave(script, p + 1, s, so_far, static_cast<int>(p), out);
        so_far.pop_back();
    }
    // A service step only becomes eligible after the person step it names, and service steps keep
    // their script order among themselves.
    if (s < script.service.size() && script.service[s].after <= lastPerson) {
        so_far.push_back(script.service[s]);
        interleave(script, p, s + 1, so_far, lastPerson, out);
        so_far.pop_back();
    }
}

} // namespace

// Orderings come out grouped by script in input order, and each one points back to its Script, so
// the scripts must outlive the result.
std::vector<Ordering> orderingsOf(const std::vector<Script>& scripts)
{
    std::vector<Ordering> out;
    for (const auto& script : scripts) {
        std::vector<Step> so_far;
        interleave(script, 0, 0, so_far, -1, out);
    }
    return out;
}

// part is 1-based. The orderings are split into ceil(size / OrderingsPerEntry) nearly equal
// slices; a part past the last slice gives an empty list.
std::vector<Ordering> part(const std::vector<Ordering>& orderings, size_t part)
{
    size_t parts = (orderings.size() + OrderingsPerEntry - 1) / OrderingsPerEntry;
    if (part > parts)
        return {};
    // Example: 10 orderings in 3 parts gives the slices [0,3), [3,6) and [6,10), because 10*1/3 =
    // 3, 10*2/3 = 6 and 10*3/3 = 10.
    size_t begin = orderings.size() * (part - 1) / parts, end = orderings.size() * part / parts;
    return { orderings.begin() + static_cast<long>(begin), orderings.begin() + static_cast<long>(end) };
}

// Example: index 4 and script name "a b-c" give "4_a_b_c"; every character that is not
// alphanumeric becomes an underscore.
std::string orderingName(const Ordering& ordering, size_t index)
{
    std::string name = std::to_string(index) + "_";
    for (char c : ordering.script->name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The commands HeldRequests watches; state also uses this list to filter the served log.
const std::vector<std::string>& heldCommands()
{
    static const std::vector<std::string> commands { "create.order", "query.exnum", "update.order", "delete.exnum", "delete.order" };
    return commands;
}

OrderingsJourney::~OrderingsJourney()
{
    // The held requests are released before the rest of the journey is torn down.
    m_held.reset();
}

// Creates a fresh HeldRequests for each run, watching the commands from heldCommands.
void OrderingsJourney::holdRequests()
{
    m_held = std::make_unique<HeldRequests>(*m_service, heldCommands());
    // Only the requests the script's service steps name wait for their turn; the rest are
    // answered at once, as a quick service would.
    m_held->keepOnly([this](const HeldRequests::Request& request) { return claim(request); });
}

// Runs an ordering's steps in sequence and stops early on a fatal failure; finish only runs when
// every step was taken.
void OrderingsJourney::run(const Ordering& ordering)
{
    holdRequests();
    // The first prologue steps are setup: they do not count as person steps, and their requests
    // are armed at once.
    size_t prologue = ordering.script->prologue.size();
    // ServiceUp also has an empty cmd, but it is a service step, so it is left out.
    auto isPersons = [](const Step& step) { return step.cmd.empty() && step.act != Act::ServiceUp; };
    {
        std::lock_guard lock(m_claims_lock);
        // One pending entry per command step, in ordering order, so that heldRequest's pop from
        // the front lines up with the service step being taken; claimed starts at 0, meaning no
        // request yet.
        for (size_t i = 0; i < ordering.steps.size(); ++i)
            if (!ordering.steps[i].cmd.empty())
                m_pending.push_back({ ordering.steps[i], 0, {}, i < prologue || ordering.steps[i].sentInPrologue ? -1 : ordering.steps[i].after });
    }
    for (size_t i = 0; i < ordering.steps.size(); ++i) {
        const Step& step = ordering.steps[i];
        // The count goes up before the step runs, so requests armed at this step can be claimed
        // while it is being taken.
        if (i >= prologue && isPersons(step)) {
            std::lock_guard lock(m_claims_lock);
            ++m_person_step;
        }
        m_log.push_back(describe(step));
        // take reports through gtest assertions and CannotTakeNow; a fatal assertion returns from
        // take, which is why failedFatally is checked right after.
        take(step);
        if (failedFatally())
            return;
    }
    finish();
}

// After the script, every request is let through, the detail screen is left, and every row is
// refreshed so that offline or refused numbers reach the service.
void OrderingsJourney::finish()
{
    {
        std::lock_guard lock(m_claims_lock);
        // With nothing pending and m_keep_all off, claim returns false for every later request, so
        // it is answered at once.
        m_pending.clear();
        m_keep_all = false;
    }
    drain();
    // The person leaves the order's screen, which saves the list.
    if (m_detail && !failedFatally())
        tapBack();
    // A number kept offline in an order that has its id, or refused for now, reaches the
    // service when the person refreshes its order, as the orders tab offers.
    refreshEveryRow();
    drain();
}

// Throws CannotTakeNow rather than failing, because it means this ordering asks for a step the
// screens do not allow at that moment.
OrderingsJourney::Made& OrderingsJourney::current()
{
    if (m_current < 0 || static_cast<size_t>(m_current) >= m_orders.size())
        throw CannotTakeNow { "no order of the person's is shown" };
    return m_orders[static_cast<size_t>(m_current)];
}

// Performs one step through the UI or the service, records its effect on the Made records, and
// then settles for one unit of the virtual clock.
void OrderingsJourney::take(const Step& step)
{
    switch (step.act) {
    case Act::OpenNew:
        // Each OpenNew starts a new Made record and makes it the current one.
        ASSERT_TRUE(openDetail());
        m_orders.emplace_back();
        m_current = static_cast<int>(m_orders.size()) - 1;
        break;
    case Act::Title: {
        Made& made = current();
        personWaitsForTip();
        ASSERT_TRUE(m_detail);
        ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), step.text + "\n"));
        made.titled = true;
        // The title is read back from the field, so the record keeps what the field accepted
        // rather than what was typed.
        made.title = m_detail->titleTextFiled()->text();
        break;
    }
    case Act::ReplaceTitle: {
        Made& made = current();
        personWaitsForTip();
        ASSERT_TRUE(m_detail);
        // Only bytes that are not UTF-8 continuation bytes count. For example, "ab" followed by
        // one three-byte character gives three backspaces.
        std::string keys;
        const std::string& old = m_detail->titleTextFiled()->text();
        // One delete key a character.
        for (char c : old)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                keys += "\b";
        ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), keys + step.text + "\n"));
        made.titled = true;
        // Here the step's text is recorded, not the field's text.
        made.title = step.text;
        break;
    }
    case Act::Pick:
        personWaitsForTip();
        // The same courier, and the same choices on the way to it, are used in every script.
        ASSERT_NO_FATAL_FAILURE(pickCourier("国内快递", "迅驰速运", "xc"));
        break;
    case Act::CancelPanel: {
        ASSERT_TRUE(m_detail && m_detail->inputView());
        // The person taps beside the panel once it is down and no tip covers the screen.
        personWaitsForTip();
        // The tap point is half the width of the panel's superview and 15 points below the panel,
        // converted to window coordinates; the step then waits up to 5 for the panel to go.
        settle(1);
        // Just below the panel: the keyboard covers the foot of the screen.
        auto input = m_detail->inputView();
        auto& beside = *input->superview();
        ui::testing::tap(beside.convertPointToView({ beside.bounds().size.width / 2, cg::RectGetMaxY(input->frame()) + 15 }, nullptr));
        ASSERT_TRUE(runUntil([&] { return !m_detail->inputView(); }, 5));
        settle(1);
        break;
    }
    case Act::Confirm: {
        Made& made = current();
        ASSERT_NO_FATAL_FAILURE(confirmNumber(step.text));
        made.numbers.push_back(step.text);
        // Confirming a number that was removed earlier takes it out of removed, so the checks
        // expect it to be present again.
        made.removed.erase(step.text);
        break;
    }
    case Act::AddNumber: {
        Made& made = current();
        personWaitsForTip();
        ASSERT_NO_FATAL_FAILURE(pickCourier("国内快递", "迅驰速运", "xc"));
        ASSERT_NO_FATAL_FAILURE(confirmNumber(step.text));
        made.numbers.push_back(step.text);
        made.removed.erase(step.text);
        break;
    }
    case Act::EditNumber: {
        Made& made = current();
        ASSERT_NO_FATAL_FAILURE(rowAction(step.text, "编辑单号"));
        auto input = m_detail->inputView();
        ASSERT_TRUE(input);
        // One backspace per byte of the shown number clears the field before the new number is
        // typed; tapping the right bar button saves it.
        std::string keys(input->textField()->text().size(), '\b');
        ASSERT_TRUE(ui::testing::type(*input->textField(), keys + step.other));
        ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
        // Example: editing a to b turns numbers [a, c] into [b, c], puts a in removed, and takes b
        // out of removed.
        std::replace(made.numbers.begin(), made.numbers.end(), step.text, step.other);
        made.removed.insert(step.text);
        made.removed.erase(step.other);
        break;
    }
    case Act::DeleteNumber: {
        Made& made = current();
        ASSERT_NO_FATAL_FAILURE(rowAction(step.text, "删除单号"));
        // Every copy of the number is erased, and it goes into removed so the checks require it to
        // be gone.
        std::erase(made.numbers, step.text);
        made.removed.insert(step.text);
        break;
    }
    case Act::RefreshNumber:
        ASSERT_NO_FATAL_FAILURE(rowAction(step.text, "立即更新"));
        break;
    case Act::UpdateAll:
        personWaitsForTip();
        // The more button appears only once the title bar shows it; an ordering that reaches this
        // step earlier cannot go on.
        if (!showsMoreButton())
            throw CannotTakeNow { "the title bar shows no more button" };
        ASSERT_NO_FATAL_FAILURE(moreMenu("更新运单"));
        break;
    case Act::Pull:
        ASSERT_NO_FATAL_FAILURE(pull());
        break;
    case Act::Back:
        ASSERT_NO_FATAL_FAILURE(tapBack());
        break;
    case Act::Delete: {
        Made& made = current();
        personWaitsForTip();
        // The complete button stands there until the title bar is drawn again with a title.
        if (!showsMoreButton())
            throw CannotTakeNow { "the title bar shows no more button to delete from" };
        ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
        settle(0.5);
        ASSERT_TRUE(m_detail->moreMenu());
        auto item = ui::testing::findViewWithText("删除运单", m_detail->moreMenu().get());
        ASSERT_TRUE(item);
        ASSERT_TRUE(ui::testing::tap(*item));
        settle(0.5);
        ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
        settle(0.5);
        // Once the alert is confirmed, the order counts as deleted, so its numbers have to
        // disappear everywhere, and no order is current anymore.
        made.deleted = true;
        m_detail.reset();
        m_current = -1;
        break;
    }
    case Act::Relaunch:
        // The screens do not survive the relaunch, so the detail and the current order are dropped
        // first.
        m_detail.reset();
        m_current = -1;
        ASSERT_NO_FATAL_FAILURE(relaunch());
        break;
    case Act::RefreshFirst: {
        auto& table = *m_delegate->orderListViewController()->myTable();
        table.layoutIfNeeded();
        // Uses row 0 of the orders table; the cell must exist once the table has been laid out.
        auto cell = table.cellForRowAtIndexPath({ 0, 0 });
        ASSERT_TRUE(cell);
        auto button = cell->viewWithTag(app::OrderListViewController::RefreshButtonTag);
        ASSERT_TRUE(button);
        ASSERT_TRUE(ui::testing::tap(*button));
        break;
    }
    case Act::Reopen:
        ASSERT_NO_FATAL_FAILURE(openOrderHolding(step.text));
        // Finds which Made the opened order belongs to; -1 when none matches.
        m_current = madeOfShownOrder();
        break;
    case Act::Wait:
        // Longer than ServerEngine::IdlePause, so the update loop has its pause inside the wait.
        settle(core::ServerEngine::IdlePause + 10);
        break;
    case Act::ServiceDown: {
        // The held requests are dropped before the service stops, and a PortHold keeps its port
        // until ServiceUp releases it.
        int port = m_service->port();
        m_held->dropAll();
        m_service->stop();
        m_port_hold = std::make_unique<diru::testing::PortHold>(port);
        ASSERT_TRUE(m_port_hold->held());
        break;
    }
    case Act::ServiceUp:
        m_port_hold->release();
        m_port_hold.reset();
        // The service restarts accepting everything, and holdAgain puts the held commands back
        // under watch.
        startService([] { return true; });
        m_held->holdAgain();
        break;
    case Act::Answer:
    case Act::Drop:
    case Act::Refuse2000:
    case Act::AnswerWithoutOrderID: {
        // Always consumes the front pending entry, even when no request came for it.
        auto held = heldRequest(step);
        if (!held) {
            if (step.mayNotCome) {
                m_log.back() += " (not sent)";
                break;
            }
            // FAIL returns from take, so an unexpected missing request stops the run.
            FAIL() << describe(step) << ": the script expects this request, and it never came\n" << state();
        }
        // What a query's ending may change is its own order; the others are compared after it.
        std::string queried = step.cmd == "query.exnum" ? held->value("order_id") : std::string();
        auto before = queried.empty() ? std::map<std::string, std::string> {} : otherOrders(queried);
        endHeld(*held, step.act);
        if (!queried.empty()) {
            settle(1);
            EXPECT_EQ(otherOrders(queried), before) << "orders other than " << queried << " changed when its query ended\n" << state();
        }
        break;
    }
    }
    // Every step that is taken ends with the same short settle.
    settle(1);
}

void OrderingsJourney::endHeld(const HeldRequests::Request& held, Act ending)
{
    // Any ending other than Answer, Drop or Refuse2000 is taken as AnswerWithoutOrderID.
    if (ending == Act::Answer)
        m_held->answer(held);
    else if (ending == Act::Drop)
        m_held->drop(held);
    else if (ending == Act::Refuse2000)
        m_held->refuse(held, 2000, "单号暂无信息");
    else
        m_held->answerWithoutOrderID(held);
}

bool OrderingsJourney::showsMoreButton()
{
    // The right bar button counts as the more button only when its accessibility label is "more".
    return m_detail && m_detail->rightBarButton() && m_detail->rightBarButton()->accessibilityLabel() == "more";
}

void OrderingsJourney::personWaitsForTip()
{
    // The message names the last logged step, so the ordering can be found from the failure.
    if (!waitForTipToGo())
        throw CannotTakeNow { "the progress tip stays while " + (m_log.empty() ? std::string() : m_log.back()) };
}

bool OrderingsJourney::names(const Step& step, const HeldRequests::Request& request)
{
    // An empty key matches any request with the same command; otherwise the request's value under
    // key must equal the step's text.
    return request.cmd == step.cmd && (step.key.empty() || request.value(step.key) == step.text);
}

// On the watcher's thread: the first service step still to come that names this request and has
// none yet keeps it.
bool OrderingsJourney::claim(const HeldRequests::Request& request)
{
    // While m_keep_all is set, every request except a creation is held and none is tied to a step.
    std::lock_guard lock(m_claims_lock);
    // Not a creation: the update loop's, for an order kept offline, holds the virtual clock
    // still while it waits, and nothing tells it from a screen's at the service.
    if (m_keep_all)
        return request.cmd != "create.order";
    for (auto& pending : m_pending) {
        // The first matching entry wins, and an entry counts only once m_person_step has reached
        // its armedAt, so a request sent before its person step cannot take that step's slot.
        if (!pending.claimed && pending.armedAt <= m_person_step && names(pending.step, request)) {
            // The request's index is stored both as the mark that the entry is claimed and as what
            // heldRequest hands back.
            pending.claimed = request.index;
            pending.about = request.about;
            return true;
        }
    }
    return false;
}

std::optional<HeldRequests::Request> OrderingsJourney::heldRequest(const Step& step)
{
    // A request on its way holds the virtual clock until the watcher has seen it held, so the
    // wait ends on the request, or once its sender had all the time it takes.
    auto claimed = [this] {
        std::lock_guard lock(m_claims_lock);
        return !m_pending.empty() && m_pending.front().claimed;
    };
    // Waits up to RequestComesWithin on the virtual clock, which is three idle pauses, for the
    // front entry to be claimed.
    bool came = runUntil(claimed, RequestComesWithin);
    std::lock_guard lock(m_claims_lock);
    if (m_pending.empty())
        return std::nullopt;
    Pending front = m_pending.front();
    m_pending.erase(m_pending.begin());
    // The front entry has already been erased, so a request that arrives late goes to no step and,
    // with nothing to claim it, passes through.
    if (!came || !front.claimed)
        return std::nullopt;
    return HeldRequests::Request { front.claimed, step.cmd, front.about };
}

// What is still held is answered and the update loop has its time, until nothing moves.
void OrderingsJourney::drain()
{
    // Stops after 3 quiet rounds in a row or after 60 rounds. A round is quiet when nothing was
    // answered, every order has a legal header, and no request is waiting.
    int quiet = 0;
    for (int round = 0; round < 60 && quiet < 3; ++round) {
        size_t answered = m_held ? m_held->answerAll() : 0;
        // Short settles while requests keep coming, and long ones so the update loop gets to run
        // when nothing did.
        settle(answered ? 2 : 40);
        bool local = false;
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList())
            local = local || !order->order() || !order->order()->isLegal();
        quiet = answered || local || (m_held && !m_held->waiting().empty()) ? 0 : quiet + 1;
    }
    waitForTipToGo();
}

void OrderingsJourney::refreshEveryRow()
{
    // Only acts when the orders tab's list is the visible screen.
    if (!std::dynamic_pointer_cast<app::OrderListViewController>(m_delegate->visibleViewControllerOfSelectedTab()))
        return;
    auto& table = *m_delegate->orderListViewController()->myTable();
    for (long row = 0; row < table.numberOfRowsInSection(0); ++row) {
        // Scrolling first makes sure each row has a cell; hidden refresh buttons are skipped, and
        // only taps that succeed are logged.
        table.scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::None, false);
        table.layoutIfNeeded();
        auto cell = table.cellForRowAtIndexPath({ 0, row });
        auto button = cell ? cell->viewWithTag(app::OrderListViewController::RefreshButtonTag) : nullptr;
        if (button && !button->isHidden() && ui::testing::tap(*button)) {
            m_log.push_back("refresh row " + std::to_string(row));
            settle(1);
        }
    }
}

void OrderingsJourney::tapBack()
{
    // Leaves the detail screen and requires the orders list to be visible afterwards; m_detail is
    // cleared only on success.
    ASSERT_TRUE(m_detail);
    ASSERT_TRUE(m_detail->leftBarButton());
    ASSERT_TRUE(ui::testing::tap(*m_detail->leftBarButton()));
    settle(0.5);
    ASSERT_TRUE(std::dynamic_pointer_cast<app::OrderListViewController>(m_delegate->visibleViewControllerOfSelectedTab()));
    m_detail.reset();
}

void OrderingsJourney::relaunch()
{
    quitApplication();
    launchApplication();
    // The launch counts as done once the server engine has a uid and the express catalog has its
    // data, waiting up to 60.
    ASSERT_TRUE(runUntil([] { return core::ServerEngine::sharedServerEngine()->uid() && core::ExpressCatalog::sharedExpressCatalog()->isDataExisted(); }, 60));
    settle();
}

void OrderingsJourney::pull()
{
    if (!std::dynamic_pointer_cast<app::OrderListViewController>(m_delegate->visibleViewControllerOfSelectedTab()))
        throw CannotTakeNow { "the orders tab is not shown to pull" };
    personWaitsForTip();
    auto& table = *m_delegate->orderListViewController()->myTable();
    // Drags from 20 points into the table, at x 160, down by 200, so the list's pull-to-refresh is
    // triggered.
    cg::Point top = table.convertPointToView({ 160, 20 }, nullptr);
    ui::testing::drag(top, { top.x, top.y + 200 }, 20, 2);
    settle();
}

// The row is taken to be the number's position in the shown order's list; -1 when no detail screen
// is open or the number is not shown.
long OrderingsJourney::rowOf(const std::string& number)
{
    if (!m_detail)
        return -1;
    auto numbers = numbersOf(*m_detail->data());
    auto found = std::find(numbers.begin(), numbers.end(), number);
    return found == numbers.end() ? -1 : static_cast<long>(found - numbers.begin());
}

// A number that is not shown is a CannotTakeNow, not a failure, because the ordering has reached a
// state where the step does not apply.
void OrderingsJourney::rowAction(const std::string& number, const std::string& button)
{
    personWaitsForTip();
    ASSERT_TRUE(m_detail);
    long row = rowOf(number);
    if (row < 0)
        throw CannotTakeNow { "no row shows " + number };
    JourneyTest::rowAction(row, button);
}

std::vector<std::string> OrderingsJourney::numbersOf(const core::OrderBindObject& order)
{
    std::vector<std::string> numbers;
    auto list = order.subExpressArray();
    for (size_t i = 0; list && i < list->count(); ++i) {
        auto number = list->objectAtIndexAs<core::SubExpress>(i);
        // An entry without a number becomes an empty string, so positions still line up with rows.
        numbers.push_back(number && number->exnum() ? number->exnum()->utf8() : std::string());
    }
    return numbers;
}

// Every order but the one with id `except`: its title, and its numbers with their state texts and line counts.
std::map<std::string, std::string> OrderingsJourney::otherOrders(const std::string& except)
{
    std::map<std::string, std::string> orders;
    for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
        std::string id = idOf(*order);
        if (id == except)
            continue;
        std::string text = "\"" + titleOf(*order) + "\"";
        auto list = order->subExpressArray();
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto number = list->objectAtIndexAs<core::SubExpress>(i);
            text += " [" + (number->exnum() ? number->exnum()->utf8() : std::string()) + " " + (number->msg() ? number->msg()->utf8() : std::string()) + " "
                + std::to_string(number->status()) + " " + std::to_string(number->exProgress() ? number->exProgress()->count() : 0) + "]";
        }
        // Orders without an id share the "(new)" key, and their texts are joined, so a second new
        // order also shows up in the comparison.
        orders[id.empty() ? "(new)" : id] += text;
    }
    return orders;
}

void OrderingsJourney::openOrderHolding(const std::string& text)
{
    personWaitsForTip();
    auto list = m_delegate->orderListViewController();
    auto& table = *list->myTable();
    // Opens each row in turn and keeps the first one whose numbers include text or whose title
    // equals it; every other row is left with tapBack.
    for (long row = 0; row < table.numberOfRowsInSection(0); ++row) {
        ASSERT_TRUE(tapRow(table, row));
        m_detail = std::dynamic_pointer_cast<OrderInfoViewController>(m_delegate->visibleViewControllerOfSelectedTab());
        ASSERT_TRUE(m_detail);
        if (holdsNumber(numbersOf(*m_detail->data()), text) || titleOf(*m_detail->data()) == text)
            return;
        ASSERT_NO_FATAL_FAILURE(tapBack());
    }
    FAIL() << "no row of the orders tab opens an order holding " << text << "\n" << state();
}

// Returns the first Made that is not deleted and either shares a shown number, confirmed or
// removed, with the screen, or has a typed title equal to the shown one.
int OrderingsJourney::madeOfShownOrder()
{
    if (!m_detail)
        return -1;
    auto numbers = numbersOf(*m_detail->data());
    std::string title = titleOf(*m_detail->data());
    for (size_t i = 0; i < m_orders.size(); ++i) {
        const Made& made = m_orders[i];
        if (made.deleted)
            continue;
        bool mine = std::any_of(numbers.begin(), numbers.end(), [&](const std::string& n) { return holdsNumber(made.numbers, n) || made.removed.contains(n); });
        if (mine || (made.titled && !made.title.empty() && made.title == title))
            return static_cast<int>(i);
    }
    return -1;
}

// Failure context: the step log, the Made records with removed numbers prefixed "-", the phone's
// orders, the served entries for held commands, and the service's orders.
std::string OrderingsJourney::state()
{
    std::ostringstream out;
    out << "steps: ";
    for (const auto& step : m_log)
        out << step << " ; ";
    out << "\nthe person's orders:";
    for (const auto& made : m_orders) {
        out << "\n  \"" << made.title << "\"" << (made.titled ? "" : " (untitled)") << (made.deleted ? " deleted" : "") << ":";
        for (const auto& number : made.numbers)
            out << " " << number;
        for (const auto& number : made.removed)
            out << " -" << number;
    }
    out << "\nphone:";
    for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
        out << "\n  " << (idOf(*order).empty() ? "-" : idOf(*order)) << " \"" << titleOf(*order) << "\" step " << order->step() << ":";
        auto list = order->subExpressArray();
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto number = list->objectAtIndexAs<core::SubExpress>(i);
            out << " [" << (number->exid() ? number->exid()->utf8() : "") << " " << (number->exnum() ? number->exnum()->utf8() : "") << " "
                << (number->msg() ? number->msg()->utf8() : "") << "]";
        }
    }
    out << "\nserved:";
    // A served entry is listed only when it starts with one of the held commands followed by "=".
    for (const auto& entry : served())
        for (const auto& cmd : heldCommands())
            if (entry.rfind(cmd + "=", 0) == 0)
                out << " " << entry;
    out << "\nservice:";
    for (auto& order : serviceOrders()) {
        out << "\n  " << order.id << " \"" << order.title << "\":";
        for (auto& number : order.numbers)
            out << " " << number;
    }
    return out.str();
}

// Checks the phone against the Made records. Numbers that were removed and are not confirmed
// elsewhere must be gone from the phone and the archive. Each confirmed number must appear once
// and inside a single order, titles must match, and every order left on the phone must be
// accounted for. With withService set, the phone and the service must agree order by order.
void OrderingsJourney::checkPhone(const std::string& when, bool withService, bool mayLeaveEmptyOrder)
{
    SCOPED_TRACE(when);
    auto phone = core::OrderCatalog::sharedOrderCatalog()->orderList();
    // state() is taken once, before the checks, so every message shows the same snapshot.
    std::string context = state();

    // No row lacks a courier or a number.
    for (auto& order : phone) {
        auto list = order->subExpressArray();
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto number = list->objectAtIndexAs<core::SubExpress>(i);
            bool whole = number && number->exid() && number->exid()->length() > 0 && number->exnum() && number->exnum()->length() > 0;
            EXPECT_TRUE(whole) << "a row without a courier or a number\n" << context;
        }
    }
    // Counts copies of a number across all the phone's orders, not across orders.
    auto timesOnPhone = [&](const std::string& number) {
        size_t times = 0;
        for (auto& order : phone) {
            auto numbers = numbersOf(*order);
            times += static_cast<size_t>(std::count(numbers.begin(), numbers.end(), number));
        }
        return times;
    };
    auto confirmedSomewhere = [&](const std::string& number) {
        return std::any_of(m_orders.begin(), m_orders.end(), [&](const Made& made) { return !made.deleted && holdsNumber(made.numbers, number); });
    };

    // kept collects the phone orders matched to Made records, and left counts the records that
    // should have one; if they differ, two records landed in the same phone order.
    std::set<const core::OrderBindObject*> kept;
    size_t left = 0;
    for (const auto& mine : m_orders) {
        // What the person removed or replaced, or deleted with its order, is nowhere.
        std::vector<std::string> gone(mine.removed.begin(), mine.removed.end());
        if (mine.deleted)
            gone.insert(gone.end(), mine.numbers.begin(), mine.numbers.end());
        for (const auto& number : gone) {
            // A number that moved to another live order, or was confirmed there again, is judged
            // by that order instead.
            if (confirmedSomewhere(number))
                continue;
            EXPECT_EQ(timesOnPhone(number), 0u) << number << " was removed and is still on the phone\n" << context;
            EXPECT_FALSE(archiveContains(number)) << number << " was removed and is still in the stored order list\n" << context;
        }
        if (mine.deleted)
            continue;
        // holder is the phone order that holds this record's numbers; finding them in two
        // different orders is a failure.
        std::shared_ptr<core::OrderBindObject> holder;
        for (const auto& number : mine.numbers) {
            size_t times = timesOnPhone(number);
            EXPECT_EQ(times, 1u) << number << " is not in the phone's orders once\n" << context;
            for (auto& order : phone)
                if (holdsNumber(numbersOf(*order), number)) {
                    if (holder && holder != order)
                        ADD_FAILURE() << "the numbers of one order are in two\n" << context;
                    holder = order;
                }
            EXPECT_TRUE(archiveContains(number)) << number << " is not in the stored order list\n" << context;
        }
        bool named = mine.titled && !mine.title.empty();
        // A named record with no numbers is matched by title to an empty phone order.
        if (!holder && mine.numbers.empty() && named)
            for (auto& order : phone)
                if (titleOf(*order) == mine.title && numbersOf(*order).empty())
                    holder = order;
        if (!mine.numbers.empty() || named) {
            ++left;
            EXPECT_TRUE(holder) << "an order of the person's (\"" << mine.title << "\") is not on the phone\n" << context;
        }
        if (!holder)
            continue;
        kept.insert(holder.get());
        // Nothing of another order's in it.
        for (const auto& number : numbersOf(*holder))
            EXPECT_TRUE(holdsNumber(mine.numbers, number)) << idOf(*holder) << " holds " << number << ", which the person did not confirm there\n" << context;
        // The title typed last; the default one when none was typed.
        if (named)
            EXPECT_EQ(titleOf(*holder), mine.title) << "the title of " << idOf(*holder) << "\n" << context;
        else
            EXPECT_TRUE(isUntitled(titleOf(*holder))) << "the title of " << idOf(*holder) << "\n" << context;
        EXPECT_TRUE(holder->order() && holder->order()->isLegal()) << idOf(*holder) << " never got the service's id\n" << context;
        EXPECT_TRUE(archiveContains(idOf(*holder))) << context;
    }
    EXPECT_EQ(kept.size(), left) << context;
    // Any other phone order has to be empty and untitled.
    for (auto& order : phone)
        EXPECT_TRUE(kept.contains(order.get()) || (numbersOf(*order).empty() && isUntitled(titleOf(*order))))
            << idOf(*order) << " is on the phone and the person did not leave it there\n" << context;
    if (!withService)
        return;

    // The service: each order as the phone has it, no other but an empty one where the script allows it.
    auto service = serviceOrders();
    // Phone orders keyed by id; orders without an id share the empty key.
    std::map<std::string, std::shared_ptr<core::OrderBindObject>> byID;
    for (auto& order : phone)
        byID[idOf(*order)] = order;
    for (const auto& held : service) {
        auto found = byID.find(held.id);
        if (found == byID.end()) {
            // A service order missing from the phone is allowed only when the script allows it and
            // the order holds no numbers.
            EXPECT_TRUE(mayLeaveEmptyOrder && held.numbers.empty()) << "the service holds order " << held.id << " that the person did not leave there\n" << context;
            continue;
        }
        EXPECT_EQ(titleOf(*found->second), held.title) << "the title of " << held.id << " on the service\n" << context;
        auto mine = numbersOf(*found->second);
        // Multisets, so order does not matter but duplicates do.
        std::multiset<std::string> phoneNumbers(mine.begin(), mine.end()), serviceNumbers(held.numbers.begin(), held.numbers.end());
        EXPECT_EQ(phoneNumbers, serviceNumbers) << "the numbers of " << held.id << " on the service\n" << context;
    }
    // The reverse direction: every phone order with a legal header must exist on the service.
    for (auto& order : phone)
        if (order->order() && order->order()->isLegal())
            EXPECT_TRUE(std::any_of(service.begin(), service.end(), [&](const ServiceOrder& held) { return held.id == idOf(*order); }))
                << idOf(*order) << " is not on the service\n" << context;
}

void OrderingsJourney::checkScreens()
{
    // Skips records that are deleted or have neither numbers nor a title, because no screen can be
    // found for them.
    for (const auto& mine : m_orders) {
        bool named = mine.titled && !mine.title.empty();
        if (mine.deleted || (mine.numbers.empty() && !named))
            continue;
        // Opens the order by its first confirmed number, or by its title when it has none.
        const std::string& key = mine.numbers.empty() ? mine.title : mine.numbers.front();
        ASSERT_NO_FATAL_FAILURE(openOrderHolding(key));
        auto rows = rowTexts();
        for (const auto& number : mine.numbers)
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const std::string& row) { return row.find("快递号:" + number + " ") != std::string::npos; }), 1)
                << number << " on its order's screen: " << ::testing::PrintToString(rows);
        for (const auto& number : mine.removed)
            if (!holdsNumber(mine.numbers, number))
                for (const auto& row : rows)
                    EXPECT_EQ(row.find("快递号:" + number + " "), std::string::npos) << number << " was removed and is on its order's screen";
        // A label followed directly by a space means a row without a number.
        for (const auto& row : rows)
            EXPECT_EQ(row.find("快递号: "), std::string::npos) << "a row without a number: " << row;
        if (named)
            EXPECT_EQ(m_detail->titleTextFiled()->text(), mine.title) << "the title on its order's screen";
        ASSERT_NO_FATAL_FAILURE(tapBack());
    }
}

void OrderingsJourney::checkEverything(bool mayLeaveEmptyOrder)
{
    // The first check runs without the service; the service comparison waits until after the
    // relaunch and drain.
    ASSERT_NO_FATAL_FAILURE(checkPhone("after the service had its say", false, mayLeaveEmptyOrder));
    // Snapshot of each id's numbers, so the relaunch can be shown to restore the same list from
    // storage.
    std::map<std::string, std::vector<std::string>> before;
    for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList())
        before[idOf(*order)] = numbersOf(*order);
    m_detail.reset();
    ASSERT_NO_FATAL_FAILURE(relaunch());
    std::map<std::string, std::vector<std::string>> after;
    for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList())
        after[idOf(*order)] = numbersOf(*order);
    EXPECT_EQ(after, before) << "the orders after a relaunch\n" << state();
    // The orders tab shows one row per distinct id in the stored list.
    EXPECT_EQ(m_delegate->orderListViewController()->myTable()->numberOfRowsInSection(0), static_cast<long>(after.size()));
    // A delete that failed is sent again at the launch.
    drain();
    ASSERT_NO_FATAL_FAILURE(checkPhone("after a relaunch", true, mayLeaveEmptyOrder));
    ASSERT_NO_FATAL_FAILURE(checkScreens());
}

// A CannotTakeNow at any point, including during the checks, becomes a single failure that gives
// its reason and the state.
void OrderingsJourney::runAndCheck(const Ordering& ordering)
{
    SCOPED_TRACE(ordering.label);
    try {
        run(ordering);
        if (failedFatally())
            FAIL() << state();
        checkEverything(ordering.script->mayLeaveEmptyOrder);
    } catch (const CannotTakeNow& cannot) {
        FAIL() << "the script cannot go on: " << cannot.why << "\n" << state();
    }
}

} // namespace detail_testing
