/*
 * Geometry helpers and searches over ui::View. Getters read the frame or centre. Setters go
 * through moveOrigin or resize, which copy the frame, change only the origin or only the size, and
 * write it back, so moving keeps the size and resizing keeps the origin. The screen-position
 * functions walk the superview chain through sumUp and add each level's origin, less the scroll
 * content offsets in the "View" variants. offsetFromView stops at a given ancestor. The searches
 * recurse depth first through subviews in order.
 */
#include "toolkit/support/view_layout.h"

#include "platform/ui/scroll_view.h"

namespace toolkit::layout {

namespace {

void moveOrigin(ui::View& view, cg::CGFloat x, cg::CGFloat y)
{
    cg::Rect frame = view.frame();
    // Only the origin changes; the copied size is written back unchanged.
    frame.origin = { x, y };
    view.setFrame(frame);
}

void resize(ui::View& view, cg::CGFloat width, cg::CGFloat height)
{
    cg::Rect frame = view.frame();
    frame.size = { width, height };
    view.setFrame(frame);
}

template <class Add>
cg::CGFloat sumUp(const ui::View& view, Add add)
{
    cg::CGFloat sum = 0;
    // Starts with the view itself, so its own origin counts, and stops after the root, whose
    // superview is null.
    for (const ui::View* current = &view; current; current = current->superview())
        sum += add(*current);
    return sum;
}

} // namespace

cg::CGFloat left(const ui::View& view) { return view.frame().origin.x; }
void setLeft(ui::View& view, cg::CGFloat x) { moveOrigin(view, x, top(view)); }
cg::CGFloat top(const ui::View& view) { return view.frame().origin.y; }
void setTop(ui::View& view, cg::CGFloat y) { moveOrigin(view, left(view), y); }
cg::CGFloat right(const ui::View& view) { return left(view) + width(view); }
// With width 50, setRight(200) sets left to 150.
void setRight(ui::View& view, cg::CGFloat right) { setLeft(view, right - width(view)); }
cg::CGFloat bottom(const ui::View& view) { return top(view) + height(view); }
void setBottom(ui::View& view, cg::CGFloat bottom) { setTop(view, bottom - height(view)); }
cg::CGFloat centerX(const ui::View& view) { return view.center().x; }
// Moving the centre leaves the frame's size as it was.
void setCenterX(ui::View& view, cg::CGFloat x) { view.setCenter({ x, centerY(view) }); }
cg::CGFloat centerY(const ui::View& view) { return view.center().y; }
void setCenterY(ui::View& view, cg::CGFloat y) { view.setCenter({ centerX(view), y }); }
cg::CGFloat width(const ui::View& view) { return view.frame().size.width; }
void setWidth(ui::View& view, cg::CGFloat width) { resize(view, width, height(view)); }
cg::CGFloat height(const ui::View& view) { return view.frame().size.height; }
void setHeight(ui::View& view, cg::CGFloat height) { resize(view, width(view), height); }

cg::CGFloat screenX(const ui::View& view)
{
    // A view at x 10 in a superview at x 30 inside a root at x 0 gives 40.
    return sumUp(view, [](const ui::View& v) { return left(v); });
}

cg::CGFloat screenY(const ui::View& view)
{
    return sumUp(view, [](const ui::View& v) { return top(v); });
}

cg::CGFloat screenViewX(const ui::View& view)
{
    return sumUp(view, [](const ui::View& v) {
        auto* scroll = dynamic_cast<const ui::ScrollView*>(&v);
        return left(v) - (scroll ? scroll->contentOffset().x : 0);
    });
}

cg::CGFloat screenViewY(const ui::View& view)
{
    return sumUp(view, [](const ui::View& v) {
        auto* scroll = dynamic_cast<const ui::ScrollView*>(&v);
        // Each scroll view's offset is taken off at its own level: a scroll view at y 0 scrolled
        // down by 100 puts a subview at y 300 at 200.
        return top(v) - (scroll ? scroll->contentOffset().y : 0);
    });
}

cg::Rect screenFrame(const ui::View& view)
{
    // Width and height are the frame's own, so no ancestor scaling enters.
    return cg::RectMake(screenViewX(view), screenViewY(view), width(view), height(view));
}

cg::Point offsetFromView(const ui::View& view, const ui::View* ancestor)
{
    cg::Point offset { 0, 0 };
    // When ancestor is not on the chain, the walk runs to the root. When the view is ancestor
    // itself, the loop does not run.
    for (const ui::View* current = &view; current && current != ancestor; current = current->superview()) {
        offset.x += left(*current);
        offset.y += top(*current);
    }
    return offset;
}

std::shared_ptr<ui::View> findFirstScrollView(ui::View& view)
{
    return firstViewOfClass<ui::ScrollView>(view);
}

std::shared_ptr<ui::View> findChildWithDescendant(const ui::View& view, ui::View* descendant)
{
    if (!descendant || descendant == &view)
        return nullptr;
    // Starting at descendant itself means a direct child of view returns itself.
    for (ui::View* current = descendant; current; current = current->superview())
        if (current->superview() == &view)
            return current->shared();
    return nullptr;
}

void removeSubviews(ui::View& view)
{
    // Subviews are read again on each pass, because each removal changes the list; iterating over
    // it directly would walk a container that is shrinking.
    while (!view.subviews().empty()) {
        // Keep the subview alive through its own removal.
        auto last = view.subviews().back();
        last->removeFromSuperview();
    }
}

void removeAllSubviews(ui::View& view)
{
    removeSubviews(view);
}

std::shared_ptr<ui::View> findSubview(ui::View& view, std::string_view className)
{
    // An exact, case-sensitive match of the class name string.
    if (view.className() == className)
        return view.shared();
    for (auto& subview : view.subviews())
        if (auto found = findSubview(*subview, className))
            return found;
    return nullptr;
}

std::shared_ptr<ui::View> findSubview(ui::View& view, std::string_view className, bool recursion)
{
    // Direct children are tried first. Only then does the search go depth first into each child in
    // turn.
    for (auto& subview : view.subviews())
        if (subview->className() == className)
            return subview;
    if (!recursion)
        return nullptr;
    for (auto& subview : view.subviews())
        if (auto found = findSubview(*subview, className))
            return found;
    return nullptr;
}

} // namespace toolkit::layout
