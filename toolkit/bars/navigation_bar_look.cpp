/*
 * Gives navigation bars a background picture and style presets, placing the picture by the
 * device's system version, which era() reads on each call. A CNavigationBar keeps the picture
 * itself and draws it in drawRect. Any other bar gets one of three things: a tagged image view, a
 * CSLayer in its background view, or its own background picture. The presets clear the picture
 * through setBackgroundImage, so clearing follows the same version rules. On old versions,
 * insertSubviewAtIndex keeps the tagged picture behind every added view.
 */
#include "toolkit/bars/navigation_bar_look.h"

#include "toolkit/support/cs_util.h"
#include "toolkit/support/view_layout.h"

#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"

#include <vector>

namespace toolkit {

std::shared_ptr<CSLayer> CSLayer::layer()
{
    return std::shared_ptr<CSLayer>(new CSLayer);
}

std::shared_ptr<CNavigationBar> CNavigationBar::initWithFrame(const cg::Rect& frame)
{
    return std::shared_ptr<CNavigationBar>(new CNavigationBar(frame));
}

CNavigationBar::CNavigationBar(const cg::Rect& frame)
    : ui::NavigationBar(frame)
{
    // Runs in the constructor, so every bar starts with the bundled picture and the translucent
    // style before any caller can set its own.
    initliztion();
}

void CNavigationBar::initliztion()
{
    m_background_image = ui::imageNamed("bar_top_bg_.png");
    setBarStyle(ui::BarStyle::BlackTranslucent);
}

void CNavigationBar::setBackgroundImage(std::shared_ptr<cg::Image> image)
{
    m_background_image = std::move(image);
    // The picture is drawn only in drawRect, so the bar must be redrawn for the change to show.
    setNeedsDisplay();
}

void CNavigationBar::drawRect(cg::Context&, const cg::Rect&)
{
    if (m_background_image)
        m_background_image->drawAtPoint(cg::Point { 0, 0 });
}

namespace bars {

namespace {

// Where the pictures go: below 5 an image view, below 6 a layer, from 6 the bar itself.
enum class Era { ImageView, Layer, Bar };

Era era()
{
    // Example: 5.1 is not below 5 but is below 6, so it gives Layer; 6.0 gives Bar.
    float version = CSUtil::systemVersion();
    if (version < 5.0f)
        return Era::ImageView;
    return version < 6.0f ? Era::Layer : Era::Bar;
}

} // namespace

void setBlueStyle(ui::NavigationBar& bar) { bar.setBarStyle(ui::BarStyle::Black); }

void setDefaultStyle(ui::NavigationBar& bar)
{
    bar.setBarStyle(ui::BarStyle::Black);
    setBackgroundImage(bar, nullptr);
}

void setBlackStyle(ui::NavigationBar& bar)
{
    bar.setBarStyle(ui::BarStyle::Black);
    setBackgroundImage(bar, nullptr);
    bar.setTintColor(std::nullopt);
}

void setClearStyle(ui::NavigationBar& bar)
{
    bar.setBarStyle(ui::BarStyle::BlackTranslucent);
    setBackgroundImage(bar, nullptr);
    bar.setTintColor(std::nullopt);
}

void setBackgroundImage(ui::NavigationBar& bar, std::shared_ptr<cg::Image> image)
{
    // A CNavigationBar keeps its picture whatever the version, so the era logic never touches it.
    if (auto* fixed = dynamic_cast<CNavigationBar*>(&bar)) {
        fixed->setBackgroundImage(std::move(image));
        return;
    }
    double width = bar.bounds().size.width;
    switch (era()) {
    case Era::ImageView: {
        // viewWithTag can return the bar itself or a view with no superview; either ends the loop,
        // since removing it would not change what the next lookup finds.
        while (auto old = bar.viewWithTag(backgroundImageViewTag)) {
            if (old.get() == &bar || !old->superview())
                break;
            old->removeFromSuperview();
        }
        if (!image)
            return;
        auto view = ui::ImageView::createWithImage(std::move(image));
        view->setFrame(cg::RectMake(0, 0, width, 56));
        view->setTag(backgroundImageViewTag);
        view->setBackgroundColor(cg::Color::clearColor());
        bar.addSubview(view);
        bar.sendSubviewToBack(view.get());
        return;
    }
    case Era::Layer: {
        auto background = layout::findSubview(bar, "UINavigationBarBackground");
        if (!background)
            return;
        auto& layer = *background->layer();
        // The sublayers are collected first and removed afterwards, so the list is not changed
        // while it is being walked.
        std::vector<std::shared_ptr<ui::Layer>> ours;
        for (auto& sublayer : layer.sublayers()) {
            if (dynamic_cast<CSLayer*>(sublayer.get()))
                ours.push_back(sublayer);
        }
        for (auto& sublayer : ours)
            sublayer->removeFromSuperlayer();
        if (!image)
            return;
        auto picture = CSLayer::layer();
        picture->setFrame(cg::RectMake(0, 0, width, 45));
        picture->setContents(std::shared_ptr<const cg::Image>(std::move(image)));
        layer.addSublayer(picture);
        return;
    }
    case Era::Bar:
        bar.setBackgroundImage(std::move(image), ui::BarMetrics::Default);
        return;
    }
}

void insertSubviewAtIndex(ui::NavigationBar& bar, std::shared_ptr<ui::View> view, size_t index)
{
    if (era() != Era::ImageView) {
        bar.standardInsertSubviewAtIndex(std::move(view), index);
        return;
    }
    bar.addSubview(std::move(view));
    if (auto picture = bar.viewWithTag(backgroundImageViewTag); picture && picture->superview() == &bar)
        bar.sendSubviewToBack(picture.get());
}

} // namespace bars

} // namespace toolkit
