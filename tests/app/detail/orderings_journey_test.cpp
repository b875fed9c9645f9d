// The orderings journey's first scripts: one or two new orders made with one number each, against
// their creation and their number's query answered, dropped or refused at every moment; a title
// changed or the order deleted during its creation; a relaunch at every moment of a creation; an
// order made offline and reopened while the service comes back. Each family of scripts is a
// suite of its own, so that each runs in its own ctest entry.
#include "tests/app/detail/orderings_journey_support.h"

namespace detail_testing {
namespace {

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
                { creation(Act::Answer, 2, "乙"), query(ending, 4, NB), sentInPrologue(query(Act::Drop, 0, NA)) } });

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
        // The title bar shows the more menu once the screen draws it again: after a courier's
        // panel was opened and closed (or the creation answered).
        list.push_back({ "delete-while-creating/titled", { person(Act::OpenNew) },
            { person(Act::Title, "甲"), person(Act::Pick), person(Act::CancelPanel), person(Act::Delete) }, { creation(Act::Answer, 0) } });
        // Deleted before its id came, the order's number is never queried.
        list.push_back({ "delete-while-creating/number", { person(Act::OpenNew) }, { person(Act::Pick), person(Act::Confirm, N1), person(Act::Delete) },
            { creation(Act::Answer, 1), optional(query(Act::Answer, 1, N1)) } });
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

// The orderings of the scripts whose name starts with one of `families`.
std::vector<Ordering> orderingsOfFamilies(std::initializer_list<std::string_view> families)
{
    static const std::vector<Ordering> all = orderingsOf(scripts());
    std::vector<Ordering> chosen;
    for (const auto& ordering : all)
        for (auto family : families)
            if (ordering.script->name.rfind(family, 0) == 0)
                chosen.push_back(ordering);
    return chosen;
}

class OrderingsJourneyTest : public OrderingsJourney, public ::testing::WithParamInterface<Ordering> { };

TEST_P(OrderingsJourneyTest, WhatThePersonConfirmedIsKeptWhateverTheOrder)
{
    runAndCheck(GetParam());
}

std::string caseName(const ::testing::TestParamInfo<Ordering>& info)
{
    return orderingName(info.param, info.index);
}

const std::vector<Ordering>& creating()
{
    static const auto all = orderingsOfFamilies({ "number-while-creating", "delete-while-creating", "retitle-while-creating" });
    return all;
}
const std::vector<Ordering>& twoOrders()
{
    static const auto all = orderingsOfFamilies({ "two-orders", "two-followed", "refusal-for-another" });
    return all;
}
INSTANTIATE_TEST_SUITE_P(Creating1, OrderingsJourneyTest, ::testing::ValuesIn(part(creating(), 1)), caseName);
INSTANTIATE_TEST_SUITE_P(Creating2, OrderingsJourneyTest, ::testing::ValuesIn(part(creating(), 2)), caseName);
INSTANTIATE_TEST_SUITE_P(Creating3, OrderingsJourneyTest, ::testing::ValuesIn(part(creating(), 3)), caseName);
INSTANTIATE_TEST_SUITE_P(Creating4, OrderingsJourneyTest, ::testing::ValuesIn(part(creating(), 4)), caseName);
INSTANTIATE_TEST_SUITE_P(Creating5, OrderingsJourneyTest, ::testing::ValuesIn(part(creating(), 5)), caseName);
INSTANTIATE_TEST_SUITE_P(Creating6, OrderingsJourneyTest, ::testing::ValuesIn(part(creating(), 6)), caseName);
INSTANTIATE_TEST_SUITE_P(Creating7, OrderingsJourneyTest, ::testing::ValuesIn(part(creating(), 7)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders1, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 1)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders2, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 2)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders3, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 3)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders4, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 4)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders5, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 5)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders6, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 6)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders7, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 7)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders8, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 8)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders9, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 9)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders10, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 10)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders11, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 11)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders12, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 12)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders13, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 13)), caseName);
INSTANTIATE_TEST_SUITE_P(TwoOrders14, OrderingsJourneyTest, ::testing::ValuesIn(part(twoOrders(), 14)), caseName);
INSTANTIATE_TEST_SUITE_P(RelaunchAndOffline1, OrderingsJourneyTest, ::testing::ValuesIn(part(orderingsOfFamilies({ "relaunch", "offline-" }), 1)), caseName);
INSTANTIATE_TEST_SUITE_P(RelaunchAndOffline2, OrderingsJourneyTest, ::testing::ValuesIn(part(orderingsOfFamilies({ "relaunch", "offline-" }), 2)), caseName);
INSTANTIATE_TEST_SUITE_P(RelaunchAndOffline3, OrderingsJourneyTest, ::testing::ValuesIn(part(orderingsOfFamilies({ "relaunch", "offline-" }), 3)), caseName);

} // namespace
} // namespace detail_testing
