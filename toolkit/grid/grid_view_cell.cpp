/*
 * Implements the grid cell: the client's content view, a delete button that is kept in front of
 * every other subview, an optional full-size view, the editing wobble and a highlight passed down
 * into the content. The public factory builds the cell in a shared pointer and only then runs
 * setUp, because the button's action captures a weak reference taken from shared(). The content
 * and full-size setters swap views in place and bring the button forward again.
 * switchToFullSizeMode animates the full-size view between the cell's bounds and m_full_size, and
 * layoutSubviews keeps it centred or filling the cell afterwards.
 */
#include "toolkit/grid/grid_view_cell.h"

#include "toolkit/grid/grid_view_additions.h"

#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

#include <algorithm>

namespace toolkit {

namespace {

// Added to the full-size view's own mask for full-size mode, so it stays centred while the cell
// around it resizes.
constexpr unsigned flexibleMargins = ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin
    | ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin;
// Used when leaving full size, so the full-size view follows the cell's bounds.
constexpr unsigned flexibleSize = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;

// Sets the highlight of the kinds of view that have one.
void highlight(ui::View& view, bool highlighted)
{
    // Only the first matching kind is set; a GridViewCell nested in the content gets its own
    // setHighlighted, which walks that cell's content in turn.
    if (auto* control = dynamic_cast<ui::Control*>(&view))
        control->setHighlighted(highlighted);
    else if (auto* image = dynamic_cast<ui::ImageView*>(&view))
        image->setHighlighted(highlighted);
    else if (auto* label = dynamic_cast<ui::Label*>(&view))
        label->setHighlighted(highlighted);
    else if (auto* cell = dynamic_cast<GridViewCell*>(&view))
        cell->setHighlighted(highlighted);
}

} // namespace

std::shared_ptr<GridViewCell> GridViewCell::initWithFrame(const cg::Rect& frame)
{
    // Plain new rather than make_shared, because the constructor is protected and make_shared
    // cannot reach it.
    std::shared_ptr<GridViewCell> cell(new GridViewCell(frame));
    cell->setUp();
    return cell;
}

GridViewCell::GridViewCell(const cg::Rect& frame)
    : View(frame)
{
}

void GridViewCell::setUp()
{
    setAutoresizesSubviews(false);
    // The button does not exist yet, so the equality check in setEditing cannot stop this call,
    // and it clears any wobble on the layer.
    setEditing(false);
    m_delete_button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    m_delete_button->setTitleColor(cg::Color::blackColor(), ui::ControlStateNormal);
    // With no icon the button takes the default look: 35 x 35, light grey, titled "X".
    setDeleteButtonIcon(nullptr);
    setDeleteButtonOffset({ -5, -5 });
    m_delete_button->setAlpha(0);
    addSubview(m_delete_button);
    std::weak_ptr<ui::View> weak = shared();
    // The capture is weak, so a tap that arrives after the cell is gone does nothing.
    m_delete_button->addTarget(this, [weak](ui::Control&, ui::Event*) {
        if (auto self = std::static_pointer_cast<GridViewCell>(weak.lock()))
            self->actionDelete();
    }, ui::ControlEventTouchUpInside);
}

void GridViewCell::layoutSubviews()
{
    // Only the full-size view is placed here; the content view keeps whatever frame it was given,
    // since autoresizing of subviews is off.
    if (!m_full_size_view)
        return;
    cg::Rect bounds = this->bounds();
    if (m_in_full_size_mode)
        m_full_size_view->setFrame({ { (bounds.size.width - m_full_size.width) * 0.5, (bounds.size.height - m_full_size.height) * 0.5 }, m_full_size });
    else
        m_full_size_view->setFrame(bounds);
}

void GridViewCell::touchesBegan(const ui::TouchSet&, ui::Event*)
{
    setHighlighted(true);
}

void GridViewCell::touchesEnded(const ui::TouchSet&, ui::Event*)
{
    setHighlighted(false);
}

void GridViewCell::touchesCancelled(const ui::TouchSet&, ui::Event*)
{
    setHighlighted(false);
}

void GridViewCell::setContentView(std::shared_ptr<ui::View> view)
{
    // Stops the outgoing content's wobble; the new content starts without one.
    shake(false);
    cg::Rect frame = m_content_view ? m_content_view->frame() : bounds();
    if (m_content_view)
        m_content_view->removeFromSuperview();
    m_content_view = std::move(view);
    if (!m_content_view)
        return;
    m_content_view->setFrame(frame);
    m_content_view->setAutoresizingMask(ui::ViewAutoresizingNone);
    addSubview(m_content_view);
    // The delete button has to stay above the content, or the content would take its taps.
    bringSubviewToFront(m_delete_button.get());
}

void GridViewCell::setFullSizeView(std::shared_ptr<ui::View> view)
{
    if (view) {
        // Swapping views while in full size gives the new view the old view's frame and alpha, so
        // nothing jumps; otherwise the new view starts hidden over the bounds.
        if (m_in_full_size_mode && m_full_size_view) {
            view->setFrame(m_full_size_view->frame());
            view->setAlpha(m_full_size_view->alpha());
        } else {
            view->setFrame(bounds());
            view->setAlpha(0);
        }
        // Remembers the view's own mask plus flexible margins for full-size mode; for now the view
        // takes the old view's mask, or none for the first one.
        m_default_fullsize_view_resizing_mask = view->autoresizingMask() | flexibleMargins;
        view->setAutoresizingMask(m_full_size_view ? m_full_size_view->autoresizingMask() : ui::ViewAutoresizingNone);
    }
    if (m_full_size_view)
        m_full_size_view->removeFromSuperview();
    m_full_size_view = std::move(view);
    if (m_full_size_view) {
        addSubview(m_full_size_view);
        bringSubviewToFront(m_delete_button.get());
    }
}

void GridViewCell::setFullSize(cg::Size size)
{
    m_full_size = size;
    setNeedsLayout();
}

void GridViewCell::setEditing(bool editing, bool animated)
{
    // Repeats are ignored once the button exists; the button check lets the first call from setUp
    // through.
    if (editing == m_editing && m_delete_button)
        return;
    m_editing = editing;
    if (m_delete_button) {
        std::weak_ptr<ui::Button> button = m_delete_button;
        auto show = [button, editing] {
            if (auto b = button.lock())
                b->setAlpha(editing ? 1 : 0);
        };
        if (animated)
            ui::View::animateWithDuration(0.2, 0, ui::ViewAnimationOptionAllowUserInteraction, show, {});
        else
            show();
    }
    if (m_content_view)
        m_content_view->setUserInteractionEnabled(!editing);
    // Editing wobbles the whole cell's layer; shake() wobbles only the content view.
    shakeStatus(*this, editing);
}

std::shared_ptr<cg::Image> GridViewCell::deleteButtonIcon() const
{
    return m_delete_button->imageForState(ui::ControlStateNormal);
}

void GridViewCell::setDeleteButtonIcon(std::shared_ptr<cg::Image> image)
{
    cg::Rect frame = m_delete_button->frame();
    if (image) {
        frame.size = image->size();
        m_delete_button->setTitle(std::nullopt, ui::ControlStateNormal);
        m_delete_button->setBackgroundColor(cg::Color::clearColor());
    } else {
        frame.size = { 35, 35 };
        m_delete_button->setTitle("X", ui::ControlStateNormal);
        m_delete_button->setBackgroundColor(cg::Color::lightGrayColor());
    }
    m_delete_button->setImage(std::move(image), ui::ControlStateNormal);
    m_delete_button->setFrame(frame);
}

void GridViewCell::setDeleteButtonIconHeightLight(std::shared_ptr<cg::Image> image)
{
    // Kept here as well so the getter can return it; the button only holds it per state.
    m_delete_button_icon_highlighted = image;
    m_delete_button->setImage(std::move(image), ui::ControlStateHighlighted);
}

cg::Point GridViewCell::deleteButtonOffset() const
{
    return m_delete_button->frame().origin;
}

void GridViewCell::setDeleteButtonOffset(cg::Point offset)
{
    cg::Rect frame = m_delete_button->frame();
    frame.origin = offset;
    m_delete_button->setFrame(frame);
}

void GridViewCell::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    if (!m_content_view)
        return;
    // The walk starts at the content view's subviews, so the content view itself is not
    // highlighted.
    recursiveEnumerateSubviewsUsingBlock(*m_content_view, [highlighted](ui::View& view, bool&) { highlight(view, highlighted); });
}

void GridViewCell::actionDelete()
{
    if (m_delete_block) {
        // Calls a copy, so the block stays alive even if running it replaces or clears
        // m_delete_block, for example through prepareForReuse.
        auto block = m_delete_block;
        block(*this);
    }
}

void GridViewCell::prepareForReuse()
{
    setFullSize({ 0, 0 });
    setFullSizeView(nullptr);
    setEditing(false);
    m_delete_block = nullptr;
}

void GridViewCell::shake(bool on)
{
    // m_in_shaking_mode tracks only this content wobble, not the cell wobble that editing sets.
    if (on == m_in_shaking_mode)
        return;
    if (m_content_view)
        shakeStatus(*m_content_view, on);
    m_in_shaking_mode = on;
}

void GridViewCell::switchToFullSizeMode(bool fullSizeEnabled)
{
    // Without a full-size view there is nothing to switch, and the mode flag stays as it was.
    if (!m_full_size_view)
        return;
    std::weak_ptr<ui::View> weak = shared();
    auto full = m_full_size_view;
    auto content = m_content_view;
    // After each animation the cell lays itself out again, so layoutSubviews fixes the final frame
    // for the new mode.
    auto relayout = [weak](bool) {
        if (auto self = weak.lock())
            self->setNeedsLayout();
    };
    if (fullSizeEnabled) {
        full->setAutoresizingMask(m_default_fullsize_view_resizing_mask);
        cg::Point centre = full->center();
        cg::Size size = m_full_size;
        // Centres the full size on the view's current centre. For example, a centre of (160, 240)
        // and a size of 200 x 300 give an origin of (60, 90).
        full->setFrame({ { centre.x - size.width / 2, centre.y - size.height / 2 }, size });
        m_in_full_size_mode = true;
        double contentAlpha = content ? content->alpha() : 0;
        // The full-size view starts at least as opaque as the content it replaces, so hiding the
        // content does not flash, and then fades up to 1.
        full->setAlpha(std::max(full->alpha(), contentAlpha));
        if (content)
            content->setAlpha(0);
        ui::View::animateWithDuration(0.3, [full, centre, size] {
            full->setAlpha(1);
            full->setFrame({ { centre.x - size.width / 2, centre.y - size.height / 2 }, size });
        }, relayout);
    } else {
        full->setAutoresizingMask(flexibleSize);
        m_in_full_size_mode = false;
        // Going back, the full-size view disappears at once while the content starts at 0.6 and
        // fades to 1 as the full-size view shrinks to the bounds.
        full->setAlpha(0);
        if (content)
            content->setAlpha(0.6);
        cg::Rect bounds = this->bounds();
        ui::View::animateWithDuration(0.3, [full, content, bounds] {
            if (content)
                content->setAlpha(1);
            full->setFrame(bounds);
        }, relayout);
    }
}

void GridViewCell::stepToFullsizeWithAlpha(float)
{
}

} // namespace toolkit
