// UINotifyView: the kit's small rounded toast, a dark translucent box with an icon and white
// text that fades in, stays and fades out, on the process clock.
//
// Rules: main thread only. The toast does not add or place itself; its user does. Only the
// background carries the translucency: icon and text are opaque whenever the toast shows. An
// interrupted fade-in ends the cycle where it is (no fade out, no completion, still animating).
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {
class ImageView;
class Label;
}

namespace corvo {

class UINotifyView : public ui::View {
public:
    using Completion = std::function<void()>;
    static constexpr double fontSize = 14;

    static std::shared_ptr<UINotifyView> notifyViewWithImage(std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> text);
    static cg::Rect defaultFrame() { return cg::RectMake(0, 0, 280, 45); }
    ~UINotifyView() override;
    std::string_view className() const override { return "UINotifyView"; }

    // Appears over `fade` seconds, stays `hold` seconds, vanishes over `fade` seconds, then the
    // completion runs. The view argument is not used.
    void presentWithDuration(double hold, double fade, const std::shared_ptr<ui::View>& inView, Completion completion);
    void fadeAfter(double delay, double fade, Completion completion);

    double currentOpacity() const { return m_current_opacity; }
    void setCurrentOpacity(double opacity);
    double destinationOpacity() const { return m_destination_opacity; }
    void setDestinationOpacity(double opacity) { m_destination_opacity = opacity; }
    double roundness() const { return m_roundness; }
    void setRoundness(double roundness);
    const cg::Color& borderColor() const { return m_border_color; }
    void setBorderColor(const cg::Color& color);
    const std::shared_ptr<ns::String>& text() const { return m_text; }
    void setText(std::shared_ptr<ns::String> text);
    const std::shared_ptr<cg::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<cg::Image> image);
    bool isAnimating() const { return m_is_animating; }
    void setIsAnimating(bool animating) { m_is_animating = animating; }
    bool bordered() const { return m_bordered; }
    void setBordered(bool bordered) { m_bordered = bordered; }

    // Made on first use.
    const std::shared_ptr<ui::View>& backgroundView();
    const std::shared_ptr<ui::ImageView>& imageView();
    const std::shared_ptr<ui::Label>& textLabel();

    // Centres icon and text together as one row.
    void ajustTextAndImagePosition();

protected:
    UINotifyView();
    void initWithImage(std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> text);

private:
    cg::Size textSize();

    cg::Color m_border_color = cg::Color::clearColor();
    bool m_is_animating = false;
    std::shared_ptr<ns::String> m_text;
    double m_destination_opacity = 0.75;
    std::shared_ptr<ui::View> m_background_view;
    double m_current_opacity = 0;
    std::shared_ptr<cg::Image> m_image;
    std::shared_ptr<ui::Label> m_text_label;
    double m_roundness = 10;
    std::shared_ptr<ui::ImageView> m_image_view;
    bool m_bordered = false;
};

} // namespace corvo
