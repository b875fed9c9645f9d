// The pull-to-refresh table driven as a person would: drags through ui::testing reach the
// owner's scroll delegate, which forwards them to the table as the list screens do; the
// thresholds at both ends, the time-outs on the virtual clock, the last-update texts in user
// defaults, and pictures of the header while pulling, ready to release and loading.
#include "toolkit/tables/pull_to_refresh_table_view.h"

#include "tests/support/sandbox.h"

#include "platform/foundation/date.h"
#include "platform/foundation/string.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

using toolkit::QPullToRefreshTableView;
using toolkit::StateView;
using cg::RectMake;

// Rows of one height, each showing its number.
class Rows final : public ui::TableViewDataSource {
public:
    // count sets the number of rows. When reuses is false, every row gets a new cell.
    long count = 20;
    bool reuses = true;
    long numberOfRowsInSection(ui::TableView&, long) override { return count; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override
    {
        // Skipping the queue gives every row a fresh cell;
        // RowsComingIntoViewAsTheListEasesBackAppearInPlace relies on this.
        auto cell = reuses ? table.dequeueReusableCellWithIdentifier("row") : nullptr;
        if (!cell)
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("快递单 " + std::to_string(p.row + 1));
        cell->textLabel()->setFont(cg::Font::systemFontOfSize(16));
        return cell;
    }
};

// The owning screen's part: forwards the scroll calls and remembers what the table answered.
class Owner final : public ui::TableViewDelegate {
public:
    // Held weakly, so the owner does not keep the table alive; each makeTable call points it at
    // the newest table.
    std::weak_ptr<QPullToRefreshTableView> table;
    // Each value tableViewDidEndDragging returned, in order. The tests read 1 after a pull past
    // the header threshold, 2 after a push past the end, and 0 when neither was reached.
    std::vector<int> answers;
    // The header's state after each scroll callback made while the finger was still down.
    std::vector<int> headerStatesWhileDragging;
    Owner()
    {
        scrollViewDidScroll = [this](ui::ScrollView&) {
            auto t = table.lock();
            // Every scroll is forwarded, so the header and footer states follow the offset as it
            // changes.
            t->tableViewDidDragging();
            if (t->isDragging())
                headerStatesWhileDragging.push_back(t->headerView()->currentState());
        };
        scrollViewDidEndDragging = [this](ui::ScrollView&, bool) {
            auto t = table.lock();
            int answer = t->tableViewDidEndDragging();
            // Any answer but Nothing marks the table as refreshing, as a list screen would before
            // starting its fetch. The answer is recorded either way.
            if (answer != QPullToRefreshTableView::Nothing)
                t->setOnRefresh(true);
            answers.push_back(answer);
        };
    }
};

std::string expectedStamp()
{
    // Drops the fraction of a second and formats the local time as month-day hour:minute after the
    // same prefix the label shows.
    auto seconds = static_cast<std::time_t>(std::floor(ns::Date::now()->timeIntervalSince1970()));
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d %H:%M", &local);
    return std::string("最近一次更新: ") + text;
}

class PullToRefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Defaults are reset before and after each test, so a stamp stored by one test never shows
        // in another.
        ns::UserDefaults::resetStandardUserDefaults();
        ui::testing::setPictureFolders(TABLES_REFERENCES_DIR, TABLES_RENDERED_DIR);
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }
    void TearDown() override { ns::UserDefaults::resetStandardUserDefaults(); }

    // A table 400 points tall at the top of the screen whose rows fill `rowsHeight` points; the
    // content is 40 points more (the footer).
    std::shared_ptr<QPullToRefreshTableView> makeTable(long rows = 20, double rowHeight = 44)
    {
        m_rows->count = rows;
        auto table = QPullToRefreshTableView::create(RectMake(0, 0, 320, 400));
        table->setRowHeight(rowHeight);
        table->setDataSource(m_rows);
        // Routes this table's scroll callbacks to the shared owner and points the owner back at
        // this table.
        table->setTableDelegate(m_owner);
        m_owner->table = table;
        m_window->addSubview(table);
        table->layoutIfNeeded();
        return table;
    }

    // A slow drag (nothing is flung) of `distance` points, downwards when positive.
    void dragBy(double distance)
    {
        ui::testing::drag({ 160, 200 }, { 160, 200 + distance }, 20, 2);
    }

    // Members are built in declaration order: the sandbox first, then the session, then the window
    // that SetUp makes.
    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<Rows> m_rows = std::make_shared<Rows>();
    std::shared_ptr<Owner> m_owner = std::make_shared<Owner>();
};

TEST(StateViewTest, EveryStateHasItsTextsArrowAndSpinner)
{
    ui::testing::Session session;
    struct Case {
        int type;
        int state;
        int stored;
        const char* text;
        bool arrowShown;
        double arrowTurn; // in half circles: 0 upright, 1 turned over
        bool spinning;
    };
    // Type 0 is the header and type 1 the footer. Stored states 0 to 4 are kept as given, while 7
    // and -1 fall back to 0 with the idle text. Only state 2 spins, and states 1 and 3 turn the
    // arrow over.
    const Case cases[] = {
        { 0, 0, 0, "下拉可以刷新", true, 0, false },
        { 0, 1, 1, "释放刷新数据", true, 1, false },
        { 0, 2, 2, "正在刷新..", false, 0, true },
        { 0, 3, 3, "释放加载数据", true, 1, false },
        { 1, 0, 0, "上拖加载更多", true, 0, false },
        { 1, 1, 1, "释放刷新数据", true, 1, false },
        { 1, 2, 2, "正在加载..", false, 0, true },
        { 1, 3, 3, "释放加载数据", true, 1, false },
        { 1, 4, 4, "已加载全部数据", false, 0, false },
        { 0, 7, 0, "下拉可以刷新", true, 0, false },
        { 1, -1, 0, "上拖加载更多", true, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.state));
        auto view = StateView::create(RectMake(0, 0, 320, 90), c.type);
        view->changeState(c.state);
        // Half a second passes on the virtual clock, so the checks below read the view only after
        // any change it started has had time to finish.
        ui::testing::advanceClock(0.5);
        EXPECT_EQ(view->currentState(), c.stored);
        EXPECT_EQ(view->stateLabel()->text(), c.text);
        EXPECT_EQ(!view->arrowView()->isHidden(), c.arrowShown);
        EXPECT_EQ(view->indicatorView()->isAnimating(), c.spinning);
        EXPECT_EQ(view->indicatorView()->isHidden(), !c.spinning) << "the spinner hides when stopped";
        if (c.arrowShown) {
            auto t = view->arrowView()->transform();
            // A half turn about the axis out of the screen sets both a and d to -1; upright leaves
            // both at 1.
            EXPECT_NEAR(t.a, c.arrowTurn ? -1 : 1, 1e-9) << "the arrow turns about the axis out of the screen";
            EXPECT_NEAR(t.d, c.arrowTurn ? -1 : 1, 1e-9);
        }
    }

    // Any type but 0 is a footer; the strip is 40 points high whatever it is made with.
    auto footer = StateView::create(RectMake(0, 0, 200, 10), 5);
    // Type 5 counts as a footer, and the 10-point height it was given is replaced by 40.
    EXPECT_EQ(footer->viewType(), 1);
    EXPECT_DOUBLE_EQ(footer->frame().size.height, 40);
    EXPECT_EQ(footer->timeLabel()->text(), "");
    EXPECT_EQ(footer->currentState(), 0);

    // "All loaded" leaves a header's text as it was.
    auto header = StateView::create(RectMake(0, 0, 320, 40), 0);
    header->changeState(1);
    // State 4 on a header hides the arrow but keeps the release text from state 1.
    header->changeState(4);
    EXPECT_EQ(header->stateLabel()->text(), "释放刷新数据");
    EXPECT_TRUE(header->arrowView()->isHidden());
}

TEST_F(PullToRefreshTest, LettingGoPastFiftyPointsAsksForARefresh)
{
    struct Case {
        double drag;   // the rubber band halves it: 100 points pull the list down to -50
        int answer;
        const char* text;
    };
    // A drag of 100 reaches exactly -50 and does not refresh; 102 reaches -51, past the threshold,
    // and does.
    const Case cases[] = { { 100, 0, "下拉可以刷新" }, { 102, 1, "正在刷新.." } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drag);
        m_owner->answers.clear();
        m_owner->headerStatesWhileDragging.clear();
        auto table = makeTable();
        dragBy(c.drag);
        ASSERT_EQ(m_owner->answers.size(), 1u);
        EXPECT_EQ(m_owner->answers[0], c.answer);
        EXPECT_EQ(table->headerView()->stateLabel()->text(), c.text);
        // While the finger was down the header offered to refresh only past the threshold.
        ASSERT_FALSE(m_owner->headerStatesWhileDragging.empty());
        EXPECT_EQ(m_owner->headerStatesWhileDragging.back(), c.answer ? StateView::ReleaseToRefresh : StateView::Idle);
        ui::testing::advanceClock(1);
        if (c.answer) {
            // The list settles with the header in view while it loads.
            EXPECT_DOUBLE_EQ(table->contentInset().top, 40);
            EXPECT_DOUBLE_EQ(table->contentOffset().y, -40);
            EXPECT_TRUE(table->headerView()->indicatorView()->isAnimating());
            EXPECT_TRUE(table->onRefresh());
        } else {
            EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
            // With no refresh asked for, no time-out timer exists.
            EXPECT_EQ(table->timer(), nullptr);
        }
        table->removeFromSuperview();
    }
}

TEST_F(PullToRefreshTest, PushingPastTheEndAsksForMore)
{
    struct Case {
        const char* name;
        long rows;
        double rowHeight;
        double start;    // resting offset before the push
        double drag;     // upwards; the rubber band halves what goes past the end
        double reached;
        int answer;
    };
    // A short table can scroll nowhere, so its limit is 0 + 26. Worked case: a drag of 52 halves
    // to 26, which is exactly at the limit and gives answer 0; 54 halves to 27, which is past the
    // limit and gives answer 2.
    const Case cases[] = {
        // Content 300 (260 of rows and the 40-point footer) in a 400-point table: the limit is 26.
        { "short, at the limit", 10, 26, 0, 52, 26, 0 },
        { "short, past the limit", 10, 26, 0, 54, 27, 2 },
        // Content 1000 in 400: the limit is 1000 - 400 + 26 = 626.
        { "tall, at the limit", 40, 24, 600, 52, 626, 0 },
        { "tall, past the limit", 40, 24, 600, 54, 627, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_owner->answers.clear();
        auto table = makeTable(c.rows, c.rowHeight);
        table->setContentOffset({ 0, c.start });
        double farthest = c.start;
        // Wraps the scroll callback to track the deepest offset. It is restored right after the
        // drag, so the lambda that holds a reference to this iteration's local variable does not
        // outlive it.
        auto recordFarthest = m_owner->scrollViewDidScroll;
        m_owner->scrollViewDidScroll = [&](ui::ScrollView& s) {
            farthest = std::max(farthest, s.contentOffset().y);
            recordFarthest(s);
        };
        dragBy(-c.drag);
        m_owner->scrollViewDidScroll = recordFarthest;
        EXPECT_NEAR(farthest, c.reached, 1e-9);
        ASSERT_EQ(m_owner->answers.size(), 1u);
        EXPECT_EQ(m_owner->answers[0], c.answer);
        EXPECT_EQ(table->footerView()->stateLabel()->text(), c.answer ? "正在加载.." : "上拖加载更多");
        EXPECT_DOUBLE_EQ(table->contentInset().top, 0) << "a push leaves the inset alone";
        EXPECT_EQ(table->headerView()->currentState(), StateView::Idle);
        table->removeFromSuperview();
    }
}

TEST_F(PullToRefreshTest, TimeOutsPutTheTableBackToRest)
{
    struct Case {
        const char* name;
        int how; // 0 pull, 1 push, 2 beginRefresh
        double seconds;
    };
    // A pull times out after 15 seconds; a push and beginRefresh time out after 10.
    const Case cases[] = { { "pull", 0, 15 }, { "push", 1, 10 }, { "begin refresh", 2, 10 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = makeTable(40, 24);
        if (c.how == 0) {
            // 120 points halve to -60, past the 50-point threshold.
            dragBy(120);
        } else if (c.how == 1) {
            table->setContentOffset({ 0, 600 });
            // From 600, 80 points upward halve to 40, reaching 640, which is past the 626 limit.
            dragBy(-80);
        } else {
            table->beginRefresh();
            // Marks the table as refreshing, as the owner does after a drag answer.
            table->setOnRefresh(true);
        }
        auto& loading = c.how == 1 ? table->footerView() : table->headerView();
        ASSERT_EQ(loading->currentState(), StateView::Loading);
        ASSERT_NE(table->timer(), nullptr);
        // Stopping 0.05 seconds short of the time-out and then stepping 0.1 past it brackets the
        // moment the timer fires.
        ui::testing::advanceClock(c.seconds - 0.05);
        EXPECT_EQ(loading->currentState(), StateView::Loading) << "not yet";
        ui::testing::advanceClock(0.1);
        EXPECT_EQ(loading->currentState(), StateView::Idle);
        EXPECT_EQ(table->timer(), nullptr);
        EXPECT_FALSE(table->onRefresh());
        EXPECT_DOUBLE_EQ(table->contentInset().top, 0);
        EXPECT_EQ(table->headerView()->timeLabel()->text(), "") << "a time-out stamps nothing";
        ui::testing::advanceClock(2);
        // The answer may still come later and is taken as usual.
        table->reloadData(false);
        EXPECT_EQ(table->footerView()->currentState(), StateView::Idle);
        table->removeFromSuperview();
    }
}

TEST_F(PullToRefreshTest, WhileLoadingAnotherDragStartsNothing)
{
    auto table = makeTable();
    dragBy(120);
    ASSERT_EQ(m_owner->answers, (std::vector<int> { 1 }));
    ui::testing::advanceClock(1);
    auto timer = table->timer();

    // Both drags come while the header is loading. Each ends with answer 0, and neither replaces
    // the running timer.
    dragBy(160);
    dragBy(-400);
    EXPECT_EQ(m_owner->answers, (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ(table->headerView()->stateLabel()->text(), "正在刷新..");
    EXPECT_EQ(table->footerView()->stateLabel()->text(), "上拖加载更多");
    EXPECT_EQ(table->timer(), timer) << "the first time-out still runs";

    ui::testing::advanceClock(5);
    // Five seconds into the 15-second time-out, the answer arrives. The reload drops the inset,
    // and the list, left at -40, eases back to 0 within a second.
    table->setContentOffset({ 0, -40 });
    table->reloadData(false);
    ui::testing::advanceClock(1);
    EXPECT_DOUBLE_EQ(table->contentInset().top, 0);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0) << "the list eased back up with the inset";
    dragBy(120);
    EXPECT_EQ(m_owner->answers.back(), 1) << "once loaded, a pull refreshes again";
}

TEST_F(PullToRefreshTest, RowsComingIntoViewAsTheListEasesBackAppearInPlace)
{
    // Fresh cells only: a new cell starts from a frame of its own, which must not slide.
    m_rows->reuses = false;
    auto table = makeTable(20, 44);
    dragBy(120);
    ui::testing::advanceClock(1);
    ASSERT_DOUBLE_EQ(table->contentOffset().y, -40);
    table->reloadData(false);
    // Partway through the ease-back, the presentation bounds sit between -40 and 0.
    ui::testing::advanceClock(0.45);
    double shown = table->layer()->presentationState().bounds.origin.y;
    EXPECT_LT(shown, 0) << "the list is still easing back";
    EXPECT_GT(shown, -40);
    for (auto& cell : table->visibleCells()) {
        auto p = table->indexPathForCell(*cell);
        ASSERT_TRUE(p);
        SCOPED_TRACE(p->description());
        // Each visible cell's presented position matches its model position, so no cell slides
        // while the list moves.
        EXPECT_EQ(cell->layer()->presentationState().position, cell->layer()->position());
    }
    ui::testing::advanceClock(1);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
}

TEST_F(PullToRefreshTest, AllLoadedFooterStaysUntilReloadWithNo)
{
    auto table = makeTable(40, 24);
    table->setContentOffset({ 0, 600 });
    dragBy(-80);
    ASSERT_EQ(m_owner->answers.back(), 2);
    // A reload with true marks all data as loaded. The footer's text changes, and a bottom inset
    // of -40 puts the footer past the scrollable end: 1000 - 400 - 40 = 560.
    table->reloadData(true);
    ui::testing::advanceClock(1);
    EXPECT_EQ(table->footerView()->stateLabel()->text(), "已加载全部数据");
    EXPECT_DOUBLE_EQ(table->contentInset().bottom, -40) << "the footer lies beyond the scrollable end";
    EXPECT_DOUBLE_EQ(table->maximumContentOffset().y, 560);

    table->setContentOffset({ 0, 560 });
    // A push past 560 now answers 0, and the footer stays AllLoaded.
    dragBy(-120);
    EXPECT_EQ(m_owner->answers.back(), 0);
    EXPECT_EQ(table->footerView()->currentState(), StateView::AllLoaded);
    ui::testing::advanceClock(3);

    // A pull still refreshes; its answer with NO brings the footer back.
    table->setContentOffset({ 0, 0 });
    dragBy(120);
    EXPECT_EQ(m_owner->answers.back(), 1);
    // A reload with false after the pull brings back the footer's load-more text.
    table->reloadData(false);
    EXPECT_EQ(table->footerView()->stateLabel()->text(), "上拖加载更多");
}

TEST_F(PullToRefreshTest, RefreshStampsAndKeepsTheHeaderText)
{
    auto table = makeTable();
    // Names the defaults entry that holds the header's last-update text. The entry is empty here,
    // so the label stays blank.
    table->setHeaderkey(std::string("mnlymhydppmo"));
    EXPECT_EQ(table->headerView()->timeLabel()->text(), "") << "nothing stored yet";
    dragBy(120);
    ui::testing::advanceClock(3);
    // Ending the refresh with a reload writes the stamp under the header key and shows it in the
    // header; the footer's label is left alone.
    table->reloadData(false);
    std::string stamp = expectedStamp();
    EXPECT_EQ(table->headerView()->timeLabel()->text(), stamp);
    EXPECT_EQ(table->headerView()->stateLabel()->text(), "下拉可以刷新");
    EXPECT_EQ(table->footerView()->timeLabel()->text(), "") << "the footer keeps its own text";

    // Written out: a fresh read of the defaults file has it, and a new table shows it at once.
    ns::UserDefaults::resetStandardUserDefaults();
    auto stored = ns::UserDefaults::standardUserDefaults()->stringForKey("mnlymhydppmo");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->utf8(), stamp);
    auto fresh = QPullToRefreshTableView::create(RectMake(0, 0, 320, 400));
    fresh->setHeaderkey(std::string("mnlymhydppmo"));
    EXPECT_EQ(fresh->headerView()->timeLabel()->text(), stamp);
    EXPECT_EQ(fresh->footerView()->timeLabel()->text(), "");

    // Setting the same key again restores nothing over what the label shows now.
    fresh->headerView()->timeLabel()->setText("x");
    // Setting the same key again does not reload the stored text over the label.
    fresh->setHeaderkey(std::string("mnlymhydppmo"));
    EXPECT_EQ(fresh->headerView()->timeLabel()->text(), "x");
}

TEST_F(PullToRefreshTest, LoadMoreKeepsTheFooterTextUnderTheFooterKey)
{
    auto table = makeTable(40, 24);
    table->setHeaderkey(std::string("mmnf"));
    table->setFooterkey(std::string("jiangea"));
    table->setContentOffset({ 0, 600 });
    // A push stores its stamp only under the footer key; the header key gets no entry.
    dragBy(-80);
    ASSERT_EQ(m_owner->answers.back(), 2);
    table->reloadData(false);
    std::string stamp = expectedStamp();
    EXPECT_EQ(table->footerView()->timeLabel()->text(), stamp);
    EXPECT_EQ(table->headerView()->timeLabel()->text(), "");
    auto defaults = ns::UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults->objectForKey("mmnf"), nullptr);
    ASSERT_TRUE(defaults->stringForKey("jiangea"));
    EXPECT_EQ(defaults->stringForKey("jiangea")->utf8(), stamp);

    auto fresh = QPullToRefreshTableView::create(RectMake(0, 0, 320, 400));
    fresh->setFooterkey(std::string("jiangea"));
    EXPECT_EQ(fresh->footerView()->timeLabel()->text(), stamp);
    EXPECT_EQ(fresh->headerView()->timeLabel()->text(), "");
}

TEST_F(PullToRefreshTest, AValueThatIsNotTextShowsNothing)
{
    // A number stored under the key is not text, so the header's label stays empty.
    ns::UserDefaults::standardUserDefaults()->setInteger(42, "mnlymhydppmo");
    auto table = makeTable();
    table->setHeaderkey(std::string("mnlymhydppmo"));
    EXPECT_EQ(table->headerView()->timeLabel()->text(), "");
}

TEST_F(PullToRefreshTest, AnEmptyListHidesItsFooter)
{
    // With no rows, the footer strip is hidden.
    auto empty = makeTable(0);
    EXPECT_TRUE(empty->footerView()->isHidden());
    empty->removeFromSuperview();
    auto full = makeTable(3);
    EXPECT_FALSE(full->footerView()->isHidden());
    EXPECT_EQ(full->tableFooterView(), full->footerView());
    // The header sits 40 points above the content, at y -40.
    EXPECT_DOUBLE_EQ(full->headerView()->frame().origin.y, -40);
    EXPECT_DOUBLE_EQ(full->headerView()->frame().size.width, 320);

    // A wider table centres both strips at the application's width.
    full->setFrame(RectMake(0, 0, 400, 400));
    full->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(full->headerView()->frame().origin.x, 40);
    EXPECT_DOUBLE_EQ(full->footerView()->frame().origin.x, 40);
    EXPECT_DOUBLE_EQ(full->footerView()->frame().size.width, 320);
}

TEST_F(PullToRefreshTest, ARemovedHeaderStillChangesStateUnseen)
{
    auto table = makeTable();
    EXPECT_TRUE(table->hasHeaderView());
    // Even off screen, the header object still takes the Loading state when a pull refreshes.
    table->removeHeaderView();
    EXPECT_FALSE(table->hasHeaderView());
    dragBy(120);
    EXPECT_EQ(m_owner->answers.back(), 1);
    EXPECT_EQ(table->headerView()->currentState(), StateView::Loading);
}

TEST_F(PullToRefreshTest, LeavingTheScreenStopsTheTimeOut)
{
    auto table = makeTable();
    dragBy(120);
    ASSERT_NE(table->timer(), nullptr);
    auto timer = table->timer();
    // Leaving the window invalidates and clears the timer, so 20 seconds later the header is still
    // Loading.
    table->removeFromSuperview();
    EXPECT_EQ(table->timer(), nullptr);
    EXPECT_FALSE(timer->isValid());
    ui::testing::advanceClock(20);
    EXPECT_EQ(table->headerView()->currentState(), StateView::Loading);

    // A table that goes away while loading leaves nothing behind to fire.
    auto loose = QPullToRefreshTableView::create(RectMake(0, 0, 320, 400));
    loose->beginRefresh();
    auto pending = loose->timer();
    ASSERT_TRUE(pending->isValid());
    // Destroying the table invalidates its pending timer, so advancing the clock fires nothing.
    loose.reset();
    EXPECT_FALSE(pending->isValid());
    ui::testing::advanceClock(20);
}

TEST_F(PullToRefreshTest, ASecondBeginRefreshReplacesTheTimeOut)
{
    auto table = makeTable();
    table->beginRefresh();
    ui::testing::advanceClock(5);
    // The second call at 5 seconds replaces the timer. At 14 seconds the header is still loading;
    // the new time-out fires 10 seconds after the second call, within the next 1.1 seconds.
    table->beginRefresh();
    ui::testing::advanceClock(9);
    EXPECT_EQ(table->headerView()->currentState(), StateView::Loading) << "the first time-out was dropped";
    ui::testing::advanceClock(1.1);
    EXPECT_EQ(table->headerView()->currentState(), StateView::Idle);
}

TEST_F(PullToRefreshTest, PicturesOfTheHeader)
{
    // A fixed stamp in the defaults keeps the pictures independent of the clock.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::str("最近一次更新: 12-12 10:30"), "mnlymhydppmo");
    auto table = makeTable(12);
    table->setHeaderkey(std::string("mnlymhydppmo"));
    struct Case {
        const char* name;
        double offset;
    };
    // Pulled short of the threshold, past it, and let go.
    const Case cases[] = { { "pull", -35 }, { "release", -60 }, { "loading", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.offset < 0) {
            table->setContentOffset({ 0, c.offset });
            // Setting the offset is not a drag, so the state is updated by calling
            // tableViewDidDragging directly.
            table->tableViewDidDragging();
        } else {
            dragBy(120);
            ASSERT_EQ(m_owner->answers.back(), 1);
        }
        ui::testing::advanceClock(1);
        if (c.offset >= 0) {
            EXPECT_DOUBLE_EQ(table->contentOffset().y, -40);
        }
        for (double scale : { 1.0, 2.0 })
            ui::testing::expectMatchesReference(*table, std::string("pull_to_refresh_") + c.name, scale);
    }

    // The footer pushed past the end: content 12 x 44 + 40 = 568 in 400, so the limit is 194.
    table->reloadData(false);
    ui::testing::advanceClock(1);
    table->setContentOffset({ 0, 200 });
    table->tableViewDidDragging();
    ui::testing::advanceClock(1);
    EXPECT_EQ(table->footerView()->stateLabel()->text(), "释放加载数据");
    for (double scale : { 1.0, 2.0 })
        ui::testing::expectMatchesReference(*table, "pull_to_refresh_footer_release", scale);
}

} // namespace
