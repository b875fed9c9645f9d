/*
 * Keeps a list of segment titles and one selected index, where NoSegment stands for none. The
 * bounds are split into equal-width segments both for hit testing and for drawing. Touch tracking
 * maps the touch to a segment and sends ValueChanged. Momentary mode marks the touched segment
 * only until the touch ends or is cancelled. Edits that change the titles shift or clear the
 * selection so it keeps pointing at the same title, and every state change asks for a redraw.
 */
#include "platform/ui/segmented_control.h"

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

cg::Font segmentFont()
{
    return cg::Font::boldSystemFontOfSize(13);
}

} // namespace

std::shared_ptr<SegmentedControl> SegmentedControl::create(const cg::Rect& frame)
{
    return std::shared_ptr<SegmentedControl>(new SegmentedControl(frame));
}

std::shared_ptr<SegmentedControl> SegmentedControl::createWithItems(std::vector<std::string> titles)
{
    auto control = create();
    control->m_titles = std::move(titles);
    // Sized to fit the given titles, with the default style's height.
    control->sizeToFit();
    return control;
}

SegmentedControl::SegmentedControl(const cg::Rect& frame)
    : Control(frame)
{
    setOpaque(false);
}

void SegmentedControl::insertSegmentWithTitle(std::string title, size_t index, bool)
{
    // An index past the end appends.
    index = std::min(index, m_titles.size());
    m_titles.insert(m_titles.begin() + static_cast<long>(index), std::move(title));
    // Keeps the same title selected. Example: selection 2, insert at 1, selection becomes 3.
    if (m_selected != NoSegment && static_cast<size_t>(m_selected) >= index)
        ++m_selected;
    setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(size_t index, bool)
{
    if (index >= m_titles.size())
        return;
    m_titles.erase(m_titles.begin() + static_cast<long>(index));
    // Removing the selected segment clears the selection; removing one before it shifts the
    // selection down.
    if (m_selected == static_cast<long>(index))
        m_selected = NoSegment;
    else if (m_selected > static_cast<long>(index))
        --m_selected;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments()
{
    m_titles.clear();
    m_selected = NoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitle(std::string title, size_t index)
{
    if (index >= m_titles.size())
        return;
    m_titles[index] = std::move(title);
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegmentAtIndex(size_t index) const
{
    // Out-of-range indices yield an empty string.
    return index < m_titles.size() ? m_titles[index] : std::string();
}

void SegmentedControl::setSelectedSegmentIndex(long index)
{
    // Negative or out-of-range indices clear the selection instead of being stored.
    m_selected = index >= 0 && static_cast<size_t>(index) < m_titles.size() ? index : NoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style)
{
    m_style = style;
    setNeedsDisplay();
}

long SegmentedControl::segmentAtPoint(cg::Point point) const
{
    cg::Rect rect = bounds();
    if (m_titles.empty() || rect.size.width <= 0 || !cg::RectContainsPoint(rect, point))
        return NoSegment;
    // Example: width 300 with 3 titles gives 100 each, so x 250 maps to segment 2. The clamp keeps
    // the right edge inside the last segment.
    double segmentWidth = rect.size.width / m_titles.size();
    long index = static_cast<long>((point.x - rect.origin.x) / segmentWidth);
    return std::clamp<long>(index, 0, static_cast<long>(m_titles.size()) - 1);
}

cg::Size SegmentedControl::sizeThatFits(cg::Size) const
{
    cg::CGFloat widest = 0;
    for (auto& title : m_titles)
        widest = std::max(widest, std::ceil(cg::sizeWithFont(title, segmentFont()).width));
    cg::CGFloat height = m_style == SegmentedControlStyle::Bar ? 30 : 44;
    // Each segment gets the widest title plus 20. Example: widest 47 with 3 titles gives 201 wide.
    return { (widest + 20) * static_cast<cg::CGFloat>(m_titles.size()), height };
}

bool SegmentedControl::beginTrackingWithTouch(const Touch& touch, Event* event)
{
    // A touch outside every segment returns false, so tracking does not begin.
    long index = segmentAtPoint(touch.locationInView(this));
    if (index == NoSegment)
        return false;
    // Momentary mode sends ValueChanged on every touch, including a repeat touch on the same
    // segment.
    if (m_momentary) {
        // Selected before the action runs, which reads which segment was touched.
        m_momentary_touched = index;
        m_selected = index;
        setNeedsDisplay();
        sendActionsForControlEvents(ControlEventValueChanged, event);
        return true;
    }
    // Otherwise the action is sent only when the selection actually changes.
    if (index != m_selected) {
        m_selected = index;
        setNeedsDisplay();
        sendActionsForControlEvents(ControlEventValueChanged, event);
    }
    return true;
}

void SegmentedControl::endTrackingWithTouch(const Touch*, Event*)
{
    // The momentary selection clears when the touch ends. A non-momentary selection stays.
    if (m_momentary) {
        m_momentary_touched = NoSegment;
        m_selected = NoSegment;
        setNeedsDisplay();
    }
}

void SegmentedControl::cancelTrackingWithEvent(Event* event)
{
    endTrackingWithTouch(nullptr, event);
}

void SegmentedControl::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect rect = bounds();
    // Bounds under 2 points draw nothing; this also keeps the inset outline from turning negative.
    if (m_titles.empty() || rect.size.width < 2 || rect.size.height < 2)
        return;
    // Inset by half a point so the 1-point outline stroked at the end sits within the bounds.
    cg::Rect outline = cg::RectInset(rect, 0.5, 0.5);
    cg::Path path;
    // The corner radius is capped at half the height so the rounded rect stays valid on short
    // controls.
    path.addRoundedRect(outline, std::min<cg::CGFloat>(m_style == SegmentedControlStyle::Bar ? 5 : 8, outline.size.height / 2));
    context.saveGState();
    context.beginPath();
    context.addPath(path);
    // The clip keeps the white fill and the selected segment's blue inside the rounded corners.
    context.clip();
    context.setFillColor(cg::Color::whiteColor());
    context.fillRect(rect);
    double segmentWidth = rect.size.width / m_titles.size();
    long shown = m_momentary ? m_momentary_touched : m_selected;
    cg::Font font = segmentFont();
    for (size_t i = 0; i < m_titles.size(); ++i) {
        // Rounding each edge rather than each width avoids gaps. Example: 100 wide with 3 segments
        // gives edges 0, 33, 67, 100 and widths 33, 34, 33.
        cg::Rect segment = cg::RectMake(rect.origin.x + std::round(i * segmentWidth), rect.origin.y,
            std::round((i + 1) * segmentWidth) - std::round(i * segmentWidth), rect.size.height);
        bool selected = static_cast<long>(i) == shown;
        if (selected) {
            context.setFillColor(cg::Color(0.16, 0.45, 0.85, 1));
            context.fillRect(segment);
        }
        // Each segment after the first draws a 1-point divider at its left edge.
        if (i > 0) {
            context.setFillColor(cg::Color(0.55, 0.55, 0.57, 1));
            context.fillRect(cg::RectMake(segment.origin.x, rect.origin.y, 1, rect.size.height));
        }
        context.setFillColor(selected ? cg::Color::whiteColor() : cg::Color(0.3, 0.3, 0.3, 1));
        // The title is inset 4 on each side, centred vertically by line height, and truncated at
        // the tail when it is too wide.
        cg::drawInRect(m_titles[i], cg::RectMake(segment.origin.x + 4, segment.origin.y + std::floor((segment.size.height - font.lineHeight()) / 2),
            std::max<cg::CGFloat>(0, segment.size.width - 8), font.lineHeight()), font, cg::LineBreakMode::TailTruncation,
            cg::TextAlignment::Center);
    }
    // Restoring removes the clip before the outline is stroked over the edges.
    context.restoreGState();
    context.beginPath();
    context.addPath(path);
    context.setStrokeColor(cg::Color(0.55, 0.55, 0.57, 1));
    context.setLineWidth(1);
    context.strokePath();
}

} // namespace ui
