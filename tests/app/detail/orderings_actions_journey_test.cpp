// The orderings journey's actions on an order against each request of it that can be on its way:
// its creation (by its screen or by the update loop), a new number's query, a refresh, a title
// update, the delete of a number or of the order. Each script sends one such request, which the
// service answers, drops or refuses at every moment of the person's action that follows: a second
// and a third number, 编辑单号, 删除单号, 立即更新, 更新运单, a pull on the orders tab, a new title,
// the order deleted, back and reopen, a relaunch. A few ctest entries per kind of request on its way.
#include "tests/app/detail/orderings_journey_support.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace detail_testing {
namespace {

const std::string N1 = "XC20131301", N2 = "XC20131302", N3 = "XC20131303", N4 = "XC20131304";
const std::string TitleA = "礼物甲一", TitleB = "礼物乙二", TitleC = "礼物丙三";

// An action: the person's steps after the one that sent the request, and the requests of its own
// that wait for their turn too (each sent by the action's step `after`, counted from 1).
struct Action {
    std::string name;
    std::vector<Step> steps;
    std::vector<Step> ownRequests {};
};

// A kind of request on its way: the order as it stands first, the person's step that sends the
// request, how the service may end it, and the actions taken while it is on its way.
struct OnItsWay {
    std::string name;
    std::vector<Step> prologue;
    // Empty when the prologue sends it.
    std::optional<Step> sends;
    std::string cmd, key, value;
    std::vector<Act> endings;
    std::vector<Action> actions;
    // ./test runs each action with every ending, not with one ending in turn.
    bool everyEnding { false };
};

std::vector<Step> made(std::vector<std::string> numbers)
{
    std::vector<Step> steps { person(Act::OpenNew), person(Act::Title, TitleA) };
    for (auto& number : numbers)
        steps.push_back(person(Act::AddNumber, number));
    return steps;
}

Action editing(const std::string& from, const std::string& to)
{
    // The edited number's query waits too: the answer on its way may come before or after it.
    return { "edit-" + from, { person(Act::EditNumber, from, to) }, { query(Act::Answer, 1, to) } };
}

// The actions open to a person on the detail screen of an order holding N1 (and N2 when `two`).
std::vector<Action> onTheScreen(bool two)
{
    std::vector<Action> actions {
        { "number", { person(Act::AddNumber, N3) } },
        { "third-number", { person(Act::AddNumber, N3), person(Act::AddNumber, N4) } },
        editing(N1, N4),
        { "delete-number-" + N1, { person(Act::DeleteNumber, N1) } },
        { "refresh-number-" + N1, { person(Act::RefreshNumber, N1) } },
        { "update-all", { person(Act::UpdateAll) } },
        { "title", { person(Act::ReplaceTitle, TitleC) } },
        { "delete", { person(Act::Delete) } },
        { "back-reopen", { person(Act::Back), person(Act::Reopen, N1) } },
        { "back-reopen-number", { person(Act::Back), person(Act::Reopen, N1), person(Act::AddNumber, N3) } },
        { "back-pull", { person(Act::Back), person(Act::Pull) } },
        { "relaunch", { person(Act::Relaunch) } },
    };
    if (two) {
        actions.push_back(editing(N2, N4));
        actions.push_back({ "delete-number-" + N2, { person(Act::DeleteNumber, N2) } });
        actions.push_back({ "refresh-number-" + N2, { person(Act::RefreshNumber, N2) } });
    }
    return actions;
}

std::vector<OnItsWay> kinds()
{
    std::vector<OnItsWay> all;
    // The order's creation, sent when its title is typed. The order has no row to reopen yet.
    all.push_back({ "creating", { person(Act::OpenNew) }, person(Act::Title, TitleA), "create.order", "title", TitleA,
        { Act::Answer, Act::Drop, Act::Refuse2000 },
        {
            { "number", { person(Act::AddNumber, N1) } },
            { "second-number", { person(Act::AddNumber, N1), person(Act::AddNumber, N2) } },
            { "third-number", { person(Act::AddNumber, N1), person(Act::AddNumber, N2), person(Act::AddNumber, N3) } },
            { "title", { person(Act::ReplaceTitle, TitleB) } },
            { "number-title", { person(Act::AddNumber, N1), person(Act::ReplaceTitle, TitleB) } },
            // The more menu shows once the title bar is drawn again, here by the courier's panel.
            { "delete", { person(Act::Pick), person(Act::CancelPanel), person(Act::Delete) } },
            { "number-delete", { person(Act::AddNumber, N1), person(Act::Delete) } },
            { "number-back-pull", { person(Act::AddNumber, N1), person(Act::Back), person(Act::Pull) } },
            { "number-relaunch", { person(Act::AddNumber, N1), person(Act::Relaunch) } },
            { "relaunch", { person(Act::Relaunch) } },
        } });
    // A new number's query, the order holding N1.
    {
        auto actions = onTheScreen(false);
        // The number on its way is not a row yet; the others are.
        all.push_back({ "querying", made({ N1 }), person(Act::AddNumber, N2), "query.exnum", "exnum", N2, { Act::Answer, Act::Drop, Act::Refuse2000 }, actions });
    }
    // A refresh of N1, the order holding N1 and N2.
    {
        auto actions = onTheScreen(true);
        std::erase_if(actions, [](const Action& action) { return action.name == "third-number"; });
        actions.push_back({ "refresh-again-" + N1, { person(Act::RefreshNumber, N1) } });
        all.push_back({ "refreshing", made({ N1, N2 }), person(Act::RefreshNumber, N1), "query.exnum", "exnum", N1, { Act::Answer, Act::Drop, Act::Refuse2000 },
            actions });
    }
    // The refresh of every number of the order (更新运单), the order holding N1 and N2.
    {
        std::vector<Action> actions { editing(N2, N4), { "delete-number-" + N2, { person(Act::DeleteNumber, N2) } }, { "number", { person(Act::AddNumber, N3) } } };
        all.push_back({ "updating-all", made({ N1, N2 }), person(Act::UpdateAll), "query.exnum", "exnum", N1, { Act::Answer, Act::Drop }, actions });
    }
    // A title update, the order holding N1.
    {
        auto actions = onTheScreen(false);
        std::erase_if(actions, [](const Action& action) { return action.name == "third-number"; });
        all.push_back({ "retitling", made({ N1 }), person(Act::ReplaceTitle, TitleB), "update.order", "title", TitleB, { Act::Answer, Act::Drop }, actions });
    }
    // The delete of N2, the order holding N1 and N2.
    {
        auto actions = onTheScreen(false);
        std::erase_if(actions, [](const Action& action) { return action.name == "third-number"; });
        actions.push_back({ "number-again", { person(Act::AddNumber, N2) } });
        all.push_back({ "deleting-number", made({ N1, N2 }), person(Act::DeleteNumber, N2), "delete.exnum", "exnum", N2, { Act::Answer, Act::Drop }, actions });
    }
    // An edit's own query (N1 replaced by N2), the order holding N1 answered, or N1 kept offline
    // after its query's connection dropped. The edit is not finished when its query ends: the
    // screen may be gone by then, or the application ended.
    {
        std::vector<Action> actions {
            { "stay", {} },
            { "back", { person(Act::Back) } },
            { "back-pull", { person(Act::Back), person(Act::Pull) } },
            { "back-reopen", { person(Act::Back), person(Act::Reopen, TitleA) } },
            { "relaunch", { person(Act::Relaunch) } },
        };
        std::vector<Act> endings { Act::Answer, Act::Drop, Act::Refuse2000 };
        all.push_back({ "editing", made({ N1 }), person(Act::EditNumber, N1, N2), "query.exnum", "exnum", N2, endings, actions, true });
        auto offline = made({ N1 });
        offline.push_back(query(Act::Drop, -1, N1));
        all.push_back({ "editing-offline", offline, person(Act::EditNumber, N1, N2), "query.exnum", "exnum", N2, endings, actions, true });
    }
    // The delete of the order: the person is back on the orders tab.
    all.push_back({ "deleting-order", made({ N1 }), person(Act::Delete), "delete.order", "", "", { Act::Answer, Act::Drop },
        {
            { "pull", { person(Act::Pull) } },
            { "relaunch", { person(Act::Relaunch) } },
            { "new-order", { person(Act::OpenNew), person(Act::Title, TitleB), person(Act::AddNumber, N2), person(Act::Back) } },
        } });
    // The update loop's creation of an order kept offline: its own creation dropped with N1
    // waiting for it, the person went back, and the loop's turn came. The person meanwhile on the
    // orders tab or on the order's screen again.
    {
        auto prologue = made({ N1 });
        prologue.push_back(request(Act::Drop, "create.order", "title", TitleA, -1));
        prologue.push_back(person(Act::Back));
        prologue.push_back(person(Act::Wait));
        Action edit = editing(N1, N2);
        // The edited number is queried only once the order has its id.
        edit.ownRequests = { optional(query(Act::Answer, 2, N2)) };
        edit.steps.insert(edit.steps.begin(), person(Act::Reopen, N1));
        std::vector<Action> actions {
            { "reopen", { person(Act::Reopen, N1) } },
            { "reopen-number", { person(Act::Reopen, N1), person(Act::AddNumber, N2) } },
            { "reopen-title", { person(Act::Reopen, N1), person(Act::ReplaceTitle, TitleB) } },
            edit,
            { "reopen-delete-number", { person(Act::Reopen, N1), person(Act::DeleteNumber, N1) } },
            { "reopen-delete", { person(Act::Reopen, N1), person(Act::Delete) } },
            { "pull", { person(Act::Pull) } },
            { "refresh", { person(Act::RefreshFirst) } },
        };
        // Not a relaunch: the update loop's load is synchronous, and this process's client cannot
        // end while it waits, as a phone's process would end with its connection.
        all.push_back({ "loop-creating", prologue, std::nullopt, "create.order", "title", TitleA, { Act::Answer, Act::Drop, Act::Refuse2000 }, actions, true });
    }
    return all;
}

std::string endingName(Act ending)
{
    switch (ending) {
    case Act::Answer: return "answered";
    case Act::Drop: return "dropped";
    case Act::Refuse2000: return "refused";
    default: return "ended";
    }
}

const std::vector<Script>& scripts()
{
    static const std::vector<Script> all = [] {
        std::vector<Script> list;
        for (const auto& kind : kinds()) {
            for (Act ending : kind.endings) {
                for (const auto& action : kind.actions) {
                    Script script { kind.name + "/" + endingName(ending) + "/" + action.name, kind.prologue, {}, {} };
                    int first = 0;
                    if (kind.sends) {
                        script.person.push_back(*kind.sends);
                        first = 1;
                    }
                    script.person.insert(script.person.end(), action.steps.begin(), action.steps.end());
                    Step onItsWay = request(ending, kind.cmd, kind.key, kind.value, kind.sends ? 0 : -1);
                    script.service.push_back(onItsWay);
                    for (auto own : action.ownRequests) {
                        own.after += first - 1;
                        script.service.push_back(own);
                    }
                    // A relaunch during a creation may leave the service an order with no number.
                    script.mayLeaveEmptyOrder = kind.cmd == "create.order";
                    list.push_back(script);
                    // The action's own requests answered before the one that was on its way.
                    if (!action.ownRequests.empty()) {
                        script.name += "/own-first";
                        std::rotate(script.service.begin(), script.service.begin() + 1, script.service.end());
                        list.push_back(std::move(script));
                    }
                }
            }
        }
        return list;
    }();
    return all;
}

// Every ordering of every script when DIRU_ORDERINGS_ALL is set (a few hours of one core, run
// from the program itself); else, as ./test runs it, every pair of a kind and an action once,
// its ending taken in turn from the kind's endings, the request on its way ending last.
std::vector<Ordering> chosenOrderings()
{
    auto all = orderingsOf(scripts());
    if (std::getenv("DIRU_ORDERINGS_ALL"))
        return all;
    std::vector<Ordering> chosen;
    std::map<std::string, size_t> pairs;
    for (const auto& kind : kinds())
        for (size_t i = 0; i < kind.actions.size(); ++i)
            for (size_t e = 0; e < kind.endings.size(); ++e)
                if (kind.everyEnding || e == i % kind.endings.size())
                    pairs[kind.name + "/" + endingName(kind.endings[e]) + "/" + kind.actions[i].name] = i;
    for (const auto& ordering : all) {
        if (!pairs.contains(ordering.script->name))
            continue;
        // The ordering whose first service step comes after every step of the person's.
        size_t persons = ordering.script->person.size(), prologue = ordering.script->prologue.size(), seen = 0;
        for (size_t i = prologue; i < ordering.steps.size() && ordering.steps[i].cmd.empty(); ++i)
            ++seen;
        if (seen == persons)
            chosen.push_back(ordering);
    }
    return chosen;
}

std::vector<Ordering> orderingsOfKind(const std::string& kind)
{
    static const std::vector<Ordering> all = chosenOrderings();
    std::vector<Ordering> chosen;
    for (const auto& ordering : all)
        if (ordering.script->name.rfind(kind + "/", 0) == 0)
            chosen.push_back(ordering);
    return chosen;
}

class ActionOrderingsJourneyTest : public OrderingsJourney, public ::testing::WithParamInterface<Ordering> { };

TEST_P(ActionOrderingsJourneyTest, WhatThePersonDidIsKeptWhateverAnswersMeanwhile)
{
    runAndCheck(GetParam());
}

std::string caseName(const ::testing::TestParamInfo<Ordering>& info)
{
    return orderingName(info.param, info.index);
}

// Entry `n` of the kind's `of` entries: its orderings cut evenly, so that none is left out
// whatever the table (./test's, at most OrderingsPerEntry an entry, or the whole).
std::vector<Ordering> kindPart(const std::string& kind, size_t n, size_t of)
{
    auto orderings = orderingsOfKind(kind);
    size_t begin = orderings.size() * (n - 1) / of, end = orderings.size() * n / of;
    return { orderings.begin() + static_cast<long>(begin), orderings.begin() + static_cast<long>(end) };
}

// One suite (one ctest entry) per few orderings of a kind.
#define KIND_PART(Name, kind, n, of) \
    INSTANTIATE_TEST_SUITE_P(Name##n, ActionOrderingsJourneyTest, ::testing::ValuesIn(kindPart(kind, n, of)), caseName)
KIND_PART(WhileCreating, "creating", 1, 12);
KIND_PART(WhileCreating, "creating", 2, 12);
KIND_PART(WhileCreating, "creating", 3, 12);
KIND_PART(WhileCreating, "creating", 4, 12);
KIND_PART(WhileCreating, "creating", 5, 12);
KIND_PART(WhileCreating, "creating", 6, 12);
KIND_PART(WhileCreating, "creating", 7, 12);
KIND_PART(WhileCreating, "creating", 8, 12);
KIND_PART(WhileCreating, "creating", 9, 12);
KIND_PART(WhileCreating, "creating", 10, 12);
KIND_PART(WhileCreating, "creating", 11, 12);
KIND_PART(WhileCreating, "creating", 12, 12);
KIND_PART(WhileQuerying, "querying", 1, 12);
KIND_PART(WhileQuerying, "querying", 2, 12);
KIND_PART(WhileQuerying, "querying", 3, 12);
KIND_PART(WhileQuerying, "querying", 4, 12);
KIND_PART(WhileQuerying, "querying", 5, 12);
KIND_PART(WhileQuerying, "querying", 6, 12);
KIND_PART(WhileQuerying, "querying", 7, 12);
KIND_PART(WhileQuerying, "querying", 8, 12);
KIND_PART(WhileQuerying, "querying", 9, 12);
KIND_PART(WhileQuerying, "querying", 10, 12);
KIND_PART(WhileQuerying, "querying", 11, 12);
KIND_PART(WhileQuerying, "querying", 12, 12);
KIND_PART(WhileRefreshing, "refreshing", 1, 16);
KIND_PART(WhileRefreshing, "refreshing", 2, 16);
KIND_PART(WhileRefreshing, "refreshing", 3, 16);
KIND_PART(WhileRefreshing, "refreshing", 4, 16);
KIND_PART(WhileRefreshing, "refreshing", 5, 16);
KIND_PART(WhileRefreshing, "refreshing", 6, 16);
KIND_PART(WhileRefreshing, "refreshing", 7, 16);
KIND_PART(WhileRefreshing, "refreshing", 8, 16);
KIND_PART(WhileRefreshing, "refreshing", 9, 16);
KIND_PART(WhileRefreshing, "refreshing", 10, 16);
KIND_PART(WhileRefreshing, "refreshing", 11, 16);
KIND_PART(WhileRefreshing, "refreshing", 12, 16);
KIND_PART(WhileRefreshing, "refreshing", 13, 16);
KIND_PART(WhileRefreshing, "refreshing", 14, 16);
KIND_PART(WhileRefreshing, "refreshing", 15, 16);
KIND_PART(WhileRefreshing, "refreshing", 16, 16);
KIND_PART(WhileUpdatingAll, "updating-all", 1, 2);
KIND_PART(WhileUpdatingAll, "updating-all", 2, 2);
KIND_PART(WhileRetitling, "retitling", 1, 7);
KIND_PART(WhileRetitling, "retitling", 2, 7);
KIND_PART(WhileRetitling, "retitling", 3, 7);
KIND_PART(WhileRetitling, "retitling", 4, 7);
KIND_PART(WhileRetitling, "retitling", 5, 7);
KIND_PART(WhileRetitling, "retitling", 6, 7);
KIND_PART(WhileRetitling, "retitling", 7, 7);
KIND_PART(WhileDeletingNumber, "deleting-number", 1, 8);
KIND_PART(WhileDeletingNumber, "deleting-number", 2, 8);
KIND_PART(WhileDeletingNumber, "deleting-number", 3, 8);
KIND_PART(WhileDeletingNumber, "deleting-number", 4, 8);
KIND_PART(WhileDeletingNumber, "deleting-number", 5, 8);
KIND_PART(WhileDeletingNumber, "deleting-number", 6, 8);
KIND_PART(WhileDeletingNumber, "deleting-number", 7, 8);
KIND_PART(WhileDeletingNumber, "deleting-number", 8, 8);
KIND_PART(WhileEditing, "editing", 1, 3);
KIND_PART(WhileEditing, "editing", 2, 3);
KIND_PART(WhileEditing, "editing", 3, 3);
KIND_PART(WhileEditingOffline, "editing-offline", 1, 3);
KIND_PART(WhileEditingOffline, "editing-offline", 2, 3);
KIND_PART(WhileEditingOffline, "editing-offline", 3, 3);
KIND_PART(WhileDeletingOrder, "deleting-order", 1, 3);
KIND_PART(WhileDeletingOrder, "deleting-order", 2, 3);
KIND_PART(WhileDeletingOrder, "deleting-order", 3, 3);
KIND_PART(WhileTheLoopCreates, "loop-creating", 1, 3);
KIND_PART(WhileTheLoopCreates, "loop-creating", 2, 3);
KIND_PART(WhileTheLoopCreates, "loop-creating", 3, 3);

} // namespace
} // namespace detail_testing
