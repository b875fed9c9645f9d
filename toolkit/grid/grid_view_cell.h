// GridViewCell: one item of the grid view: the client's content view, a delete button shown
// while editing, a wobble while editing or dragged, an optional full-size view it can switch to
// with an animation, a reuse identifier and a highlight passed down to the content's subviews.
//
// For: GridView and its data source (which fills the content view and names the identifier).
// Not for: layout of the content (the client's) or deciding what deleting does (the delete
// block, installed by the grid).
// Rules:
//  - Main thread only. The delete block is not expected to own the grid.
//  - A new cell shows no delete button (alpha 0) until editing; the button sits at
//    `deleteButtonOffset` (-5, -5) from the cell's corner, 35 x 35, grey and titled "X" until it
//    is given an icon.
//  - Touches on the cell highlight it while down and are not passed on.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <string>

namespace toolkit {

class GridViewCell : public ui::View {
public:
    using DeleteBlock = std::function<void(GridViewCell&)>;

    static std::shared_ptr<GridViewCell> initWithFrame(const cg::Rect& frame = cg::RectZero);
    std::string_view className() const override { return "GridViewCell"; }

    const std::shared_ptr<ui::View>& contentView() const { return m_content_view; }
    // Takes the old content view's frame (the cell's bounds for the first one).
    void setContentView(std::shared_ptr<ui::View> view);
    const std::shared_ptr<ui::View>& fullSizeView() const { return m_full_size_view; }
    void setFullSizeView(std::shared_ptr<ui::View> view);
    cg::Size fullSize() const { return m_full_size; }
    void setFullSize(cg::Size size);
    const std::string& reuseIdentifier() const { return m_reuse_identifier; }
    void setReuseIdentifier(std::string identifier) { m_reuse_identifier = std::move(identifier); }

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { setEditing(editing, false); }
    void setEditing(bool editing, bool animated);
    bool isInShakingMode() const { return m_in_shaking_mode; }
    bool isInFullSizeMode() const { return m_in_full_size_mode; }
    unsigned defaultFullsizeViewResizingMask() const { return m_default_fullsize_view_resizing_mask; }
    void setDefaultFullsizeViewResizingMask(unsigned mask) { m_default_fullsize_view_resizing_mask = mask; }

    const std::shared_ptr<ui::Button>& deleteButton() const { return m_delete_button; }
    std::shared_ptr<cg::Image> deleteButtonIcon() const;
    void setDeleteButtonIcon(std::shared_ptr<cg::Image> image);
    const std::shared_ptr<cg::Image>& deleteButtonIconHeightLight() const { return m_delete_button_icon_highlighted; }
    void setDeleteButtonIconHeightLight(std::shared_ptr<cg::Image> image);
    cg::Point deleteButtonOffset() const;
    void setDeleteButtonOffset(cg::Point offset);
    const DeleteBlock& deleteBlock() const { return m_delete_block; }
    void setDeleteBlock(DeleteBlock block) { m_delete_block = std::move(block); }

    bool isHighlighted() const { return m_highlighted; }
    // Passed to every view below the content view that has a highlight (not the content view).
    void setHighlighted(bool highlighted);

    // Clears the full-size state, editing and the delete block; content and identifier stay.
    void prepareForReuse();
    // The content view's wobble (for a dragged cell; editing wobbles the whole cell).
    void shake(bool on);
    void switchToFullSizeMode(bool fullSizeEnabled);
    // Called while the grid pinches a cell; nothing to do here.
    void stepToFullsizeWithAlpha(float alpha);

    void layoutSubviews() override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;

protected:
    explicit GridViewCell(const cg::Rect& frame);

private:
    void setUp();
    void actionDelete();

    std::shared_ptr<ui::View> m_content_view;
    bool m_editing = false;
    bool m_in_shaking_mode = false;
    cg::Size m_full_size {};
    std::shared_ptr<ui::View> m_full_size_view;
    bool m_in_full_size_mode = false;
    unsigned m_default_fullsize_view_resizing_mask = 0;
    std::shared_ptr<ui::Button> m_delete_button;
    DeleteBlock m_delete_block;
    std::shared_ptr<cg::Image> m_delete_button_icon_highlighted;
    std::string m_reuse_identifier;
    bool m_highlighted = false;
};

} // namespace toolkit
