// Geometry conveniences and view-tree searches for every view: edges, centre and size read and
// set one quantity at a time, positions summed up to the screen, and the searches screens and
// bar looks use to find a view by kind or by class name.
//
// Not for: layout policies (views lay themselves out) or conversions that honour transforms
// (ui::View::convertPointToView does; these sums deliberately add frame origins only).
// Rules: main thread only, as views are. Geometry is in the superview's space unless said
// otherwise; a setter changes only the named quantity and keeps the rest of the frame.
// Searches are depth first, a view before its subviews, subviews in order (back to front).
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/view.h"

#include <memory>
#include <string_view>

namespace toolkit::layout {

cg::CGFloat left(const ui::View& view);
void setLeft(ui::View& view, cg::CGFloat x);
cg::CGFloat top(const ui::View& view);
void setTop(ui::View& view, cg::CGFloat y);
// Origin x + width; the setter moves the view so that its right edge lands on the value.
cg::CGFloat right(const ui::View& view);
void setRight(ui::View& view, cg::CGFloat right);
// Origin y + height; the setter moves the view so that its bottom edge lands on the value.
cg::CGFloat bottom(const ui::View& view);
void setBottom(ui::View& view, cg::CGFloat bottom);
cg::CGFloat centerX(const ui::View& view);
void setCenterX(ui::View& view, cg::CGFloat x);
cg::CGFloat centerY(const ui::View& view);
void setCenterY(ui::View& view, cg::CGFloat y);
cg::CGFloat width(const ui::View& view);
void setWidth(ui::View& view, cg::CGFloat width);
cg::CGFloat height(const ui::View& view);
void setHeight(ui::View& view, cg::CGFloat height);

// The sum of `left` (`top`) of the view and of every ancestor.
cg::CGFloat screenX(const ui::View& view);
cg::CGFloat screenY(const ui::View& view);
// The same, less the content offset of every scroll view on the way (the view itself included).
cg::CGFloat screenViewX(const ui::View& view);
cg::CGFloat screenViewY(const ui::View& view);
// (screenViewX, screenViewY, width, height).
cg::Rect screenFrame(const ui::View& view);
// The sums of `left` and `top` over the view and its ancestors up to, not including, `ancestor`
// (up to the root when it is not an ancestor); (0, 0) when the view is `ancestor` itself.
cg::Point offsetFromView(const ui::View& view, const ui::View* ancestor);

// The view itself when it is a scroll view, else the first scroll view among its descendants.
std::shared_ptr<ui::View> findFirstScrollView(ui::View& view);
// The view itself or the first descendant that is a T (or a subclass).
template <class T>
std::shared_ptr<T> firstViewOfClass(ui::View& view)
{
    if (auto* match = dynamic_cast<T*>(&view))
        return std::static_pointer_cast<T>(match->shared());
    for (auto& subview : view.subviews())
        if (auto found = firstViewOfClass<T>(*subview))
            return found;
    return nullptr;
}
// The view itself or its nearest ancestor that is a T (or a subclass).
template <class T>
std::shared_ptr<T> firstParentOfClass(ui::View& view)
{
    for (ui::View* current = &view; current; current = current->superview())
        if (auto* match = dynamic_cast<T*>(current))
            return std::static_pointer_cast<T>(match->shared());
    return nullptr;
}
// Walking up from `descendant` (itself first), the first view whose superview is `view`; nil
// when `descendant` is nil, is `view`, or does not lie below it.
std::shared_ptr<ui::View> findChildWithDescendant(const ui::View& view, ui::View* descendant);
// Removes the last subview until none is left.
void removeSubviews(ui::View& view);
void removeAllSubviews(ui::View& view);
// The view itself when its class name is `className`, else the first descendant that has it.
std::shared_ptr<ui::View> findSubview(ui::View& view, std::string_view className);
// The first direct subview with that class name; failing that and with `recursion`,
// findSubview on each direct subview in order.
std::shared_ptr<ui::View> findSubview(ui::View& view, std::string_view className, bool recursion);

} // namespace toolkit::layout
