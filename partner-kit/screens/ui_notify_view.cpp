/*
 * Builds the kit's toast: a rounded box with an optional icon and a text label side by side, faded
 * in and out with run-loop animations. The three subviews are made on first use, and initWithImage
 * adds them background first, then icon, then label, because the icon's position needs the
 * background's size and the text's width, and the label sits just right of the icon. Every setter
 * that changes content re-runs ajustTextAndImagePosition so the row stays centred.
 * presentWithDuration and fadeAfter chain one cycle: fade in, hold, fade out, then clear
 * m_is_animating and run the completion.
 */
#include "partner-kit/screens/ui_notify_view.h"

#include "partner-kit/screens/kit_windows.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"

#include <limits>

namespace corvo {

namespace {

// One font for both measuring and drawing, so the measured width matches the label.
cg::Font toastFont() { return cg::Font::boldSystemFontOfSize(UINotifyView::fontSize); }

} // namespace

std::shared_ptr<UINotifyView> UINotifyView::notifyViewWithImage(std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> text)
{
    std::shared_ptr<UINotifyView> view(new UINotifyView);
    view->initWithImage(std::move(image), std::move(text));
    return view;
}

UINotifyView::UINotifyView()
    : ui::View(defaultFrame())
{
}

UINotifyView::~UINotifyView()
{
    // Drops any delayed fade still queued with this view as its target, so it never runs after
    // destruction.
    ns::cancelPreviousPerformRequests(this);
}

void UINotifyView::initWithImage(std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> text)
{
    m_image = std::move(image);
    m_text = std::move(text);
    m_roundness = 10;
    m_border_color = cg::Color::clearColor();
    m_destination_opacity = 0.75;
    m_current_opacity = 0;
    // Added in this order so that the label is drawn above the icon and both above the background.
    addSubview(backgroundView());
    addSubview(imageView());
    addSubview(textLabel());
    ajustTextAndImagePosition();
}

cg::Size UINotifyView::textSize()
{
    if (!m_text)
        return { 0, 0 };
    double height = backgroundView()->frame().size.height;
    // Width is unbounded and height is the background's, so the result is the text's one-row
    // width; no text gives a zero size and centres the icon alone.
    return cg::sizeWithFont(m_text->utf8(), toastFont(), cg::Size { std::numeric_limits<float>::max(), height });
}

const std::shared_ptr<ui::View>& UINotifyView::backgroundView()
{
    if (!m_background_view) {
        m_background_view = ui::View::create(bounds());
        m_background_view->layer()->setCornerRadius(m_roundness);
        m_background_view->layer()->setBorderWidth(1);
        m_background_view->setBackgroundColor(cg::Color(0, 0, 0, 0));
        m_background_view->layer()->setBorderColor(m_border_color);
    }
    return m_background_view;
}

const std::shared_ptr<ui::ImageView>& UINotifyView::imageView()
{
    if (!m_image_view) {
        // Icons are drawn at half their size.
        cg::Size icon = m_image ? m_image->size() : cg::Size { 0, 0 };
        // With no image the icon frame stays zero-sized, and the text is centred on its own.
        m_image_view = ui::ImageView::create(cg::RectMake(0, 0, icon.width / 2, icon.height / 2));
        m_image_view->setBackgroundColor(std::nullopt);
        if (m_image) {
            m_image_view->setImage(m_image);
            cg::Size background = backgroundView()->frame().size;
            cg::Rect frame = m_image_view->frame();
            // For example, background 280×45, a 40×40 image shown at 20×20, text 100 wide: origin
            // (80, 12.5); the label then starts at x = 100.
            frame.origin = { (background.width - frame.size.width - textSize().width) / 2, (background.height - frame.size.height) / 2 };
            m_image_view->setFrame(frame);
            // Hidden until setCurrentOpacity shows it.
            m_image_view->setAlpha(0);
        }
    }
    return m_image_view;
}

const std::shared_ptr<ui::Label>& UINotifyView::textLabel()
{
    if (!m_text_label) {
        cg::Rect icon = imageView()->frame();
        m_text_label = ui::Label::create(
            cg::RectMake(icon.origin.x + icon.size.width, 0, textSize().width, backgroundView()->frame().size.height));
        m_text_label->setFont(toastFont());
        m_text_label->setTextColor(cg::Color::whiteColor());
        m_text_label->setAlpha(0);
        m_text_label->setBackgroundColor(std::nullopt);
        m_text_label->setTextAlignment(cg::TextAlignment::Center);
        m_text_label->setNumberOfLines(0);
        if (m_text)
            m_text_label->setText(m_text->utf8());
    }
    return m_text_label;
}

void UINotifyView::ajustTextAndImagePosition()
{
    cg::Size background = backgroundView()->frame().size;
    cg::Size text = textSize();
    cg::Rect icon = imageView()->frame();
    icon.origin = { (background.width - icon.size.width - text.width) / 2, (background.height - icon.size.height) / 2 };
    m_image_view->setFrame(icon);
    // The label spans the full background height, so its single row is vertically centred by the
    // label itself.
    textLabel()->setFrame(cg::RectMake(icon.origin.x + icon.size.width, 0, text.width, background.height));
}

void UINotifyView::setCurrentOpacity(double opacity)
{
    // Icon and text go fully on or off; only the background's black fill takes the fractional
    // opacity.
    if (m_image_view)
        m_image_view->setAlpha(opacity > 0 ? 1 : 0);
    if (m_text_label)
        m_text_label->setAlpha(opacity > 0 ? 1 : 0);
    if (m_background_view)
        m_background_view->setBackgroundColor(cg::Color(0, 0, 0, opacity));
    m_current_opacity = opacity;
}

void UINotifyView::setRoundness(double roundness)
{
    if (m_background_view)
        m_background_view->layer()->setCornerRadius(roundness);
    m_roundness = roundness;
}

void UINotifyView::setBorderColor(const cg::Color& color)
{
    if (m_background_view)
        m_background_view->layer()->setBorderColor(color);
    m_border_color = color;
}

void UINotifyView::setText(std::shared_ptr<ns::String> text)
{
    if (m_text_label)
        m_text_label->setText(text ? text->utf8() : std::string());
    m_text = std::move(text);
    ajustTextAndImagePosition();
}

void UINotifyView::setImage(std::shared_ptr<cg::Image> image)
{
    if (m_image_view)
        m_image_view->setImage(image);
    m_image = std::move(image);
    ajustTextAndImagePosition();
}

void UINotifyView::presentWithDuration(double hold, double fade, const std::shared_ptr<ui::View>&, Completion completion)
{
    m_is_animating = true;
    // Weak, so a toast released during the cycle simply stops instead of being kept alive by its
    // own animation.
    auto weak = std::weak_ptr<UINotifyView>(std::static_pointer_cast<UINotifyView>(shared()));
    ui::View::animateWithDuration(fade, [this] { setCurrentOpacity(m_destination_opacity); },
        [weak, hold, fade, completion = std::move(completion)](bool finished) {
            auto self = weak.lock();
            // An interrupted fade-in stops here: no hold, no fade-out, and m_is_animating stays
            // true.
            if (self && finished)
                self->fadeAfter(hold, fade, completion);
        });
}

void UINotifyView::fadeAfter(double delay, double fade, Completion completion)
{
    auto weak = std::weak_ptr<UINotifyView>(std::static_pointer_cast<UINotifyView>(shared()));
    performBlockAfterDelay(this, [weak, fade, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Fades to zero after the hold; only a finished fade-out clears the flag and runs the
        // completion.
        ui::View::animateWithDuration(fade, [&] { self->setCurrentOpacity(0); }, [weak, completion](bool finished) {
            auto self = weak.lock();
            if (!self || !finished)
                return;
            self->m_is_animating = false;
            if (completion)
                completion();
        });
    }, delay);
}

} // namespace corvo
