// The row of one order in the orders tab: a card with the order's title and, for each of its
// courier numbers, the courier's kind icon and name, the last state text and the time of the
// last progress line, over a card background, with the spinning refresh image.
//
// For: OrderListViewController, which adds the refresh button and the done label to every new
// cell and decides which of them shows.
// Not for: touches (the list handles the row and its buttons).
// Rules: main thread only. The inner view's height and the row's come from numbersHeight, so
// drawn lines never pass the row's end.
#pragma once

#include "core/model/order_objects.h"

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

#include <memory>
#include <string>

namespace app {

// Draws the courier numbers of an order, one block of two lines each.
class OrderListCellInnerView final : public ui::View {
public:
    static std::shared_ptr<OrderListCellInnerView> create();
    // A clear view; the order is given later with setData.
    static std::shared_ptr<OrderListCellInnerView> initWithData(const std::shared_ptr<core::OrderBindObject>& order);
    std::string_view className() const override { return "OrderListCellInnerView"; }

    const std::shared_ptr<core::OrderBindObject>& data() const { return m_data; }
    void setData(std::shared_ptr<core::OrderBindObject> data) { m_data = std::move(data); }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;

    // The height of `count` courier numbers: count × (2 × the 14-point line height + 10).
    static double numbersHeight(size_t count);

private:
    OrderListCellInnerView();

    std::shared_ptr<core::OrderBindObject> m_data;
};

class OrderListCell final : public ui::TableViewCell {
public:
    static std::shared_ptr<OrderListCell> create(ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::string_view className() const override { return "OrderListCell"; }

    const std::shared_ptr<ui::ImageView>& refreshView() const { return m_refresh_view; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_title_label; }
    const std::shared_ptr<OrderListCellInnerView>& innerView() const { return m_inner_view; }

    const std::shared_ptr<core::OrderBindObject>& data() const { return m_data; }
    void setData(std::shared_ptr<core::OrderBindObject> data);

    void layoutSubviews() override;

    // The number of courier numbers of an order (0 without any).
    static size_t numberCount(const core::OrderBindObject* order);

private:
    OrderListCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void build();

    std::shared_ptr<ui::ImageView> m_refresh_view;
    std::shared_ptr<ui::Label> m_title_label;
    std::shared_ptr<OrderListCellInnerView> m_inner_view;
    std::shared_ptr<core::OrderBindObject> m_data;
};

} // namespace app
