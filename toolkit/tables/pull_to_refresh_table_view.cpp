/*
 * Runs pull-down refresh and push-up load-more for a plain table. The owner forwards its drag
 * calls. tableViewDidDragging turns the header or footer StateView between idle and release.
 * tableViewDidEndDragging puts one of them into loading, holds the header in view with a top
 * inset, starts a one-shot time-out and tells the owner what to request. reloadData(allLoaded) or
 * the time-out (timeOut1) ends the loading, resets the inset and reloads the rows. m_timer holds
 * at most one time-out, and the stamped time texts are copied into user defaults under the
 * optional keys.
 */
#include "toolkit/tables/pull_to_refresh_table_view.h"

#include "platform/foundation/string.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"

#include <algorithm>

namespace toolkit {

namespace {

// Equals the StateView's fixed 40-point height. The header sits this far above the first row, and
// a loading header is held in view by a top inset of this size.
constexpr double stateViewHeight = 40;
// A content offset below -50, meaning the list was pulled more than 50 points past its top, counts
// as a pull. For example, -60 turns the header to release, while -50 leaves it idle.
constexpr double pullDownThreshold = -50;
// How far past the end of the content a push must go.
constexpr double pushUpMargin = 26;
// Seconds before startTimeOut's timer ends a loading that got no answer.
constexpr double pullTimeOut = 15;
constexpr double beginRefreshTimeOut = 10;
constexpr double pushTimeOut = 10;

// Returns an empty string when the key is absent, so a label restored from it is cleared.
std::string storedText(const std::optional<std::string>& key)
{
    if (!key)
        return {};
    // Only a text is shown; anything else under the key (a damaged preferences file) shows nothing.
    auto value = ns::UserDefaults::standardUserDefaults()->objectForKey(*key);
    if (auto text = std::dynamic_pointer_cast<ns::String>(value))
        return text->utf8();
    return {};
}

// Synchronizes right after the write, so the stamp is on disk before anything else happens. An
// absent key stores nothing.
void storeText(const std::optional<std::string>& key, const std::string& text)
{
    if (!key)
        return;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject(ns::str(text), *key);
    defaults->synchronize();
}

} // namespace

// setUpStateViews reads bounds for the strips' width, so it runs on the object already built with
// its frame.
std::shared_ptr<QPullToRefreshTableView> QPullToRefreshTableView::create(const cg::Rect& frame)
{
    std::shared_ptr<QPullToRefreshTableView> table(new QPullToRefreshTableView(frame));
    table->setUpTable();
    table->setUpStateViews();
    return table;
}

QPullToRefreshTableView::QPullToRefreshTableView(const cg::Rect& frame)
    : TableView(frame, ui::TableViewStyle::Plain)
{
}

QPullToRefreshTableView::~QPullToRefreshTableView()
{
    // The block holds the table weakly; stop it so that nothing fires for a table that is gone.
    clearTimer();
}

// The header goes at y = -40 as an ordinary subview, so it shows only when the offset goes
// negative. The footer is the table footer view, so it follows the last row.
void QPullToRefreshTableView::setUpStateViews()
{
    double width = bounds().size.width;
    m_header_view = StateView::create(cg::RectMake(0, -stateViewHeight, width, stateViewHeight), StateView::Header);
    addSubview(m_header_view);
    m_footer_view = StateView::create(cg::RectMake(0, 0, width, stateViewHeight), StateView::Footer);
    setTableFooterView(m_footer_view);
}

void QPullToRefreshTableView::removeHeaderView()
{
    m_header_view->removeFromSuperview();
}

// True only while the header is in a view tree. removeHeaderView keeps m_header_view, so the state
// calls below still work on it.
bool QPullToRefreshTableView::hasHeaderView() const
{
    return m_header_view->superview() != nullptr;
}

void QPullToRefreshTableView::layoutSubviews()
{
    TableView::layoutSubviews();
    // Both strips span the application's width, centred on a table of another width.
    cg::Rect application = ui::Screen::mainScreen().applicationFrame();
    // For example, a 768-wide table under a 320-wide application frame gives x = (768 - 320) / 2 =
    // 224.
    double x = (frame().size.width - application.size.width) / 2;
    for (const auto& view : { m_header_view, m_footer_view }) {
        cg::Rect f = view->frame();
        view->setFrame(cg::RectMake(x, f.origin.y, application.size.width, f.size.height));
    }
    // With no visible cells the footer is hidden, so an empty list shows no load-more strip.
    m_footer_view->setHidden(visibleCells().empty());
}

bool QPullToRefreshTableView::isLoading() const
{
    return m_header_view->currentState() == StateView::Loading || m_footer_view->currentState() == StateView::Loading;
}

// For example, content 1000 high in a 400-high frame gives 1000 - 400 + 26 = 626. Content no
// taller than the frame gives 26, so a short list loads more after a 26-point push.
double QPullToRefreshTableView::pushUpLimit() const
{
    double content = contentSize().height;
    double height = frame().size.height;
    return content > height ? content - height + pushUpMargin : pushUpMargin;
}

void QPullToRefreshTableView::tableViewDidDragging()
{
    // While either end loads, the states stay frozen, so a spinner's text is never swapped for
    // release or idle text.
    if (isLoading())
        return;
    double y = contentOffset().y;
    m_header_view->changeState(y < pullDownThreshold ? StateView::ReleaseToRefresh : StateView::Idle);
    // AllLoaded is left as it is, so pushing never offers to load more after the end.
    if (m_footer_view->currentState() == StateView::AllLoaded)
        return;
    m_footer_view->changeState(y > pushUpLimit() ? StateView::ReleaseToLoad : StateView::Idle);
}

int QPullToRefreshTableView::tableViewDidEndDragging()
{
    if (isLoading())
        return Nothing;
    double y = contentOffset().y;
    // The pull is checked first, and a drag can never ask for both. An offset below -50 can't also
    // be above pushUpLimit, which is at least 26.
    if (y < pullDownThreshold) {
        m_header_view->changeState(StateView::Loading);
        // The inset holds the header in view while the refresh runs; the scroll view settles to it.
        setContentInset(cg::EdgeInsetsMake(stateViewHeight, 0, 0, 0));
        startTimeOut(pullTimeOut);
        return Refresh;
    }
    // The offset must be strictly above the limit, so a push that stops exactly at 626 does
    // nothing.
    if (m_footer_view->currentState() == StateView::AllLoaded || y <= pushUpLimit())
        return Nothing;
    m_footer_view->changeState(StateView::Loading);
    startTimeOut(pushTimeOut);
    return LoadMore;
}

// Sets the same inset, state and kind of time-out as a pull, but returns no request code.
void QPullToRefreshTableView::beginRefresh()
{
    setContentInset(cg::EdgeInsetsMake(stateViewHeight, 0, 0, 0));
    m_header_view->changeState(StateView::Loading);
    startTimeOut(beginRefreshTimeOut);
}

void QPullToRefreshTableView::reloadData(bool allLoaded)
{
    // The completion holds the table weakly, so a table released during the animation (0.5 s after
    // a 0.2 s delay) is not reloaded. The rows are reloaded once the animation finishes.
    std::weak_ptr<View> weak = shared();
    ui::View::animateWithDuration(0.5, 0.2, ui::ViewAnimationOptionNone,
        [this] { applyContentInset(cg::EdgeInsetsZero); },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<QPullToRefreshTableView>(weak.lock()))
                self->reloadData();
        });
    // Cancels the pending time-out so it cannot fire after the answer and reset the state a second
    // time.
    clearTimer();

    // Only the end that was loading gets a new stamp and, with a key, a saved text. If both were
    // loading, the header takes precedence.
    if (m_header_view->currentState() == StateView::Loading) {
        m_header_view->updateTimeLabel();
        if (m_headerkey)
            saveLastUpdateTimeValueForKey(m_headerkey);
    } else if (m_footer_view->currentState() == StateView::Loading) {
        m_footer_view->updateTimeLabel();
        if (m_footerkey)
            saveLastLoadingTimeValueForKey(m_footerkey);
    }
    // The header always returns to idle, whichever end loaded.
    m_header_view->changeState(StateView::Idle);

    if (allLoaded) {
        m_footer_view->changeState(StateView::AllLoaded);
        // Set after the animated reset so that this is the inset that stays: the footer lies
        // beyond the scrollable end.
        applyContentInset(cg::EdgeInsetsMake(0, 0, -stateViewHeight, 0));
    } else {
        m_footer_view->changeState(StateView::Idle);
    }
}

// Ends the loading like reloadData(false), but stamps no time and leaves the footer's other states
// alone. m_timer is dropped first because this timer has already fired, so it is not invalidated
// again.
void QPullToRefreshTableView::timeOut1()
{
    m_timer = nullptr;
    if (m_header_view->currentState() == StateView::Loading)
        m_header_view->changeState(StateView::Idle);
    else if (m_footer_view->currentState() == StateView::Loading)
        m_footer_view->changeState(StateView::Idle);
    applyContentInset(cg::EdgeInsetsZero);
    m_on_refresh = false;
    reloadData();
}

void QPullToRefreshTableView::startTimeOut(double seconds)
{
    std::weak_ptr<View> weak = shared();
    // A one-shot timer (repeats is false) whose block holds the table weakly. setTimer invalidates
    // any time-out still pending.
    setTimer(ns::Timer::scheduledTimerWithTimeInterval(seconds, false, [weak](ns::Timer&) {
        if (auto self = std::static_pointer_cast<QPullToRefreshTableView>(weak.lock()))
            self->timeOut1();
    }));
}

void QPullToRefreshTableView::setTimer(std::shared_ptr<ns::Timer> timer)
{
    // A replaced time-out must not fire later and end the loading that replaced it.
    if (m_timer && m_timer != timer)
        m_timer->invalidate();
    m_timer = std::move(timer);
}

void QPullToRefreshTableView::clearTimer()
{
    // A timer that has already fired or been invalidated is only let go.
    if (m_timer && m_timer->isValid())
        m_timer->invalidate();
    m_timer = nullptr;
}

void QPullToRefreshTableView::willMoveToSuperview(ui::View* newSuperview)
{
    // A nil superview means the table is leaving the view tree, so the time-out is cancelled
    // before the base class runs.
    if (!newSuperview)
        clearTimer();
    TableView::willMoveToSuperview(newSuperview);
}

void QPullToRefreshTableView::contentOffsetDidChange()
{
    // The offset eases back inside an animation block when loading ends; rows that come into
    // view meanwhile are placed at once instead of sliding in from wherever their cells were.
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    TableView::contentOffsetDidChange();
    ui::Transaction::commit();
}

void QPullToRefreshTableView::applyContentInset(const cg::EdgeInsets& inset)
{
    setContentInset(inset);
    // While the user drags or the list decelerates, the scroll view keeps control of the offset.
    // Otherwise the offset is clamped into the new range; for example, -40 left over after the top
    // inset returns to zero is moved up to the new minimum.
    if (isDragging() || isDecelerating())
        return;
    cg::Point offset = contentOffset();
    cg::Point min = minimumContentOffset(), max = maximumContentOffset();
    cg::Point clamped { std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y) };
    if (clamped != offset)
        setContentOffset(clamped);
}

void QPullToRefreshTableView::setHeaderkey(std::optional<std::string> key)
{
    // An equal key returns before the label is touched, so a stamp shown since the last restore
    // stays.
    if (key == m_headerkey)
        return;
    m_headerkey = std::move(key);
    // A new key shows its stored text at once, and nullopt clears the label.
    restoreLastUpdateTimeForKey(m_headerkey);
}

void QPullToRefreshTableView::setFooterkey(std::optional<std::string> key)
{
    if (key == m_footerkey)
        return;
    m_footerkey = std::move(key);
    restoreLastLoadingTimeForKey(m_footerkey);
}

// Stores the label's display text itself, not a date, so a restore shows exactly what was shown.
void QPullToRefreshTableView::saveLastUpdateTimeValueForKey(const std::optional<std::string>& key)
{
    storeText(key, m_header_view->timeLabel()->text());
}

void QPullToRefreshTableView::saveLastLoadingTimeValueForKey(const std::optional<std::string>& key)
{
    storeText(key, m_footer_view->timeLabel()->text());
}

void QPullToRefreshTableView::restoreLastUpdateTimeForKey(const std::optional<std::string>& key)
{
    m_header_view->timeLabel()->setText(storedText(key));
}

void QPullToRefreshTableView::restoreLastLoadingTimeForKey(const std::optional<std::string>& key)
{
    m_footer_view->timeLabel()->setText(storedText(key));
}

} // namespace toolkit
