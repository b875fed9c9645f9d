// The order screens against a slow service, in every order a person's taps and the service's
// answers can meet. Each script is a person's steps on the screens and the service's side: its
// answers, failures and refusals, each held at the service and let go at its turn. Every
// interleaving of the two runs as its own case in a fresh sandbox, on the virtual clock; then
// what is still held is answered, the update loop has its time, and the invariants are checked:
// every number the person confirmed is in the order it was confirmed in, once, in the stored
// list, on the order's screen after a relaunch, and once on the service; no row lacks a courier
// or a number; no order holds what another was given; the service holds no order the person did
// not leave there, with the titles the phone shows.
//
// Allowed by design: a number the service could not take yet keeps the offline tip (it still
// counts as kept); an order ended by a relaunch during its creation may leave one order with no
// number on the service (the creation ran there, the phone never heard its id); so may an order
// left with neither title nor number, which the back action drops from the phone only.
#include "tests/app/detail/journey_support.h"

#include "app/orders/order_list_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "tests/support/port_hold.h"

#include "platform/ui/testing/typing.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace detail_testing {
namespace {

using app::OrderInfoViewController;
using diru::testing::HeldRequests;

// One step of a script: a person's action, or the service's way of ending a held request.
enum class Act {
    // The person.
    OpenNew,      // the orders tab's add button
    Title,        // types `text` into the title field and ends the edit
    ReplaceTitle, // deletes the title's text, types `text`, ends the edit
    Pick,         // add button, kind sheet, picker: the input panel for 迅驰速运
    Confirm,      // types the number `text` and taps 确定
    Back,
    Delete,       // more menu, 删除运单, 确定
    Relaunch,     // the window closed, the application launched again
    RefreshFirst, // the orders tab's refresh button of its first row
    Reopen,       // the orders tab's row of the order holding the number `text`
    Wait,         // the person looks at the screen while the update loop has its turn
    ServiceDown,  // the service's process stopped, its port refusing connections
    // The service.
    ServiceUp,
    Answer,       // the held request of `cmd` naming `key`=`text` (any when `key` is empty)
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
};

Step person(Act act, std::string text = {}) { return { act, std::move(text), {}, {}, -1 }; }
Step creation(Act act, int after, std::string title = {}) { return { act, title, "create.order", title.empty() ? "" : "title", after }; }
Step query(Act act, int after, std::string number) { return { act, number, "query.exnum", "exnum", after }; }
Step serviceUp(int after) { return { Act::ServiceUp, {}, {}, {}, after }; }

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

void PrintTo(const Ordering& ordering, std::ostream* out)
{
    *out << ordering.label;
}

std::string describe(const Step& step)
{
    switch (step.act) {
    case Act::OpenNew: return "new";
    case Act::Title: return "title(" + step.text + ")";
    case Act::ReplaceTitle: return "retitle(" + step.text + ")";
    case Act::Pick: return "pick";
    case Act::Confirm: return "confirm(" + step.text + ")";
    case Act::Back: return "back";
    case Act::Delete: return "delete";
    case Act::Relaunch: return "relaunch";
    case Act::RefreshFirst: return "refresh";
    case Act::Reopen: return "reopen(" + step.text + ")";
    case Act::Wait: return "wait";
    case Act::ServiceDown: return "down";
    case Act::ServiceUp: return "UP";
    case Act::Answer: return "ANSWER " + step.cmd + (step.text.empty() ? "" : "(" + step.text + ")");
    case Act::Drop: return "DROP " + step.cmd + (step.text.empty() ? "" : "(" + step.text + ")");
    case Act::Refuse2000: return "REFUSE2000 " + step.cmd + (step.text.empty() ? "" : "(" + step.text + ")");
    case Act::AnswerWithoutOrderID: return "NOID " + step.cmd;
    }
    return "?";
}

// Every merge of the person's steps and the service's that keeps each side's own order and lets
// each service step go only after the person's step that sends its request.
void interleave(const Script& script, size_t p, size_t s, std::vector<Step>& so_far, int lastPerson, std::vector<Ordering>& out)
{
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
    if (p < script.person.size()) {
        so_far.push_back(script.person[p]);
        interleave(script, p + 1, s, so_far, static_cast<int>(p), out);
        so_far.pop_back();
    }
    if (s < script.service.size() && script.service[s].after <= lastPerson) {
        so_far.push_back(script.service[s]);
        interleave(script, p, s + 1, so_far, lastPerson, out);
        so_far.pop_back();
    }
}

const std::vector<Script>& scripts()
{
    static const std::vector<Script> all = [] {
        std::vector<Script> list;
        const std::string N1 = "XC20131201";
        // A title ends (the order's creation goes out), a number is picked and confirmed, back:
        // the creation and the number's query end every way, at every moment.
        std::vector<Step> titled { person(Act::Title, "礼物"), person(Act::Pick), person(Act::Confirm, N1), person(Act::Back) };
        for (Act ending : { Act::Answer, Act::Drop, Act::Refuse2000 })
            list.push_back({ "number-while-creating/" + describe(query(ending, 2, N1)), { person(Act::OpenNew) }, titled,
                { creation(Act::Answer, 0), query(ending, 2, N1) } });
        for (Act ending : { Act::Drop, Act::AnswerWithoutOrderID })
            list.push_back({ "number-while-creating/" + describe(creation(ending, 0)), { person(Act::OpenNew) }, titled, { creation(ending, 0) } });

        // Order A left with its creation on its way; order B made meanwhile.
        const std::string NA = "XC20131211", NB = "XC20131212";
        std::vector<Step> leaveA { person(Act::OpenNew), person(Act::Title, "甲"), person(Act::Pick), person(Act::Confirm, NA), person(Act::Back) };
        std::vector<Step> makeB { person(Act::OpenNew), person(Act::Title, "乙"), person(Act::Pick), person(Act::Confirm, NB), person(Act::Back) };
        for (Act ending : { Act::Answer, Act::Drop })
            list.push_back({ "two-orders/A " + describe(creation(ending, -1, "甲")), leaveA, makeB,
                { creation(ending, -1, "甲"), creation(Act::Answer, 1, "乙") } });

        // Two numbers followed after their screens are gone; one's answer or refusal, then the
        // other's failure.
        std::vector<Step> followA { person(Act::OpenNew), person(Act::Title, "甲"), person(Act::Pick), person(Act::Confirm, NA),
            creation(Act::Answer, -1, "甲") };
        std::vector<Step> followB { person(Act::Back), person(Act::OpenNew), person(Act::Title, "乙"), person(Act::Pick), person(Act::Confirm, NB),
            person(Act::Back) };
        for (Act ending : { Act::Answer, Act::Refuse2000 })
            list.push_back({ "two-followed/B " + describe(query(ending, 4, NB)), followA, followB,
                { creation(Act::Answer, 2, "乙"), query(ending, 4, NB), query(Act::Drop, 0, NA) } });

        // Order A's refresh refused with 2000 while B's screen shows.
        std::vector<Step> madeA { person(Act::OpenNew), person(Act::Title, "甲"), person(Act::Pick), person(Act::Confirm, NA),
            creation(Act::Answer, -1, "甲"), query(Act::Answer, -1, NA), person(Act::Back) };
        std::vector<Step> makeBAfterRefresh { person(Act::RefreshFirst), person(Act::OpenNew), person(Act::Title, "乙"), person(Act::Pick),
            person(Act::Confirm, NB), person(Act::Back) };
        list.push_back({ "refusal-for-another/before-B-has-its-id", madeA, makeBAfterRefresh,
            { query(Act::Refuse2000, 0, NA), creation(Act::Answer, 2, "乙"), query(Act::Answer, 4, NB) } });
        list.push_back({ "refusal-for-another/after-B-has-its-id", madeA, makeBAfterRefresh,
            { creation(Act::Answer, 2, "乙"), query(Act::Refuse2000, 0, NA), query(Act::Answer, 4, NB) } });

        // Deleting the order, and changing its title, while its creation is on its way.
        list.push_back({ "delete-while-creating/titled", { person(Act::OpenNew) }, { person(Act::Title, "甲"), person(Act::Delete) },
            { creation(Act::Answer, 0) } });
        list.push_back({ "delete-while-creating/number", { person(Act::OpenNew) }, { person(Act::Pick), person(Act::Confirm, N1), person(Act::Delete) },
            { creation(Act::Answer, 1), query(Act::Answer, 1, N1) } });
        for (std::string title : { "新名", "" })
            list.push_back({ "retitle-while-creating/" + (title.empty() ? std::string("cleared") : title), { person(Act::OpenNew) },
                { person(Act::Pick), person(Act::Confirm, N1), person(Act::ReplaceTitle, title), person(Act::Back) },
                { creation(Act::Answer, 1), query(Act::Answer, 1, N1) }, title.empty() });

        // The application ended and launched again at every moment of a creation and a query.
        Script ended { "relaunch", { person(Act::OpenNew) }, titled, { creation(Act::Answer, 0), query(Act::Answer, 2, N1) }, true };
        ended.person.back() = person(Act::Relaunch);
        list.push_back(ended);

        // A number added with the service away, the order reopened, the service back at every moment.
        list.push_back({ "offline-reopened", { person(Act::ServiceDown), person(Act::OpenNew), person(Act::Pick), person(Act::Confirm, N1) },
            { person(Act::Back), person(Act::Reopen, N1), person(Act::Wait), person(Act::Back) }, { serviceUp(-1) } });
        list.push_back({ "offline-stays", { person(Act::ServiceDown), person(Act::OpenNew), person(Act::Pick), person(Act::Confirm, N1) },
            { person(Act::Wait), person(Act::Back) }, { serviceUp(-1) } });
        return list;
    }();
    return all;
}

std::vector<Ordering> allOrderings()
{
    std::vector<Ordering> out;
    for (const auto& script : scripts()) {
        std::vector<Step> so_far;
        interleave(script, 0, 0, so_far, -1, out);
    }
    return out;
}

// One order as the service's store holds it.
// A step the person cannot take now (the progress tip covers what they would tap): a person
// waits, which is another ordering of the same script.
struct CannotTakeNow {
    std::string why;
};

class OrderingsJourneyTest : public JourneyTest, public ::testing::WithParamInterface<Ordering> {
protected:
    void run(const Ordering& ordering)
    {
        m_held = std::make_unique<HeldRequests>(*m_service, std::vector<std::string> { "create.order", "query.exnum" });
        {
            std::lock_guard lock(m_claims_lock);
            for (const auto& step : ordering.steps)
                if (!step.cmd.empty())
                    m_pending.push_back({ step, 0, {} });
        }
        // Only the requests the script's service steps name wait for their turn; the rest are
        // answered at once, as a quick service would.
        m_held->keepOnly([this](const HeldRequests::Request& request) { return claim(request); });
        for (const auto& step : ordering.steps) {
            m_log.push_back(describe(step));
            take(step);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        {
            std::lock_guard lock(m_claims_lock);
            m_pending.clear();
        }
        drain();
        // A number kept offline in an order that has its id, or refused for now, reaches the
        // service when the person refreshes its order, as the orders tab offers.
        refreshEveryRow();
        drain();
    }

    void refreshEveryRow()
    {
        if (!std::dynamic_pointer_cast<app::OrderListViewController>(m_delegate->visibleViewControllerOfSelectedTab()))
            return;
        auto& table = *m_delegate->orderListViewController()->myTable();
        for (long row = 0; row < table.numberOfRowsInSection(0); ++row) {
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

    void take(const Step& step)
    {
        switch (step.act) {
        case Act::OpenNew:
            ASSERT_TRUE(openDetail());
            m_orders.emplace_back();
            break;
        case Act::Title:
            personWaitsForTip();
            ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), step.text + "\n"));
            m_orders.back().title = step.text;
            break;
        case Act::ReplaceTitle: {
            personWaitsForTip();
            std::string keys;
            const std::string& old = m_detail->titleTextFiled()->text();
            // One delete key a character.
            for (char c : old)
                if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                    keys += "\b";
            ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), keys + step.text + "\n"));
            m_orders.back().title = step.text;
            break;
        }
        case Act::Pick:
            personWaitsForTip();
            pickCourier("国内快递", "迅驰速运", "xc");
            break;
        case Act::Confirm:
            confirmNumber(step.text);
            m_orders.back().numbers.push_back(step.text);
            break;
        case Act::Back:
            ASSERT_NO_FATAL_FAILURE(tapBack());
            break;
        case Act::Delete: {
            personWaitsForTip();
            ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
            settle(0.5);
            // An order with no title shows the complete button there, which goes back.
            if (!m_detail->moreMenu())
                throw CannotTakeNow { "no more menu to delete from" };
            auto item = ui::testing::findViewWithText("删除运单", m_detail->moreMenu().get());
            ASSERT_TRUE(item);
            ASSERT_TRUE(ui::testing::tap(*item));
            settle(0.5);
            ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
            settle(0.5);
            m_orders.back().deleted = true;
            m_detail.reset();
            break;
        }
        case Act::Relaunch:
            m_detail.reset();
            ASSERT_NO_FATAL_FAILURE(relaunch());
            break;
        case Act::RefreshFirst: {
            auto& table = *m_delegate->orderListViewController()->myTable();
            table.layoutIfNeeded();
            auto cell = table.cellForRowAtIndexPath({ 0, 0 });
            ASSERT_TRUE(cell);
            auto button = cell->viewWithTag(app::OrderListViewController::RefreshButtonTag);
            ASSERT_TRUE(button);
            ASSERT_TRUE(ui::testing::tap(*button));
            break;
        }
        case Act::Reopen:
            ASSERT_NO_FATAL_FAILURE(openOrderHolding(step.text));
            break;
        case Act::Wait:
            settle(core::ServerEngine::IdlePause + 10);
            break;
        case Act::ServiceDown: {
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
            startService([] { return true; });
            m_held->holdAgain();
            break;
        case Act::Answer:
        case Act::Drop:
        case Act::Refuse2000:
        case Act::AnswerWithoutOrderID: {
            auto request = heldRequest(step);
            if (!request) {
                // Nothing of the kind was sent: what the checks below will tell.
                m_log.back() += " (not sent)";
                break;
            }
            // What a query's ending may change is its own order; the others are compared after it.
            std::string queried = step.cmd == "query.exnum" ? request->value("order_id") : std::string();
            auto before = queried.empty() ? std::map<std::string, std::string> {} : otherOrders(queried);
            if (step.act == Act::Answer)
                m_held->answer(*request);
            else if (step.act == Act::Drop)
                m_held->drop(*request);
            else if (step.act == Act::Refuse2000)
                m_held->refuse(*request, 2000, "单号暂无信息");
            else
                m_held->answerWithoutOrderID(*request);
            if (!queried.empty()) {
                settle(1);
                EXPECT_EQ(otherOrders(queried), before) << "orders other than " << queried << " changed when its query ended\n" << state();
            }
            break;
        }
        }
        settle(1);
    }

    void personWaitsForTip()
    {
        if (!waitForTipToGo())
            throw CannotTakeNow { "the progress tip stays while " + m_log.back() };
    }

    static bool names(const Step& step, const HeldRequests::Request& request)
    {
        return request.cmd == step.cmd && (step.key.empty() || request.value(step.key) == step.text);
    }

    // On the watcher's thread: the first service step still to come that names this request and
    // has none yet keeps it.
    bool claim(const HeldRequests::Request& request)
    {
        std::lock_guard lock(m_claims_lock);
        for (auto& pending : m_pending) {
            if (!pending.claimed && names(pending.step, request)) {
                pending.claimed = request.index;
                pending.about = request.about;
                return true;
            }
        }
        return false;
    }

    // The request the service step at the front kept; none when nothing of the kind was sent.
    std::optional<HeldRequests::Request> heldRequest(const Step& step)
    {
        // The watcher sees a request a moment after it arrives.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (;;) {
            {
                std::lock_guard lock(m_claims_lock);
                if (!m_pending.empty() && m_pending.front().claimed) {
                    HeldRequests::Request request { m_pending.front().claimed, step.cmd, m_pending.front().about };
                    m_pending.erase(m_pending.begin());
                    return request;
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    if (!m_pending.empty())
                        m_pending.erase(m_pending.begin());
                    return std::nullopt;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // What is still held is answered and the update loop has its time, until nothing moves.
    void drain()
    {
        int quiet = 0;
        for (int round = 0; round < 60 && quiet < 3; ++round) {
            size_t answered = m_held->answerAll();
            settle(answered ? 2 : 40);
            bool local = false;
            for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList())
                local = local || !order->order() || !order->order()->isLegal();
            quiet = answered || local || !m_held->waiting().empty() ? 0 : quiet + 1;
        }
        waitForTipToGo();
    }

    void tapBack()
    {
        ASSERT_TRUE(m_detail);
        ASSERT_TRUE(m_detail->leftBarButton());
        ASSERT_TRUE(ui::testing::tap(*m_detail->leftBarButton()));
        settle(0.5);
        ASSERT_TRUE(std::dynamic_pointer_cast<app::OrderListViewController>(m_delegate->visibleViewControllerOfSelectedTab()));
        m_detail.reset();
    }

    void relaunch()
    {
        quitApplication();
        launchApplication();
        ASSERT_TRUE(runUntil([] { return core::ServerEngine::sharedServerEngine()->uid() && core::ExpressCatalog::sharedExpressCatalog()->isDataExisted(); }, 60));
        settle();
    }

    // Every order but the one with id `except`: its numbers with their state texts and line counts.
    static std::map<std::string, std::string> otherOrders(const std::string& except)
    {
        std::map<std::string, std::string> orders;
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
            auto header = order->order();
            std::string id = header && header->orderID() ? header->orderID()->utf8() : std::string();
            if (id == except)
                continue;
            std::string text;
            auto list = order->subExpressArray();
            for (size_t i = 0; list && i < list->count(); ++i) {
                auto number = list->objectAtIndexAs<core::SubExpress>(i);
                text += " [" + (number->exnum() ? number->exnum()->utf8() : std::string()) + " " + (number->msg() ? number->msg()->utf8() : std::string()) + " "
                    + std::to_string(number->status()) + " " + std::to_string(number->exProgress() ? number->exProgress()->count() : 0) + "]";
            }
            orders[id.empty() ? "(new)" : id] += text;
        }
        return orders;
    }

    static std::vector<std::string> numbersOf(const core::OrderBindObject& order)
    {
        std::vector<std::string> numbers;
        auto list = order.subExpressArray();
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto number = list->objectAtIndexAs<core::SubExpress>(i);
            numbers.push_back(number && number->exnum() ? number->exnum()->utf8() : std::string());
        }
        return numbers;
    }

    // The order detail screen of the order holding `number`, opened from its row in the orders tab.
    void openOrderHolding(const std::string& number)
    {
        auto list = m_delegate->orderListViewController();
        auto& table = *list->myTable();
        for (long row = 0; row < table.numberOfRowsInSection(0); ++row) {
            ASSERT_TRUE(tapRow(table, row));
            m_detail = std::dynamic_pointer_cast<OrderInfoViewController>(m_delegate->visibleViewControllerOfSelectedTab());
            ASSERT_TRUE(m_detail);
            auto numbers = numbersOf(*m_detail->data());
            if (std::find(numbers.begin(), numbers.end(), number) != numbers.end())
                return;
            ASSERT_NO_FATAL_FAILURE(tapBack());
        }
        FAIL() << "no row of the orders tab opens an order holding " << number << "\n" << state();
    }

    // The phone's orders and the service's, for a failure's message.
    std::string state()
    {
        std::ostringstream out;
        out << "steps: ";
        for (const auto& step : m_log)
            out << step << " ; ";
        out << "\nphone:";
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
            auto header = order->order();
            out << "\n  " << (header && header->orderID() ? header->orderID()->utf8() : "-") << " \"" << (header && header->title() ? header->title()->utf8() : "")
                << "\" step " << order->step() << ":";
            auto list = order->subExpressArray();
            for (size_t i = 0; list && i < list->count(); ++i) {
                auto number = list->objectAtIndexAs<core::SubExpress>(i);
                out << " [" << (number->exid() ? number->exid()->utf8() : "") << " " << (number->exnum() ? number->exnum()->utf8() : "") << " "
                    << (number->msg() ? number->msg()->utf8() : "") << "]";
            }
        }
        out << "\nserved:";
        for (const auto& entry : served())
            if (entry.rfind("create.order", 0) == 0 || entry.rfind("query.exnum", 0) == 0 || entry.rfind("update.order", 0) == 0 || entry.rfind("delete.", 0) == 0)
                out << " " << entry;
        out << "\nservice:";
        for (auto& order : serviceOrders()) {
            out << "\n  " << order.id << " \"" << order.title << "\":";
            for (auto& number : order.numbers)
                out << " " << number;
        }
        return out.str();
    }

    // The invariants, on the phone as it is now.
    void checkPhoneAndService(const std::string& when)
    {
        SCOPED_TRACE(when);
        auto phone = core::OrderCatalog::sharedOrderCatalog()->orderList();
        auto service = serviceOrders();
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

        // Each order the person left holds exactly its confirmed numbers, once each, in one order
        // of the phone; a deleted one is nowhere.
        std::set<const core::OrderBindObject*> kept;
        for (const auto& mine : m_orders) {
            for (const auto& number : mine.numbers) {
                std::vector<std::shared_ptr<core::OrderBindObject>> holders;
                size_t times = 0;
                for (auto& order : phone) {
                    auto numbers = numbersOf(*order);
                    size_t here = static_cast<size_t>(std::count(numbers.begin(), numbers.end(), number));
                    times += here;
                    if (here)
                        holders.push_back(order);
                }
                if (mine.deleted) {
                    EXPECT_EQ(times, 0u) << number << " of a deleted order is still on the phone\n" << context;
                    continue;
                }
                EXPECT_EQ(times, 1u) << number << " is not in the phone's orders once\n" << context;
                if (holders.size() != 1)
                    continue;
                kept.insert(holders[0].get());
                // Nothing of another order's in it.
                for (const auto& number2 : numbersOf(*holders[0]))
                    EXPECT_TRUE(std::find(mine.numbers.begin(), mine.numbers.end(), number2) != mine.numbers.end())
                        << holders[0]->order()->orderID()->utf8() << " holds " << number2 << " beside " << number << "\n" << context;
                EXPECT_TRUE(archiveContains(number)) << number << " is not in the stored order list\n" << context;
                auto id = holders[0]->order()->orderID();
                ASSERT_TRUE(id && id->length() > 0) << context;
                EXPECT_TRUE(holders[0]->order()->isLegal()) << number << "'s order never got the service's id\n" << context;
                EXPECT_TRUE(archiveContains(id->utf8())) << context;
            }
        }

        // The service: each confirmed number in one order, the phone's; titles as the phone shows
        // them; no other order but an empty one where the script allows it.
        std::map<std::string, std::shared_ptr<core::OrderBindObject>> byID;
        for (auto& order : phone)
            if (order->order() && order->order()->orderID())
                byID[order->order()->orderID()->utf8()] = order;
        for (const auto& held : service) {
            auto found = byID.find(held.id);
            if (found == byID.end()) {
                EXPECT_TRUE(GetParam().script->mayLeaveEmptyOrder && held.numbers.empty())
                    << "the service holds order " << held.id << " that the person did not leave there\n" << context;
                continue;
            }
            EXPECT_EQ(found->second->order()->title()->utf8(), held.title) << "the title of " << held.id << "\n" << context;
            auto mine = numbersOf(*found->second);
            std::multiset<std::string> phoneNumbers(mine.begin(), mine.end()), serviceNumbers(held.numbers.begin(), held.numbers.end());
            EXPECT_EQ(phoneNumbers, serviceNumbers) << "the numbers of " << held.id << "\n" << context;
        }
        for (auto& order : phone) {
            if (order->order() && order->order()->isLegal()) {
                EXPECT_TRUE(std::any_of(service.begin(), service.end(), [&](const ServiceOrder& held) { return held.id == order->order()->orderID()->utf8(); }))
                    << order->order()->orderID()->utf8() << " is not on the service\n" << context;
            }
        }
        // Orders of the person that were kept: as many on the phone as the person left.
        size_t left = static_cast<size_t>(std::count_if(m_orders.begin(), m_orders.end(), [](const Made& made) { return !made.deleted && !made.numbers.empty(); }));
        EXPECT_EQ(kept.size(), left) << context;
    }

    // After a relaunch: the same orders, and each number on its order's screen, opened from its row.
    void checkAfterRelaunch()
    {
        std::map<std::string, std::vector<std::string>> before;
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList())
            before[order->order()->orderID() ? order->order()->orderID()->utf8() : ""] = numbersOf(*order);
        ASSERT_NO_FATAL_FAILURE(relaunch());
        std::map<std::string, std::vector<std::string>> after;
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList())
            after[order->order()->orderID() ? order->order()->orderID()->utf8() : ""] = numbersOf(*order);
        EXPECT_EQ(after, before) << "the orders after a relaunch\n" << state();
        EXPECT_EQ(m_delegate->orderListViewController()->myTable()->numberOfRowsInSection(0), static_cast<long>(after.size()));
        for (const auto& mine : m_orders) {
            if (mine.deleted || mine.numbers.empty())
                continue;
            auto holds = std::any_of(after.begin(), after.end(), [&](const auto& entry) {
                return std::find(entry.second.begin(), entry.second.end(), mine.numbers.front()) != entry.second.end();
            });
            if (!holds)
                continue;
            ASSERT_NO_FATAL_FAILURE(openOrderHolding(mine.numbers.front()));
            auto rows = rowTexts();
            for (const auto& number : mine.numbers)
                EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const std::string& row) { return row.find("快递号:" + number + " ") != std::string::npos; }), 1)
                    << number << " on its order's screen: " << ::testing::PrintToString(rows);
            for (const auto& row : rows)
                EXPECT_EQ(row.find("快递号: "), std::string::npos) << "a row without a number: " << row;
            ASSERT_NO_FATAL_FAILURE(tapBack());
        }
    }

    // An order the person made: its title and the numbers confirmed in it.
    struct Made {
        std::string title;
        std::vector<std::string> numbers;
        bool deleted { false };
    };
    // The service steps still to come, and the request each keeps once it has come.
    struct Pending {
        Step step;
        unsigned long claimed;
        std::string about;
    };
    std::mutex m_claims_lock;
    std::vector<Pending> m_pending;
    std::vector<Made> m_orders;
    std::vector<std::string> m_log;
    std::unique_ptr<HeldRequests> m_held;
    std::unique_ptr<diru::testing::PortHold> m_port_hold;
};

TEST_P(OrderingsJourneyTest, WhatThePersonConfirmedIsKeptWhateverTheOrder)
{
    const Ordering& ordering = GetParam();
    SCOPED_TRACE(ordering.label);
    try {
        run(ordering);
    } catch (const CannotTakeNow& cannot) {
        m_held.reset();
        GTEST_SKIP() << cannot.why;
    }
    if (HasFatalFailure())
        FAIL() << state();
    ASSERT_NO_FATAL_FAILURE(checkPhoneAndService("after the service had its say"));
    ASSERT_NO_FATAL_FAILURE(checkAfterRelaunch());
    m_held.reset();
}

INSTANTIATE_TEST_SUITE_P(Orderings, OrderingsJourneyTest, ::testing::ValuesIn(allOrderings()),
    [](const ::testing::TestParamInfo<Ordering>& info) {
        std::string name = std::to_string(info.index) + "_";
        for (char c : info.param.script->name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
} // namespace detail_testing
