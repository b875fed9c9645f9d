// ui::SegmentedControl: a row of buttons of which one is chosen (the platform's
// UISegmentedControl).
//
// For: titled segments of equal width, the selected index (NoSegment: none), momentary
// behaviour, inserting and removing segments. A touch down on a segment selects it and sends
// ValueChanged; touching the selected one again sends nothing.
// Not for: image segments, per-segment widths or tints (not needed by the screens).
// Rules: main thread only. Indices out of range are ignored by setters and answer empty.
#pragma once

#include "platform/ui/control.h"

#include <string>
#include <vector>

namespace ui {

enum class SegmentedControlStyle { Plain, Bordered, Bar };

class SegmentedControl : public Control {
public:
    static constexpr long NoSegment = -1;

    static std::shared_ptr<SegmentedControl> create(const cg::Rect& frame = cg::RectZero);
    // The platform's initWithItems: framed to fit the titles.
    static std::shared_ptr<SegmentedControl> createWithItems(std::vector<std::string> titles);
    std::string_view className() const override { return "UISegmentedControl"; }

    size_t numberOfSegments() const { return m_titles.size(); }
    // An index past the end appends.
    void insertSegmentWithTitle(std::string title, size_t index, bool animated = false);
    void removeSegmentAtIndex(size_t index, bool animated = false);
    void removeAllSegments();
    void setTitle(std::string title, size_t index);
    std::string titleForSegmentAtIndex(size_t index) const;

    long selectedSegmentIndex() const { return m_selected; }
    // Out of range means NoSegment. Sends no action.
    void setSelectedSegmentIndex(long index);
    // A momentary control shows the touched segment only while touched.
    bool isMomentary() const { return m_momentary; }
    void setMomentary(bool momentary) { m_momentary = momentary; }
    SegmentedControlStyle segmentedControlStyle() const { return m_style; }
    void setSegmentedControlStyle(SegmentedControlStyle style);

    // The segment under a point of the bounds; NoSegment when none.
    long segmentAtPoint(cg::Point point) const;

    cg::Size sizeThatFits(cg::Size size) const override;
    bool beginTrackingWithTouch(const Touch& touch, Event* event) override;
    void endTrackingWithTouch(const Touch* touch, Event* event) override;
    void cancelTrackingWithEvent(Event* event) override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit SegmentedControl(const cg::Rect& frame);

private:
    std::vector<std::string> m_titles;
    long m_selected = NoSegment;
    long m_momentary_touched = NoSegment;
    SegmentedControlStyle m_style = SegmentedControlStyle::Plain;
    bool m_momentary = false;
};

} // namespace ui
