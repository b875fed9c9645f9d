// PopTipView: a rounded bubble with a small pointer aimed at a view, holding a message or a
// caller's view (a menu of buttons, say).
//
// For: short-lived pop-ups anchored to a control; the bubble hangs below a target in the upper
// half of its container and stands above one in the lower half.
// Not for: modal content; the tip never dismisses itself except when tapped.
// Rules:
//  - Main thread only. The tip holds its target until it is dismissed; the delegate is not owned.
//  - setBackgroundColor sets the bubble's fill: the view's own background stays clear.
#pragma once

#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text.h"
#include "platform/ui/view.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {
class BarButtonItem;
}

namespace toolkit {

class PopTipView;

class PopTipViewDelegate {
public:
    virtual ~PopTipViewDelegate() = default;
    // The user tapped the tip away.
    virtual void popTipViewWasDismissedByUser(PopTipView&) { }
};

enum PopTipPointDirection : int {
    PointDirectionUp = 0,   // the bubble hangs below the target
    PointDirectionDown = 1, // the bubble stands above the target
};

enum PopTipAnimation : int {
    PopTipAnimationSlide = 0,
    PopTipAnimationPop = 1,
};

class PopTipView : public ui::View {
public:
    static std::shared_ptr<PopTipView> initWithFrame(const cg::Rect& frame);
    static std::shared_ptr<PopTipView> initWithMessage(std::string message);
    static std::shared_ptr<PopTipView> initWithCustomView(std::shared_ptr<ui::View> view);
    std::string_view className() const override { return "PopTipView"; }

    // Adds the tip to the container, pointing at the target, and shows it.
    void presentPointingAtView(const std::shared_ptr<ui::View>& targetView, const std::shared_ptr<ui::View>& containerView,
        bool animated);
    // Points at a bar button item's view: on a navigation bar the tip goes into the top
    // screen's view, on a toolbar into the toolbar's superview; an item on neither (or on no
    // bar) shows nothing.
    void presentPointingAtBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item, bool animated);
    // Animated: fades out while sliding 10 points down, then leaves its superview.
    void dismissAnimated(bool animated);

    // The rounded bubble and the content inside it, in the tip's own space.
    cg::Rect bubbleFrame() const;
    cg::Rect contentFrame() const;
    PopTipPointDirection getPointDirection() const { return m_point_direction; }
    cg::Size bubbleSize() const { return m_bubble_size; }
    cg::Point targetPoint() const { return m_target_point; }

    // The bubble's fill.
    const std::optional<cg::Color>& backgroundColor() const { return m_bubble_color; }
    void setBackgroundColor(std::optional<cg::Color> color) override;
    std::shared_ptr<PopTipViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<PopTipViewDelegate>& delegate) { m_delegate = delegate; }
    const std::optional<std::string>& message() const { return m_message; }
    void setMessage(std::optional<std::string> message) { m_message = std::move(message); }
    const std::shared_ptr<ui::View>& customView() const { return m_custom_view; }
    void setCustomView(std::shared_ptr<ui::View> view) { m_custom_view = std::move(view); }
    // The view pointed at; nil when the tip is not presented.
    const ns::Id& targetObject() const { return m_target_object; }
    void setTargetObject(ns::Id target) { m_target_object = std::move(target); }
    const cg::Color& textColor() const { return m_text_color; }
    void setTextColor(const cg::Color& color) { m_text_color = color; }
    const cg::Font& textFont() const { return m_text_font; }
    void setTextFont(const cg::Font& font) { m_text_font = font; }
    cg::TextAlignment textAlignment() const { return m_text_alignment; }
    void setTextAlignment(cg::TextAlignment alignment) { m_text_alignment = alignment; }
    PopTipAnimation animation() const { return m_animation; }
    void setAnimation(PopTipAnimation animation) { m_animation = animation; }
    // 0: the content width follows the container.
    float maxWidth() const { return m_max_width; }
    void setMaxWidth(float width) { m_max_width = width; }
    bool disableTapToDismiss() const { return m_disable_tap_to_dismiss; }
    void setDisableTapToDismiss(bool disable) { m_disable_tap_to_dismiss = disable; }
    const std::shared_ptr<cg::Image>& backgroundImage() const { return m_background_image; }
    void setBackgroundImage(std::shared_ptr<cg::Image> image) { m_background_image = std::move(image); }

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;

protected:
    explicit PopTipView(const cg::Rect& frame);

private:
    void finaliseDismiss();
    void popAnimationDidStop();
    void addBubblePath(cg::Context& context) const;

    std::optional<cg::Color> m_bubble_color;
    std::weak_ptr<PopTipViewDelegate> m_delegate;
    std::optional<std::string> m_message;
    ns::Id m_target_object;
    cg::Color m_text_color = cg::Color::whiteColor();
    cg::Font m_text_font = cg::Font::boldSystemFontOfSize(14);
    PopTipAnimation m_animation = PopTipAnimationSlide;
    cg::Size m_bubble_size {};
    float m_corner_radius = 6;
    bool m_highlight = false;
    float m_side_padding = 2;
    float m_top_margin = 7;
    PopTipPointDirection m_point_direction = PointDirectionUp;
    float m_pointer_size = 4;
    cg::Point m_target_point {};
    std::shared_ptr<ui::View> m_custom_view;
    cg::TextAlignment m_text_alignment = cg::TextAlignment::Center;
    float m_max_width = 0;
    bool m_disable_tap_to_dismiss = false;
    std::shared_ptr<cg::Image> m_background_image;
};

} // namespace toolkit
