// InformationViewCell: a row of the news tab (the deals entry and the news sections): a title
// and a subtitle on the list background, the selected-row colour when touched, and a divider
// along the bottom edge.
// For: InformationViewController's rows. Not for: sub-list rows (plain subtitle cells) or deals.
// Rules: main thread only. The divider (tag DividerTag) always lies on the cell's last point row.
#pragma once

#include "platform/ui/table_view_cell.h"

#include <memory>
#include <string>

namespace app {

class InformationViewCell final : public ui::TableViewCell {
public:
    static constexpr long DividerTag = 100;

    static std::shared_ptr<InformationViewCell> create(ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::string_view className() const override { return "InformationViewCell"; }

    void layoutSubviews() override;

private:
    InformationViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void setUpLook();
};

} // namespace app
