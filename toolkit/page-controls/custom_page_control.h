// CustomPageControl: the platform's page control with its dots replaced by two images, one for
// the current page and one for the others.
//
// For: pagers whose dots are artwork. Not for: drawing bars or squares (BAPageControl).
// Rules:
//  - Main thread only. The platform's page control paints its dots instead of keeping a view
//    per dot, so this control keeps one image view per page, where the dots would stand, and
//    draws no dots of its own once both images are set.
//  - Every change of the page (set, or a tap) and every layout pass puts the images back: the
//    current page's view shows `selectedDot`, the others `normalDot`, each view keeping its
//    origin and taking its image's size.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/page_control.h"

namespace toolkit {

class CustomPageControl : public ui::PageControl {
public:
    static std::shared_ptr<CustomPageControl> initWithFrame(const cg::Rect& frame);
    std::string_view className() const override { return "CustomPageControl"; }

    void setNumberOfPages(long pages);
    void setCurrentPage(long page);
    void setSelectedDot(std::shared_ptr<cg::Image> selectedDot, std::shared_ptr<cg::Image> normalDot);
    // Gives every dot view its image; nothing without dot views.
    void updateDots();

    const std::shared_ptr<cg::Image>& selectedDot() const { return m_selected_dot; }
    void setSelectedDot(std::shared_ptr<cg::Image> image) { m_selected_dot = std::move(image); }
    const std::shared_ptr<cg::Image>& normalDot() const { return m_normal_dot; }
    void setNormalDot(std::shared_ptr<cg::Image> image) { m_normal_dot = std::move(image); }

    void layoutSubviews() override;
    void endTrackingWithTouch(const ui::Touch* touch, ui::Event* event) override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    using ui::PageControl::PageControl;

private:
    // One image view per page, at the dots' places.
    void placeDotViews();

    std::shared_ptr<cg::Image> m_selected_dot;
    std::shared_ptr<cg::Image> m_normal_dot;
};

} // namespace toolkit
