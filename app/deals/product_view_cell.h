// ProductViewCell: a row of the deals list and of the favourites list: the deal's picture, its
// title in up to three lines, and on the right its price, with the price in yuan under it when
// the deal is priced in dollars, behind a thin vertical separator.
// For: ProductListViewController and FavListViewController.
// Rules: main thread only. The picture loads through the web data cache without forcing a
// refresh; a deal without a price shows no price. Dollar prices convert at DollarRate.
#pragma once

#include "core/model/catalog_objects.h"

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

#include <memory>
#include <string>

namespace app {

class ProductViewCell final : public ui::TableViewCell {
public:
    static constexpr double DollarRate = 6.18;

    static std::shared_ptr<ProductViewCell> create(ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::string_view className() const override { return "ProductViewCell"; }

    // "¥%.2f" of a "$" price converted; empty for any other price (or a "$" with no number).
    static std::string secondPriceText(const std::string& price);

    const std::shared_ptr<core::ProductObject>& product() const { return m_product; }
    void setProduct(std::shared_ptr<core::ProductObject> product);

    const std::shared_ptr<ui::ImageView>& pictureView() const { return m_image_view; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_title_label; }
    const std::shared_ptr<ui::Label>& price1() const { return m_price1; }
    const std::shared_ptr<ui::Label>& price2() const { return m_price2; }

    void layoutSubviews() override;

private:
    ProductViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void buildViews();

    std::shared_ptr<ui::ImageView> m_image_view;
    std::shared_ptr<ui::Label> m_title_label;
    std::shared_ptr<ui::Label> m_price1;
    std::shared_ptr<ui::Label> m_price2;
    std::shared_ptr<ui::ImageView> m_sp;
    std::shared_ptr<ui::ImageView> m_divider;
    std::shared_ptr<core::ProductObject> m_product;
};

// Places the two price labels and the separator before them: a lone price at lonePriceY; with a
// second price, the first at pairedPriceY one line high and the second pairGap below it (its own
// height when 0). The separator runs from 3 points above the first price to 5 points above the
// second one's bottom, separatorGap to the left of the prices.
struct PriceLayout {
    static void apply(ui::Label& price1, ui::Label& price2, ui::View& separator, double right, double width,
        double lonePriceY, double pairedPriceY, double pairGap, double separatorGap);
};

} // namespace app
