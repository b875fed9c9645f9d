// QPullToRefreshTableView: the table of the application's lists (orders, news, deals), where
// pulling the list down past its top and letting go asks for a refresh, and pushing it up past
// its end asks for more.
//
// For: the two StateViews (header above the first row, footer as the table's footer view),
// the thresholds, the time-outs that put a request that never answers back to rest, and the
// last-update texts kept in user defaults under keys the owning screen chooses.
// Not for: talking to the service. The owner forwards its scroll delegate's did-scroll and
// did-end-dragging calls to tableViewDidDragging / tableViewDidEndDragging, sends its request
// when told to, and calls reloadData(allLoaded) when the data has arrived (or failed).
// Rules:
//  - Main thread only; the time-outs are one-shot timers on the main run loop (15 s after a
//    pull, 10 s after beginRefresh or a push). Only one time-out runs at a time.
//  - While either end is loading, dragging changes nothing and a new drag starts nothing.
//  - The values kept in user defaults are the display texts themselves.
#pragma once

#include "toolkit/tables/state_view.h"

#include "platform/ui/table_view.h"

#include <memory>
#include <optional>
#include <string>

namespace ns {
class Timer;
}

namespace toolkit {

class QPullToRefreshTableView : public ui::TableView {
public:
    // What a drag that ended asks the owner for.
    enum DragResult : int { Nothing = 0, Refresh = 1, LoadMore = 2 };

    static std::shared_ptr<QPullToRefreshTableView> create(const cg::Rect& frame);
    ~QPullToRefreshTableView() override;
    std::string_view className() const override { return "QPullToRefreshTableView"; }

    // Takes the header out of the view tree, for a list without pull-to-refresh; it still
    // changes state, unseen.
    void removeHeaderView();
    bool hasHeaderView() const;
    const std::shared_ptr<StateView>& headerView() const { return m_header_view; }
    const std::shared_ptr<StateView>& footerView() const { return m_footer_view; }

    void layoutSubviews() override;

    // From the owner's scroll-view did-scroll: turns the state views to "release" or back.
    void tableViewDidDragging();
    // From the owner's did-end-dragging: Refresh (the header loads) or LoadMore (the footer
    // loads) when the owner is to send its request; Nothing otherwise.
    int tableViewDidEndDragging();
    // The data has arrived (or the request failed): ends the loading state, stamps and keeps
    // the time text of the end that loaded, and reloads the rows. `allLoaded` turns the footer
    // to "已加载全部数据" and lets the footer lie beyond the scrollable end.
    void reloadData(bool allLoaded);
    using ui::TableView::reloadData;
    // Shows the header loading without a drag (a screen opening with nothing cached).
    void beginRefresh();
    // A time-out fired: both ends back to rest, onRefresh cleared, rows reloaded.
    void timeOut1();

    // The user-defaults keys of the two time texts. Setting a key shows the text stored under
    // it; setting the key that is already set does nothing.
    const std::optional<std::string>& headerkey() const { return m_headerkey; }
    void setHeaderkey(std::optional<std::string> key);
    const std::optional<std::string>& footerkey() const { return m_footerkey; }
    void setFooterkey(std::optional<std::string> key);
    // Store the header's / footer's time text under the key and write the defaults out.
    void saveLastUpdateTimeValueForKey(const std::optional<std::string>& key);
    void saveLastLoadingTimeValueForKey(const std::optional<std::string>& key);
    // Show the text stored under the key in the header's / footer's time label; empty when
    // there is no text there.
    void restoreLastUpdateTimeForKey(const std::optional<std::string>& key);
    void restoreLastLoadingTimeForKey(const std::optional<std::string>& key);

    // The running time-out; nil when none. Setting another one invalidates the one it replaces.
    const std::shared_ptr<ns::Timer>& timer() const { return m_timer; }
    void setTimer(std::shared_ptr<ns::Timer> timer);

    // The owner's flag: a refresh it started is in flight.
    bool onRefresh() const { return m_on_refresh; }
    void setOnRefresh(bool onRefresh) { m_on_refresh = onRefresh; }

    void willMoveToSuperview(ui::View* newSuperview) override;

protected:
    explicit QPullToRefreshTableView(const cg::Rect& frame);
    void contentOffsetDidChange() override;

private:
    void setUpStateViews();
    bool isLoading() const;
    // The offset past which a push asks for more.
    double pushUpLimit() const;
    void startTimeOut(double seconds);
    void clearTimer();
    // Sets the inset and brings the offset back into the range it allows, as the platform does.
    void applyContentInset(const cg::EdgeInsets& inset);

    std::shared_ptr<StateView> m_header_view;
    std::shared_ptr<StateView> m_footer_view;
    std::optional<std::string> m_headerkey;
    std::optional<std::string> m_footerkey;
    std::shared_ptr<ns::Timer> m_timer;
    bool m_on_refresh = false;
};

} // namespace toolkit
