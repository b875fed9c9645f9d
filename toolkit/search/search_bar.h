// MSFSearchBar: a search field on a stretchable background picture, with a delegate of its own,
// that covers what lies below it while an empty search is being edited.
//
// For: the courier picker's search (it reads `text` on every change and filters its list).
// Not for: showing results, or a cancel button (the bar has none: touching the cover cancels).
// Rules:
//  - Main thread only. The delegate is not owned; every one of its slots is optional, and an
//    empty slot is a method the delegate lacks: nothing is sent for it (a missing
//    searchBarShouldReturn lets the return through).
//  - The bar is its field's delegate (through a small adapter it owns). Typing stops once the
//    text is longer than 50 characters; deleting always works.
//  - The cover is a clear control below the bar: it is added to the bar's superview at the
//    bar's height when editing begins (or the text goes back to empty), switches a scroll view
//    beneath it to not scrolling while it is there, and cancels the search when touched: once
//    per touch (the touch's later events find it gone). A bar that goes away takes it along.
//  - setText asks nobody and tells nobody, as the field does.
#pragma once

#include "platform/foundation/string.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"
#include "platform/ui/text_field.h"

#include <functional>
#include <memory>
#include <string>

namespace toolkit {

class MSFSearchBar;

class MSFSearchBarDelegate {
public:
    virtual ~MSFSearchBarDelegate() = default;
    std::function<void(MSFSearchBar&)> searchBarStartEdit;
    std::function<void(MSFSearchBar&)> searchBarEndEdit;
    std::function<void(MSFSearchBar&)> searchBarValueChange;
    std::function<bool()> searchBarShouldReturn;
    std::function<void(MSFSearchBar&, bool)> searchBarCancelButtonClick;
    // The field's clear-button mode, as a number.
    std::function<void(MSFSearchBar&, int)> searchBarRightButtonModel;
};

class MSFSearchBar : public ui::View {
public:
    // Typing is refused once the text is longer than this (in UTF-16 units).
    static constexpr size_t MaxTextLength = 50;
    static constexpr std::string_view BackgroundImageName = "search_bg_nor.png";

    static std::shared_ptr<MSFSearchBar> initWithFrame(const cg::Rect& frame);
    ~MSFSearchBar() override;
    std::string_view className() const override { return "MSFSearchBar"; }

    // From the start of editing until cancel, return or resignFirstResponder.
    bool isActive() const { return m_active; }

    // Replaces the 40-point spacer that indents the text.
    void setLeftView(std::shared_ptr<ui::View> view);
    const std::shared_ptr<ui::View>& leftView() const;

    // Ends the search: no longer active, and the field resigns (its answer is returned).
    bool resignFirstResponder() override;
    // The field's answer.
    bool becomeFirstResponder() override;

    // Adds the cover to `view` (a scroll view stops scrolling); nothing when it is shown already.
    void showBackgroundUnder(ui::View* view);
    // The field's editing-changed action.
    void keyboardChange();
    void showKeyBorad();
    void hiddenKeyBorad();
    // What touching the cover does.
    void cancelButtonClick();

    // The field's delegate methods.
    void textFieldDidBeginEditing(ui::TextField& field);
    void textFieldDidEndEditing(ui::TextField& field);
    bool textFieldShouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& replacement);
    bool textFieldShouldClear(ui::TextField& field);
    bool textFieldShouldReturn(ui::TextField& field);

    void setPlaceholder(std::string placeholder);
    const std::string& placeholder() const;
    void setText(std::string text);
    const std::string& text() const;
    void setKeyboardType(ui::KeyboardType type);
    ui::KeyboardType keyboardType() const;

    std::shared_ptr<MSFSearchBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<MSFSearchBarDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<ui::TextField>& textField() const { return m_text_field; }
    // The bar always has a field: nil is ignored.
    void setTextField(std::shared_ptr<ui::TextField> field)
    {
        if (field)
            m_text_field = std::move(field);
    }

    // The stretchable background, drawn under the field.
    const std::shared_ptr<cg::Image>& backgroundImage() const { return m_background; }
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit MSFSearchBar(const cg::Rect& frame);

private:
    class FieldDelegate;

    void build();
    bool isCoverShown() const { return m_shadow_view->superview() != nullptr; }
    // Takes the cover away and lets the view beneath scroll again.
    void hideCover();

    std::weak_ptr<MSFSearchBarDelegate> m_delegate;
    std::shared_ptr<ui::Control> m_shadow_view;
    std::shared_ptr<ui::TextField> m_text_field;
    std::shared_ptr<FieldDelegate> m_field_delegate;
    std::shared_ptr<cg::Image> m_background;
    bool m_active = false;
};

} // namespace toolkit
