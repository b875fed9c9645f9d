// ui::Switch and ui::Slider: the two controls that hold a value a finger changes (the
// platform's UISwitch and UISlider).
//
// For: an on/off switch that a tap flips, and a slider whose thumb follows the finger along
// its track between a minimum and a maximum; both send ValueChanged when the finger changes
// the value (never when the program sets it).
// Not for: custom thumb or track images (not needed by the screens).
// Rules: main thread only. A switch is made 94 x 27 points (the platform's size) whatever frame
// it is made with; sizeToFit returns it to that size. A slider clamps values into [minimum, maximum]; with `continuous` it sends
// ValueChanged at every move, else once when the finger lifts. Values that are not numbers are
// ignored.
#pragma once

#include "platform/ui/control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr cg::CGFloat width = 94;
    static constexpr cg::CGFloat height = 27;

    static std::shared_ptr<Switch> create(const cg::Rect& frame = cg::RectZero);
    std::string_view className() const override { return "UISwitch"; }

    bool isOn() const { return m_on; }
    // Animated or not, the value changes at once; the knob is drawn where the value says.
    void setOn(bool on, bool animated = false);

    cg::Size sizeThatFits(cg::Size size) const override;
    void endTrackingWithTouch(const Touch* touch, Event* event) override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit Switch(const cg::Rect& frame);

private:
    bool m_on = false;
};

class Slider : public Control {
public:
    static constexpr cg::CGFloat thumbSide = 23;

    static std::shared_ptr<Slider> create(const cg::Rect& frame = cg::RectZero);
    std::string_view className() const override { return "UISlider"; }

    float value() const { return m_value; }
    void setValue(float value, bool animated = false);
    float minimumValue() const { return m_minimum; }
    // Moves the maximum up when it would be below; the value is clamped again.
    void setMinimumValue(float minimum);
    float maximumValue() const { return m_maximum; }
    void setMaximumValue(float maximum);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }

    // Where the thumb is for the current value, in the bounds.
    cg::Rect thumbRect() const;

    cg::Size sizeThatFits(cg::Size size) const override;
    bool beginTrackingWithTouch(const Touch& touch, Event* event) override;
    bool continueTrackingWithTouch(const Touch& touch, Event* event) override;
    void endTrackingWithTouch(const Touch* touch, Event* event) override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit Slider(const cg::Rect& frame);

private:
    void setFromTouch(const Touch& touch, Event* event);
    float clamped(float value) const;

    float m_value = 0;
    float m_minimum = 0;
    float m_maximum = 1;
    bool m_continuous = true;
    bool m_changed_while_tracking = false;
};

} // namespace ui
