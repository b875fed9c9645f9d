// ExpressInfoCell: one row of the courier catalogue: the courier's logo, its name in the
// courier's own colour (bold for featured couriers) and, when it has one, a small sub-name under
// it; a code icon on the right for couriers whose numbers can be scanned.
//
// For: the courier catalogue tab's table.
// Not for: the courier picker's rows or the order list's rows (their own cells).
// Rules: main thread only. The cell draws no platform parts: its labels and images sit on the
// cell itself, over a 1-point divider at its bottom edge (tag 100). Setting a courier replaces
// everything the previous one showed, the logo included, so a reused cell never shows another
// courier's data.
#pragma once

#include "core/model/catalog_objects.h"

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

#include <memory>
#include <string>

namespace app {

class ExpressInfoCell final : public ui::TableViewCell {
public:
    static constexpr long DividerTag = 100;

    static std::shared_ptr<ExpressInfoCell> create(ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::string_view className() const override { return "ExpressInfoCell"; }

    const std::shared_ptr<core::ExpressInfo>& expressInfo() const { return m_express_info; }
    void setExpressInfo(std::shared_ptr<core::ExpressInfo> info);

    const std::shared_ptr<ui::Label>& expressTitle() const { return m_express_title; }
    const std::shared_ptr<ui::ImageView>& expressIcon() const { return m_express_icon; }
    const std::shared_ptr<ui::Label>& expressSubTitle() const { return m_express_sub_title; }

    void layoutSubviews() override;

private:
    ExpressInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void build();

    std::shared_ptr<ui::Label> m_express_title;
    std::shared_ptr<ui::ImageView> m_express_icon;
    std::shared_ptr<core::ExpressInfo> m_express_info;
    std::shared_ptr<ui::Label> m_express_sub_title;
};

} // namespace app
