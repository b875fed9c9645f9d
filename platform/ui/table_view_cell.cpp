/*
 * Builds, lays out and draws one table row. create constructs the cell, wraps it in a shared_ptr
 * and then calls setUp, which adds a ContentView that fills the cell and puts the image view and
 * the style's labels inside it. The background, selection and highlight setters all end in
 * updateLook, which restacks the background view, the selected background and the content view,
 * and switches the labels and image view to their highlighted look. layoutSubviews places the
 * labels in the content view's bounds between the image and the accessory. The ContentView's
 * drawRect calls back into drawContent, which draws the delete control, the drawn accessory and
 * the separator.
 */
#include "platform/ui/table_view_cell.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text.h"

#include <algorithm>

namespace ui {

namespace {

// The gap used at the left edge, to the left of the accessory, after the image and between
// Value1's two labels.
constexpr double margin = 10;
constexpr double accessoryWidth = 20;
// In editing mode the text starts this much further right, clear of the delete control that
// drawContent puts at margin to margin + 20.
constexpr double editControlWidth = 32;
// updateLook gives the default selected background the gray colour for the Gray style and the blue
// one for every other style.
const cg::Color blueSelection { 0.02, 0.44, 0.89 };
const cg::Color graySelection { 0.74, 0.74, 0.74 };
const cg::Color detailGray { 0.5, 0.5, 0.5 };
const cg::Color value2Blue { 0.32, 0.4, 0.57 };
const cg::Color accessoryGray { 0.5, 0.5, 0.5 };
const cg::Color checkmarkBlue { 0.2, 0.31, 0.52 };
const cg::Color value1Detail { 0.22, 0.33, 0.53 };

} // namespace

// Fills the cell and draws the style's texts, the accessory and the separator over the
// background views, so they show on a selected row too.
class TableViewCell::ContentView final : public View {
public:
    // Starts with a zero frame; setUp sets it to the cell's bounds right after construction.
    ContentView(TableViewCell& cell) : View(cg::RectZero), m_cell(cell) { }
    std::string_view className() const override { return "UITableViewCellContentView"; }
    // Ignores the dirty rect and draws the whole bounds through the cell, so the cell's drawing
    // lies above its background views.
    void drawRect(cg::Context& context, const cg::Rect&) override { m_cell.drawContent(context, bounds()); }

private:
    TableViewCell& m_cell; // the cell owns its content view
};

// The constructor is protected, so cells come from here or from a subclass's factory; setUp runs
// on the shared cell before it is handed out.
std::shared_ptr<TableViewCell> TableViewCell::create(TableViewCellStyle style, std::string reuseIdentifier)
{
    std::shared_ptr<TableViewCell> cell(new TableViewCell(style, std::move(reuseIdentifier)));
    cell->setUp();
    return cell;
}

// The cell starts 320 by 44 until the table sizes it; setUp gives the content view these bounds as
// its first frame.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(cg::RectMake(0, 0, 320, 44)), m_style(style), m_reuse_identifier(std::move(reuseIdentifier))
{
}

void TableViewCell::setUp()
{
    setBackgroundColor(cg::Color::whiteColor());
    // The default selected background is created here but not added; updateLook inserts it only
    // while a selection shows and no custom selected background view is set.
    m_default_selected_background = View::create(bounds());
    m_default_selected_background->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    m_content_view = std::shared_ptr<View>(new ContentView(*this));
    // Autoresizing keeps the content view at the cell's size between layouts, and layoutSubviews
    // also resets it to the bounds.
    m_content_view->setFrame(bounds());
    m_content_view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    addSubview(m_content_view);

    m_image_view = ImageView::create();
    m_content_view->addSubview(m_image_view);
    // Each label gets white highlighted text and no background, so the selected background shows
    // through; it is added to the content view before it is returned.
    auto label = [this](const cg::Font& font, const cg::Color& color) {
        auto made = Label::create();
        made->setFont(font);
        made->setTextColor(color);
        made->setHighlightedTextColor(cg::Color::whiteColor());
        made->setBackgroundColor(std::nullopt);
        m_content_view->addSubview(made);
        return made;
    };
    // Only Default leaves m_detail_text_label null; the other styles create both labels, and
    // layoutSubviews dereferences the detail label for exactly those styles.
    switch (m_style) {
    case TableViewCellStyle::Default:
        m_text_label = label(cg::Font::boldSystemFontOfSize(20), cg::Color::blackColor());
        break;
    case TableViewCellStyle::Value1:
        m_text_label = label(cg::Font::boldSystemFontOfSize(17), cg::Color::blackColor());
        m_detail_text_label = label(cg::Font::systemFontOfSize(17), value1Detail);
        m_detail_text_label->setTextAlignment(cg::TextAlignment::Right);
        break;
    case TableViewCellStyle::Value2:
        m_text_label = label(cg::Font::boldSystemFontOfSize(12), value2Blue);
        m_text_label->setTextAlignment(cg::TextAlignment::Right);
        m_detail_text_label = label(cg::Font::boldSystemFontOfSize(15), cg::Color::blackColor());
        break;
    case TableViewCellStyle::Subtitle:
        m_text_label = label(cg::Font::boldSystemFontOfSize(17), cg::Color::blackColor());
        m_detail_text_label = label(cg::Font::systemFontOfSize(13), detailGray);
        break;
    }
    // Applies the initial selection colour and the unhighlighted look.
    updateLook();
}

// The old view leaves the hierarchy here; updateLook inserts the new one at index 0, behind
// everything. A null view just removes the old one.
void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_background_view)
        m_background_view->removeFromSuperview();
    m_background_view = std::move(view);
    updateLook();
}

// The new view is not added here; updateLook inserts it only while a selection shows, and
// otherwise takes it out.
void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (m_selected_background_view)
        m_selected_background_view->removeFromSuperview();
    m_selected_background_view = std::move(view);
    updateLook();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style)
{
    m_selection_style = style;
    updateLook();
}

// The drawn accessory belongs to the content view's drawing, so it must redraw; layout runs again
// because accessoryRect sets how far the labels reach.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    m_accessory_type = type;
    m_content_view->setNeedsDisplay();
    setNeedsLayout();
}

// Unlike the drawn accessory, an accessory view is a direct subview of the cell rather than of the
// content view; layoutSubviews places it at accessoryRect.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    if (m_accessory_view)
        m_accessory_view->removeFromSuperview();
    m_accessory_view = std::move(view);
    if (m_accessory_view)
        addSubview(m_accessory_view);
    setNeedsLayout();
}

// The animated flag is ignored; the highlight changes at once.
void TableViewCell::setHighlighted(bool highlighted, bool)
{
    m_highlighted = highlighted;
    updateLook();
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    // A fade runs only when an animated call turns a visible selection off; every other case
    // applies the new look at once. During the fade only the content view's drawing, such as the
    // accessory colours, turns back at once. The labels stay highlighted and the selected view
    // stays in place until updateLook runs in the completion.
    bool wasShowing = showsSelection();
    m_selected = selected;
    if (animated && wasShowing && !showsSelection()) {
        // Fade the selected look out; the content turns back at once, as on the platform.
        auto shown = m_selected_background_view ? m_selected_background_view : m_default_selected_background;
        // The completion holds only a weak pointer, so a cell destroyed during the fade is
        // skipped; the faded view itself is captured strongly and lives until the animation ends.
        std::weak_ptr<View> weakSelf = shared();
        View::animateWithDuration(0.3, [shown] { shown->setAlpha(0); }, [weakSelf](bool) {
            // The cast is valid because this View's shared pointer is this TableViewCell.
            if (auto self = std::static_pointer_cast<TableViewCell>(weakSelf.lock()))
                self->updateLook();
        });
        m_content_view->setNeedsDisplay();
        return;
    }
    updateLook();
}

// The animated flag is ignored; editing shifts the text right at layout and adds the drawn delete
// control.
void TableViewCell::setEditing(bool editing, bool)
{
    m_editing = editing;
    m_content_view->setNeedsDisplay();
    setNeedsLayout();
}

// Resets the state flags without animation and leaves the texts, image and accessory as they are.
// A fade still running from setSelected ends with another updateLook, which works from whatever
// state holds by then.
void TableViewCell::prepareForReuse()
{
    m_highlighted = false;
    m_selected = false;
    m_editing = false;
    updateLook();
}

// Only the content view redraws; drawContent draws the line along the bottom point of the cell.
void TableViewCell::setSeparator(TableViewCellSeparatorStyle style, const cg::Color& color)
{
    m_separator_style = style;
    m_separator_color = color;
    m_content_view->setNeedsDisplay();
}

void TableViewCell::updateLook()
{
    // The colour is set on every pass, so a change of selection style takes effect. With the None
    // style the view keeps the blue colour but never shows, because showsSelection is false.
    m_default_selected_background->setBackgroundColor(
        m_selection_style == TableViewCellSelectionStyle::Gray ? graySelection : blueSelection);
    // With a custom selected background set, the default one is removed, so at most one of the two
    // is ever in the cell.
    auto selectedView = m_selected_background_view ? m_selected_background_view : m_default_selected_background;
    auto other = m_selected_background_view ? m_default_selected_background : nullptr;
    if (other)
        other->removeFromSuperview();
    // Order from the back: background view, selected background, content.
    if (m_background_view && m_background_view->superview() != this)
        insertSubviewAtIndex(m_background_view, 0);
    // The background view's frame is reset on every pass, because it may have been given with any
    // frame.
    if (m_background_view)
        m_background_view->setFrame(bounds());
    if (showsSelection()) {
        // Inserting it just below the content view puts it above a background view at index 0 and
        // under the drawn content and labels.
        if (selectedView->superview() != this)
            insertSubviewBelow(selectedView, m_content_view.get());
        selectedView->setFrame(bounds());
        // Resetting the alpha undoes a fade that setSelected left at 0.
        selectedView->setAlpha(1);
        selectedView->setHidden(false);
    } else {
        selectedView->removeFromSuperview();
    }
    // The labels and image go white exactly while the selected background shows; with selection
    // style None they keep their normal look even while selected.
    bool inverted = showsSelection();
    m_text_label->setHighlighted(inverted);
    if (m_detail_text_label)
        m_detail_text_label->setHighlighted(inverted);
    m_image_view->setHighlighted(inverted);
    m_content_view->setNeedsDisplay();
}

// Gives the accessory's place in the cell's coordinates. In a 320 by 44 cell, a 24 by 24 accessory
// view sits at (286, 10) and a drawn accessory takes a strip 20 wide and as tall as the row at x
// 290. With None it is a zero-size rect at the right edge, so the labels can reach the full width.
cg::Rect TableViewCell::accessoryRect() const
{
    cg::Rect b = bounds();
    if (m_accessory_view) {
        cg::Size s = m_accessory_view->frame().size;
        return { { b.size.width - margin - s.width, (b.size.height - s.height) / 2 }, s };
    }
    if (m_accessory_type == TableViewCellAccessoryType::None)
        return { { b.size.width, 0 }, { 0, 0 } };
    return { { b.size.width - margin - accessoryWidth, 0 }, { accessoryWidth, b.size.height } };
}

// Traced for a 320 by 44 Default cell with no image and a disclosure indicator: left is 10,
// accessoryLeft is 290, right is 280 and the text label is 270 wide.
void TableViewCell::layoutSubviews()
{
    m_content_view->setFrame(bounds());
    if (m_background_view)
        m_background_view->setFrame(bounds());
    if (m_accessory_view)
        m_accessory_view->setFrame(accessoryRect());

    // The labels and image view are the content view's subviews: they are placed in its bounds,
    // which a subclass may have moved or shrunk (when its frame changed above).
    cg::Rect b = m_content_view->bounds();
    double left = margin + (m_editing ? editControlWidth : 0);
    if (auto image = m_image_view->image()) {
        cg::Size s = image->size();
        double h = std::min(s.height, b.size.height);
        // A tall image is scaled down to the row's height and keeps its aspect ratio: a 40 by 60
        // image in a 44 row becomes about 29.3 by 44. An image with zero height gets zero width.
        double w = s.height > 0 ? s.width * h / s.height : 0;
        m_image_view->setFrame(cg::RectMake(left, (b.size.height - h) / 2, w, h));
        left += w + margin;
    } else {
        // Without an image, the view shrinks to nothing and left stays unchanged.
        m_image_view->setFrame(cg::RectMake(left, 0, 0, 0));
    }
    // accessoryRect is in the cell's coordinates; converting it lets it be compared with the
    // content view's bounds.
    double accessoryLeft = m_content_view->convertPointFromView(accessoryRect().origin, this).x;
    double right = std::min(b.size.width, accessoryLeft) - margin;
    double width = std::max(0.0, right - left);
    double height = b.size.height;
    switch (m_style) {
    case TableViewCellStyle::Default:
        m_text_label->setFrame(cg::RectMake(left, 0, width, height));
        break;
    case TableViewCellStyle::Value1: {
        // The detail label gets its text's natural width, capped at the room there is. The text
        // label gets the rest, less a margin only when the detail has width. With 270 of room and
        // a 60-wide detail, the detail starts at 220 and the text is 200 wide.
        double detail = std::min(width, cg::sizeWithFont(m_detail_text_label->text(), m_detail_text_label->font()).width);
        m_detail_text_label->setFrame(cg::RectMake(right - detail, 0, detail, height));
        m_text_label->setFrame(cg::RectMake(left, 0, std::max(0.0, width - detail - (detail > 0 ? margin : 0)), height));
        break;
    }
    case TableViewCellStyle::Value2: {
        // The text label is fixed at 67 wide, or less when there is less room, and the detail
        // starts 6 further right. With 270 of room the detail is 197 wide.
        double label = std::min(width, 67.0);
        m_text_label->setFrame(cg::RectMake(left, 0, label, height));
        m_detail_text_label->setFrame(cg::RectMake(left + label + 6, 0, std::max(0.0, width - label - 6), height));
        break;
    }
    case TableViewCellStyle::Subtitle: {
        double textHeight = m_text_label->font().lineHeight();
        // An empty detail gets zero height, so the text centres alone. Otherwise the two lines
        // centre as one block: line heights of 20 and 16 in a 44 row give a top of 4. The top
        // never goes above 0.
        double detailHeight = m_detail_text_label->text().empty() ? 0 : m_detail_text_label->font().lineHeight();
        double top = std::max(0.0, (height - textHeight - detailHeight) / 2);
        m_text_label->setFrame(cg::RectMake(left, top, width, textHeight));
        m_detail_text_label->setFrame(cg::RectMake(left, top + textHeight, width, detailHeight));
        break;
    }
    }
}

// The cell itself draws nothing; its drawing comes from the content view, above the background
// views.
void TableViewCell::drawRect(cg::Context&, const cg::Rect&) { }

void TableViewCell::drawContent(cg::Context& context, const cg::Rect& b) const
{
    bool inverted = showsSelection();
    // A circle of radius 10 centred at margin + 10 and halfway down, with a white bar across it;
    // it fits inside editControlWidth.
    if (m_editing) {
        // The red delete control.
        double r = 10, cx = margin + r, cy = b.size.height / 2;
        context.setFillColor({ 0.85, 0.1, 0.1 });
        context.fillEllipseInRect(cg::RectMake(cx - r, cy - r, 2 * r, 2 * r));
        context.setFillColor(cg::Color::whiteColor());
        context.fillRect(cg::RectMake(cx - 6, cy - 1.5, 12, 3));
    }

    // An accessory view takes the place of the drawn accessory; the None type draws nothing.
    if (!m_accessory_view && m_accessory_type != TableViewCellAccessoryType::None) {
        cg::Rect a = accessoryRect();
        double cx = cg::RectGetMidX(a), cy = cg::RectGetMidY(a);
        // The line width, cap and colours are saved and restored, so they do not carry over into
        // the separator's fill.
        context.saveGState();
        context.setLineWidth(3);
        context.setLineCap(cg::LineCap::Square);
        context.beginPath();
        switch (m_accessory_type) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            // While a selection shows, the disclosure chevron and the checkmark turn white; the
            // detail disclosure button keeps its colours.
            context.setStrokeColor(inverted ? cg::Color::whiteColor() : accessoryGray);
            context.moveToPoint(cx - 3, cy - 5);
            context.addLineToPoint(cx + 2, cy);
            context.addLineToPoint(cx - 3, cy + 5);
            context.strokePath();
            break;
        case TableViewCellAccessoryType::DetailDisclosureButton:
            context.setFillColor({ 0.15, 0.45, 0.85 });
            context.fillEllipseInRect(cg::RectMake(cx - 10, cy - 10, 20, 20));
            context.setStrokeColor(cg::Color::whiteColor());
            context.moveToPoint(cx - 2, cy - 5);
            context.addLineToPoint(cx + 3, cy);
            context.addLineToPoint(cx - 2, cy + 5);
            context.strokePath();
            break;
        case TableViewCellAccessoryType::Checkmark:
            context.setStrokeColor(inverted ? cg::Color::whiteColor() : checkmarkBlue);
            context.moveToPoint(cx - 7, cy);
            context.addLineToPoint(cx - 2, cy + 6);
            context.addLineToPoint(cx + 7, cy - 7);
            context.strokePath();
            break;
        case TableViewCellAccessoryType::None:
            break;
        }
        context.restoreGState();
    }

    // The separator is a 1-point strip across the full width at the bottom of the bounds passed
    // in.
    if (m_separator_style == TableViewCellSeparatorStyle::SingleLine) {
        context.setFillColor(m_separator_color);
        context.fillRect(cg::RectMake(0, b.size.height - 1, b.size.width, 1));
    }
}

} // namespace ui
