/*
 * Draws a table cell as one slice of a rounded card. The cell holds the style and colours. Once
 * prepareForTableView has recorded the table style and the row's position, the cell moves its
 * content view inside the card. Two background views, one per behavior, read these values back
 * through a weak link to the cell every time they draw. drawRect finds the card inside the shadow
 * margins, then paints border, fill or gradient, and separator. Static helpers work out the
 * position from the data source and the extra row height the shadow needs.
 */
#include "toolkit/tables/grouped_table_view_cell.h"

#include "toolkit/tables/grouped_drawing.h"

#include "platform/graphics/context.h"

#include <algorithm>

namespace toolkit {

namespace {

bool isTopOrAlone(CellPosition position)
{
    // Alone counts as both a top and a bottom, since a lone row has both ends of the card.
    return position == CellPosition::Top || position == CellPosition::Alone;
}

bool isBottomOrAlone(CellPosition position)
{
    return position == CellPosition::Bottom || position == CellPosition::Alone;
}

cg::CornerRadii cornersFor(CellPosition position, double radius)
{
    switch (position) {
    case CellPosition::Top:
        // Top rounds the first two radii and Bottom the last two; Alone rounds all four.
        return { radius, radius, 0, 0 };
    case CellPosition::Bottom:
        return { 0, 0, radius, radius };
    case CellPosition::Alone:
        return { radius, radius, radius, radius };
    case CellPosition::Middle:
        break;
    }
    // Middle, and any value outside the enum, gets all-zero radii: a plain rectangle, so middle
    // rows join the rows above and below.
    return {};
}

cg::Path roundedPath(const cg::Rect& rect, CellPosition position, double radius)
{
    cg::Path path;
    path.addRoundedRect(rect, cornersFor(position, radius));
    return path;
}

} // namespace

// GroupedTableViewCellBackground

std::shared_ptr<GroupedTableViewCellBackground> GroupedTableViewCellBackground::create(const cg::Rect& frame, int behavior)
{
    return std::shared_ptr<GroupedTableViewCellBackground>(new GroupedTableViewCellBackground(frame, behavior));
}

GroupedTableViewCellBackground::GroupedTableViewCellBackground(const cg::Rect& frame, int behavior)
    : View(frame), m_behavior(behavior)
{
    setContentMode(ui::ContentMode::Redraw);
    setBackgroundColor(cg::Color::clearColor());
}

cg::Path GroupedTableViewCellBackground::createRoundedPath(const cg::Rect& rect) const
{
    auto owner = cell();
    // Without a live cell the path has square corners.
    if (!owner)
        return roundedPath(rect, CellPosition::Middle, 0);
    return roundedPath(rect, owner->position(), owner->cornerRadius());
}

std::shared_ptr<cg::Gradient> GroupedTableViewCellBackground::createGradientFromType(int type) const
{
    auto owner = cell();
    if (!owner)
        return nullptr;
    // Any type other than Selected asks for the normal gradient, which is null unless both normal
    // colours are set.
    return type == Selected ? owner->createSelectionGradient() : owner->createNormalGradient();
}

void GroupedTableViewCellBackground::drawGradient(const cg::Rect& rect, int type) const
{
    auto* context = cg::GraphicsGetCurrentContext();
    auto gradient = createGradientFromType(type);
    if (!context || !gradient)
        return;
    context->saveGState();
    context->beginPath();
    context->addPath(createRoundedPath(rect));
    // Clipping to the rounded path keeps the gradient out of the rounded corners of top, bottom
    // and lone rows.
    context->clip();
    context->drawLinearGradient(*gradient, { cg::RectGetMidX(rect), cg::RectGetMinY(rect) },
        { cg::RectGetMidX(rect), cg::RectGetMaxY(rect) }, 0);
    context->restoreGState();
}

void GroupedTableViewCellBackground::drawBackground(const cg::Rect& rect) const
{
    auto owner = cell();
    auto* context = cg::GraphicsGetCurrentContext();
    if (!owner || !context)
        return;
    // The order of choice is: the selection gradient for the selected view, unless the selection
    // style is None; then the normal gradient if both colours are set; then a flat
    // backgroundColor() fill; else nothing. With style None, the selected view therefore looks the
    // same as the normal one.
    if (m_behavior == Selected && owner->selectionStyle() != ui::TableViewCellSelectionStyle::None) {
        drawGradient(rect, Selected);
        return;
    }
    if (owner->gradientStartColor() && owner->gradientEndColor()) {
        drawGradient(rect, Normal);
        return;
    }
    auto fill = owner->backgroundColor();
    if (!fill)
        return;
    context->saveGState();
    context->setFillColor(*fill);
    context->beginPath();
    context->addPath(createRoundedPath(rect));
    context->fillPath();
    context->restoreGState();
}

void GroupedTableViewCellBackground::drawLineSeparator(const cg::Rect& rect) const
{
    auto owner = cell();
    if (!owner)
        return;
    // Position 1 puts the line half a point above the rectangle's bottom edge.
    GroupedDrawing::drawLineAtPosition(1, rect, owner->customSeparatorColor());
}

void GroupedTableViewCellBackground::drawBorder(const cg::Rect& rect, bool shadow) const
{
    auto owner = cell();
    auto* context = cg::GraphicsGetCurrentContext();
    if (!owner || !context)
        return;
    context->saveGState();
    // The shadow is black at the cell's opacity, offset 1 down and blurred by 3. It is cast by the
    // stroke drawn below.
    if (shadow)
        context->setShadowWithColor({ 0, 1 }, 3, cg::Color(0, 0, 0, owner->shadowOpacity()));
    context->setStrokeColor(owner->borderColor());
    context->setLineWidth(1.5);
    context->beginPath();
    // The path is shrunk by half a point on each side. Example: a rect at 0,0 sized 300 by 44
    // gives a path at 0.5,0.5 sized 299 by 43.
    context->addPath(createRoundedPath(cg::RectMake(rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width - 1, rect.size.height - 1)));
    context->strokePath();
    context->restoreGState();
}

cg::Rect GroupedTableViewCellBackground::innerFrame(const cg::Rect& rect) const
{
    auto owner = cell();
    if (!owner)
        return rect;
    double m = owner->shadowMargin();
    // Example: grouped (m 4) and a rect 320 by 52. Top gives x 4, y 4, 312 by 48. Bottom gives y 0
    // and height 48. Alone gives y 4 and height 44. Middle keeps the full height, so the card's
    // sides run on through the middle rows.
    cg::Rect inner = cg::RectMake(rect.origin.x + m, rect.origin.y, rect.size.width - 2 * m, rect.size.height);
    switch (owner->position()) {
    case CellPosition::Top:
        inner.origin.y += m;
        inner.size.height -= m;
        break;
    case CellPosition::Bottom:
        inner.size.height -= m;
        break;
    case CellPosition::Alone:
        inner.origin.y += m;
        inner.size.height -= 2 * m;
        break;
    case CellPosition::Middle:
        break;
    }
    return inner;
}

void GroupedTableViewCellBackground::drawRect(cg::Context&, const cg::Rect&)
{
    auto owner = cell();
    if (!owner)
        return;
    cg::Rect inner = innerFrame(bounds());
    // With a shadow the border goes first, under the fill, and the separator runs edge to edge.
    double inset = 0.5;
    if (owner->dropsShadow()) {
        drawBorder(inner, true);
        inset = 0;
    }
    drawBackground(inner);
    // Only Top and Middle rows draw a separator; Bottom and Alone end the card with the border
    // instead.
    if ((owner->position() == CellPosition::Top || owner->position() == CellPosition::Middle) && owner->showsCustomSeparator())
        drawLineSeparator(cg::RectMake(inner.origin.x + inset, inner.origin.y, inner.size.width - 2 * inset, inner.size.height));
    // In a grouped table without a shadow, the border is drawn last, over the fill and separator.
    // A plain table gets no border.
    if (owner->tableViewIsGrouped() && !owner->dropsShadow())
        drawBorder(inner, false);
}

// GroupedTableViewCell

std::shared_ptr<GroupedTableViewCell> GroupedTableViewCell::create(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    std::shared_ptr<GroupedTableViewCell> cell(new GroupedTableViewCell(style, std::move(reuseIdentifier)));
    cell->setUp();
    // setUpGrouped takes shared() for its weak links, which needs the cell already held by a
    // shared pointer. It therefore runs here and not in the constructor.
    cell->setUpGrouped();
    return cell;
}

GroupedTableViewCell::GroupedTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier))
{
}

GroupedTableViewCell::~GroupedTableViewCell()
{
    // The id stored by setUpGrouped removes the callback, so the content view no longer calls into
    // this cell.
    if (contentView())
        contentView()->removeFrameObserver(m_content_frame_observer);
}

void GroupedTableViewCell::setUpGrouped()
{
    // The link is weak because the cell keeps both background views and the content view; strong
    // links back would form a cycle and the cell would never be freed.
    std::weak_ptr<GroupedTableViewCell> weak = std::static_pointer_cast<GroupedTableViewCell>(shared());
    m_content_frame_observer = contentView()->addFrameObserver([weak](ui::View&) {
        if (auto self = weak.lock())
            self->contentViewFrameChanged();
    });
    m_normal_background = GroupedTableViewCellBackground::create(frame(), GroupedTableViewCellBackground::Normal);
    m_normal_background->setCell(weak);
    m_selected_background = GroupedTableViewCellBackground::create(frame(), GroupedTableViewCellBackground::Selected);
    m_selected_background->setCell(weak);
    setBackgroundView(m_normal_background);
    setSelectedBackgroundView(m_selected_background);
    // initializeVars runs after both background views exist, because setTableViewBackgroundColor
    // writes to them.
    initializeVars();
}

void GroupedTableViewCell::initializeVars()
{
    m_table_view_style = ui::TableViewStyle::Plain;
    m_position = CellPosition::Middle;
    m_drops_shadow = true;
    m_border_color = PrettyKit::colorWithHex(0xBCBCBC);
    // Going through the setter also gives both background views this colour.
    setTableViewBackgroundColor(cg::Color::clearColor());
    m_custom_separator_color = PrettyKit::colorWithHex(0xCDCDCD);
    m_selection_gradient_start_color = PrettyKit::colorWithHex(0x0089F9);
    m_selection_gradient_end_color = PrettyKit::colorWithHex(0x0054EA);
    m_corner_radius = 10;
    m_shows_custom_separator = true;
    // With no custom colour and no normal gradient, the fill falls back to the colour passed to
    // setBackgroundColor.
    m_custom_background_color = std::nullopt;
    m_gradient_start_color = std::nullopt;
    m_gradient_end_color = std::nullopt;
    m_shadow_opacity = 0.7;
}

CellPosition GroupedTableViewCell::positionForTableView(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto source = tableView.dataSource();
    // A missing data source counts as 0 rows: row 0 is then Top and every other row Middle.
    // Example: with 5 rows, row 0 is Top, row 4 Bottom and rows 1 to 3 Middle.
    long rows = source ? source->numberOfRowsInSection(tableView, indexPath.section) : 0;
    if (rows == 1)
        return CellPosition::Alone;
    if (indexPath.row == 0)
        return CellPosition::Top;
    if (indexPath.row == rows - 1)
        return CellPosition::Bottom;
    return CellPosition::Middle;
}

double GroupedTableViewCell::neededHeightForPosition(CellPosition position, ui::TableViewStyle tableStyle)
{
    // A plain table needs no extra height, whatever the position.
    if (tableStyle == ui::TableViewStyle::Plain)
        return 0;
    switch (position) {
    case CellPosition::Top:
    case CellPosition::Bottom:
        // 4 matches shadowMargin for the card's one open end; Alone has two open ends, so it needs
        // 8.
        return 4;
    case CellPosition::Alone:
        return 8;
    case CellPosition::Middle:
        break;
    }
    return 0;
}

double GroupedTableViewCell::neededHeightForIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    return neededHeightForPosition(positionForTableView(tableView, indexPath), tableView.style());
}

void GroupedTableViewCell::prepareForTableView(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    m_table_view_style = tableView.style();
    m_position = positionForTableView(tableView, indexPath);
    // A reused cell may keep its size and so not be laid out again; the content view must
    // still move to the new position's place.
    setNeedsLayout();
    // The new position can change corners, separator and margins, so both background views must
    // draw again.
    m_normal_background->setNeedsDisplay();
    m_selected_background->setNeedsDisplay();
}

void GroupedTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    m_normal_background->setNeedsDisplay();
    m_selected_background->setNeedsDisplay();
}

void GroupedTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    contentViewFrameChanged();
    // The cell's layout places the labels for a content view as large as the cell; keep each
    // where it sits in the content view's own bounds: centred the same, no taller or wider.
    cg::Size content = contentView()->bounds().size;
    // Example: a cell 52 high with content 44 high gives dy 4. A label at y 12 and 20 high keeps
    // height 20 and moves to y clamp(12 - 4, 0, 24) = 8. A label at x 15 and 300 wide in content
    // 312 wide becomes 297 wide.
    double dy = (bounds().size.height - content.height) / 2;
    for (ui::View* label : { static_cast<ui::View*>(textLabel().get()), static_cast<ui::View*>(detailTextLabel().get()) }) {
        if (!label)
            continue;
        cg::Rect f = label->frame();
        double height = std::min(f.size.height, content.height);
        double y = std::clamp(f.origin.y - dy + (f.size.height - height) / 2, 0.0, std::max(0.0, content.height - height));
        double width = std::clamp(content.width - f.origin.x, 0.0, f.size.width);
        label->setFrame(cg::RectMake(f.origin.x, y, width, height));
    }
}

void GroupedTableViewCell::contentViewFrameChanged()
{
    auto& content = *contentView();
    double margin = shadowMargin();
    // Example: a grouped Top row gets target 2 + 4 = 6; a Middle or Bottom row gets 2.
    double target = 2 + (isTopOrAlone(m_position) ? margin : 0);
    cg::Rect f = content.frame();
    // Equal once placed, which also ends the round of observation the move below sets off.
    if (f.origin.y == target)
        return;
    double height = f.size.height - 4 - neededHeightForPosition(m_position, m_table_view_style);
    // Example: a grouped Top row whose content frame is 52 high becomes 52 - 4 - 4 = 44 high,
    // moves in by 4 on x and gets 8 less width. Both sizes are floored at 0.
    content.setFrame(cg::RectMake(f.origin.x + margin, target, std::max(0.0, f.size.width - 2 * margin), std::max(0.0, height)));
}

void GroupedTableViewCell::setTableViewBackgroundColor(const cg::Color& color)
{
    m_table_view_background_color = color;
    m_normal_background->setBackgroundColor(color);
    m_selected_background->setBackgroundColor(color);
}

cg::Rect GroupedTableViewCell::innerFrame() const
{
    // Worked out in the background view's superview space. Unlike the background view's
    // innerFrame, a Top or Middle row in a grouped table also loses 1 point at the bottom.
    // Example: Top, grouped, frame 320 by 52 gives 4, 4, 312 by 47.
    cg::Rect f = m_normal_background->frame();
    double m = shadowMargin();
    cg::Rect inner = cg::RectMake(f.origin.x + m, f.origin.y, f.size.width - 2 * m, f.size.height);
    if (isTopOrAlone(m_position)) {
        inner.origin.y += m;
        inner.size.height -= m;
    }
    if (isBottomOrAlone(m_position))
        inner.size.height -= m;
    else
        inner.size.height -= tableViewIsGrouped() ? 1 : 0;
    return inner;
}

std::shared_ptr<ui::ShapeLayer> GroupedTableViewCell::mask() const
{
    cg::Rect inner = innerFrame();
    // The shape starts at 0,0 with the card's size, so the path is in the layer's own space; the
    // caller positions the layer.
    cg::Rect shape = cg::RectMake(0, 0, inner.size.width, inner.size.height);
    auto layer = ui::ShapeLayer::layer();
    layer->setFrame(shape);
    layer->setPath(roundedPath(shape, m_position, cornerRadius()));
    return layer;
}

std::optional<cg::Color> GroupedTableViewCell::backgroundColor() const
{
    // A custom colour takes priority over the one passed to setBackgroundColor.
    return m_custom_background_color ? m_custom_background_color : m_cell_background_color;
}

void GroupedTableViewCell::setBackgroundColor(std::optional<cg::Color> color)
{
    // The card is painted by the background views; the cell itself must leave the table's
    // background showing around it.
    m_cell_background_color = std::move(color);
    // Passing nullopt to the base class keeps the cell view itself from painting, while the colour
    // is kept for the card.
    TableViewCell::setBackgroundColor(std::nullopt);
}

std::shared_ptr<cg::Gradient> GroupedTableViewCell::createSelectionGradient() const
{
    return cg::Gradient::create({ m_selection_gradient_start_color, m_selection_gradient_end_color }, { 0, 1 });
}

std::shared_ptr<cg::Gradient> GroupedTableViewCell::createNormalGradient() const
{
    // With either colour unset, no normal gradient is created and drawBackground falls back to the
    // flat fill.
    if (!m_gradient_start_color || !m_gradient_end_color)
        return nullptr;
    return cg::Gradient::create({ *m_gradient_start_color, *m_gradient_end_color }, { 0, 1 });
}

} // namespace toolkit
