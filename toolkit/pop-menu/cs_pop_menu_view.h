// CSPopMenuView: a one-column menu of titles in a pop-up, either in a pop-up tip's bubble
// pointing at a view, or, with a background image of its own, as a picture that slides down
// from the top of its container.
//
// For: short choices anchored to a control. The user taps a row; the menu marks it as
// selected and tells its delegate 0.2 s later.
// Not for: long lists (five rows show, the rest scroll) or several columns.
// Rules:
//  - Main thread only. The delegate is not owned; the menu owns its table and its bubble.
//  - No row is selected until the first tap (`NoSelection`).
#pragma once

#include "toolkit/tips/pop_tip_view.h"

#include "platform/ui/image_view.h"
#include "platform/ui/table_view.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

class CSPopMenuView;

class CSPopMenuViewDelegate {
public:
    virtual ~CSPopMenuViewDelegate() = default;
    virtual void didSelectedAtIndex(CSPopMenuView& menu, int index) = 0;
};

class CSPopMenuView : public ui::ImageView {
public:
    static constexpr int NoSelection = INT_MAX;
    static constexpr long TableTag = 116;
    static constexpr double RowHeight = 40;
    static constexpr int MaximumShownRows = 5;

    static std::shared_ptr<CSPopMenuView> initWithFrame(const cg::Rect& frame, std::vector<std::string> titles,
        const std::shared_ptr<CSPopMenuViewDelegate>& delegate);
    ~CSPopMenuView() override;
    std::string_view className() const override { return "CSPopMenuView"; }

    // Nil is ignored; otherwise the menu slides down from the top of its container and shows
    // the image behind its rows.
    void setCustomBackgroundImage(std::shared_ptr<cg::Image> image);
    // The bool is accepted for symmetry: the bubble always animates.
    void presentPointingAtView(const std::shared_ptr<ui::View>& targetView, const std::shared_ptr<ui::View>& containerView,
        bool animated);
    void dismissAnimated(bool animated);
    // Tells the delegate the selected row.
    void sendDelegate();

    const std::vector<std::string>& titleArray() const { return m_title_array; }
    void setTitleArray(std::vector<std::string> titles) { m_title_array = std::move(titles); }
    int selectedIndex() const { return m_selected_index; }
    void setSelectedIndex(int index) { m_selected_index = index; }
    std::shared_ptr<CSPopMenuViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<CSPopMenuViewDelegate>& delegate) { m_delegate = delegate; }

    const std::shared_ptr<ui::TableView>& table() const { return m_table; }
    // Nil until the first presentation in a bubble.
    const std::shared_ptr<PopTipView>& tipView() const { return m_tip_view; }

protected:
    explicit CSPopMenuView(const cg::Rect& frame);

private:
    class Rows;
    void build(std::vector<std::string> titles, const std::shared_ptr<CSPopMenuViewDelegate>& delegate);
    void didSelectRow(long row);

    std::shared_ptr<PopTipView> m_tip_view;
    std::shared_ptr<ui::TableView> m_table;
    std::shared_ptr<Rows> m_rows;
    bool m_use_custom_background = false;
    std::weak_ptr<CSPopMenuViewDelegate> m_delegate;
    std::vector<std::string> m_title_array;
    int m_selected_index = NoSelection;
};

} // namespace toolkit
