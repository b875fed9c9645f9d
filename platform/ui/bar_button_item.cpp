/*
 * Builds bar button items and the buttons that draw them. The factories fill an item's fields. The
 * title, image, style, width, custom view and tint setters report each change to the observer a
 * bar installs, while setEnabled updates the item's live button directly. viewForItem turns an
 * item into a view: either the custom view as it is, or a BarItemButton whose shape follows the
 * item's style and the kind of bar, wired so that a touch-up inside calls the item's sendAction
 * through a weak reference. The button sizes itself from its image, system glyph or title, then
 * draws an optional shaded capsule and the content in white; pictured system glyphs are rendered
 * once per display scale into a mask image that is tinted as a whole.
 */
#include "platform/ui/bar_button_item.h"
#include "platform/ui/system_text.h"

#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/text.h"

#include <algorithm>
#include <cmath>

namespace ui {

// The constructor is protected, so the shared_ptr is built from a plain new rather than
// make_shared; the other three factories all start from here.
std::shared_ptr<BarButtonItem> BarButtonItem::createWithTitle(std::string title, BarButtonItemStyle style,
    const void* target, Action action)
{
    auto item = std::shared_ptr<BarButtonItem>(new BarButtonItem);
    item->m_title = std::move(title);
    item->m_style = style;
    item->m_target = target;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithImage(std::shared_ptr<cg::Image> image, BarButtonItemStyle style,
    const void* target, Action action)
{
    // An image item has an empty title; sizing and drawing prefer the image over the title in any
    // case.
    auto item = createWithTitle({}, style, target, std::move(action));
    item->m_image = std::move(image);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithBarButtonSystemItem(BarButtonSystemItem systemItem,
    const void* target, Action action)
{
    // Pictured items are plain, so that a toolbar shows them bare; a navigation bar borders them.
    auto style = systemItem == BarButtonSystemItem::Done ? BarButtonItemStyle::Done
        : isPicturedSystemItem(systemItem)               ? BarButtonItemStyle::Plain
                                                         : BarButtonItemStyle::Bordered;
    // Pictured items and spaces get an empty title here. The system item is recorded after
    // construction, and isSpace and viewForItem later read it.
    auto item = createWithTitle(systemItemTitle(systemItem), style, target, std::move(action));
    item->m_system_item = systemItem;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithCustomView(std::shared_ptr<View> view)
{
    // A custom-view item gets no target or action, and viewForItem hands back the view itself, so
    // no bar button sends an action for it.
    auto item = createWithTitle({}, BarButtonItemStyle::Plain);
    item->m_custom_view = std::move(view);
    return item;
}

std::string BarButtonItem::systemItemTitle(BarButtonSystemItem item)
{
    switch (item) {
    case BarButtonSystemItem::Done: return systemText("Done");
    case BarButtonSystemItem::Cancel: return systemText("Cancel");
    case BarButtonSystemItem::Edit: return systemText("Edit");
    case BarButtonSystemItem::Save: return systemText("Save");
    case BarButtonSystemItem::Undo: return systemText("Undo");
    case BarButtonSystemItem::Redo: return systemText("Redo");
    // Pictured items and both spaces fall here and show no title.
    default: return {};
    }
}

bool BarButtonItem::isPicturedSystemItem(BarButtonSystemItem item)
{
    // Example: Add has no title and is no space, so it is pictured; Done has a title, and
    // FixedSpace is excluded outright, so neither of them is.
    return item != BarButtonSystemItem::FlexibleSpace && item != BarButtonSystemItem::FixedSpace
        && systemItemTitle(item).empty();
}

bool BarButtonItem::isSpace() const
{
    return m_system_item == BarButtonSystemItem::FlexibleSpace || m_system_item == BarButtonSystemItem::FixedSpace;
}

void BarButtonItem::changed()
{
    // With no observer set, no bar is watching, and the change only updates the item's own field.
    if (m_on_change)
        m_on_change();
}

void BarButtonItem::setTitle(std::string title)
{
    m_title = std::move(title);
    changed();
}

void BarButtonItem::setImage(std::shared_ptr<cg::Image> image)
{
    m_image = std::move(image);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style)
{
    m_style = style;
    changed();
}

void BarButtonItem::setWidth(double width)
{
    // Zero means "as wide as the content", so NaN, infinities, zero and negatives all collapse to
    // it: both -5 and INFINITY store 0.
    m_width = std::isfinite(width) && width > 0 ? width : 0;
    changed();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view)
{
    m_custom_view = std::move(view);
    changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    // No change notification is sent here; the live button is updated in place instead. An expired
    // view leaves only m_enabled changed.
    m_enabled = enabled;
    // A custom view keeps its own state; only the bar's own button follows.
    if (auto button = std::dynamic_pointer_cast<BarItemButton>(m_view.lock()))
        button->setEnabled(enabled);
}

void BarButtonItem::setTintColor(std::optional<cg::Color> color)
{
    m_tint = color;
    changed();
}

void BarButtonItem::sendAction()
{
    // A disabled item, or one with no action, does nothing, just as a tap on it would.
    if (!m_enabled || !m_action)
        return;
    // The action may drop the last other reference to this item (a screen replacing its items).
    auto action = m_action;
    // Calling through a copy keeps the callable and its captures alive for the whole call, even if
    // the action replaces or clears m_action.
    action(*this);
}

// BarItemButton

namespace {

// Every button is this tall whatever it shows; sizeThatFits returns it as the height.
constexpr double buttonHeight = 30;
// How far the back button's point reaches in from its left edge; the content starts arrowWidth - 4
// = 6 points further right.
constexpr double arrowWidth = 10;
constexpr double buttonCornerRadius = 5;

// Built once, on first use, and shared by sizing and drawing so that both measure with the same
// font.
const cg::Font& buttonFont()
{
    static const cg::Font font = cg::Font::boldSystemFontOfSize(12);
    return font;
}

// Adds one closed path: either a rounded rectangle, or, with arrow set, a shape whose left end is
// a point at mid-height. The radius is capped at half the height, so a 29-point capsule uses 5 and
// an 8-point one uses 4.
void addCapsule(cg::Context& context, const cg::Rect& r, bool arrow)
{
    double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    double rad = std::min(buttonCornerRadius, r.size.height / 2);
    context.beginPath();
    if (arrow) {
        // The point sits on the left edge at mid-height. The slanted sides meet the top and bottom
        // half a point in, at arrowWidth, and the right corners are rounded as usual.
        double midY = (y0 + y1) / 2;
        context.moveToPoint(x0, midY);
        context.addLineToPoint(x0 + arrowWidth, y0 + 0.5);
        context.addArcToPoint(x1, y0, x1, y1, rad);
        context.addArcToPoint(x1, y1, x0, y1, rad);
        context.addLineToPoint(x0 + arrowWidth, y1 - 0.5);
        context.closePath();
        return;
    }
    // Starting one radius in along the top edge lets each addArcToPoint draw a whole corner
    // together with the straight run leading to it.
    context.moveToPoint(x0 + rad, y0);
    context.addArcToPoint(x1, y0, x1, y1, rad);
    context.addArcToPoint(x1, y1, x0, y1, rad);
    context.addArcToPoint(x0, y1, x0, y0, rad);
    context.addArcToPoint(x0, y0, x1, y0, rad);
    context.closePath();
}

// The glyphs of pictured system items, drawn opaque in a box of their own size (origin at the
// top left, y down). Straight edges lie on whole points, so they stay sharp at scale 1 and 2.
cg::Size glyphSize(BarButtonSystemItem item)
{
    // Add is 19 wide so that its 3-point bars sit on whole points (8 to 11). The default 20 by 20
    // covers Action, Organize, Compose, Search and items that have no glyph.
    switch (item) {
    case BarButtonSystemItem::Add: return { 19, 19 };
    case BarButtonSystemItem::Stop: return { 18, 18 };
    case BarButtonSystemItem::Refresh: return { 21, 20 };
    case BarButtonSystemItem::Reply: return { 20, 17 };
    case BarButtonSystemItem::Bookmarks: return { 20, 18 };
    case BarButtonSystemItem::Trash: return { 17, 20 };
    case BarButtonSystemItem::Play:
    case BarButtonSystemItem::Pause: return { 14, 18 };
    case BarButtonSystemItem::Rewind:
    case BarButtonSystemItem::FastForward: return { 22, 14 };
    case BarButtonSystemItem::Camera: return { 24, 18 };
    default: return { 20, 20 };
    }
}

// An open tray (top edge broken in the middle) with an arrow through the gap.
void addTrayWithArrow(cg::Context& context, bool up)
{
    // The tray's top runs in from each side only as far as x 7 and x 13, leaving a gap the arrow's
    // shaft passes through.
    context.moveToPoint(7, 8);
    context.addLineToPoint(3, 8);
    context.addLineToPoint(3, 19);
    context.addLineToPoint(17, 19);
    context.addLineToPoint(17, 8);
    context.addLineToPoint(13, 8);
    // Up: the shaft runs from y 2 to 14, with the tip at 2 and the wings back at 6. Down: the
    // shaft runs from 0 to 12, with the tip at 12 and the wings back at 8.
    context.moveToPoint(10, up ? 2 : 0);
    context.addLineToPoint(10, up ? 14 : 12);
    double tip = up ? 2 : 12, back = up ? 6 : 8;
    context.moveToPoint(6, back);
    context.addLineToPoint(10, tip);
    context.addLineToPoint(14, back);
}

// Adds a closed triangle to the current path without filling it, so callers can gather several
// triangles and fill them together.
void addTriangle(cg::Context& context, cg::Point a, cg::Point b, cg::Point c)
{
    context.moveToPoint(a.x, a.y);
    context.addLineToPoint(b.x, b.y);
    context.addLineToPoint(c.x, c.y);
    context.closePath();
}

void drawGlyph(cg::Context& context, BarButtonSystemItem item)
{
    // Butt caps and mitred joins give the square ends and sharp corners most glyphs are laid out
    // for; Bookmarks and Search change these for their own parts.
    context.setLineCap(cg::LineCap::Butt);
    context.setLineJoin(cg::LineJoin::Miter);
    context.beginPath();
    switch (item) {
    case BarButtonSystemItem::Add:
        // The two bars overlap in the 3-by-3 centre; filling both as one path paints the union.
        context.addRect(cg::RectMake(8, 0, 3, 19));
        context.addRect(cg::RectMake(0, 8, 19, 3));
        context.fillPath();
        break;
    case BarButtonSystemItem::Stop:
        // With a width of 3, the 1.5-point inset keeps each diagonal's square ends inside the
        // 18-point box.
        context.setLineWidth(3);
        context.moveToPoint(1.5, 1.5);
        context.addLineToPoint(16.5, 16.5);
        context.moveToPoint(16.5, 1.5);
        context.addLineToPoint(1.5, 16.5);
        context.strokePath();
        break;
    case BarButtonSystemItem::Refresh: {
        // Clockwise round to the top, where the head points right; a gap before the tail.
        const double cx = 10.5, cy = 11.5, r = 7;
        context.setLineWidth(3);
        // The arc runs from -25 degrees round to 270 degrees and ends at the top point (10.5,
        // 4.5); the span it leaves out is the gap before the tail.
        context.addArc(cx, cy, r, -25 * M_PI / 180, 1.5 * M_PI, false);
        context.strokePath();
        // The head is filled separately from the stroked arc. Its back edge runs through the arc's
        // end, from (10.5, 0) to (10.5, 9), and its tip is at (16, 4.5).
        addTriangle(context, { cx, cy - r - 4.5 }, { cx + 5.5, cy - r }, { cx, cy - r + 4.5 });
        context.fillPath();
        break;
    }
    case BarButtonSystemItem::Action:
    case BarButtonSystemItem::Organize:
        context.setLineWidth(2);
        // Action's arrow points up out of the tray; Organize's points down into it.
        addTrayWithArrow(context, item == BarButtonSystemItem::Action);
        context.strokePath();
        break;
    case BarButtonSystemItem::Compose: {
        // A sheet open at its top right corner, where a pencil leans in.
        context.setLineWidth(2);
        // The sheet's outline is open from (10, 3) round to (17, 10), which leaves the top right
        // corner clear for the pencil.
        context.moveToPoint(10, 3);
        context.addLineToPoint(3, 3);
        context.addLineToPoint(3, 17);
        context.addLineToPoint(17, 17);
        context.addLineToPoint(17, 10);
        context.strokePath();
        const cg::Point tip { 8, 12 }, end { 18, 2 };
        // along is the unit direction from tip to end, and across is perpendicular to it. The
        // pencil is 3.5 points wide (half on each side) and its point is 3 long, so the base of
        // the point lies at about (10.12, 9.88).
        const double half = 1.75, point = 3, unit = 1 / std::sqrt(2.0);
        const cg::Point along { unit, -unit }, across { unit, unit };
        cg::Point base { tip.x + point * along.x, tip.y + point * along.y };
        // The outline has five corners: the sharp tip, then both sides of the base and both sides
        // of the far end, closed back to the tip.
        context.moveToPoint(tip.x, tip.y);
        context.addLineToPoint(base.x + half * across.x, base.y + half * across.y);
        context.addLineToPoint(end.x + half * across.x, end.y + half * across.y);
        context.addLineToPoint(end.x - half * across.x, end.y - half * across.y);
        context.addLineToPoint(base.x - half * across.x, base.y - half * across.y);
        context.closePath();
        context.fillPath();
        break;
    }
    case BarButtonSystemItem::Reply:
        // An arrowhead pointing left, 8 wide and 14 tall; the thick tail then curves from its
        // middle down to (18, 17).
        addTriangle(context, { 0, 7 }, { 8, 0 }, { 8, 14 });
        context.fillPath();
        context.setLineWidth(4);
        context.moveToPoint(7, 7);
        context.addQuadCurveToPoint(18, 7, 18, 17);
        context.strokePath();
        break;
    case BarButtonSystemItem::Bookmarks:
        // An open book: two pages slanting up from the spine.
        context.setLineWidth(2);
        context.setLineJoin(cg::LineJoin::Round);
        // Each pass draws one page as an open path from the top of the spine out to its side and
        // back to the foot of the spine; the spine itself is added after both pages.
        for (double side : { 2.0, 18.0 }) {
            context.moveToPoint(10, 3);
            context.addLineToPoint(side, 1);
            context.addLineToPoint(side, 15);
            context.addLineToPoint(10, 17);
        }
        context.moveToPoint(10, 3);
        context.addLineToPoint(10, 17);
        context.strokePath();
        break;
    case BarButtonSystemItem::Search:
        context.setLineWidth(2);
        // The lens circle is centred at (7.5, 7.5) with a radius of 6.5. The handle starts at (12,
        // 12), near where the ring crosses the diagonal, and gets a round end.
        context.addEllipseInRect(cg::RectMake(1, 1, 13, 13));
        context.strokePath();
        context.setLineWidth(3);
        context.setLineCap(cg::LineCap::Round);
        context.moveToPoint(12, 12);
        context.addLineToPoint(18, 18);
        context.strokePath();
        break;
    case BarButtonSystemItem::Trash:
        // The lid is filled at once; the can body and its three slots are then gathered into one
        // path.
        context.fillRect(cg::RectMake(6, 0, 5, 2));
        context.fillRect(cg::RectMake(0, 2, 17, 2));
        context.addRect(cg::RectMake(2, 5, 13, 15));
        for (double x : { 5.0, 8.0, 11.0 })
            context.addRect(cg::RectMake(x, 8, 1, 9));
        // Even-odd filling makes each 1-point slot, which lies wholly inside the body, a hole.
        context.eoFillPath();
        break;
    case BarButtonSystemItem::Play:
        addTriangle(context, { 0, 0 }, { 14, 9 }, { 0, 18 });
        context.fillPath();
        break;
    case BarButtonSystemItem::Pause:
        context.fillRect(cg::RectMake(0, 0, 5, 18));
        // The two bars are 5 wide with a 4-point gap between them, filling the 14-point box.
        context.fillRect(cg::RectMake(9, 0, 5, 18));
        break;
    case BarButtonSystemItem::Rewind:
        // The two triangles meet at x 11, and one fill paints both.
        addTriangle(context, { 11, 0 }, { 0, 7 }, { 11, 14 });
        addTriangle(context, { 22, 0 }, { 11, 7 }, { 22, 14 });
        context.fillPath();
        break;
    case BarButtonSystemItem::FastForward:
        addTriangle(context, { 0, 0 }, { 11, 7 }, { 0, 14 });
        addTriangle(context, { 11, 0 }, { 22, 7 }, { 11, 14 });
        context.fillPath();
        break;
    case BarButtonSystemItem::Camera: {
        // The body with a ring cut round the lens.
        context.saveGState();
        // An even-odd clip of the whole box minus the lens circle (centre 12, 11; radius 5), so
        // neither the body nor the top bump paints inside the ring.
        context.addRect(cg::RectMake(0, 0, 24, 18));
        context.addEllipseInRect(cg::RectMake(7, 6, 10, 10));
        context.eoClip();
        cg::Path body;
        body.addRoundedRect(cg::RectMake(0, 3, 24, 15), 3);
        context.addPath(body);
        context.fillPath();
        // The top bump is 8 wide, starting at x 8, and it overlaps the rounded body between y 3
        // and 4 so that the two join.
        context.fillRect(cg::RectMake(8, 0, 8, 4));
        context.restoreGState();
        // This dot is drawn after the clip is lifted. It has a radius of 2.5 at the same centre,
        // leaving a clear ring between radii 2.5 and 5.
        context.fillEllipseInRect(cg::RectMake(9.5, 8.5, 5, 5));
        break;
    }
    // Titled items and spaces draw nothing.
    default: break;
    }
}

// The glyph as an image at the scale it is shown, so that it can be tinted (and faded) as a
// whole, its strokes and fills never showing their overlaps.
std::shared_ptr<cg::Image> glyphImage(BarButtonSystemItem item, double scale)
{
    // The image is non-opaque and made at the shown scale, so only the drawn strokes and fills
    // carry alpha, which drawTinted then uses as a mask.
    cg::GraphicsBeginImageContextWithOptions(glyphSize(item), false, scale);
    cg::Context* context = cg::GraphicsGetCurrentContext();
    std::shared_ptr<cg::Image> made;
    // Without a context the result is null and no glyph is drawn; the image context is ended in
    // either case.
    if (context) {
        context->setFillColor(cg::Color::whiteColor());
        context->setStrokeColor(cg::Color::whiteColor());
        drawGlyph(*context, item);
        made = cg::GraphicsGetImageFromCurrentImageContext();
    }
    cg::GraphicsEndImageContext();
    return made;
}

} // namespace

namespace bars {

cg::Color lighter(const cg::Color& c, double amount)
{
    // Moves each channel toward 1 by the fraction given and keeps alpha: 0.4 lightened by 0.5
    // becomes 0.7.
    return { c.red + (1 - c.red) * amount, c.green + (1 - c.green) * amount, c.blue + (1 - c.blue) * amount, c.alpha };
}

cg::Color darker(const cg::Color& c, double amount)
{
    // Scales each channel toward 0 and keeps alpha: 0.4 darkened by 0.25 becomes 0.3.
    return { c.red * (1 - amount), c.green * (1 - amount), c.blue * (1 - amount), c.alpha };
}

cg::Color defaultTint(bool black)
{
    return black ? cg::Color(0.1, 0.1, 0.1) : cg::Color(0.43, 0.52, 0.64);
}

void drawTinted(cg::Context& context, const cg::Image& image, const cg::Rect& rect, const cg::Color& color)
{
    // If the image has no bitmap, nothing is drawn.
    auto bitmap = image.uprightBitmap();
    if (!bitmap)
        return;
    context.saveGState();
    // Flips the space about the rect's own vertical centre, mapping y to 2*origin.y + height - y.
    // With origin.y 5 and height 20, the rect still covers 5 to 25, but the mask now lies upright
    // in the y-down view.
    context.translateCTM(0, rect.origin.y * 2 + rect.size.height);
    context.scaleCTM(1, -1);
    // The image's alpha becomes the clip, so filling the rect paints the image's shape in one
    // colour; the state restore removes both the flip and the clip.
    context.clipToMask(rect, *bitmap);
    context.setFillColor(color);
    context.fillRect(rect);
    context.restoreGState();
}

void drawBarGradient(cg::Context& context, const cg::Rect& rect, const cg::Color& tint)
{
    // The stops at the top, middle and bottom are the tint lightened by 0.35, the tint itself, and
    // the tint darkened by 0.08.
    auto gradient = cg::Gradient::create({ lighter(tint, 0.35), tint, darker(tint, 0.08) }, { 0, 0.5, 1 });
    context.saveGState();
    // The clip keeps the gradient inside rect; the two 1-point lines that follow mark its top and
    // bottom edges.
    context.clipToRect(rect);
    context.drawLinearGradient(*gradient, { 0, rect.origin.y }, { 0, rect.origin.y + rect.size.height }, 0);
    context.setFillColor(lighter(tint, 0.6));
    context.fillRect(cg::RectMake(rect.origin.x, rect.origin.y, rect.size.width, 1));
    context.setFillColor(darker(tint, 0.45));
    context.fillRect(cg::RectMake(rect.origin.x, rect.origin.y + rect.size.height - 1, rect.size.width, 1));
    context.restoreGState();
}

} // namespace bars

std::shared_ptr<BarItemButton> BarItemButton::create(std::string className, Shape shape)
{
    // Built with new because the constructor is protected.
    return std::shared_ptr<BarItemButton>(new BarItemButton(std::move(className), shape));
}

BarItemButton::BarItemButton(std::string className, Shape shape)
    : Control(cg::RectZero)
    , m_class_name(std::move(className))
    , m_shape(shape)
{
    // The button is not opaque because a capsule's corners, the back arrow's cut-away and the
    // whole background of a plain button show what lies behind them.
    setOpaque(false);
}

void BarItemButton::setTitle(std::string title)
{
    m_title = std::move(title);
    setNeedsDisplay();
}

void BarItemButton::setImage(std::shared_ptr<cg::Image> image)
{
    m_image = std::move(image);
    setNeedsDisplay();
}

void BarItemButton::setSystemItem(std::optional<BarButtonSystemItem> item)
{
    // Titled system items and spaces are stored as no glyph, so only pictured items draw one.
    if (item && !BarButtonItem::isPicturedSystemItem(*item))
        item.reset();
    m_glyph = item;
    // Dropping the cached image makes the next drawRect render the new glyph.
    m_glyph_image.reset();
    setNeedsDisplay();
}

void BarItemButton::setTintColor(const cg::Color& color)
{
    m_tint = color;
    setNeedsDisplay();
}

cg::Size BarItemButton::sizeThatFits(cg::Size) const
{
    // The content width is taken in priority order: an image, else a pictured glyph, else the
    // title measured in the button font and rounded up.
    double content = 0;
    if (m_image)
        content = m_image->size().width;
    else if (m_glyph)
        content = glyphSize(*m_glyph).width;
    else if (!m_title.empty())
        content = std::ceil(cg::sizeWithFont(m_title, buttonFont()).width);
    // Example: a bordered button with a 40.3-point title is ceil 41 + 20 = 61 wide, and a back
    // button adds 6 more, for 67. A plain Add glyph is 19 + 12 = 31 wide. Plain buttons are at
    // least 20 wide and the others at least 32; the size passed in is ignored.
    double padding = m_shape == Shape::Plain ? 12 : 20;
    if (m_shape == Shape::Back)
        padding += arrowWidth - 4;
    return { std::max(content + padding, m_shape == Shape::Plain ? 20.0 : 32.0), buttonHeight };
}

void BarItemButton::drawRect(cg::Context& context, const cg::Rect&)
{
    auto b = bounds();
    bool pressed = isHighlighted();
    // A disabled button fades its capsule, border, text and picture to 45% alpha.
    double alpha = isEnabled() ? 1 : 0.45;
    if (m_shape != Shape::Plain) {
        // Done has a fixed fill colour of its own; every other capsule shape uses the tint.
        // Pressing the button darkens the fill by a quarter.
        cg::Color fill = m_shape == Shape::Done ? cg::Color(0.16, 0.38, 0.85) : m_tint;
        if (pressed)
            fill = bars::darker(fill, 0.25);
        // The half-point inset puts the 1-point border wholly inside the bounds.
        cg::Rect capsule = cg::RectInset(b, 0.5, 0.5);
        context.saveGState();
        addCapsule(context, capsule, m_shape == Shape::Back);
        // Clipping to the capsule shapes the gradient. The restore lifts the clip before the path
        // is added again for the border, whose colour comes from the tint even on a Done button.
        context.clip();
        auto gradient = cg::Gradient::create({ bars::lighter(fill, 0.3).colorWithAlphaComponent(alpha),
            fill.colorWithAlphaComponent(alpha), bars::darker(fill, 0.1).colorWithAlphaComponent(alpha) }, { 0, 0.5, 1 });
        context.drawLinearGradient(*gradient, { 0, capsule.origin.y }, { 0, capsule.origin.y + capsule.size.height }, 0);
        context.restoreGState();
        addCapsule(context, capsule, m_shape == Shape::Back);
        context.setStrokeColor(bars::darker(m_tint, 0.5).colorWithAlphaComponent(alpha));
        context.setLineWidth(1);
        context.strokePath();
    }
    // On a back button the content starts 6 points right of the bounds, so it is centred beside
    // the arrow rather than across it.
    double left = m_shape == Shape::Back ? arrowWidth - 4 : 0;
    cg::Rect content = cg::RectMake(b.origin.x + left, b.origin.y, b.size.width - left, b.size.height);
    std::shared_ptr<cg::Image> picture = m_image;
    if (!picture && m_glyph) {
        // A non-positive context scale is taken as 1. The glyph is re-rendered only when the
        // cached image's scale differs, for example when the button moves from a scale-1 context
        // to a scale-2 one.
        double scale = context.scale() > 0 ? context.scale() : 1;
        if (!m_glyph_image || m_glyph_image->scale() != scale)
            m_glyph_image = glyphImage(*m_glyph, scale);
        picture = m_glyph_image;
    }
    if (picture) {
        auto size = picture->size();
        // The picture is centred in the content area and rounded to whole points, so a 19-point
        // glyph in a 31-point plain button lands at x 6.
        cg::Rect place = cg::RectMake(std::round(content.origin.x + (content.size.width - size.width) / 2),
            std::round(content.origin.y + (content.size.height - size.height) / 2), size.width, size.height);
        // Pictures are filled white. A plain button uses 0.6 alpha while pressed in place of its
        // enabled or disabled alpha; a capsule button shows the press through its darker fill
        // instead.
        bars::drawTinted(context, *picture, place, cg::Color(1, 1, 1, pressed && m_shape == Shape::Plain ? 0.6 : alpha));
        return;
    }
    // With no picture and no title, only the capsule, if any, is drawn.
    if (m_title.empty())
        return;
    const auto& font = buttonFont();
    double lineHeight = font.lineHeight();
    // The text gets 4 points of inset on each side and a single line centred vertically, truncated
    // at the tail when it is too long.
    cg::Rect textRect = cg::RectMake(content.origin.x + 4, std::round(content.origin.y + (content.size.height - lineHeight) / 2),
        content.size.width - 8, lineHeight);
    // Engraved: a dark copy a point higher, then the white text.
    context.setFillColor(cg::Color(0, 0, 0, 0.35 * alpha));
    // The shadow's alpha is scaled by the same enabled alpha, so a disabled title fades as a
    // whole.
    cg::drawInRect(m_title, cg::RectOffset(textRect, 0, -1), font, cg::LineBreakMode::TailTruncation, cg::TextAlignment::Center);
    context.setFillColor(cg::Color(1, 1, 1, pressed && m_shape == Shape::Plain ? 0.6 : alpha));
    cg::drawInRect(m_title, textRect, font, cg::LineBreakMode::TailTruncation, cg::TextAlignment::Center);
}

std::shared_ptr<View> BarItemButton::viewForItem(const std::shared_ptr<BarButtonItem>& item, std::string className,
    const cg::Color& tint, bool plainAsBordered)
{
    // A custom view is used as it is; the item still records it so that view() answers while the
    // item is on a bar.
    if (item->customView()) {
        item->setView(item->customView());
        return item->customView();
    }
    // Example: on a navigation bar, a plain titled item becomes Bordered and a plain image item
    // stays Plain; on a toolbar, any plain item stays Plain. Pictured system items carry no image,
    // so a navigation bar borders them.
    Shape shape = item->style() == BarButtonItemStyle::Done ? Shape::Done
        : item->style() == BarButtonItemStyle::Bordered || (plainAsBordered && !item->image()) ? Shape::Bordered
                                                                                               : Shape::Plain;
    // Spaces are made plain whatever their style, since they draw nothing.
    if (item->isSpace())
        shape = Shape::Plain;
    auto button = create(std::move(className), shape);
    button->setTitle(item->title());
    button->setImage(item->image());
    button->setSystemItem(item->systemItem());
    // The item's own tint wins; without one, the bar's tint passed in is used.
    button->setTintColor(item->tintColor().value_or(tint));
    button->setEnabled(item->isEnabled());
    // The handler holds the item weakly and the item holds the button weakly, so neither keeps the
    // other alive; a tap after the item is gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addTarget(button.get(), [weak](Control&, Event*) {
        if (auto strong = weak.lock())
            strong->sendAction();
    }, ControlEventTouchUpInside);
    if (item->isSpace())
        button->setUserInteractionEnabled(false);
    // Recording the button lets a later setEnabled on the item reach it directly.
    item->setView(button);
    return button;
}

} // namespace ui
