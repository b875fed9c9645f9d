// The navigation bar look: style presets and a background picture for any navigation bar that
// works the way each system version allows, the subview insertion every bar uses, and
// CNavigationBar, a bar that always draws one fixed background picture.
//
// For: bars that want a picture behind their items. The insertion is installed for every bar
// by toolkit::installAppearance; the rest is called where wanted.
// Not for: what the bar shows in front (items, title views: NavigationBar, custom_tracker.h).
// Rules: main thread only. The system version is the device's, read as a number at every call
// (CSUtil::systemVersion):
//  - below 5 the picture is an image view tagged 33 at the back of the bar, kept there by the
//    insertion, which then adds every view on top;
//  - from 5 up to 6 it is a CSLayer in the bar's "UINavigationBarBackground" view;
//  - from 6 it is the bar's own background picture for the default metrics.
// Setting a picture again replaces the one before; nil removes it. From version 5 on the
// insertion is the standard one.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/navigation_bar.h"

#include <memory>

namespace toolkit {

// The layer that carries the picture on version 5; nothing else is one.
class CSLayer : public ui::Layer {
public:
    static std::shared_ptr<CSLayer> layer();
    std::string_view className() const override { return "CSLayer"; }

protected:
    CSLayer() = default;
};

// A bar that draws its background picture ("bar_top_bg_.png" unless set) at its origin and
// nothing else behind its items; black translucent.
class CNavigationBar : public ui::NavigationBar {
public:
    static std::shared_ptr<CNavigationBar> initWithFrame(const cg::Rect& frame = cg::RectMake(0, 0, 320, ui::NavigationBar::height));
    std::string_view className() const override { return "CNavigationBar"; }

    const std::shared_ptr<cg::Image>& backgroundImage() const { return m_background_image; }
    // Its own picture; the look's setter below sets this one too.
    void setBackgroundImage(std::shared_ptr<cg::Image> image);
    using ui::NavigationBar::setBackgroundImage;

    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit CNavigationBar(const cg::Rect& frame);

private:
    void initliztion();

    std::shared_ptr<cg::Image> m_background_image;
};

namespace bars {

// The tag of the image view that carries the picture below version 5.
constexpr long backgroundImageViewTag = 33;

// Style presets: the bar style, and for some the picture (through setBackgroundImage) and the
// tint cleared.
void setBlueStyle(ui::NavigationBar& bar);    // black
void setDefaultStyle(ui::NavigationBar& bar); // black, no picture
void setBlackStyle(ui::NavigationBar& bar);   // black, no picture, no tint
void setClearStyle(ui::NavigationBar& bar);   // black translucent, no picture, no tint

// Puts `image` behind the bar's items the way the system version allows (nil removes it).
void setBackgroundImage(ui::NavigationBar& bar, std::shared_ptr<cg::Image> image);

// The insertion of every bar: the standard one from version 5; below, on top of everything
// (the index is ignored) with the tag-33 picture sent back behind it.
void insertSubviewAtIndex(ui::NavigationBar& bar, std::shared_ptr<ui::View> view, size_t index);

} // namespace bars

} // namespace toolkit
