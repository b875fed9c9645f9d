// ui::ImageView: a view that shows an image (the platform's UIImageView).
//
// For: one image placed by the view's content mode, a highlighted image, and a simple
// animation through a list of images on the run loop's clock.
// Not for: touches (it takes none by default) or editing pictures.
// Rules: main thread only. Made with an image, the view takes the image's size. The animation
// shows each image for duration / count seconds (default duration: count / 30 s), repeating
// `animationRepeatCount` times (0: for ever); it stops when the view leaves its window or dies.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

#include <memory>
#include <vector>

namespace ns {
class Timer;
}

namespace ui {

class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(const cg::Rect& frame = cg::RectZero);
    // Framed at the origin with the image's size.
    static std::shared_ptr<ImageView> createWithImage(std::shared_ptr<cg::Image> image,
        std::shared_ptr<cg::Image> highlightedImage = nullptr);
    ~ImageView() override;
    std::string_view className() const override { return "UIImageView"; }

    const std::shared_ptr<cg::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<cg::Image> image);
    const std::shared_ptr<cg::Image>& highlightedImage() const { return m_highlighted_image; }
    void setHighlightedImage(std::shared_ptr<cg::Image> image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    const std::vector<std::shared_ptr<cg::Image>>& animationImages() const { return m_animation_images; }
    void setAnimationImages(std::vector<std::shared_ptr<cg::Image>> images);
    // 0 means count / 30 seconds.
    double animationDuration() const { return m_animation_duration; }
    void setAnimationDuration(double seconds);
    int animationRepeatCount() const { return m_animation_repeat_count; }
    void setAnimationRepeatCount(int count) { m_animation_repeat_count = count < 0 ? 0 : count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer != nullptr; }

    // The image that shows now: an animation frame, else the highlighted or plain image.
    std::shared_ptr<cg::Image> displayedImage() const;

    cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void didMoveToWindow() override;

protected:
    explicit ImageView(const cg::Rect& frame);

private:
    void advanceFrame();

    std::shared_ptr<cg::Image> m_image;
    std::shared_ptr<cg::Image> m_highlighted_image;
    std::vector<std::shared_ptr<cg::Image>> m_animation_images;
    std::shared_ptr<ns::Timer> m_timer;
    double m_animation_duration = 0;
    int m_animation_repeat_count = 0;
    size_t m_frame = 0;
    long m_frames_shown = 0;
    bool m_highlighted = false;
};

} // namespace ui
