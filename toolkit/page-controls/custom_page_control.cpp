/*
 * Keeps one non-interactive image view per page where the base control paints its dots, and stops
 * that painting once both images are set. A change of page count only marks layout dirty.
 * layoutSubviews then trims or adds dot views and moves them, and only after that does updateDots
 * give out images. Page changes, whether from the setter or from the end of a touch, go straight
 * to updateDots. It gives the selected image to the view whose index equals currentPage and sizes
 * each view to its image.
 */
#include "toolkit/page-controls/custom_page_control.h"

#include "platform/ui/image_view.h"

#include <cmath>

namespace toolkit {

namespace {

// Where the platform's page control paints its dots.
constexpr double dotSide = 6;
// Left edge to left edge of neighbouring dots; with dotSide 6 this leaves a 10-point gap.
constexpr double dotPitch = 16;

} // namespace

std::shared_ptr<CustomPageControl> CustomPageControl::initWithFrame(const cg::Rect& frame)
{
    return std::shared_ptr<CustomPageControl>(new CustomPageControl(frame));
}

void CustomPageControl::setNumberOfPages(long pages)
{
    PageControl::setNumberOfPages(pages);
    setNeedsLayout();
}

void CustomPageControl::setCurrentPage(long page)
{
    PageControl::setCurrentPage(page);
    updateDots();
}

void CustomPageControl::setSelectedDot(std::shared_ptr<cg::Image> selectedDot, std::shared_ptr<cg::Image> normalDot)
{
    m_selected_dot = std::move(selectedDot);
    m_normal_dot = std::move(normalDot);
    updateDots();
    setNeedsDisplay();
}

void CustomPageControl::placeDotViews()
{
    // A lone page with hidesForSinglePage set counts as zero, so the loop below removes every dot
    // view.
    long pages = (hidesForSinglePage() && numberOfPages() == 1) ? 0 : numberOfPages();
    // Surplus views go from the end: going from 5 pages to 3 removes views 4 and 3 and keeps views
    // 0–2 to be moved.
    while (static_cast<long>(subviews().size()) > pages)
        subviews().back()->removeFromSuperview();
    cg::Rect rect = bounds();
    // Centres the row using the base class's width for the count, floored to whole points: bounds
    // width 200 and row width 80 give x = origin + 60.
    double x = rect.origin.x + std::floor((rect.size.width - sizeForNumberOfPages(pages).width) / 2);
    double y = rect.origin.y + std::floor((rect.size.height - dotSide) / 2);
    for (long i = 0; i < pages; ++i) {
        // Frames use the dot size; updateDots later resizes each view to its image but keeps this
        // origin.
        cg::Rect frame = cg::RectMake(x + i * dotPitch, y, dotSide, dotSide);
        if (i < static_cast<long>(subviews().size())) {
            subviews()[static_cast<size_t>(i)]->setFrame(frame);
        } else {
            auto dot = ui::ImageView::create(frame);
            dot->setUserInteractionEnabled(false);
            addSubview(dot);
        }
    }
}

void CustomPageControl::updateDots()
{
    if (subviews().empty())
        return;
    long index = 0;
    for (const auto& subview : subviews()) {
        auto* dot = dynamic_cast<ui::ImageView*>(subview.get());
        // index counts every subview, image view or not, so it matches page numbers only while dot
        // views are the only subviews.
        const auto& image = index == currentPage() ? m_selected_dot : m_normal_dot;
        ++index;
        if (!dot)
            continue;
        dot->setImage(image);
        cg::Rect frame = dot->frame();
        if (image)
            frame.size = image->size();
        dot->setFrame(frame);
    }
}

void CustomPageControl::layoutSubviews()
{
    PageControl::layoutSubviews();
    placeDotViews();
    // Images go on after placement because placeDotViews resets every frame to the dot size.
    updateDots();
}

void CustomPageControl::endTrackingWithTouch(const ui::Touch* touch, ui::Event* event)
{
    PageControl::endTrackingWithTouch(touch, event);
    updateDots();
}

void CustomPageControl::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // With either image missing, the base class still paints its own dots.
    if (m_selected_dot && m_normal_dot)
        return;
    PageControl::drawRect(context, rect);
}

} // namespace toolkit
