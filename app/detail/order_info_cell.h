// The rows of the order detail screen: OrderInfoCell shows one courier number (kind icon,
// company, update age, number, remark, state, busy indicator and, expanded, its progress
// lines); OrderInfoCellInnerDetailView is that list of progress lines, newest on top, with a
// line copied to the pasteboard after a long press.
//
// For: the order detail screen's table.
// Not for: deciding row heights or which rows are expanded (the detail screen does, from
// SubExpress::calRowHeight) or the action button (the detail screen adds it to each new cell).
// Rules: main thread only. The detail screen sets, in this order, hideExNum, finish, data, info
// and expand on every reuse; everything shown is set again then.
#pragma once

#include "core/model/catalog_objects.h"
#include "core/model/order_objects.h"

#include "platform/ui/activity_indicator.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

#include <memory>
#include <string>

namespace app {

// The texts a row shows, apart from the view.
struct OrderInfoCellTexts {
    // "刚刚更新", "%d分钟前更新", "%d小时前更新" or "%d天前更新" for an update `age` seconds ago.
    static std::string updateAge(long long age);
    // "快递号:%@", or "快递号:XXXXXXXXX" while the number is hidden.
    static std::string number(const core::SubExpress& express, bool hideExNum);
    // "状态:%@" with the message, else with the latest progress line's text.
    static std::string state(const core::SubExpress& express);
    // "(%@)" with the remark, "" without one.
    static std::string remark(const core::SubExpress& express);
};

class OrderInfoCellInnerDetailView final : public ui::View {
public:
    static constexpr long HighlightTag = 952;
    static constexpr long LineLabelTag = 246;
    static constexpr double Width = 232;

    // `array` holds ExProgress, oldest first.
    static std::shared_ptr<OrderInfoCellInnerDetailView> initWithArray(std::shared_ptr<ns::Array> array);
    std::string_view className() const override { return "OrderInfoCellInnerDetailView"; }

    const std::shared_ptr<ns::Array>& array() const { return m_array; }
    void setArray(std::shared_ptr<ns::Array> array) { m_array = std::move(array); }

    void longPressEvent(ui::GestureRecognizer& recognizer);
    // Puts the pressed line's text on the general pasteboard.
    void copyEvent();
    // Takes the highlight off the pressed line.
    void menuControllerDidHideMenu();
    bool canBecomeFirstResponder() const override { return true; }
    // The menu's "复制" sends CopyEventAction to this view.
    static constexpr std::string_view CopyEventAction = "copyEvent";
    bool canPerformAction(std::string_view action, ns::Object* sender) const override;
    void performAction(std::string_view action, ns::Object* sender) override;
    ~OrderInfoCellInnerDetailView() override;

    // The row view of the line that was long-pressed; nil before any.
    std::shared_ptr<ui::View> selectedView() const { return m_selectedView.lock(); }

private:
    OrderInfoCellInnerDetailView(const cg::Rect& frame, std::shared_ptr<ns::Array> array);
    void configProgress();

    std::weak_ptr<ui::View> m_selectedView;
    std::shared_ptr<ns::Array> m_array;
};

class OrderInfoCell final : public ui::TableViewCell {
public:
    static constexpr long DividerTag = 100;
    static std::shared_ptr<OrderInfoCell> initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::string_view className() const override { return "OrderInfoCell"; }

    void setData(std::shared_ptr<core::SubExpress> data);
    // A different company only: shows its name and asks for layout.
    void setInfo(std::shared_ptr<core::ExpressInfo> info);
    void setExpand(bool expand);
    void layoutSubviews() override;

    const std::shared_ptr<core::SubExpress>& data() const { return m_data; }
    const std::shared_ptr<core::ExpressInfo>& info() const { return m_info; }
    bool expand() const { return m_expand; }
    bool finish() const { return m_finish; }
    void setFinish(bool finish) { m_finish = finish; }
    bool hideExNum() const { return m_hideExNum; }
    void setHideExNum(bool hide) { m_hideExNum = hide; }

    const std::shared_ptr<ui::ImageView>& iconView() const { return m_iconView; }
    const std::shared_ptr<ui::ImageView>& arrowView() const { return m_arrowView; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return m_nameLabel; }
    const std::shared_ptr<ui::Label>& timeLabel() const { return m_timeLabel; }
    const std::shared_ptr<ui::Label>& numLabel() const { return m_numLabel; }
    const std::shared_ptr<ui::Label>& summaryLabel() const { return m_summaryLabel; }
    const std::shared_ptr<ui::Label>& remarkLabel() const { return m_remarkLabel; }
    const std::shared_ptr<ui::View>& detailView() const { return m_detailView; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activeView() const { return m_activeView; }

private:
    OrderInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void build();

    std::shared_ptr<ui::ActivityIndicatorView> m_activeView;
    std::shared_ptr<core::SubExpress> m_data;
    std::shared_ptr<ui::View> m_detailView;
    std::shared_ptr<ui::Label> m_remarkLabel;
    std::shared_ptr<ui::Label> m_summaryLabel;
    std::shared_ptr<ui::Label> m_numLabel;
    std::shared_ptr<ui::Label> m_timeLabel;
    bool m_expand = false;
    bool m_hideExNum = false;
    std::shared_ptr<ui::Label> m_nameLabel;
    bool m_finish = false;
    std::shared_ptr<ui::ImageView> m_arrowView;
    std::shared_ptr<core::ExpressInfo> m_info;
    std::shared_ptr<ui::ImageView> m_iconView;
    std::shared_ptr<ui::ImageView> m_divider;
};

} // namespace app
