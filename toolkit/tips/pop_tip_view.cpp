/*
 * Shows a bubble whose pointer points at a view or a bar button item. presentPointingAtView adds
 * the tip to the container and sizes the bubble around the custom view or the wrapped message. It
 * then chooses an upward or downward pointer, centres the bubble on the target inside the side
 * padding, and sets the frame with an optional pop or slide animation. drawRect traces the same
 * bubble path three times, for the shadow, the fill clip and the outline, then draws the message.
 * A touch dismisses the tip and tells the delegate unless tap-to-dismiss is disabled.
 */
#include "toolkit/tips/pop_tip_view.h"

#include "platform/graphics/context.h"
#include "platform/graphics/gradient.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/screen.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// A point given in `from`'s space, in the space of the container's superview (the screen's for
// a container at the root, a window).
cg::Point inSuperspaceOf(const ui::View& container, cg::Point point, const ui::View* from)
{
    // With a superview, the point is converted straight into it. At the root, it is converted into
    // the container and the container's screen transform is applied.
    if (const ui::View* super = container.superview())
        return super->convertPointFromView(point, from);
    return cg::PointApplyAffineTransform(container.convertPointFromView(point, from), container.transformToScreen());
}

} // namespace

std::shared_ptr<PopTipView> PopTipView::initWithFrame(const cg::Rect& frame)
{
    // Only allocates. The message and custom-view factories start at a zero frame because
    // presenting computes the real one.
    return std::shared_ptr<PopTipView>(new PopTipView(frame));
}

std::shared_ptr<PopTipView> PopTipView::initWithMessage(std::string message)
{
    auto tip = initWithFrame(cg::RectZero);
    tip->m_message = std::move(message);
    return tip;
}

std::shared_ptr<PopTipView> PopTipView::initWithCustomView(std::shared_ptr<ui::View> view)
{
    auto tip = initWithFrame(cg::RectZero);
    // The custom view is stored even if null, but only a non-null one is added as a subview.
    tip->m_custom_view = view;
    if (view)
        tip->addSubview(std::move(view));
    return tip;
}

PopTipView::PopTipView(const cg::Rect& frame)
    : View(frame)
{
    setOpaque(false);
    // The default bubble fill. setBackgroundColor below changes this fill, not the view's own
    // background, and the view stays non-opaque.
    m_bubble_color = cg::Color(62.0 / 255, 60.0 / 255, 154.0 / 255, 1.0);
}

void PopTipView::setBackgroundColor(std::optional<cg::Color> color)
{
    // nullopt gives a clear bubble fill, because drawRect falls back to clearColor.
    m_bubble_color = std::move(color);
    setNeedsDisplay();
}

// Places the bubble below the tip when the pointer points up and above it when it points down,
// measured from m_target_point as set by presentPointingAtView.
cg::Rect PopTipView::bubbleFrame() const
{
    // The bubble starts 2 points in whatever the side padding, as it always has.
    cg::CGFloat y = m_point_direction == PointDirectionUp ? m_target_point.y + m_pointer_size
                                                          : m_target_point.y - m_pointer_size - m_bubble_size.height;
    return cg::RectMake(2.0, y, m_bubble_size.width, m_bubble_size.height);
}

cg::Rect PopTipView::contentFrame() const
{
    // Insets by the corner radius on each side, which matches the 2 * radius that m_bubble_size
    // adds around the content.
    return cg::RectInset(bubbleFrame(), m_corner_radius, m_corner_radius);
}

void PopTipView::layoutSubviews()
{
    if (m_custom_view)
        m_custom_view->setFrame(contentFrame());
}

void PopTipView::presentPointingAtView(const std::shared_ptr<ui::View>& targetView,
    const std::shared_ptr<ui::View>& containerView, bool animated)
{
    if (!targetView || !containerView)
        return;
    // A bar button item sets m_target_object before it calls here, so the item is kept rather than
    // its view.
    if (!m_target_object)
        m_target_object = targetView;
    ui::View& target = *targetView;
    ui::View& container = *containerView;
    // Adding the tip to the container gives the container a strong reference to it until
    // finaliseDismiss removes it.
    container.addSubview(std::static_pointer_cast<PopTipView>(shared()));

    const cg::CGFloat containerWidth = container.frame().size.width;
    cg::CGFloat widthLimit;
    // With no max width, a 768-wide container on a pad allows 256 points of text and a 320-wide
    // one on a phone allows floor(213.3) = 213. A max width not below the container's width falls
    // back to the width minus 20 (pad) or minus 10.
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) {
        if (m_max_width == 0)
            widthLimit = std::floor(containerWidth / 3);
        else
            widthLimit = m_max_width < containerWidth ? m_max_width : containerWidth - 20;
    } else {
        if (m_max_width == 0)
            widthLimit = std::floor(containerWidth * 2 / 3);
        else
            widthLimit = m_max_width < containerWidth ? m_max_width : containerWidth - 10;
    }

    cg::Size content {};
    if (m_custom_view)
        content = m_custom_view->frame().size;
    else if (m_message)
        content = cg::sizeWithFont(*m_message, m_text_font, cg::Size { widthLimit, 99999.0 }, cg::LineBreakMode::WordWrap);
    m_bubble_size = { content.width + 2 * m_corner_radius, content.height + 2 * m_corner_radius };

    // Vertically: below a target above the container or in its upper half, else above it.
    const ui::View* targetSuper = target.superview();
    cg::Point targetOrigin = inSuperspaceOf(container, target.frame().origin, targetSuper);
    cg::Point containerOrigin = container.frame().origin;
    const cg::CGFloat targetHeight = target.bounds().size.height;
    const cg::CGFloat containerHeight = container.bounds().size.height;
    cg::CGFloat baseY;
    if (containerOrigin.y > targetOrigin.y + targetHeight) {
        m_point_direction = PointDirectionUp;
        baseY = 0;
    } else if (targetOrigin.y > containerOrigin.y + containerHeight) {
        m_point_direction = PointDirectionDown;
        baseY = containerHeight;
    } else {
        cg::Point inContainer = container.convertPointFromView(target.frame().origin, targetSuper);
        // For example, in a container 400 high, a target whose top is at 120 has 120 < 280, so the
        // pointer points up and the bubble hangs below the target's bottom.
        if (inContainer.y < containerHeight - inContainer.y) {
            m_point_direction = PointDirectionUp;
            baseY = inContainer.y + targetHeight;
        } else {
            m_point_direction = PointDirectionDown;
            baseY = inContainer.y;
        }
    }

    // Horizontally: centred on the target, kept the side padding inside the container.
    cg::Point pointAt = container.convertPointFromView(target.center(), targetSuper);
    // For example, pointing at x 300 in a 320-wide container with a 120-wide bubble and padding 10
    // gives x = 240. Since 10 + 120 + 240 > 320, x moves to 320 - 120 - 10 = 190.
    cg::CGFloat x = pointAt.x - std::round(m_bubble_size.width / 2);
    if (x < m_side_padding)
        x = m_side_padding;
    if (m_side_padding + m_bubble_size.width + x > containerWidth)
        x = containerWidth - m_bubble_size.width - m_side_padding;
    // Keeps the pointer off the rounded corners. std::max keeps the clamp range valid when the
    // bubble is narrower than two corners plus two pointer widths, and pointerX ends up measured
    // from x.
    const cg::CGFloat lowest = x + m_corner_radius + m_pointer_size;
    const cg::CGFloat highest = x + m_bubble_size.width - m_corner_radius - m_pointer_size;
    cg::CGFloat pointerX = std::clamp(pointAt.x, lowest, std::max(lowest, highest)) - x;

    // The frame is 10 points taller than the bubble plus the pointer.
    const cg::CGFloat fullHeight = m_bubble_size.height + m_pointer_size + 10;
    cg::CGFloat y;
    if (m_point_direction == PointDirectionDown) {
        // Pointing down, the tip sits 2 points above the frame's bottom and the frame ends at
        // baseY. Pointing up, the tip is at the frame's top, m_top_margin below baseY.
        m_target_point = { pointerX, fullHeight - 2 };
        y = baseY - fullHeight;
    } else {
        m_target_point = { pointerX, 0 };
        y = baseY + m_top_margin;
    }
    // The frame is wider than the bubble by the side padding on each side, while bubbleFrame draws
    // at x 2 inside it.
    cg::Rect finalFrame = cg::RectMake(x - m_side_padding, y, m_bubble_size.width + 2 * m_side_padding, fullHeight);

    if (!animated) {
        setNeedsDisplay();
        setFrame(finalFrame);
        return;
    }
    if (m_animation == PopTipAnimationPop) {
        setFrame(finalFrame);
        setAlpha(0.5);
        // Pop starts at half alpha and 75% scale and grows to 110% over 0.15 s.
        // popAnimationDidStop then settles it to identity in 0.1 s.
        setTransform(cg::AffineTransformMakeScale(0.75, 0.75));
        beginAnimations();
        setAnimationDuration(0.15);
        // The stop block holds a strong shared pointer, so the tip lives until the pop animation
        // finishes.
        setAnimationDidStopSelector([self = shared()](const std::string&, bool, void*) {
            std::static_pointer_cast<PopTipView>(self)->popAnimationDidStop();
        });
        setTransform(cg::AffineTransformMakeScale(1.1, 1.1));
        setAlpha(1.0);
        commitAnimations();
    } else if (m_animation == PopTipAnimationSlide) {
        setAlpha(0);
        setFrame(cg::RectOffset(finalFrame, 0, 10));
        setNeedsDisplay();
        beginAnimations();
        setAlpha(1.0);
        setFrame(finalFrame);
        commitAnimations();
    } else {
        setNeedsDisplay();
    }
}

void PopTipView::presentPointingAtBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item, bool animated)
{
    // A null item, or an item without a view, leaves the container empty, so nothing is shown.
    std::shared_ptr<ui::View> targetView = item ? item->view() : nullptr;
    ui::View* bar = targetView ? targetView->superview() : nullptr;
    std::shared_ptr<ui::View> container;
    // For a navigation bar whose delegate is a navigation controller, the container is the top
    // view controller's view. For a toolbar, it is the toolbar's superview.
    if (auto* navigationBar = dynamic_cast<ui::NavigationBar*>(bar)) {
        if (auto* navigation = dynamic_cast<ui::NavigationController*>(navigationBar->delegate()))
            if (auto top = navigation->topViewController())
                container = top->view();
    } else if (auto* toolbar = dynamic_cast<ui::Toolbar*>(bar)) {
        if (ui::View* holder = toolbar->superview())
            container = holder->shared();
    }
    if (!container) {
        m_target_object = nullptr;
        return;
    }
    // Set before presentPointingAtView, whose own assignment only fills an empty target, so the
    // item stays the target.
    m_target_object = item;
    presentPointingAtView(targetView, container, animated);
}

void PopTipView::popAnimationDidStop()
{
    beginAnimations();
    setAnimationDuration(0.1);
    setTransform(cg::AffineTransformIdentity);
    commitAnimations();
}

void PopTipView::dismissAnimated(bool animated)
{
    if (!animated) {
        finaliseDismiss();
        return;
    }
    beginAnimations();
    // Fades out and drops 10 points, then removes the tip. The block's strong pointer keeps the
    // tip alive until the removal.
    setAnimationDidStopSelector([self = shared()](const std::string&, bool, void*) {
        std::static_pointer_cast<PopTipView>(self)->finaliseDismiss();
    });
    setAlpha(0);
    setFrame(cg::RectOffset(frame(), 0, 10));
    commitAnimations();
}

void PopTipView::finaliseDismiss()
{
    // keep holds a reference so that removing the tip from its superview, which may drop the last
    // other owner, does not destroy it mid-call.
    auto keep = shared();
    removeFromSuperview();
    m_target_object = nullptr;
}

void PopTipView::touchesBegan(const ui::TouchSet& touches, ui::Event* event)
{
    // With tap-to-dismiss disabled, the touch goes to the base view unchanged.
    if (m_disable_tap_to_dismiss) {
        View::touchesBegan(touches, event);
        return;
    }
    // Highlights, starts the animated dismissal, then tells the delegate, which is held weakly and
    // skipped once gone. keep holds the tip through these calls.
    auto keep = shared();
    m_highlight = true;
    setNeedsDisplay();
    dismissAnimated(true);
    if (auto delegate = m_delegate.lock())
        delegate->popTipViewWasDismissedByUser(*this);
}

// Starts at the tip, draws one side of the pointer, goes round the four corners with radius r
// arcs, then draws the other side before closing the path. Up runs from the top-right corner and
// Down from the bottom-left, so both pointers join the bubble edge nearest them.
void PopTipView::addBubblePath(cg::Context& context) const
{
    cg::Rect bubble = bubbleFrame();
    const cg::CGFloat minX = bubble.origin.x, minY = bubble.origin.y;
    const cg::CGFloat maxX = minX + bubble.size.width, maxY = minY + bubble.size.height;
    const cg::CGFloat r = m_corner_radius, p = m_pointer_size;
    const cg::Point tip = m_target_point;
    context.beginPath();
    context.moveToPoint(tip.x, tip.y);
    if (m_point_direction == PointDirectionUp) {
        context.addLineToPoint(tip.x + p, tip.y + p);
        context.addArcToPoint(maxX, minY, maxX, minY + r, r);
        context.addArcToPoint(maxX, maxY, maxX - r, maxY, r);
        context.addArcToPoint(minX, maxY, minX, maxY - r, r);
        context.addArcToPoint(minX, minY, minX + r, minY, r);
        context.addLineToPoint(tip.x - p, tip.y + p);
    } else {
        context.addLineToPoint(tip.x - p, tip.y - p);
        context.addArcToPoint(minX, maxY, minX, maxY - r, r);
        context.addArcToPoint(minX, minY, minX + r, minY, r);
        context.addArcToPoint(maxX, minY, maxX, minY + r, r);
        context.addArcToPoint(maxX, maxY, maxX - r, maxY, r);
        context.addLineToPoint(tip.x + p, tip.y - p);
    }
    context.closePath();
}

void PopTipView::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // A background image replaces all drawing, message text included, and is drawn at the bubble
    // frame shifted down by the tip's y.
    if (m_background_image) {
        m_background_image->drawInRect(cg::RectOffset(bubbleFrame(), 0, m_target_point.y));
        return;
    }

    context.saveGState();
    // The first pass fills 90% black with a shadow 3 points down and a blur of 5. Saving and
    // restoring the graphics state keeps the shadow out of the later passes.
    context.setShadow({ 0, 3 }, 5);
    context.setRGBFillColor(0, 0, 0, 0.9);
    addBubblePath(context);
    context.fillPath();
    context.restoreGState();

    const cg::Color fill = m_bubble_color.value_or(cg::Color::clearColor());
    addBubblePath(context);
    context.clip();
    // A tip with a target gets a flat fill. Without one, a gradient over the whole view height
    // shades the clipped bubble.
    if (m_target_object) {
        context.setFillColor(fill);
        context.fillRect(rect);
    } else {
        const cg::CGFloat height = bounds().size.height;
        cg::Rect bubble = bubbleFrame();
        // middle is the bubble's vertical centre as a fraction of the view height. For example, a
        // centre at 30 in a 60-high view gives stops 0, 0.47, 0.5, 0.53 and 1, with 16% brighter
        // colour above the band and plain colour below it.
        const cg::CGFloat middle = height > 0 ? (bubble.origin.y + bubble.size.height / 2) / height : 0.5;
        // After a touch, 0.25 is added to each colour channel so the tip lights up while it fades.
        const cg::CGFloat h = m_highlight ? 0.25 : 0;
        auto shade = [&](cg::CGFloat factor) {
            return cg::Color(fill.red * factor + h, fill.green * factor + h, fill.blue * factor + h, fill.alpha);
        };
        auto gradient = cg::Gradient::create({ shade(1.16), shade(1.16), shade(1.08), shade(1), shade(1) },
            { 0, middle - 0.03, middle, middle + 0.03, 1.0 });
        if (gradient) {
            context.drawLinearGradient(*gradient, { 0, 0 }, { 0, height }, 0);
        } else {
            context.setFillColor(fill);
            context.fillRect(rect);
        }
    }

    // A 1-point 40% grey outline over the same path, drawn after the clip, so only the inner half
    // of its width shows.
    context.setGrayStrokeColor(0.4, 1);
    context.setLineWidth(1);
    addBubblePath(context);
    context.strokePath();

    if (m_message) {
        context.setFillColor(m_text_color);
        // The message wraps inside contentFrame, centred, using the same font that sized the
        // bubble.
        cg::drawInRect(*m_message, contentFrame(), m_text_font, cg::LineBreakMode::WordWrap, cg::TextAlignment::Center);
    }
}

} // namespace toolkit
