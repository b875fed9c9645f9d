// ui::SearchBar: a text field for search terms on a tinted bar, with an optional cancel
// button (the platform's UISearchBar).
//
// For: the text and placeholder, a delegate told of edits, the search key and the cancel
// button, and asked before editing begins; the tint and a background image.
// Not for: showing results (the screen does).
// Rules: main thread only. The delegate is not owned; its methods are std::function slots and an
// empty slot is a method the delegate lacks (shouldBeginEditing then counts as yes). The inner
// field is a "UISearchBarTextField" subview, found by class name; typing into it reaches the
// delegate as textDidChange, the return key as searchButtonClicked. setText tells nobody.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/text_field.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

class BarItemButton;
class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    std::function<bool(SearchBar&)> searchBarShouldBeginEditing;
    std::function<void(SearchBar&)> searchBarTextDidBeginEditing;
    std::function<void(SearchBar&)> searchBarTextDidEndEditing;
    std::function<void(SearchBar&, const std::string& searchText)> textDidChange;
    std::function<void(SearchBar&)> searchBarSearchButtonClicked;
    std::function<void(SearchBar&)> searchBarCancelButtonClicked;
};

// The field inside a search bar: a rounded field with a magnifier at its left.
class SearchBarTextField : public TextField {
public:
    std::string_view className() const override { return "UISearchBarTextField"; }

private:
    friend class SearchBar;
    explicit SearchBarTextField(const cg::Rect& frame);
};

class SearchBar : public View {
public:
    static constexpr double height = 44;

    static std::shared_ptr<SearchBar> create(const cg::Rect& frame = cg::RectMake(0, 0, 320, height));
    ~SearchBar() override;
    std::string_view className() const override { return "UISearchBar"; }

    const std::string& text() const;
    void setText(std::string text);
    const std::string& placeholder() const;
    void setPlaceholder(std::string placeholder);
    std::shared_ptr<SearchBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { m_delegate = std::move(delegate); }
    bool showsCancelButton() const { return m_shows_cancel; }
    void setShowsCancelButton(bool shows, bool animated = false);
    // Nil: the default blue-grey.
    const std::optional<cg::Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<cg::Color> color);
    // Drawn stretched over the bar instead of the tinted gradient.
    const std::shared_ptr<cg::Image>& backgroundImage() const { return m_background_image; }
    void setBackgroundImage(std::shared_ptr<cg::Image> image);

    const std::shared_ptr<SearchBarTextField>& textField() const { return m_field; }
    // Nil while hidden.
    std::shared_ptr<Control> cancelButton() const;

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const;

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    cg::Size sizeThatFits(cg::Size size) const override { return { size.width, height }; }

protected:
    explicit SearchBar(const cg::Rect& frame);

private:
    class FieldDelegate;
    void setUp();
    void cancelTapped();

    std::shared_ptr<SearchBarTextField> m_field;
    std::shared_ptr<FieldDelegate> m_field_delegate;
    std::shared_ptr<BarItemButton> m_cancel_button;
    std::weak_ptr<SearchBarDelegate> m_delegate;
    std::optional<cg::Color> m_tint;
    std::shared_ptr<cg::Image> m_background_image;
    bool m_shows_cancel = false;
};

} // namespace ui
