// StateView: the strip at either end of a pull-to-refresh list that says what pulling or
// pushing will do, shows a spinner while the list loads, and the time of the last update.
//
// For: the header (type 0) and footer (type 1) of QPullToRefreshTableView.
// Not for: deciding when the state changes (the table does) or storing the time text.
// Rules: main thread only. The view is 40 points high whatever frame it is made with; its
// background is clear. The arrow is the bundle's "arrow_down.png" for a header and
// "arrow_up.png" for a footer, by name.
#pragma once

#include "platform/ui/activity_indicator.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

#include <memory>

namespace toolkit {

class StateView : public ui::View {
public:
    enum Type : int { Header = 0, Footer = 1 };
    enum State : int { Idle = 0, ReleaseToRefresh = 1, Loading = 2, ReleaseToLoad = 3, AllLoaded = 4 };

    // Any type other than 0 is a footer.
    static std::shared_ptr<StateView> create(const cg::Rect& frame, int viewType);
    std::string_view className() const override { return "StateView"; }

    // Sets the texts, arrow and spinner of the state; an unknown state counts as idle.
    // The arrow turns in a view animation block.
    void changeState(int state);
    // The time label reads "最近一次更新: MM-dd HH:mm" for now, in the local time zone.
    void updateTimeLabel();

    const std::shared_ptr<ui::ActivityIndicatorView>& indicatorView() const { return m_indicator_view; }
    void setIndicatorView(std::shared_ptr<ui::ActivityIndicatorView> view) { m_indicator_view = std::move(view); }
    const std::shared_ptr<ui::ImageView>& arrowView() const { return m_arrow_view; }
    void setArrowView(std::shared_ptr<ui::ImageView> view) { m_arrow_view = std::move(view); }
    const std::shared_ptr<ui::Label>& stateLabel() const { return m_state_label; }
    void setStateLabel(std::shared_ptr<ui::Label> label) { m_state_label = std::move(label); }
    const std::shared_ptr<ui::Label>& timeLabel() const { return m_time_label; }
    void setTimeLabel(std::shared_ptr<ui::Label> label) { m_time_label = std::move(label); }
    int viewType() const { return m_view_type; }
    void setViewType(int type) { m_view_type = type; }
    int currentState() const { return m_current_state; }
    void setCurrentState(int state) { m_current_state = state; }

protected:
    StateView(const cg::Rect& frame, int viewType);

private:
    void setUp();

    std::shared_ptr<ui::ActivityIndicatorView> m_indicator_view;
    std::shared_ptr<ui::ImageView> m_arrow_view;
    std::shared_ptr<ui::Label> m_state_label;
    std::shared_ptr<ui::Label> m_time_label;
    int m_view_type = Header;
    int m_current_state = Idle;
};

} // namespace toolkit
