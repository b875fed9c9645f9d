// ui::AlertView and ui::ActionSheet: the modal questions a screen asks (the platform's
// UIAlertView and UIActionSheet).
//
// For: an alert (title, message and buttons in a rounded blue-grey box over a dimmed screen)
// and an action sheet (a title and a column of buttons sliding up from the bottom), each in
// a window of its own at the alert level, telling a delegate which button was pressed.
// Not for: text entry in alerts, or popovers.
// Rules:
//  - Main thread only. Buttons are numbered in the order they were added; the alert's cancel
//    button (given to create) is number 0; the sheet's destructive button comes first and its
//    cancel button last, as the platform numbers them.
//  - The delegate is not owned. A pressed button calls clickedButtonAtIndex, then dismisses
//    with that index: willDismiss at once, didDismiss when the window has gone (after the
//    0.2 s fade or slide on the process clock, or at once without animation).
//  - While shown, an alert or sheet is kept alive by its window; it lets go when dismissed.
//  - Every one shown is remembered (weakly) in the order shown, so tests find the current one
//    (ui::testing::visibleAlertView...). Buttons are real controls: a tap on the screen works.
#pragma once

#include "platform/ui/view.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class ActionSheet;
class AlertView;
class Label;
class Window;

namespace detail {
// The press and dismissal sequence the alert and the sheet share (alert_view.cpp).
struct ModalPanelSequence;
}

// Every method is optional; the defaults do nothing.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, long) { }
    virtual void willDismissWithButtonIndex(AlertView&, long) { }
    virtual void didDismissWithButtonIndex(AlertView&, long) { }
};

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, long) { }
    virtual void willDismissWithButtonIndex(ActionSheet&, long) { }
    virtual void didDismissWithButtonIndex(ActionSheet&, long) { }
};

class AlertView final : public View {
public:
    static std::shared_ptr<AlertView> create(std::string title, std::string message,
        std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
        std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;

    std::string_view className() const override { return "UIAlertView"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    const std::string& message() const { return m_message; }
    void setMessage(std::string message);
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // Answers the new button's index.
    long addButtonWithTitle(std::string title);
    long numberOfButtons() const { return static_cast<long>(m_button_titles.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(long index) const;
    // -1 when there is none.
    long cancelButtonIndex() const { return m_cancel_index; }
    void setCancelButtonIndex(long index);
    long firstOtherButtonIndex() const;

    void show();
    // Does nothing unless shown.
    void dismissWithClickedButtonIndex(long index, bool animated);
    bool isVisible() const;

    // The button views, by index (for the test driver).
    std::shared_ptr<View> buttonViewAtIndex(long index) const;

    // Every alert shown and still alive, in the order shown; the visible ones.
    static std::vector<std::shared_ptr<AlertView>> shownAlertViews();
    static std::vector<std::shared_ptr<AlertView>> visibleAlertViews();

    void drawRect(cg::Context& context, const cg::Rect& rect) override;

private:
    friend struct detail::ModalPanelSequence;
    AlertView();
    void rebuildButtons();
    void relayout();
    // Lays the box out around its contents and centres it in `area`.
    void placeIn(const cg::Rect& area);
    void buttonPressed(long index);

    std::string m_title;
    std::string m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    std::vector<std::string> m_button_titles;
    long m_cancel_index = -1;
    std::shared_ptr<Label> m_title_label;
    std::shared_ptr<Label> m_message_label;
    std::vector<std::shared_ptr<View>> m_buttons; // by index
    // Held by the window server while shown, which keeps this alive in turn.
    std::weak_ptr<Window> m_window;
    std::weak_ptr<Window> m_previous_key_window;
    bool m_visible = false;
    bool m_dismissing = false;
};

class ActionSheet final : public View {
public:
    // The buttons are numbered destructive, others, cancel (those given).
    static std::shared_ptr<ActionSheet> create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
        std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
        std::vector<std::string> otherButtonTitles = {});
    ~ActionSheet() override;

    std::string_view className() const override { return "UIActionSheet"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { m_delegate = std::move(delegate); }

    long addButtonWithTitle(std::string title);
    long numberOfButtons() const { return static_cast<long>(m_button_titles.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return m_cancel_index; }
    void setCancelButtonIndex(long index);
    long destructiveButtonIndex() const { return m_destructive_index; }
    void setDestructiveButtonIndex(long index);
    long firstOtherButtonIndex() const;

    // Slides up from the bottom of the screen the view is on (0.3 s on the process clock).
    void showInView(const std::shared_ptr<View>& view);
    void dismissWithClickedButtonIndex(long index, bool animated);
    bool isVisible() const;

    std::shared_ptr<View> buttonViewAtIndex(long index) const;

    static std::vector<std::shared_ptr<ActionSheet>> shownActionSheets();
    static std::vector<std::shared_ptr<ActionSheet>> visibleActionSheets();

    void drawRect(cg::Context& context, const cg::Rect& rect) override;

private:
    friend struct detail::ModalPanelSequence;
    ActionSheet();
    void rebuildButtons();
    // Lays the sheet out and answers its height.
    double layoutContents(double width);
    void buttonPressed(long index);

    std::string m_title;
    std::weak_ptr<ActionSheetDelegate> m_delegate;
    std::vector<std::string> m_button_titles;
    long m_cancel_index = -1;
    long m_destructive_index = -1;
    std::shared_ptr<Label> m_title_label;
    std::vector<std::shared_ptr<View>> m_buttons;
    std::weak_ptr<Window> m_window;
    std::weak_ptr<Window> m_previous_key_window;
    bool m_visible = false;
    bool m_dismissing = false;
};

} // namespace ui
