/*
 * Implements alerts and action sheets as views shown in their own full-screen window at the alert
 * level, over a dimming view. Both build one ModalButton per title in rebuildButtons, and each tap
 * calls buttonPressed with the button's index. ModalPanelSequence carries the sequence they share:
 * the delegate hears clickedButtonAtIndex, then willDismiss, then the panel leaves (the alert
 * fades, the sheet slides down), its window is hidden, the earlier key window gets the key back,
 * and didDismiss comes last. Each type records its shown panels weakly in a static list, which
 * shownAlertViews and the like read.
 */
#include "platform/foundation/main_thread_check.h"
#include "platform/ui/alert_view.h"

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Durations passed to View::animateWithDuration for the alert's fade out and the sheet's slide in
// and out.
constexpr double dismissDuration = 0.2;
constexpr double sheetSlideDuration = 0.3;

// Alert styles depend only on whether the index is the cancel one; sheet styles on cancel first,
// then destructive.
enum class ButtonStyle { Alert, AlertCancel, Sheet, SheetCancel, SheetDestructive };

// A button of an alert or a sheet: a rounded panel with its title, drawn here so that the
// look does not depend on button images the bundle may not carry.
class ModalButton final : public Control {
public:
    static std::shared_ptr<ModalButton> create(std::string title, ButtonStyle style)
    {
        // The constructor is private, so buttons only exist behind shared pointers made here.
        return std::shared_ptr<ModalButton>(new ModalButton(std::move(title), style));
    }

    std::string_view className() const override { return "UIAlertButton"; }
    std::string accessibilityText() const override { return m_title; }

    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        // Inset by one point so the one-point outline lies inside the bounds; a button with no
        // room left draws nothing.
        cg::Rect panel = cg::RectInset(bounds(), 1, 1);
        if (panel.size.width <= 0 || panel.size.height <= 0)
            return;
        cg::Color fill;
        cg::Color text = cg::Color::whiteColor();
        switch (m_style) {
        case ButtonStyle::Alert: fill = { 0.40, 0.47, 0.62, 1 }; break;
        case ButtonStyle::AlertCancel: fill = { 0.22, 0.28, 0.42, 1 }; break;
        case ButtonStyle::Sheet: fill = { 0.93, 0.93, 0.95, 1 }; text = { 0.1, 0.1, 0.12, 1 }; break;
        case ButtonStyle::SheetCancel: fill = { 0.22, 0.24, 0.30, 1 }; break;
        case ButtonStyle::SheetDestructive: fill = { 0.82, 0.16, 0.13, 1 }; break;
        }
        // While highlighted, every style is drawn in the same blue with white text.
        if (isHighlighted()) {
            fill = { 0.16, 0.42, 0.86, 1 };
            text = cg::Color::whiteColor();
        }
        cg::Path path;
        // The same rounded path, radius 6, is filled and then added again to be stroked with a
        // faint white edge.
        path.addRoundedRect(panel, 6);
        context.beginPath();
        context.addPath(path);
        context.setFillColor(fill);
        context.fillPath();
        context.beginPath();
        context.addPath(path);
        context.setStrokeColor({ 1, 1, 1, 0.45 });
        context.setLineWidth(1);
        context.strokePath();

        cg::Font font = cg::Font::boldSystemFontOfSize(17);
        // The title is measured for the panel width less 4 points each side and centred
        // vertically: a 41-point panel at y 1 with 21-point text puts the text at y 11.
        cg::Size size = cg::sizeWithFont(m_title, font, panel.size.width - 8, cg::LineBreakMode::TailTruncation);
        context.setFillColor(text);
        cg::drawInRect(m_title,
            cg::RectMake(panel.origin.x + 4, cg::RectGetMidY(panel) - size.height / 2, panel.size.width - 8, size.height),
            font, cg::LineBreakMode::TailTruncation, cg::TextAlignment::Center);
    }

private:
    ModalButton(std::string title, ButtonStyle style)
        : Control(cg::RectZero)
        , m_title(std::move(title))
        , m_style(style)
    {
    }

    std::string m_title;
    ButtonStyle m_style;
};

std::shared_ptr<Label> makeLabel(const cg::Font& font, const cg::Color& color)
{
    auto label = Label::create();
    label->setFont(font);
    label->setTextColor(color);
    // No background colour, so the box the panel draws shows through; placeIn may switch the line
    // break mode to tail truncation.
    label->setBackgroundColor(std::nullopt);
    label->setTextAlignment(cg::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setLineBreakMode(cg::LineBreakMode::WordWrap);
    return label;
}

// A window over the whole screen at the alert level with the screen dimmed beneath. It is one
// of the platform's own windows, named as such, so that kits that slide the application's
// windows aside leave it alone.
std::shared_ptr<Window> makeModalWindow(std::string className, double dimming)
{
    auto window = Window::createWithClassName(std::move(className));
    window->setWindowLevel(WindowLevelAlert);
    // The dimming view fills the window and stretches with it.
    auto dim = View::createWithClassName("UIDimmingView", window->bounds());
    dim->setBackgroundColor(cg::Color(0, 0, 0, dimming));
    dim->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    window->addSubview(dim);
    return window;
}

template <class T>
std::vector<std::weak_ptr<T>>& shownList()
{
    // One list per panel type, holding weak pointers, so being listed never keeps a dismissed
    // panel alive.
    static std::vector<std::weak_ptr<T>> list;
    return list;
}

template <class T>
void remember(const std::shared_ptr<T>& shown)
{
    auto& list = shownList<T>();
    // Expired entries are pruned on each remember, so the list grows only with panels still alive.
    std::erase_if(list, [](auto& weak) { return weak.expired(); });
    list.push_back(shown);
}

template <class T>
std::vector<std::shared_ptr<T>> alive(bool visibleOnly)
{
    std::vector<std::shared_ptr<T>> found;
    // visibleOnly keeps only panels whose isVisible holds at this moment.
    for (auto& weak : shownList<T>())
        if (auto item = weak.lock(); item && (!visibleOnly || item->isVisible()))
            found.push_back(item);
    return found;
}

std::string titleAt(const std::vector<std::string>& titles, long index)
{
    // An index outside the titles, -1 included, gives an empty title.
    return index >= 0 && index < static_cast<long>(titles.size()) ? titles[static_cast<size_t>(index)] : std::string();
}

void restoreKeyWindow(const std::weak_ptr<Window>& previous)
{
    auto window = previous.lock();
    if (window && !window->isHidden()) {
        window->makeKeyWindow();
        return;
    }
    // The window that was key went away meanwhile: the frontmost normal window takes the key,
    // as on the device, rather than nobody.
    auto shown = WindowServer::shared().visibleWindows();
    // Walks the visible windows from the end of the list; the first at normal level takes the key,
    // and if there is none the key is left as it is.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)->windowLevel() == WindowLevelNormal) {
            (*it)->makeKeyWindow();
            return;
        }
}

} // namespace

// The alert and the sheet press, dismiss and go away alike; only how they leave the screen differs.
struct detail::ModalPanelSequence {
    template<class Panel>
    static bool isVisible(const Panel& panel)
    {
        auto window = panel.m_window.lock();
        // Visible means shown and not yet finished, with the window still alive and not hidden.
        return panel.m_visible && window && !window->isHidden();
    }

    template<class Panel>
    static void buttonPressed(Panel& panel, long index)
    {
        // Taps are ignored while the panel is not visible or already leaving, so a quick second
        // tap reports nothing.
        if (!panel.isVisible() || panel.m_dismissing)
            return;
        // The strong reference keeps the panel alive through the delegate call, even if the
        // delegate lets go of it there.
        auto keep = panel.shared();
        if (auto delegate = panel.m_delegate.lock())
            delegate->clickedButtonAtIndex(panel, index);
        // If the delegate already dismissed the panel itself, this call meets the
        // visible-or-dismissing check and does nothing.
        panel.dismissWithClickedButtonIndex(index, true);
    }

    // animateOut(window, completion) runs the panel's leaving animation, then the completion.
    template<class Panel, class AnimateOut>
    static void dismiss(Panel& panel, long index, bool animated, AnimateOut animateOut)
    {
        if (!panel.isVisible() || panel.m_dismissing)
            return;
        // Set before the delegate hears willDismiss, so any dismissal it starts from there is
        // ignored.
        panel.m_dismissing = true;
        auto keep = std::static_pointer_cast<Panel>(panel.shared());
        if (auto delegate = panel.m_delegate.lock())
            delegate->willDismissWithButtonIndex(panel, index);
        auto window = panel.m_window.lock();
        if (!animated || !window) {
            finish(panel, index);
            return;
        }
        // The completion holds keep, so the panel outlives the animation; with no window or no
        // animation, finish has already run above.
        animateOut(*window, [keep, index](bool) { finish(*keep, index); });
    }

    template<class Panel>
    static void finish(Panel& panel, long index)
    {
        // Runs once per showing: clearing m_visible here turns any later call into nothing.
        if (!panel.m_visible)
            return;
        panel.m_visible = false;
        panel.m_dismissing = false;
        auto keep = panel.shared();
        if (auto window = panel.m_window.lock()) {
            // The window is hidden and the panel taken out of it; clearing m_window then drops the
            // panel's hold on the window.
            window->setHidden(true);
            panel.removeFromSuperview();
        }
        panel.m_window.reset();
        // The key goes back before didDismiss, so the delegate already finds the earlier key
        // window active.
        restoreKeyWindow(panel.m_previous_key_window);
        if (auto delegate = panel.m_delegate.lock())
            delegate->didDismissWithButtonIndex(panel, index);
    }
};

// MARK: - AlertView

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
    std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
    std::vector<std::string> otherButtonTitles)
{
    // With a cancel title, the cancel button is index 0: cancel "Cancel" and others {"OK"} give
    // titles [Cancel, OK], cancel index 0 and firstOtherButtonIndex 1.
    auto alert = std::shared_ptr<AlertView>(new AlertView());
    alert->m_title_label->setText(title);
    alert->m_message_label->setText(message);
    alert->m_title = std::move(title);
    alert->m_message = std::move(message);
    alert->m_delegate = std::move(delegate);
    if (cancelButtonTitle) {
        alert->m_button_titles.push_back(std::move(*cancelButtonTitle));
        alert->m_cancel_index = 0;
    }
    for (auto& other : otherButtonTitles)
        alert->m_button_titles.push_back(std::move(other));
    alert->rebuildButtons();
    return alert;
}

// 284 by 120 is only a starting size; placeIn sets the real frame once texts and buttons are
// known.
AlertView::AlertView()
    : View(cg::RectMake(0, 0, 284, 120))
    , m_title_label(makeLabel(cg::Font::boldSystemFontOfSize(18), cg::Color::whiteColor()))
    , m_message_label(makeLabel(cg::Font::systemFontOfSize(16), cg::Color::whiteColor()))
{
    addSubview(m_title_label);
    addSubview(m_message_label);
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string title)
{
    m_title = std::move(title);
    m_title_label->setText(m_title);
    relayout();
}

void AlertView::setMessage(std::string message)
{
    m_message = std::move(message);
    m_message_label->setText(m_message);
    relayout();
}

long AlertView::addButtonWithTitle(std::string title)
{
    m_button_titles.push_back(std::move(title));
    rebuildButtons();
    // Returns the new button's index; every button view is rebuilt, so earlier button views are
    // replaced.
    return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const
{
    return titleAt(m_button_titles, index);
}

void AlertView::setCancelButtonIndex(long index)
{
    // An index outside the buttons clears the cancel button to -1.
    m_cancel_index = index >= 0 && index < numberOfButtons() ? index : -1;
    rebuildButtons();
}

long AlertView::firstOtherButtonIndex() const
{
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != m_cancel_index)
            return i;
    // -1 when there are no buttons or the only one is the cancel one.
    return -1;
}

std::shared_ptr<View> AlertView::buttonViewAtIndex(long index) const
{
    return index >= 0 && index < static_cast<long>(m_buttons.size()) ? m_buttons[static_cast<size_t>(index)] : nullptr;
}

void AlertView::rebuildButtons()
{
    // All buttons are removed and made anew, each action bound to its index, so styles follow the
    // current cancel index.
    for (auto& button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
    for (long i = 0; i < numberOfButtons(); ++i) {
        auto button = ModalButton::create(m_button_titles[static_cast<size_t>(i)], i == m_cancel_index ? ButtonStyle::AlertCancel : ButtonStyle::Alert);
        button->addTarget(this, [this, i](Control&, Event*) { buttonPressed(i); }, ControlEventTouchUpInside);
        addSubview(button);
        m_buttons.push_back(button);
    }
    relayout();
}

void AlertView::relayout()
{
    auto window = m_window.lock();
    // Before showing there is no window, so layout uses a 320 by 480 area.
    placeIn(window ? window->bounds() : cg::RectMake(0, 0, 320, 480));
}

bool AlertView::isVisible() const
{
    return detail::ModalPanelSequence::isVisible(*this);
}

bool ActionSheet::isVisible() const
{
    return detail::ModalPanelSequence::isVisible(*this);
}

void AlertView::placeIn(const cg::Rect& area)
{
    constexpr double width = 284, inset = 12, buttonHeight = 43, gap = 8, screenMargin = 10;
    double y = 16;
    double textWidth = width - 2 * inset;
    long count = numberOfButtons();
    // Two buttons share one row, 43 + 8 = 51 points; three stack to 153.
    double buttonsHeight = count == 2 ? buttonHeight + gap : static_cast<double>(count) * (buttonHeight + gap);
    auto placeLabel = [&](Label& label, double room) {
        label.setHidden(label.text().empty());
        if (label.text().empty())
            return;
        cg::Size size = label.sizeThatFits({ textWidth, 1000 });
        // A message too long for the screen is cut, its last line ending in an ellipsis, so that
        // the buttons below it stay where a finger can reach them.
        double lineHeight = label.font().lineHeight();
        if (size.height > room && lineHeight > 0) {
            // The message keeps whole lines, at least one. On a 480-point area with a 22-point
            // title (y 46) and two buttons, room is 480 - 20 - 46 - 24 - 51 = 339; at a line
            // height of 19 that keeps floor(17.8) = 17 lines, 323 points.
            size.height = std::max(1.0, std::floor(room / lineHeight)) * lineHeight;
            label.setLineBreakMode(cg::LineBreakMode::TailTruncation);
        } else {
            label.setLineBreakMode(cg::LineBreakMode::WordWrap);
        }
        label.setFrame(cg::RectMake(inset, y, textWidth, size.height));
        y += size.height + 8;
    };
    placeLabel(*m_title_label, 1000);
    // What the screen leaves the message: the alert's margins, the title above and the buttons below.
    placeLabel(*m_message_label, area.size.height - 2 * screenMargin - y - 8 - 8 - buttonsHeight - 8);
    y += 8;

    // Two buttons sit side by side, cancel on the left; otherwise they stack, cancel last.
    if (count == 2) {
        // Each half is (284 - 22 - 8) / 2 = 127 points, the left at x 11 and the right at x 146.
        double half = (width - 2 * 11 - gap) / 2;
        // Without a cancel button, index 0 goes on the left.
        long left = m_cancel_index >= 0 ? m_cancel_index : 0;
        m_buttons[static_cast<size_t>(left)]->setFrame(cg::RectMake(11, y, half, buttonHeight));
        m_buttons[static_cast<size_t>(1 - left)]->setFrame(cg::RectMake(11 + half + gap, y, half, buttonHeight));
        y += buttonHeight + gap;
    } else {
        std::vector<long> order;
        // A single button is placed even when it is the cancel one; otherwise cancel is skipped
        // here and appended last, so three buttons with cancel 0 stack as 1, 2, 0.
        for (long i = 0; i < count; ++i)
            if (i != m_cancel_index || count == 1)
                order.push_back(i);
        if (count > 1 && m_cancel_index >= 0)
            order.push_back(m_cancel_index);
        for (long i : order) {
            m_buttons[static_cast<size_t>(i)]->setFrame(cg::RectMake(11, y, width - 22, buttonHeight));
            y += buttonHeight + gap;
        }
    }
    double height = y + 8;
    // The alert is centred in the area, its origin rounded to whole points.
    setFrame(cg::RectMake(std::round(cg::RectGetMidX(area) - width / 2), std::round(cg::RectGetMidY(area) - height / 2), width, height));
}

void AlertView::drawRect(cg::Context& context, const cg::Rect&)
{
    // Inset by 1.5 so the 2-point outline stays inside the bounds.
    cg::Rect box = cg::RectInset(bounds(), 1.5, 1.5);
    cg::Path path;
    path.addRoundedRect(box, 10);
    context.beginPath();
    context.addPath(path);
    // Opaque, so nothing of the screen behind shows through the texts.
    context.setFillColor({ 0.10, 0.17, 0.34, 1 });
    context.fillPath();
    // A lighter band over the top, as the platform's glassy box has.
    context.saveGState();
    context.beginPath();
    context.addPath(path);
    context.clip();
    context.setFillColor({ 1, 1, 1, 0.10 });
    context.fillRect(cg::RectMake(box.origin.x, box.origin.y, box.size.width, 24));
    context.restoreGState();
    context.beginPath();
    context.addPath(path);
    context.setStrokeColor({ 0.9, 0.92, 0.96, 1 });
    context.setLineWidth(2);
    context.strokePath();
}

void AlertView::show()
{
    ns::checkMainThread("ui::AlertView::show");
    // Showing an alert that is already shown does nothing.
    if (m_visible)
        return;
    m_visible = true;
    m_dismissing = false;
    // The key window is recorded before the alert's window takes the key, so finish can hand it
    // back.
    m_previous_key_window = WindowServer::shared().keyWindow();
    auto window = makeModalWindow("_UIAlertNormalizingOverlayWindow", 0.4);
    m_window = window;
    window->addSubview(shared());
    placeIn(window->bounds());
    // Remembered at each showing; the list holds it weakly.
    remember(std::static_pointer_cast<AlertView>(shared()));
    window->makeKeyAndVisible();
}

void AlertView::buttonPressed(long index)
{
    detail::ModalPanelSequence::buttonPressed(*this, index);
}

void AlertView::dismissWithClickedButtonIndex(long index, bool animated)
{
    detail::ModalPanelSequence::dismiss(*this, index, animated, [](Window& window, auto completion) {
        // The whole window, dimming included, fades to transparent before finish hides it.
        View::animateWithDuration(dismissDuration, [&] { window.setAlpha(0); }, std::move(completion));
    });
}

std::vector<std::shared_ptr<AlertView>> AlertView::shownAlertViews()
{
    // Every remembered alert that is still alive, whether shown or already dismissed.
    return alive<AlertView>(false);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlertViews()
{
    return alive<AlertView>(true);
}

// MARK: - ActionSheet

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    std::vector<std::string> otherButtonTitles)
{
    // The destructive button comes first at 0, the others next and cancel last: destructive
    // "Delete", others {"Share"} and cancel "Cancel" give [Delete, Share, Cancel], with
    // destructive 0 and cancel 2.
    auto sheet = std::shared_ptr<ActionSheet>(new ActionSheet());
    sheet->m_title_label->setText(title);
    sheet->m_title = std::move(title);
    sheet->m_delegate = std::move(delegate);
    if (destructiveButtonTitle) {
        sheet->m_destructive_index = 0;
        sheet->m_button_titles.push_back(std::move(*destructiveButtonTitle));
    }
    for (auto& other : otherButtonTitles)
        sheet->m_button_titles.push_back(std::move(other));
    if (cancelButtonTitle) {
        sheet->m_cancel_index = sheet->numberOfButtons();
        sheet->m_button_titles.push_back(std::move(*cancelButtonTitle));
    }
    sheet->rebuildButtons();
    return sheet;
}

// 320 by 100 holds only until layoutContents sets the height for its width.
ActionSheet::ActionSheet()
    : View(cg::RectMake(0, 0, 320, 100))
    , m_title_label(makeLabel(cg::Font::systemFontOfSize(13), { 0.85, 0.87, 0.92, 1 }))
{
    addSubview(m_title_label);
}

ActionSheet::~ActionSheet() = default;

void ActionSheet::setTitle(std::string title)
{
    m_title = std::move(title);
    m_title_label->setText(m_title);
    layoutContents(frame().size.width);
}

long ActionSheet::addButtonWithTitle(std::string title)
{
    m_button_titles.push_back(std::move(title));
    rebuildButtons();
    return numberOfButtons() - 1;
}

std::string ActionSheet::buttonTitleAtIndex(long index) const
{
    return titleAt(m_button_titles, index);
}

void ActionSheet::setCancelButtonIndex(long index)
{
    // An index outside the buttons clears the cancel button to -1.
    m_cancel_index = index >= 0 && index < numberOfButtons() ? index : -1;
    rebuildButtons();
}

void ActionSheet::setDestructiveButtonIndex(long index)
{
    m_destructive_index = index >= 0 && index < numberOfButtons() ? index : -1;
    rebuildButtons();
}

long ActionSheet::firstOtherButtonIndex() const
{
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != m_cancel_index && i != m_destructive_index)
            return i;
    // -1 when every button is the cancel or the destructive one.
    return -1;
}

std::shared_ptr<View> ActionSheet::buttonViewAtIndex(long index) const
{
    return index >= 0 && index < static_cast<long>(m_buttons.size()) ? m_buttons[static_cast<size_t>(index)] : nullptr;
}

void ActionSheet::rebuildButtons()
{
    for (auto& button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
    for (long i = 0; i < numberOfButtons(); ++i) {
        // A button that is both cancel and destructive gets the cancel style.
        ButtonStyle style = i == m_cancel_index ? ButtonStyle::SheetCancel
            : i == m_destructive_index          ? ButtonStyle::SheetDestructive
                                                : ButtonStyle::Sheet;
        auto button = ModalButton::create(m_button_titles[static_cast<size_t>(i)], style);
        button->addTarget(this, [this, i](Control&, Event*) { buttonPressed(i); }, ControlEventTouchUpInside);
        addSubview(button);
        m_buttons.push_back(button);
    }
    // Laid out at the current width; showInView lays out again at the window's width.
    layoutContents(frame().size.width);
}

double ActionSheet::layoutContents(double width)
{
    constexpr double inset = 20, buttonHeight = 44, gap = 8;
    double y = 12;
    m_title_label->setHidden(m_title.empty());
    if (!m_title.empty()) {
        cg::Size size = m_title_label->sizeThatFits({ width - 2 * inset, 1000 });
        m_title_label->setFrame(cg::RectMake(inset, y, width - 2 * inset, size.height));
        y += size.height + 10;
    } else {
        // With no title, 12 + 6 = 18 points come before the first button.
        y += 6;
    }
    // In index order, the cancel button last and set apart.
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i == m_cancel_index)
            continue;
        m_buttons[static_cast<size_t>(i)]->setFrame(cg::RectMake(inset, y, width - 2 * inset, buttonHeight));
        y += buttonHeight + gap;
    }
    // The cancel button gets 8 extra points above it: with no title and three buttons, cancel at
    // 2, the buttons sit at y 18, 70 and 130, for a height of 194.
    if (m_cancel_index >= 0) {
        y += 8;
        m_buttons[static_cast<size_t>(m_cancel_index)]->setFrame(cg::RectMake(inset, y, width - 2 * inset, buttonHeight));
        y += buttonHeight + gap;
    }
    double height = y + 12;
    // Only the bounds change; showInView places the frame.
    setBounds(cg::RectMake(0, 0, width, height));
    return height;
}

void ActionSheet::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect rect = bounds();
    context.setFillColor({ 0.08, 0.10, 0.16, 1 });
    context.fillRect(rect);
    context.setFillColor({ 0.55, 0.58, 0.66, 1 });
    // A one-point lighter line marks the sheet's top edge.
    context.fillRect(cg::RectMake(0, 0, rect.size.width, 1));
}

void ActionSheet::showInView(const std::shared_ptr<View>& view)
{
    ns::checkMainThread("ui::ActionSheet::showInView");
    // Showing the sheet again while it is shown does nothing.
    if (m_visible)
        return;
    m_visible = true;
    m_dismissing = false;
    m_previous_key_window = WindowServer::shared().keyWindow();
    auto window = makeModalWindow("UITextEffectsWindow", 0.3);
    m_window = window;
    // The window takes the frame of the given view's window when there is one; otherwise it keeps
    // its own.
    if (auto* host = view ? view->window() : nullptr)
        window->setFrame(host->frame());
    cg::Rect area = window->bounds();
    double height = layoutContents(area.size.width);
    window->addSubview(shared());
    // The sheet starts just below the window's bottom edge and slides up until its bottom meets
    // that edge.
    setFrame(cg::RectMake(0, area.size.height, area.size.width, height));
    remember(std::static_pointer_cast<ActionSheet>(shared()));
    window->makeKeyAndVisible();
    View::animateWithDuration(sheetSlideDuration, [&] { setFrame(cg::RectMake(0, area.size.height - height, area.size.width, height)); });
}

void ActionSheet::buttonPressed(long index)
{
    detail::ModalPanelSequence::buttonPressed(*this, index);
}

void ActionSheet::dismissWithClickedButtonIndex(long index, bool animated)
{
    detail::ModalPanelSequence::dismiss(*this, index, animated, [this](Window& window, auto completion) {
        cg::Rect area = window.bounds();
        // Slides back below the bottom edge at the sheet's current height, then finish runs.
        cg::Rect out = cg::RectMake(0, area.size.height, area.size.width, frame().size.height);
        View::animateWithDuration(sheetSlideDuration, [&] { setFrame(out); }, std::move(completion));
    });
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::shownActionSheets()
{
    // Every remembered sheet that is still alive, whether shown or already dismissed.
    return alive<ActionSheet>(false);
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleActionSheets()
{
    return alive<ActionSheet>(true);
}

} // namespace ui
