/*
 * Keeps a button's per-state titles, title colours, shadow colours, images and background images
 * in maps keyed by ControlState bits, and resolves each one for the control's current state
 * through a single fallback lookup. Every setter marks layout and display. layoutSubviews then
 * makes the title label and image view when they are first needed, gives them the current values
 * and sets their frames. Frames start from the bounds less the content insets, and placePair puts
 * the image and the title side by side within them; sizeThatFits adds up the same sizes and
 * insets. drawRect paints only a background image or, for rounded-rect buttons, the rounded panel.
 */
#include "platform/ui/button.h"

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The rounded-rect title colour used when no colour resolves for the state and the button is not
// highlighted.
const cg::Color roundedRectTitleColor(0.196, 0.310, 0.522, 1);

// The content rect less an element's edge insets (negative insets grow it): the image and the
// title are each placed, as a pair, within their own such rect.
cg::Rect insetBy(cg::Rect rect, const cg::EdgeInsets& insets)
{
    rect.origin.x += insets.left;
    rect.origin.y += insets.top;
    rect.size.width -= insets.left + insets.right;
    rect.size.height -= insets.top + insets.bottom;
    return rect;
}

} // namespace

// The frame stays zero until the caller sets it.
std::shared_ptr<Button> Button::buttonWithType(ButtonType type)
{
    return std::shared_ptr<Button>(new Button(type, cg::RectZero));
}

std::shared_ptr<Button> Button::create(const cg::Rect& frame)
{
    return std::shared_ptr<Button>(new Button(ButtonType::Custom, frame));
}

Button::Button(ButtonType type, const cg::Rect& frame)
    : Control(frame)
    , m_type(type)
{
    // Marked not opaque because drawRect may leave the bounds unpainted: a custom button with no
    // background image paints nothing, and the panel's corners are left bare.
    setOpaque(false);
}

std::string_view Button::className() const
{
    // Only rounded-rect buttons report the distinct class name; every other type, including the
    // info and disclosure types, reports the plain one.
    return m_type == ButtonType::RoundedRect ? "UIRoundedRectButton" : "UIButton";
}

// Resolves a state in up to three steps: the state's own entry, then the selected entry when the
// state has the selected bit plus others, then the normal entry. For highlighted + selected (1|4 =
// 5) with only 4 and 0 set, the answer is 4's value; for disabled (2) with only 0 set it is 0's;
// with nothing set it is nullopt.
template <class T>
std::optional<T> Button::lookUp(const std::map<unsigned, T>& values, unsigned state)
{
    if (auto it = values.find(state); it != values.end())
        return it->second;
    // Highlighted while selected shows the selected look unless it has its own.
    if ((state & ControlStateSelected) && state != ControlStateSelected) {
        if (auto it = values.find(ControlStateSelected); it != values.end())
            return it->second;
    }
    if (auto it = values.find(ControlStateNormal); it != values.end())
        return it->second;
    return std::nullopt;
}

// The value is stored under the exact bits given, so a title for highlighted + selected is kept
// apart from one for highlighted; nullopt erases that entry so lookUp falls back.
void Button::setTitle(std::optional<std::string> title, unsigned state)
{
    if (title)
        m_titles[state] = std::move(*title);
    else
        m_titles.erase(state);
    partsChanged();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return lookUp(m_titles, state); }

void Button::setTitleColor(std::optional<cg::Color> color, unsigned state)
{
    if (color)
        m_title_colors[state] = *color;
    else
        m_title_colors.erase(state);
    partsChanged();
}

std::optional<cg::Color> Button::titleColorForState(unsigned state) const { return lookUp(m_title_colors, state); }

void Button::setTitleShadowColor(std::optional<cg::Color> color, unsigned state)
{
    if (color)
        m_title_shadow_colors[state] = *color;
    else
        m_title_shadow_colors.erase(state);
    partsChanged();
}

std::optional<cg::Color> Button::titleShadowColorForState(unsigned state) const { return lookUp(m_title_shadow_colors, state); }

void Button::setImage(std::shared_ptr<cg::Image> image, unsigned state)
{
    if (image)
        m_images[state] = std::move(image);
    else
        m_images.erase(state);
    partsChanged();
}

// A missing image comes back as nullptr rather than an empty optional, so callers test only the
// pointer.
std::shared_ptr<cg::Image> Button::imageForState(unsigned state) const { return lookUp(m_images, state).value_or(nullptr); }

void Button::setBackgroundImage(std::shared_ptr<cg::Image> image, unsigned state)
{
    if (image)
        m_background_images[state] = std::move(image);
    else
        m_background_images.erase(state);
    partsChanged();
}

std::shared_ptr<cg::Image> Button::backgroundImageForState(unsigned state) const
{
    return lookUp(m_background_images, state).value_or(nullptr);
}

// The fallback depends on the type, and applies only when no colour resolves, not even through the
// normal state. Rounded-rect buttons use white while highlighted and the constant above otherwise;
// every other type uses white.
cg::Color Button::currentTitleColor() const
{
    if (auto color = titleColorForState(state()))
        return *color;
    if (m_type == ButtonType::RoundedRect)
        return isHighlighted() ? cg::Color::whiteColor() : roundedRectTitleColor;
    return cg::Color::whiteColor();
}

void Button::setContentEdgeInsets(cg::EdgeInsets insets) { m_content_insets = insets; partsChanged(); }
void Button::setTitleEdgeInsets(cg::EdgeInsets insets) { m_title_insets = insets; partsChanged(); }
void Button::setImageEdgeInsets(cg::EdgeInsets insets) { m_image_insets = insets; partsChanged(); }

const std::shared_ptr<Label>& Button::titleLabel()
{
    // Made once and then kept as a subview. It has no background, so the panel or background image
    // shows behind the text, and a title that is too wide loses its middle.
    if (!m_title_label) {
        m_title_label = Label::create();
        m_title_label->setBackgroundColor(std::nullopt);
        m_title_label->setOpaque(false);
        m_title_label->setFont(cg::Font::boldSystemFontOfSize(15));
        m_title_label->setLineBreakMode(cg::LineBreakMode::MiddleTruncation);
        m_title_label->setTextAlignment(cg::TextAlignment::Center);
        addSubview(m_title_label);
        partsChanged();
    }
    return m_title_label;
}

const std::shared_ptr<ImageView>& Button::imageView()
{
    if (!m_image_view) {
        m_image_view = ImageView::create();
        m_image_view->setContentMode(ContentMode::Center);
        // Index 0 keeps the image view beneath the title label, whichever of the two is made
        // first.
        insertSubviewAtIndex(m_image_view, 0);
        partsChanged();
    }
    return m_image_view;
}

// Every per-state value, inset and newly made part goes through here, because any of them can move
// the frames and change what is drawn.
void Button::partsChanged()
{
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::stateDidChange()
{
    Control::stateDidChange();
}

cg::Size Button::titleSize() const
{
    auto title = currentTitle();
    if (!title || title->empty())
        return cg::SizeZero;
    cg::Font font = m_title_label ? m_title_label->font() : cg::Font::boldSystemFontOfSize(15);
    cg::Size size = cg::sizeWithFont(*title, font);
    return { std::ceil(size.width), std::ceil(size.height) };
}

cg::Size Button::imageSize() const
{
    auto image = currentImage();
    return image ? image->size() : cg::SizeZero;
}

cg::Rect Button::contentRectForBounds(const cg::Rect& bounds) const
{
    // Each side is clamped at zero: bounds 10 wide with left and right insets of 8 give width 0,
    // with x moved right by 8.
    return { { bounds.origin.x + m_content_insets.left, bounds.origin.y + m_content_insets.top },
        { std::max<cg::CGFloat>(0, bounds.size.width - m_content_insets.left - m_content_insets.right),
            std::max<cg::CGFloat>(0, bounds.size.height - m_content_insets.top - m_content_insets.bottom) } };
}

namespace {

// Places the image-then-title pair within the content rect; answers {image, title}.
std::pair<cg::Rect, cg::Rect> placePair(const cg::Rect& content, cg::Size image, cg::Size title,
    ControlContentHorizontalAlignment horizontal, ControlContentVerticalAlignment vertical)
{
    // The title gets the width the image leaves, but no more than it needs. Content 100 wide with
    // an image of 20 and a title of 130 gives 80. Fill stretches the title to that 80 even when it
    // is only 30 wide.
    cg::CGFloat titleWidth = std::min(title.width, std::max<cg::CGFloat>(0, content.size.width - image.width));
    if (horizontal == ControlContentHorizontalAlignment::Fill)
        titleWidth = std::max<cg::CGFloat>(0, content.size.width - image.width);
    cg::CGFloat total = image.width + titleWidth;
    cg::CGFloat x = content.origin.x;
    // Left keeps x at the content's left edge. Centre example: content 100 wide from x 0, image 20
    // and title 30 give a total of 50, so x = floor(50/2) = 25, with the image at 25 and the title
    // at 45.
    if (horizontal == ControlContentHorizontalAlignment::Center)
        x += std::floor((content.size.width - total) / 2);
    else if (horizontal == ControlContentHorizontalAlignment::Right)
        x += content.size.width - total;
    // Each element is aligned vertically on its own, using its own height, so a short title beside
    // a tall image is centred against the content, not against the image; Fill gives both the full
    // content height.
    auto placeY = [&](cg::CGFloat height) -> std::pair<cg::CGFloat, cg::CGFloat> {
        switch (vertical) {
        case ControlContentVerticalAlignment::Top: return { content.origin.y, height };
        case ControlContentVerticalAlignment::Bottom: return { cg::RectGetMaxY(content) - height, height };
        case ControlContentVerticalAlignment::Fill: return { content.origin.y, content.size.height };
        case ControlContentVerticalAlignment::Center: break;
        }
        return { content.origin.y + std::floor((content.size.height - height) / 2), height };
    };
    auto [imageY, imageHeight] = placeY(image.height);
    auto [titleY, titleHeight] = placeY(title.height);
    return { cg::RectMake(x, imageY, image.width, imageHeight), cg::RectMake(x + image.width, titleY, titleWidth, titleHeight) };
}

} // namespace

cg::Rect Button::titleRectForContentRect(const cg::Rect& contentRect) const
{
    // Both sizes are passed here because the title's x depends on the image's width. The title
    // insets shrink only the title's own rect, so the image stays where the image insets put it.
    auto rects = placePair(insetBy(contentRect, m_title_insets), imageSize(), titleSize(), contentHorizontalAlignment(), contentVerticalAlignment());
    return rects.second;
}

cg::Rect Button::imageRectForContentRect(const cg::Rect& contentRect) const
{
    auto rects = placePair(insetBy(contentRect, m_image_insets), imageSize(), titleSize(), contentHorizontalAlignment(), contentVerticalAlignment());
    return rects.first;
}

void Button::layoutSubviews()
{
    auto title = currentTitle();
    // The parts are made only once there is a current title or image, and they are never removed;
    // in a later state without a title the label gets empty text, and the image view gets a null
    // image.
    if (title && !m_title_label)
        titleLabel();
    if (currentImage() && !m_image_view)
        imageView();
    cg::Rect content = contentRectForBounds(bounds());
    if (m_title_label) {
        m_title_label->setText(title.value_or(""));
        m_title_label->setTextColor(currentTitleColor());
        m_title_label->setShadowColor(titleShadowColorForState(state()));
        m_title_label->setFrame(titleRectForContentRect(content));
    }
    if (m_image_view) {
        m_image_view->setImage(currentImage());
        m_image_view->setFrame(imageRectForContentRect(content));
    }
}

// The proposed size is ignored, and so are the title and image insets. Image 20×20, title 40×18
// and content insets of 5 on every side give 20+40+10 = 70 wide and max(20,18)+10 = 30 high. A
// current background image can only enlarge this, to at least its own size.
cg::Size Button::sizeThatFits(cg::Size) const
{
    cg::Size image = imageSize();
    cg::Size title = titleSize();
    cg::Size size { image.width + title.width + m_content_insets.left + m_content_insets.right,
        std::max(image.height, title.height) + m_content_insets.top + m_content_insets.bottom };
    if (auto background = currentBackgroundImage()) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    return size;
}

void Button::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect rect = bounds();
    // A background image fills the whole bounds and replaces the panel, for rounded-rect buttons
    // too.
    if (auto background = currentBackgroundImage()) {
        background->drawInRect(rect);
        return;
    }
    // Other types draw nothing of their own, and bounds under 2 points leave no room for the inset
    // panel.
    if (m_type != ButtonType::RoundedRect || rect.size.width < 2 || rect.size.height < 2)
        return;
    // Insetting by half the 1-point line width keeps the stroke, which is centred on the path,
    // inside the bounds. Bounds 100×30 give a 99×29 panel and radius min(9, 14.5) = 9; bounds 10
    // points high give radius 4.5, so the ends are fully round.
    cg::Rect panel = cg::RectInset(rect, 0.5, 0.5);
    cg::CGFloat radius = std::min<cg::CGFloat>(9, std::min(panel.size.width, panel.size.height) / 2);
    cg::Path path;
    path.addRoundedRect(panel, radius);
    context.beginPath();
    context.addPath(path);
    context.setFillColor(isHighlighted() ? cg::Color(0.02, 0.45, 0.93, 1) : cg::Color::whiteColor());
    context.fillPath();
    context.beginPath();
    context.addPath(path);
    context.setStrokeColor(cg::Color(0.6, 0.6, 0.62, 1));
    context.setLineWidth(1);
    context.strokePath();
}

} // namespace ui
