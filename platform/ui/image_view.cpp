/*
 * Draws one of an image view's pictures and steps through animation frames on a repeating run-loop
 * timer. The timer holds the view weakly and calls advanceFrame, which moves m_frame and counts
 * m_frames_shown until the repeats run out. displayedImage shows a frame only while m_timer is
 * set, so stopAnimating brings back the highlighted or plain image. Each change to what shows asks
 * for a redraw.
 */
#include "platform/ui/image_view.h"

#include "platform/foundation/timer.h"

#include <cmath>

namespace ui {

// Built with new because the constructor is protected.
std::shared_ptr<ImageView> ImageView::create(const cg::Rect& frame)
{
    return std::shared_ptr<ImageView>(new ImageView(frame));
}

std::shared_ptr<ImageView> ImageView::createWithImage(std::shared_ptr<cg::Image> image, std::shared_ptr<cg::Image> highlightedImage)
{
    cg::Size size = image ? image->size() : cg::SizeZero;
    auto view = create(cg::Rect { cg::PointZero, size });
    view->setImage(std::move(image));
    view->setHighlightedImage(std::move(highlightedImage));
    return view;
}

ImageView::ImageView(const cg::Rect& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

ImageView::~ImageView()
{
    if (m_timer)
        m_timer->invalidate();
}

void ImageView::setImage(std::shared_ptr<cg::Image> image) { m_image = std::move(image); setNeedsDisplay(); }
void ImageView::setHighlightedImage(std::shared_ptr<cg::Image> image) { m_highlighted_image = std::move(image); setNeedsDisplay(); }
void ImageView::setHighlighted(bool highlighted) { m_highlighted = highlighted; setNeedsDisplay(); }

void ImageView::setAnimationImages(std::vector<std::shared_ptr<cg::Image>> images)
{
    // Nil frames are dropped, and a running animation stops so m_frame never points past the new
    // list.
    std::erase(images, nullptr);
    stopAnimating();
    m_animation_images = std::move(images);
}

void ImageView::setAnimationDuration(double seconds)
{
    // NaN, infinities, zero and negatives all become 0, the default.
    m_animation_duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void ImageView::startAnimating()
{
    if (m_timer || m_animation_images.empty())
        return;
    // Example: 12 images at duration 0 last 0.4 s, one frame every 1/30 s; at 2 s, each shows for
    // 1/6 s.
    double duration = m_animation_duration > 0 ? m_animation_duration : m_animation_images.size() / 30.0;
    double interval = duration / m_animation_images.size();
    m_frame = 0;
    // The first frame counts as shown already.
    m_frames_shown = 1;
    // Weak, so the view owning its timer forms no cycle; once the view is gone, the block
    // invalidates its own timer.
    std::weak_ptr<View> weak = shared();
    m_timer = ns::Timer::scheduledTimerWithTimeInterval(interval, true, [weak](ns::Timer& timer) {
        auto view = std::static_pointer_cast<ImageView>(weak.lock());
        if (!view) {
            timer.invalidate();
            return;
        }
        view->advanceFrame();
    });
    setNeedsDisplay();
}

void ImageView::advanceFrame()
{
    long total = static_cast<long>(m_animation_images.size()) * m_animation_repeat_count;
    // Example: 3 images repeated 2 times give a total of 6, and the tick after the sixth frame
    // stops. Count 0 never stops, and m_frame wraps.
    if (m_animation_repeat_count > 0 && m_frames_shown >= total) {
        stopAnimating();
        return;
    }
    m_frame = (m_frame + 1) % m_animation_images.size();
    ++m_frames_shown;
    setNeedsDisplay();
}

void ImageView::stopAnimating()
{
    if (!m_timer)
        return;
    m_timer->invalidate();
    m_timer = nullptr;
    setNeedsDisplay();
}

// Coming back into a window does not restart the animation.
void ImageView::didMoveToWindow()
{
    if (!window())
        stopAnimating();
}

std::shared_ptr<cg::Image> ImageView::displayedImage() const
{
    if (m_timer && m_frame < m_animation_images.size())
        return m_animation_images[m_frame];
    if (m_highlighted && m_highlighted_image)
        return m_highlighted_image;
    return m_image;
}

// Fits the plain image even while highlighted or animating; the proposed size is ignored.
cg::Size ImageView::sizeThatFits(cg::Size) const
{
    return m_image ? m_image->size() : cg::SizeZero;
}

void ImageView::drawRect(cg::Context&, const cg::Rect&)
{
    auto image = displayedImage();
    if (!image)
        return;
    image->drawInRect(rectForContentMode(contentMode(), image->size(), bounds()));
}

} // namespace ui
