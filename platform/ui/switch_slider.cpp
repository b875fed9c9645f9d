/*
 * Draws and tracks the switch and the slider, both built from the shared fillRounded helper. A
 * switch flips only when a touch ends inside it. A slider maps the finger's x position along its
 * track to a value at begin, move and end. m_changed_while_tracking links those steps so that a
 * non-continuous slider sends a single ValueChanged at the end, and only if a move changed the
 * value.
 */
#include "platform/ui/switch_slider.h"

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

const cg::Color onBlue(0.0, 0.5, 0.92, 1);

void fillRounded(cg::Context& context, const cg::Rect& rect, cg::CGFloat radius, const cg::Color& color)
{
    // Empty or negative sizes draw nothing. The radius is capped at half the shorter side, so a
    // 6-high rect asked for radius 5 gets 3.
    if (rect.size.width <= 0 || rect.size.height <= 0)
        return;
    cg::Path path;
    path.addRoundedRect(rect, std::min(radius, std::min(rect.size.width, rect.size.height) / 2));
    context.beginPath();
    context.addPath(path);
    context.setFillColor(color);
    context.fillPath();
}

} // namespace

std::shared_ptr<Switch> Switch::create(const cg::Rect& frame)
{
    return std::shared_ptr<Switch>(new Switch(frame));
}

Switch::Switch(const cg::Rect& frame)
    : Control(cg::Rect { frame.origin, { width, height } })
{
    setOpaque(false);
}

// The animated flag is ignored, and no action is sent.
void Switch::setOn(bool on, bool)
{
    m_on = on;
    setNeedsDisplay();
}

cg::Size Switch::sizeThatFits(cg::Size) const
{
    return { width, height };
}

void Switch::endTrackingWithTouch(const Touch* touch, Event* event)
{
    // A null touch, or a finger lifted outside the bounds, leaves the value unchanged and sends
    // nothing.
    if (!touch || !pointInside(touch->locationInView(this), event))
        return;
    setOn(!m_on, true);
    sendActionsForControlEvents(ControlEventValueChanged, event);
}

void Switch::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect rect = bounds();
    fillRounded(context, rect, 6, cg::Color(0.55, 0.55, 0.55, 1));
    fillRounded(context, cg::RectInset(rect, 1, 1), 5, m_on ? onBlue : cg::Color(0.95, 0.95, 0.95, 1));
    // With the 94-wide switch, the knob is floor(40.42) = 40 wide. When on, the knob sits at the
    // right and the label fills the left 54 points. When off, the knob sits at the left and the
    // label follows it.
    cg::CGFloat knobWidth = std::floor(rect.size.width * 0.43);
    cg::Rect knob = cg::RectMake(m_on ? cg::RectGetMaxX(rect) - knobWidth : rect.origin.x, rect.origin.y, knobWidth, rect.size.height);
    cg::Rect text = cg::RectMake(m_on ? rect.origin.x : cg::RectGetMaxX(knob), rect.origin.y,
        rect.size.width - knobWidth, rect.size.height);
    cg::Font font = cg::Font::boldSystemFontOfSize(16);
    context.setFillColor(m_on ? cg::Color::whiteColor() : cg::Color(0.5, 0.5, 0.5, 1));
    // The label rect is one line high and centred vertically by the font's line height.
    cg::drawInRect(m_on ? "ON" : "OFF", cg::RectMake(text.origin.x, text.origin.y + std::floor((text.size.height - font.lineHeight()) / 2),
        text.size.width, font.lineHeight()), font, cg::LineBreakMode::Clip, cg::TextAlignment::Center);
    fillRounded(context, knob, 6, cg::Color(0.55, 0.55, 0.55, 1));
    fillRounded(context, cg::RectInset(knob, 1, 1), 5, cg::Color(0.98, 0.98, 0.98, 1));
}

std::shared_ptr<Slider> Slider::create(const cg::Rect& frame)
{
    return std::shared_ptr<Slider>(new Slider(frame));
}

Slider::Slider(const cg::Rect& frame)
    : Control(frame)
{
    setOpaque(false);
}

float Slider::clamped(float value) const
{
    // std::clamp needs minimum <= maximum. The two bound setters keep that order by moving the
    // other bound.
    return std::clamp(value, m_minimum, m_maximum);
}

void Slider::setValue(float value, bool)
{
    // NaN is dropped, while infinities clamp to the nearer bound.
    if (std::isnan(value))
        return;
    m_value = clamped(value);
    setNeedsDisplay();
}

void Slider::setMinimumValue(float minimum)
{
    if (!std::isfinite(minimum))
        return;
    m_minimum = minimum;
    // Setting the minimum to 5 while the maximum is 1 lifts the maximum to 5, and the value clamps
    // to 5.
    m_maximum = std::max(m_maximum, minimum);
    m_value = clamped(m_value);
    setNeedsDisplay();
}

void Slider::setMaximumValue(float maximum)
{
    if (!std::isfinite(maximum))
        return;
    m_maximum = maximum;
    m_minimum = std::min(m_minimum, maximum);
    m_value = clamped(m_value);
    setNeedsDisplay();
}

cg::Rect Slider::thumbRect() const
{
    cg::Rect rect = bounds();
    cg::CGFloat travel = std::max<cg::CGFloat>(0, rect.size.width - thumbSide);
    // When minimum equals maximum the fraction is 0 and the thumb sits at the left. With a width
    // of 123 the travel is 100, so a value a quarter of the way up the range moves the thumb 25
    // points.
    cg::CGFloat fraction = m_maximum > m_minimum ? (m_value - m_minimum) / (m_maximum - m_minimum) : 0;
    return cg::RectMake(rect.origin.x + std::round(travel * fraction), rect.origin.y + std::floor((rect.size.height - thumbSide) / 2),
        thumbSide, thumbSide);
}

cg::Size Slider::sizeThatFits(cg::Size size) const
{
    return { std::max<cg::CGFloat>(size.width, thumbSide), thumbSide };
}

void Slider::setFromTouch(const Touch& touch, Event* event)
{
    cg::Rect rect = bounds();
    cg::CGFloat travel = rect.size.width - thumbSide;
    if (travel <= 0)
        return;
    // Subtracting half the thumb makes the thumb's centre follow the finger. With a width of 123,
    // a touch at x 61.5 gives 50 / 100 = 0.5.
    cg::CGFloat x = touch.locationInView(this).x - rect.origin.x - thumbSide / 2;
    float fraction = static_cast<float>(std::clamp<cg::CGFloat>(x / travel, 0, 1));
    float value = m_minimum + fraction * (m_maximum - m_minimum);
    // An unchanged value neither sends an action nor marks the tracking as changed.
    if (value == m_value)
        return;
    setValue(value);
    m_changed_while_tracking = true;
    if (m_continuous)
        sendActionsForControlEvents(ControlEventValueChanged, event);
}

bool Slider::beginTrackingWithTouch(const Touch& touch, Event* event)
{
    // Cleared at the start so that a change left over from an earlier touch cannot trigger a send.
    m_changed_while_tracking = false;
    setFromTouch(touch, event);
    return true;
}

bool Slider::continueTrackingWithTouch(const Touch& touch, Event* event)
{
    setFromTouch(touch, event);
    return true;
}

void Slider::endTrackingWithTouch(const Touch* touch, Event* event)
{
    // A null touch skips the final move, but a change made earlier in the touch still sends once
    // below.
    if (touch)
        setFromTouch(*touch, event);
    if (!m_continuous && m_changed_while_tracking)
        sendActionsForControlEvents(ControlEventValueChanged, event);
    m_changed_while_tracking = false;
}

void Slider::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect rect = bounds();
    cg::Rect thumb = thumbRect();
    // The 9-point track is centred vertically. The part left of the thumb's middle is filled blue
    // and the part to its right white, each inset by one point inside the grey outline.
    cg::CGFloat trackY = rect.origin.y + std::floor((rect.size.height - 9) / 2);
    cg::CGFloat middle = cg::RectGetMidX(thumb);
    fillRounded(context, cg::RectMake(rect.origin.x + 1, trackY, rect.size.width - 2, 9), 4.5, cg::Color(0.6, 0.6, 0.6, 1));
    fillRounded(context, cg::RectMake(rect.origin.x + 2, trackY + 1, middle - rect.origin.x - 2, 7), 3.5, onBlue);
    fillRounded(context, cg::RectMake(middle, trackY + 1, cg::RectGetMaxX(rect) - 2 - middle, 7), 3.5, cg::Color::whiteColor());
    context.setFillColor(cg::Color(0.5, 0.5, 0.5, 1));
    context.fillEllipseInRect(thumb);
    context.setFillColor(cg::Color(0.97, 0.97, 0.97, 1));
    context.fillEllipseInRect(cg::RectInset(thumb, 1, 1));
}

} // namespace ui
