// ui::Button: a control that shows a title and an image and sends an action when tapped
// (the platform's UIButton).
//
// For: per-state titles, title colours, title shadow colours, images and background images
// (stretchable ones stretch), title, image and content edge insets, content alignment, and
// the title label and image view the screens style directly.
// Not for: toggling (a screen sets `selected` itself) or the bar items (BarButtonItem).
// Rules: main thread only. A value for a state that has none falls back to the normal state's,
// as on the platform; for highlighted + selected the selected value is used when there is no
// value for the combination. The title label and image view are subviews placed at layout:
// image left of title, the pair aligned by the content alignment; the image takes its place
// within the bounds less the content insets and less its own insets, the title likewise within
// its own (so insets move an element by half their difference). Custom buttons draw nothing else;
// rounded-rect buttons draw a white rounded panel with a grey border (blue when highlighted).
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

#include <map>
#include <optional>
#include <string>

namespace ui {

enum class ButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
public:
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    // A custom button.
    static std::shared_ptr<Button> create(const cg::Rect& frame = cg::RectZero);
    std::string_view className() const override;

    ButtonType buttonType() const { return m_type; }

    // Nil clears the state's own value (the normal state's then shows).
    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<cg::Color> color, unsigned state);
    std::optional<cg::Color> titleColorForState(unsigned state) const;
    void setTitleShadowColor(std::optional<cg::Color> color, unsigned state);
    std::optional<cg::Color> titleShadowColorForState(unsigned state) const;
    void setImage(std::shared_ptr<cg::Image> image, unsigned state);
    std::shared_ptr<cg::Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<cg::Image> image, unsigned state);
    std::shared_ptr<cg::Image> backgroundImageForState(unsigned state) const;

    // The values for the current state.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    cg::Color currentTitleColor() const;
    std::shared_ptr<cg::Image> currentImage() const { return imageForState(state()); }
    std::shared_ptr<cg::Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    cg::EdgeInsets contentEdgeInsets() const { return m_content_insets; }
    void setContentEdgeInsets(cg::EdgeInsets insets);
    cg::EdgeInsets titleEdgeInsets() const { return m_title_insets; }
    void setTitleEdgeInsets(cg::EdgeInsets insets);
    cg::EdgeInsets imageEdgeInsets() const { return m_image_insets; }
    void setImageEdgeInsets(cg::EdgeInsets insets);

    // Made on first ask, so that a button without a title has no label.
    const std::shared_ptr<Label>& titleLabel();
    const std::shared_ptr<ImageView>& imageView();

    // Where the parts go for the bounds (at the current state's values).
    cg::Rect contentRectForBounds(const cg::Rect& bounds) const;
    cg::Rect titleRectForContentRect(const cg::Rect& contentRect) const;
    cg::Rect imageRectForContentRect(const cg::Rect& contentRect) const;

    void layoutSubviews() override;
    cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    std::string accessibilityText() const override { return currentTitle().value_or(""); }

protected:
    Button(ButtonType type, const cg::Rect& frame);
    void stateDidChange() override;

private:
    template <class T>
    static std::optional<T> lookUp(const std::map<unsigned, T>& values, unsigned state);
    cg::Size titleSize() const;
    cg::Size imageSize() const;
    void partsChanged();

    ButtonType m_type;
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, cg::Color> m_title_colors;
    std::map<unsigned, cg::Color> m_title_shadow_colors;
    std::map<unsigned, std::shared_ptr<cg::Image>> m_images;
    std::map<unsigned, std::shared_ptr<cg::Image>> m_background_images;
    cg::EdgeInsets m_content_insets;
    cg::EdgeInsets m_title_insets;
    cg::EdgeInsets m_image_insets;
    std::shared_ptr<Label> m_title_label;
    std::shared_ptr<ImageView> m_image_view;
};

} // namespace ui
