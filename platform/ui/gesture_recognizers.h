// The kinds of gesture recogniser (the platform's tap, long press, pan, pinch, rotation and
// swipe recognisers). Distances are in screen points, times on the process clock.
#pragma once

#include "platform/ui/gesture_recognizer.h"

namespace ui {

// Discrete: the required number of taps with the required number of fingers. Fails when a
// finger moves more than 10 points, more fingers than required touch, or the next tap does
// not begin within 0.35 s of the last one's end.
class TapGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> create(Action action = {});
    std::string_view className() const override { return "UITapGestureRecognizer"; }

    unsigned numberOfTapsRequired() const { return m_taps_required; }
    void setNumberOfTapsRequired(unsigned taps) { m_taps_required = taps < 1 ? 1 : taps; }
    unsigned numberOfTouchesRequired() const { return m_touches_required; }
    void setNumberOfTouchesRequired(unsigned touches) { m_touches_required = touches < 1 ? 1 : touches; }

    static constexpr double maximumTapInterval = 0.35;
    static constexpr double allowableMovement = 10;

    void touchesBegan(const TouchSet& touches, Event& event) override;
    void touchesMoved(const TouchSet& touches, Event& event) override;
    void touchesEnded(const TouchSet& touches, Event& event) override;
    void touchesCancelled(const TouchSet& touches, Event& event) override;
    void reset() override;

    struct Token { };
    explicit TapGestureRecognizer(Token) { }

private:
    unsigned m_taps_required = 1;
    unsigned m_touches_required = 1;
    unsigned m_taps = 0;
    size_t m_touches_seen = 0;
    cg::Point m_start;
};

// Continuous: begins once the fingers have stayed down `minimumPressDuration` without moving
// more than `allowableMovement`; changes as they move; ends when they lift.
class LongPressGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<LongPressGestureRecognizer> create(Action action = {});
    std::string_view className() const override { return "UILongPressGestureRecognizer"; }

    double minimumPressDuration() const { return m_minimum_duration; }
    void setMinimumPressDuration(double seconds) { m_minimum_duration = seconds < 0 ? 0 : seconds; }
    double allowableMovement() const { return m_allowable_movement; }
    void setAllowableMovement(double points) { m_allowable_movement = points; }
    unsigned numberOfTouchesRequired() const { return m_touches_required; }
    void setNumberOfTouchesRequired(unsigned touches) { m_touches_required = touches < 1 ? 1 : touches; }

    void touchesBegan(const TouchSet& touches, Event& event) override;
    void touchesMoved(const TouchSet& touches, Event& event) override;
    void touchesEnded(const TouchSet& touches, Event& event) override;
    void touchesCancelled(const TouchSet& touches, Event& event) override;
    void reset() override;

    struct Token { };
    explicit LongPressGestureRecognizer(Token) { }

private:
    double m_minimum_duration = 0.5;
    double m_allowable_movement = 10;
    unsigned m_touches_required = 1;
    cg::Point m_start;
};

// Continuous: begins once the fingers' centroid has moved 10 points; the translation runs from
// where the fingers went down. Velocity is over the last move, in points a second.
class PanGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> create(Action action = {});
    std::string_view className() const override { return "UIPanGestureRecognizer"; }

    unsigned minimumNumberOfTouches() const { return m_minimum_touches; }
    void setMinimumNumberOfTouches(unsigned touches) { m_minimum_touches = touches < 1 ? 1 : touches; }
    unsigned maximumNumberOfTouches() const { return m_maximum_touches; }
    void setMaximumNumberOfTouches(unsigned touches) { m_maximum_touches = touches; }

    // In the view's space (a nil view: the screen's).
    cg::Point translationInView(const View* view) const;
    void setTranslation(cg::Point translation, const View* view);
    cg::Point velocityInView(const View* view) const;

    static constexpr double hysteresis = 10;

    void touchesBegan(const TouchSet& touches, Event& event) override;
    void touchesMoved(const TouchSet& touches, Event& event) override;
    void touchesEnded(const TouchSet& touches, Event& event) override;
    void touchesCancelled(const TouchSet& touches, Event& event) override;
    void reset() override;

    struct Token { };
    explicit PanGestureRecognizer(Token) { }

private:
    cg::Point vectorInView(cg::Point screenVector, const View* view) const;

    unsigned m_minimum_touches = 1;
    unsigned m_maximum_touches = ~0u;
    cg::Point m_start;         // screen
    cg::Point m_last;          // screen
    double m_last_time = 0;
    cg::Point m_velocity;      // screen points a second
    bool m_tracking = false;
};

// Continuous, two fingers: begins once their distance has changed by 8 points; `scale` is
// the distance now over the distance when they went down.
class PinchGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<PinchGestureRecognizer> create(Action action = {});
    std::string_view className() const override { return "UIPinchGestureRecognizer"; }

    double scale() const { return m_scale; }
    void setScale(double scale);
    // Scale per second over the last move.
    double velocity() const { return m_velocity; }

    void touchesBegan(const TouchSet& touches, Event& event) override;
    void touchesMoved(const TouchSet& touches, Event& event) override;
    void touchesEnded(const TouchSet& touches, Event& event) override;
    void touchesCancelled(const TouchSet& touches, Event& event) override;
    void reset() override;

    struct Token { };
    explicit PinchGestureRecognizer(Token) { }

private:
    double distance() const;

    double m_initial_distance = 0;
    double m_scale = 1;
    double m_velocity = 0;
    double m_last_time = 0;
};

// Continuous, two fingers: begins once the line between them has turned 0.05 radians;
// `rotation` is the angle turned since they went down, clockwise on the screen positive.
class RotationGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<RotationGestureRecognizer> create(Action action = {});
    std::string_view className() const override { return "UIRotationGestureRecognizer"; }

    double rotation() const { return m_rotation; }
    void setRotation(double rotation);
    // Radians per second over the last move.
    double velocity() const { return m_velocity; }

    void touchesBegan(const TouchSet& touches, Event& event) override;
    void touchesMoved(const TouchSet& touches, Event& event) override;
    void touchesEnded(const TouchSet& touches, Event& event) override;
    void touchesCancelled(const TouchSet& touches, Event& event) override;
    void reset() override;

    struct Token { };
    explicit RotationGestureRecognizer(Token) { }

private:
    double angle() const;

    double m_initial_angle = 0;
    double m_rotation = 0;
    double m_offset = 0;
    double m_velocity = 0;
    double m_last_time = 0;
};

enum SwipeGestureRecognizerDirection : unsigned {
    SwipeGestureRecognizerDirectionRight = 1u << 0,
    SwipeGestureRecognizerDirectionLeft = 1u << 1,
    SwipeGestureRecognizerDirectionUp = 1u << 2,
    SwipeGestureRecognizerDirectionDown = 1u << 3,
};

// Discrete: recognised once the fingers have moved 50 points in an allowed direction with at
// most half as much across it, within 0.5 s of touching down; fails on a move of 10 points in
// a direction not allowed, on lifting early, or when too slow.
class SwipeGestureRecognizer final : public GestureRecognizer {
public:
    static std::shared_ptr<SwipeGestureRecognizer> create(Action action = {});
    std::string_view className() const override { return "UISwipeGestureRecognizer"; }

    unsigned direction() const { return m_direction; }
    void setDirection(unsigned direction) { m_direction = direction; }
    unsigned numberOfTouchesRequired() const { return m_touches_required; }
    void setNumberOfTouchesRequired(unsigned touches) { m_touches_required = touches < 1 ? 1 : touches; }

    static constexpr double minimumDistance = 50;
    static constexpr double maximumDuration = 0.5;

    void touchesBegan(const TouchSet& touches, Event& event) override;
    void touchesMoved(const TouchSet& touches, Event& event) override;
    void touchesEnded(const TouchSet& touches, Event& event) override;
    void touchesCancelled(const TouchSet& touches, Event& event) override;
    void reset() override;

    struct Token { };
    explicit SwipeGestureRecognizer(Token) { }

private:
    unsigned m_direction = SwipeGestureRecognizerDirectionRight;
    unsigned m_touches_required = 1;
    cg::Point m_start;
};

} // namespace ui
