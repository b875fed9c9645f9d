// GroupedTableViewCell: a table cell that draws its own background. In a grouped table each
// section is a rounded card with a thin border, a soft shadow, separators between rows and a
// vertical gradient on the selected row; in a plain table the fill is flat.
//
// For: the settings tab and the courier detail screen. The owning table, for every row: makes
// the cell (create) and sets its colours; calls prepareForTableView before showing it (the cell
// records the table's style and its place in the section); adds neededHeightForIndexPath to the
// row's height so that the shadow fits.
// Not for: what the row shows (the content view and labels, as in any cell).
// Rules: main thread only. Two GroupedTableViewCellBackground views (normal and selected) do
// the drawing and are the cell's background and selected background views. The content view is
// moved inside the card whenever its frame changes. The cell view itself paints nothing: its
// background colour is the card's fill, answered by backgroundColor() (the custom background
// colour when one is set).
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/path.h"
#include "platform/ui/index_path.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"

#include <memory>
#include <optional>

namespace toolkit {

class GroupedTableViewCell;

// A cell's place in its section.
enum class CellPosition : int { Top = 0, Middle = 1, Bottom = 2, Alone = 3 };

// Draws a GroupedTableViewCell's card: normal (behavior 0) or selected (behavior 1).
class GroupedTableViewCellBackground : public ui::View {
public:
    enum Behavior : int { Normal = 0, Selected = 1 };

    static std::shared_ptr<GroupedTableViewCellBackground> create(const cg::Rect& frame, int behavior);
    std::string_view className() const override { return "GroupedTableViewCellBackground"; }

    // The rounded rectangle with the corners of the cell's position.
    cg::Path createRoundedPath(const cg::Rect& rect) const;
    // The cell's selection gradient (Selected) or normal gradient (Normal); nil when a colour is missing.
    std::shared_ptr<cg::Gradient> createGradientFromType(int type) const;
    // The gradient clipped to the rounded path, top centre to bottom centre.
    void drawGradient(const cg::Rect& rect, int type) const;
    void drawBackground(const cg::Rect& rect) const;
    void drawLineSeparator(const cg::Rect& rect) const;
    void drawBorder(const cg::Rect& rect, bool shadow) const;
    // Where the card lies within `rect`, less the shadow margins of the cell's position.
    cg::Rect innerFrame(const cg::Rect& rect) const;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

    // The owning cell, not owned (it owns this view).
    std::shared_ptr<GroupedTableViewCell> cell() const { return m_cell.lock(); }
    void setCell(std::weak_ptr<GroupedTableViewCell> cell) { m_cell = std::move(cell); }
    int behavior() const { return m_behavior; }
    void setBehavior(int behavior) { m_behavior = behavior; }

protected:
    GroupedTableViewCellBackground(const cg::Rect& frame, int behavior);

private:
    std::weak_ptr<GroupedTableViewCell> m_cell;
    int m_behavior;
};

class GroupedTableViewCell : public ui::TableViewCell {
public:
    static std::shared_ptr<GroupedTableViewCell> create(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~GroupedTableViewCell() override;
    std::string_view className() const override { return "GroupedTableViewCell"; }

    // From the table's data source: Alone for a section of one row, Top for row 0, Bottom for
    // the last row, Middle otherwise.
    static CellPosition positionForTableView(ui::TableView& tableView, const ui::IndexPath& indexPath);
    // The extra height the shadow needs: 4 at the top and bottom of a card (8 when alone); none
    // in a plain table.
    static double neededHeightForPosition(CellPosition position, ui::TableViewStyle tableStyle);
    static double neededHeightForIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath);

    bool tableViewIsGrouped() const { return m_table_view_style == ui::TableViewStyle::Grouped; }
    // 4 points around the card for its shadow in a grouped table, else none.
    double shadowMargin() const { return tableViewIsGrouped() ? 4 : 0; }

    // Records the table's style and the cell's position in its section.
    void prepareForTableView(ui::TableView& tableView, const ui::IndexPath& indexPath);
    void prepareForReuse() override;
    // The platform's layout, then the content view into the card (a layout that leaves the
    // content view's frame as it was sets off no observation) and the labels within it.
    void layoutSubviews() override;

    // The card's frame in the background view's space, and a layer that masks to the card.
    cg::Rect innerFrame() const;
    std::shared_ptr<ui::ShapeLayer> mask() const;

    CellPosition position() const { return m_position; }
    void setPosition(CellPosition position) { m_position = position; }
    // Only in a grouped table.
    bool dropsShadow() const { return m_drops_shadow && tableViewIsGrouped(); }
    void setDropsShadow(bool drops) { m_drops_shadow = drops; }
    const cg::Color& borderColor() const { return m_border_color; }
    void setBorderColor(const cg::Color& color) { m_border_color = color; }
    const cg::Color& tableViewBackgroundColor() const { return m_table_view_background_color; }
    // Also the background colour of both background views.
    void setTableViewBackgroundColor(const cg::Color& color);
    const cg::Color& customSeparatorColor() const { return m_custom_separator_color; }
    void setCustomSeparatorColor(const cg::Color& color) { m_custom_separator_color = color; }
    const cg::Color& selectionGradientStartColor() const { return m_selection_gradient_start_color; }
    void setSelectionGradientStartColor(const cg::Color& color) { m_selection_gradient_start_color = color; }
    const cg::Color& selectionGradientEndColor() const { return m_selection_gradient_end_color; }
    void setSelectionGradientEndColor(const cg::Color& color) { m_selection_gradient_end_color = color; }
    // 0 unless the table is grouped.
    double cornerRadius() const { return tableViewIsGrouped() ? m_corner_radius : 0; }
    void setCornerRadius(double radius) { m_corner_radius = radius; }
    bool showsCustomSeparator() const { return m_shows_custom_separator; }
    void setShowsCustomSeparator(bool shows) { m_shows_custom_separator = shows; }
    const std::optional<cg::Color>& customBackgroundColor() const { return m_custom_background_color; }
    void setCustomBackgroundColor(std::optional<cg::Color> color) { m_custom_background_color = std::move(color); }
    // The normal state is a gradient only when both are set.
    const std::optional<cg::Color>& gradientStartColor() const { return m_gradient_start_color; }
    void setGradientStartColor(std::optional<cg::Color> color) { m_gradient_start_color = std::move(color); }
    const std::optional<cg::Color>& gradientEndColor() const { return m_gradient_end_color; }
    void setGradientEndColor(std::optional<cg::Color> color) { m_gradient_end_color = std::move(color); }
    double shadowOpacity() const { return m_shadow_opacity; }
    void setShadowOpacity(double opacity) { m_shadow_opacity = opacity; }

    // The card's fill: the custom background colour when set, else the colour the cell was given.
    std::optional<cg::Color> backgroundColor() const;
    void setBackgroundColor(std::optional<cg::Color> color) override;

    // New gradients from the start colour (location 0) to the end colour (location 1); nil
    // when the normal pair is incomplete.
    std::shared_ptr<cg::Gradient> createSelectionGradient() const;
    std::shared_ptr<cg::Gradient> createNormalGradient() const;

protected:
    GroupedTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

private:
    void setUpGrouped();
    void initializeVars();
    // Keeps the content view inside the card (runs on every change of its frame).
    void contentViewFrameChanged();

    std::shared_ptr<GroupedTableViewCellBackground> m_normal_background;
    std::shared_ptr<GroupedTableViewCellBackground> m_selected_background;
    int m_content_frame_observer = 0;
    ui::TableViewStyle m_table_view_style = ui::TableViewStyle::Plain;
    CellPosition m_position = CellPosition::Middle;
    bool m_drops_shadow = true;
    cg::Color m_border_color;
    cg::Color m_table_view_background_color;
    cg::Color m_custom_separator_color;
    cg::Color m_selection_gradient_start_color;
    cg::Color m_selection_gradient_end_color;
    double m_corner_radius = 10;
    bool m_shows_custom_separator = true;
    std::optional<cg::Color> m_custom_background_color;
    std::optional<cg::Color> m_gradient_start_color;
    std::optional<cg::Color> m_gradient_end_color;
    double m_shadow_opacity = 0.7;
    // What the platform's background colour would be; the view itself stays clear.
    std::optional<cg::Color> m_cell_background_color;
};

} // namespace toolkit
