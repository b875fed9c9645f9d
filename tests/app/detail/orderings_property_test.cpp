// Random sequences of the person's actions on orders and the service's endings of what is on its
// way, against a small model of what the person confirmed, titled, removed and deleted: the same
// actions and checks as the orderings tables, in orders nobody wrote down. Every request of an
// order but its creation waits at the service until a step of the sequence answers, drops or
// refuses it (or the end answers what is left); creations are answered at once (the tables play
// them: a held creation of the update loop would hold the virtual clock still, and the service
// cannot tell it from a screen's). A failing sequence is shrunk to a shortest one that still fails.
//
// ./test runs a few sequences from fixed seeds; scripts/orderings-property runs many more
// (DIRU_ORDERINGS_SEQUENCES sequences each, from DIRU_ORDERINGS_SEED).
//
// Outside the model, and so not played: an edit whose new number's query fails is undone with a
// tip (the person is told, and the old number stays); a refusal of a title update or a delete is
// the service's to make (played as a dropped connection, which the phone sends again).
#include "tests/app/detail/orderings_journey_support.h"

#include "platform/ui/testing/driver.h"

#include "app/orders/order_list_view_controller.h"
#include "core/stores/order_catalog.h"

#include <gtest/gtest-spi.h>
#include <rapidcheck.h>

#include <cstdlib>
#include <sstream>

namespace detail_testing {

// One step of a sequence; `pick` chooses among what the step can act on (a row, an order, a held request).
struct Move {
    enum Kind { NewOrder, NewUntitledOrder, Title, AddNumber, EditNumber, DeleteNumber, RefreshNumber, UpdateAll, Pull, DeleteOrder, Back, Reopen, Relaunch, Answer, Drop, Refuse };
    Move() = default;
    Move(Kind k, int p)
        : kind(k)
        , pick(p)
    {
    }
    Kind kind { NewOrder };
    int pick { 0 };
};

void showValue(const Move& move, std::ostream& out)
{
    static const char* const names[] = { "NewOrder", "NewUntitledOrder", "Title", "AddNumber", "EditNumber", "DeleteNumber", "RefreshNumber", "UpdateAll",
        "Pull", "DeleteOrder", "Back", "Reopen", "Relaunch", "Answer", "Drop", "Refuse" };
    out << names[move.kind] << "(" << move.pick << ")";
}

namespace {

using diru::testing::HeldRequests;

rc::Gen<Move> moves()
{
    // The person's steps about as often as the service's.
    auto kind = rc::gen::weightedElement<Move::Kind>({ { 2, Move::NewOrder }, { 1, Move::NewUntitledOrder }, { 1, Move::Title }, { 4, Move::AddNumber },
        { 2, Move::EditNumber }, { 2, Move::DeleteNumber }, { 2, Move::RefreshNumber }, { 1, Move::UpdateAll }, { 1, Move::Pull }, { 1, Move::DeleteOrder },
        { 2, Move::Back }, { 2, Move::Reopen }, { 1, Move::Relaunch }, { 5, Move::Answer }, { 3, Move::Drop }, { 2, Move::Refuse } });
    return rc::gen::construct<Move>(kind, rc::gen::inRange(0, 6));
}

int envNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// One sequence played in an application and a service of its own.
class Sequence : public OrderingsJourney {
public:
    explicit Sequence(::testing::TestPartResultArray& failures)
        : m_failures(failures)
    {
        m_keep_all = true;
        holdRequests();
    }
    void TestBody() override { }

    void play(const std::vector<Move>& sequence)
    {
        for (const auto& move : sequence) {
            try {
                playOne(move);
            } catch (const CannotTakeNow&) {
                // Not open to the person now: the step is left out.
                m_log.back() += " (not taken)";
            }
            if (failedFatally())
                return;
        }
        finish();
        if (failedFatally())
            return;
        if (std::getenv("DIRU_ORDERINGS_VERBOSE"))
            std::cout << "sequence played:\n" << state() << std::endl;
        try {
            checkEverything(m_relaunched);
        } catch (const CannotTakeNow& cannot) {
            ADD_FAILURE() << "the checks cannot go on: " << cannot.why << "\n" << state();
        }
    }

protected:
    bool failedFatally() override
    {
        for (int i = 0; i < m_failures.size(); ++i)
            if (m_failures.GetTestPartResult(i).fatally_failed())
                return true;
        return false;
    }

private:
    bool listShown() { return std::dynamic_pointer_cast<app::OrderListViewController>(m_delegate->visibleViewControllerOfSelectedTab()) != nullptr; }

    std::vector<std::string> confirmedRows()
    {
        std::vector<std::string> rows;
        if (!m_detail || m_current < 0)
            return rows;
        for (const auto& number : numbersOf(*m_detail->data()))
            if (std::find(current().numbers.begin(), current().numbers.end(), number) != current().numbers.end())
                rows.push_back(number);
        return rows;
    }

    std::string nextNumber() { return "XC2014" + std::to_string(1000 + ++m_numbers); }
    std::string nextTitle() { return "礼物" + std::to_string(++m_titles) + "号"; }

    void take(const Step& step)
    {
        m_log.push_back(describe(step));
        OrderingsJourney::take(step);
    }

    // The orders tab, going back from a detail screen.
    bool toList()
    {
        if (m_detail)
            take(person(Act::Back));
        return listShown();
    }

    // The keys (a confirmed number, else a typed title) of the person's orders the list shows.
    std::vector<std::string> listedKeys()
    {
        std::vector<std::string> listed;
        for (const auto& made : m_orders) {
            if (made.deleted)
                continue;
            std::string key = !made.numbers.empty() ? made.numbers.front() : made.titled ? made.title : std::string();
            if (key.empty())
                continue;
            for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
                auto numbers = numbersOf(*order);
                auto header = order->order();
                if (std::find(numbers.begin(), numbers.end(), key) != numbers.end() || (header && header->title() && header->title()->utf8() == key)) {
                    listed.push_back(key);
                    break;
                }
            }
        }
        return listed;
    }

    // A detail screen of one of the person's orders: the one shown, else one reopened, else a new one.
    bool toDetail(int pick)
    {
        if (m_detail && m_current >= 0)
            return true;
        if (!toList())
            return false;
        auto listed = listedKeys();
        if (!listed.empty() && pick % 2 == 0) {
            take(person(Act::Reopen, listed[static_cast<size_t>(pick / 2) % listed.size()]));
        } else {
            take(person(Act::OpenNew));
            take(person(Act::Title, nextTitle()));
        }
        return m_detail && m_current >= 0;
    }

    void playOne(const Move& move)
    {
        std::ostringstream shown;
        showValue(move, shown);
        m_log.push_back("[" + shown.str() + "]");
        switch (move.kind) {
        case Move::NewOrder:
        case Move::NewUntitledOrder:
            if (!toList())
                return;
            take(person(Act::OpenNew));
            if (move.kind == Move::NewOrder)
                take(person(Act::Title, nextTitle()));
            return;
        case Move::Title:
            if (toDetail(move.pick))
                take(person(Act::ReplaceTitle, nextTitle()));
            return;
        case Move::AddNumber:
            // Five numbers at most in an order; three keep the sequences short.
            if (toDetail(move.pick) && current().numbers.size() < 3)
                take(person(Act::AddNumber, nextNumber()));
            return;
        case Move::EditNumber:
        case Move::DeleteNumber:
        case Move::RefreshNumber: {
            if (!toDetail(move.pick))
                return;
            auto rows = confirmedRows();
            if (rows.empty())
                return;
            const std::string& number = rows[static_cast<size_t>(move.pick) % rows.size()];
            if (move.kind == Move::EditNumber) {
                std::string to = nextNumber();
                take(person(Act::EditNumber, number, to));
                m_edited.insert(to);
            } else {
                take(person(move.kind == Move::DeleteNumber ? Act::DeleteNumber : Act::RefreshNumber, number));
            }
            return;
        }
        case Move::UpdateAll:
            if (toDetail(move.pick))
                take(person(Act::UpdateAll));
            return;
        case Move::Pull:
            if (toList())
                take(person(Act::Pull));
            return;
        case Move::DeleteOrder:
            if (toDetail(move.pick))
                take(person(Act::Delete));
            return;
        case Move::Back:
            if (m_detail)
                take(person(Act::Back));
            return;
        case Move::Reopen: {
            if (!toList())
                return;
            auto listed = listedKeys();
            if (!listed.empty())
                take(person(Act::Reopen, listed[static_cast<size_t>(move.pick) % listed.size()]));
            return;
        }
        case Move::Relaunch:
            take(person(Act::Relaunch));
            m_relaunched = true;
            return;
        case Move::Answer:
        case Move::Drop:
        case Move::Refuse: {
            auto waiting = m_held->waiting();
            if (waiting.empty())
                return;
            const auto& held = waiting[static_cast<size_t>(move.pick) % waiting.size()];
            Act ending = move.kind == Move::Answer ? Act::Answer : move.kind == Move::Drop ? Act::Drop : Act::Refuse2000;
            std::string number = held.value("exnum");
            if (held.cmd == "query.exnum" && m_edited.contains(number))
                ending = Act::Answer;
            if (ending == Act::Refuse2000 && held.cmd != "query.exnum")
                ending = Act::Drop;
            if (held.cmd == "query.exnum")
                m_edited.erase(number);
            m_log.push_back(describe(request(ending, held.cmd, "", held.about, -1)));
            endHeld(held, ending);
            settle(1);
            return;
        }
        }
    }

    ::testing::TestPartResultArray& m_failures;
    int m_numbers { 0 };
    int m_titles { 0 };
    std::set<std::string> m_edited;
    bool m_relaunched { false };
};

// Plays sequences from `seed` and fails with the shortest failing one found.
void checkSequences(uint64_t seed, int count, int length)
{
    rc::detail::TestParams params;
    params.seed = seed;
    params.maxSuccess = count;
    params.maxSize = length;
    params.maxDiscardRatio = 0;
    int played = 0;
    auto property = [&] {
        auto sequence = *rc::gen::resize(length, rc::gen::container<std::vector<Move>>(moves()));
        ++played;
        ::testing::TestPartResultArray failures;
        std::string log;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            Sequence run(failures);
            run.play(sequence);
        }
        std::string found;
        for (int i = 0; i < failures.size() && i < 3; ++i)
            found += std::string(failures.GetTestPartResult(i).message()) + "\n";
        if (!found.empty())
            RC_FAIL(found);
    };
    rc::detail::TestMetadata metadata;
    metadata.id = "orderings";
    metadata.description = "random sequences of a person's actions and the service's answers";
    auto result = rc::detail::checkProperty(rc::detail::toProperty(property), metadata, params);
    std::ostringstream message;
    rc::detail::printResultMessage(result, message);
    std::cout << "orderings property: seed " << seed << ", " << played << " sequences played (shrinking included): " << message.str() << std::endl;
    if (!result.template is<rc::detail::SuccessResult>())
        FAIL() << message.str();
}

// Two suites, two ctest entries, each well inside its time-out.
TEST(OrderingsPropertyFirst, RandomSequencesKeepWhatThePersonDid)
{
    checkSequences(static_cast<uint64_t>(envNumber("DIRU_ORDERINGS_SEED", 47)), envNumber("DIRU_ORDERINGS_SEQUENCES", 2), envNumber("DIRU_ORDERINGS_LENGTH", 10));
}

TEST(OrderingsPropertySecond, RandomSequencesKeepWhatThePersonDid)
{
    checkSequences(static_cast<uint64_t>(envNumber("DIRU_ORDERINGS_SEED", 47)) + 1000003, envNumber("DIRU_ORDERINGS_SEQUENCES", 2), envNumber("DIRU_ORDERINGS_LENGTH", 10));
}

} // namespace
} // namespace detail_testing
