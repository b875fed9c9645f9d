/*
 * Draws a progress value as up to three nested rounded bars: an outline, a track inset by one
 * point, and a fill whose width follows the progress. The setters clamp or ignore their input and
 * ask for a redraw.
 */
#include "platform/ui/progress_view.h"

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"

#include <algorithm>
#include <cmath>

namespace ui {

std::shared_ptr<ProgressView> ProgressView::create(ProgressViewStyle style)
{
    return std::shared_ptr<ProgressView>(new ProgressView(style));
}

ProgressView::ProgressView(ProgressViewStyle style)
    : View(cg::RectMake(0, 0, 150, height))
    , m_style(style)
{
    setOpaque(false);
    setUserInteractionEnabled(false);
}

void ProgressView::setProgressViewStyle(ProgressViewStyle style)
{
    m_style = style;
    setNeedsDisplay();
}

void ProgressView::setProgress(float progress)
{
    if (std::isnan(progress))
        return;
    m_progress = std::clamp(progress, 0.0f, 1.0f);
    setNeedsDisplay();
}

cg::Size ProgressView::sizeThatFits(cg::Size size) const
{
    // A negative proposed width becomes 0; the height is always the fixed class height.
    return { std::max<cg::CGFloat>(size.width, 0), height };
}

void ProgressView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect rect = bounds();
    // Below 2 points, the one-point inset would leave no track to draw.
    if (rect.size.width < 2 || rect.size.height < 2)
        return;
    auto rounded = [&](const cg::Rect& r, const cg::Color& color) {
        if (r.size.width <= 0)
            return;
        cg::Path path;
        path.addRoundedRect(r, std::min(r.size.height, r.size.width) / 2);
        context.beginPath();
        context.addPath(path);
        context.setFillColor(color);
        context.fillPath();
    };
    bool bar = m_style == ProgressViewStyle::Bar;
    rounded(rect, bar ? cg::Color(0.3, 0.35, 0.45, 1) : cg::Color(0.55, 0.55, 0.55, 1));
    cg::Rect inner = cg::RectInset(rect, 1, 1);
    rounded(inner, bar ? cg::Color(0.2, 0.25, 0.3, 1) : cg::Color::whiteColor());
    // For example, a 150-point view has a 148-point track, so progress 0.5 fills 74 points;
    // progress 0 gives width 0, which rounded skips.
    inner.size.width = std::round(inner.size.width * m_progress);
    rounded(inner, bar ? cg::Color(0.85, 0.9, 1, 1) : cg::Color(0.16, 0.45, 0.85, 1));
}

} // namespace ui
