/*
 * Provides the shared helpers for the tab screens' tests: starting the local service with a
 * readiness check on the shared server engine, driving tables with synthetic drags, reading the
 * service's favourites over HTTP, and building product and info objects field by field. The drag
 * helpers turn table-local points into window points before dragging, so the table must already be
 * on screen. serviceFavourites asks the fixture's running service, so startService has to come
 * first.
 */
#include "tests/app/news/tabs_fixture.h"

#include "core/service/server_engine.h"

#include "platform/foundation/string.h"

#include <httplib.h>

#include <algorithm>

namespace app::testing {

TabsTest::TabsTest(std::string references, std::string rendered)
    : ScreenTest(std::move(references), std::move(rendered))
{
}

void TabsTest::startService()
{
    // The predicate is the readiness test handed to the base fixture: the service counts as up
    // only once the shared engine holds both a user id and base information.
    ScreenTest::startService([] {
        auto engine = core::ServerEngine::sharedServerEngine();
        return engine->uid() && engine->baseInfo();
    });
}

void TabsTest::pullDown(ui::TableView& table)
{
    // Drags work in window points, so (160, 40) in the table is converted with a null view; 200
    // points down in 20 steps over 2 seconds takes the list past its top.
    cg::Point top = table.convertPointToView(cg::PointMake(160, 40), nullptr);
    ui::testing::drag(top, cg::PointMake(top.x, top.y + 200), 20, 2);
}

void TabsTest::pullUp(ui::TableView& table)
{
    table.layoutIfNeeded();
    // Clamped at zero: content shorter than the table, say 300 against 480, gives -180, and the
    // offset stays at the top.
    double end = std::max(0.0, table.contentSize().height - table.bounds().size.height);
    table.setContentOffset(cg::PointMake(0, end));
    table.layoutIfNeeded();
    // bounds().origin.y is now the scroll offset, so the start lies 20 points above the visible
    // bottom; 300 points up goes past the end.
    cg::Point bottom = table.convertPointToView(cg::PointMake(160, table.bounds().origin.y + table.bounds().size.height - 20), nullptr);
    ui::testing::drag(bottom, cg::PointMake(bottom.x, bottom.y - 300), 20, 2);
}

void TabsTest::swipeRow(ui::TableView& table, long row)
{
    table.layoutIfNeeded();
    auto rect = table.rectForRowAtIndexPath({ 0, row });
    ASSERT_TRUE(rect);
    // Starts at x 250 and moves to x 100 in 5 steps over 0.2 seconds, a quick leftward swipe;
    // settle lets the row's animation finish.
    cg::Point middle = table.convertPointToView(cg::PointMake(250, cg::RectGetMidY(*rect)), nullptr);
    ui::testing::drag(middle, cg::PointMake(100, middle.y), 5, 0.2);
    settle(0.5);
}

std::vector<std::string> TabsTest::serviceFavourites() const
{
    auto uid = core::ServerEngine::sharedServerEngine()->uid();
    httplib::Client client("127.0.0.1", m_service->port());
    // Without a user id the request still goes out, with an empty uid parameter.
    auto reply = client.Get("/goods/favourites?uid=" + (uid ? uid->utf8() : std::string()));
    // A failed request or a non-200 status gives one marker entry, so a comparison with the
    // expected gids fails visibly instead of matching an empty list.
    if (!reply || reply->status != 200)
        return { "<no answer>" };
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    std::vector<std::string> gids;
    // A body without "gids" gives an empty list; each entry is read as a string.
    for (const auto& gid : body.value("gids", nlohmann::json::array()))
        gids.push_back(gid.get<std::string>());
    return gids;
}

std::shared_ptr<core::ProductObject> TabsTest::makeDeal(const std::string& gid, const std::string& title, const std::string& price)
{
    // An empty argument leaves the field null rather than empty, so a test can leave a field unset
    // by passing "".
    auto text = [](const std::string& value) { return value.empty() ? nullptr : ns::str(value); };
    auto deal = core::ProductObject::create();
    deal->setGid(text(gid));
    deal->setPid(text(gid));
    deal->setTitle(text(title));
    deal->setPrice(text(price));
    deal->setSource(ns::str("优品汇"));
    return deal;
}

std::shared_ptr<core::InfoObject> TabsTest::makeInfo(const std::string& sid, const std::string& title, const std::string& link)
{
    auto text = [](const std::string& value) { return value.empty() ? nullptr : ns::str(value); };
    auto info = core::InfoObject::create();
    info->setSid(text(sid));
    info->setTitle(text(title));
    // The description is the title plus a fixed suffix; an empty title leaves it null too.
    info->setDesc(text(title.empty() ? std::string() : title + "的说明"));
    info->setLinkUrl(text(link));
    return info;
}

} // namespace app::testing
