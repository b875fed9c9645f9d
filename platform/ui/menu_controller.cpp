/*
 * Shows a bubble of edit commands in its own window covering the screen, above the status bar. The
 * commands are Copy and then the custom items, each only if the current first responder chain can
 * perform it. setMenuVisible creates a MenuWindow holding one MenuView, then layOut places the
 * bubble above or below the target rect (converted to screen space) and rebuilds one
 * MenuItemButton per command. m_generation counts show and hide requests, so a fade-in that
 * finishes after a later request posts nothing. A touch that misses the items hides the menu; a
 * tapped item hides it and sends its action to the first responder's target.
 */
#include "platform/ui/menu_controller.h"
#include "platform/ui/system_text.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/control.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Above screens, the status bar and the keyboard; below alerts and sheets.
constexpr WindowLevel menuLevel = WindowLevelStatusBar + 2;

// Sizes in points; bodyHeight excludes the arrow, so the menu view's frame is bodyHeight +
// arrowHeight tall.
constexpr double bodyHeight = 38;
constexpr double arrowHeight = 10;
constexpr double arrowHalfWidth = 10;
constexpr double cornerRadius = 7;
constexpr double itemPadding = 12;
constexpr double screenMargin = 6;

// Used both to measure item widths in layOut and to draw the titles, so the measured and drawn
// widths agree.
cg::Font itemFont() { return cg::Font::boldSystemFontOfSize(14); }

// A null or hidden window counts as off screen, and so does a window the server does not list as
// visible.
bool onScreen(const std::shared_ptr<Window>& window)
{
    if (!window || window->isHidden())
        return false;
    auto shown = WindowServer::shared().visibleWindows();
    return std::find(shown.begin(), shown.end(), window) != shown.end();
}

void post(std::string_view name)
{
    ns::NotificationCenter::defaultCenter()->postNotification(name);
}

// The bubble: a dark rounded body with dividers between the items and an arrow at the target.
class MenuView final : public View {
public:
    static std::shared_ptr<MenuView> create() { return std::shared_ptr<MenuView>(new MenuView()); }
    std::string_view className() const override { return "UIMenuView"; }

    // In the view's bounds: where the body lies, the arrow's x, and whether it points up.
    cg::Rect body = cg::RectZero;
    // In the menu view's x space: layOut stores the screen-space arrow x minus the body's screen
    // x.
    double arrowX = 0;
    bool arrowUp = false;
    // Item boundaries; each is drawn as a dark line at x - 1 and a light line at x.
    std::vector<double> dividers;

    // The outline is the rounded body plus the arrow triangle, whose base sits half a point inside
    // the body edge so the two shapes join without a seam. For example, with the arrow up and the
    // body at y 10, the tip is at 0 and the base at 10.5.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Path outline;
        outline.addRoundedRect(body, cornerRadius);
        double tipY = arrowUp ? body.origin.y - arrowHeight : cg::RectGetMaxY(body) + arrowHeight;
        double baseY = arrowUp ? body.origin.y + 0.5 : cg::RectGetMaxY(body) - 0.5;
        outline.moveToPoint({ arrowX - arrowHalfWidth, baseY });
        outline.addLineToPoint({ arrowX, tipY });
        outline.addLineToPoint({ arrowX + arrowHalfWidth, baseY });
        outline.closeSubpath();

        context.saveGState();
        context.beginPath();
        context.addPath(outline);
        // With the clip set, the row loop below can fill the full bounds width and still paint
        // only inside the outline.
        context.clip();
        // Dark, lighter at the top like a pane of smoked glass.
        cg::Rect all = bounds();
        for (int row = 0; row < static_cast<int>(std::ceil(all.size.height)); ++row) {
            // t is how far the row lies down the body, clamped, so arrow rows above the body take
            // t = 0 and rows below take t = 1. The gray falls from 0.30 to 0.22 over the top half,
            // then steps to 0.09 and ends at 0.06.
            double t = std::clamp((row - body.origin.y) / body.size.height, 0.0, 1.0);
            double gray = t < 0.5 ? 0.30 - 0.16 * t : 0.12 - 0.06 * t;
            context.setFillColor({ gray, gray, gray + 0.01, 0.94 });
            context.fillRect(cg::RectMake(0, row, all.size.width, 1));
        }
        // A faint light line one point below the body's top edge.
        context.setFillColor({ 1, 1, 1, 0.16 });
        context.fillRect(cg::RectMake(body.origin.x, body.origin.y + 1, body.size.width, 1));
        for (double x : dividers) {
            context.setFillColor({ 0, 0, 0, 0.8 });
            context.fillRect(cg::RectMake(x - 1, body.origin.y, 1, body.size.height));
            context.setFillColor({ 1, 1, 1, 0.18 });
            context.fillRect(cg::RectMake(x, body.origin.y, 1, body.size.height));
        }
        // The stroke comes after restoring the state so that it is not clipped to the outline,
        // which would hide the stroke's outer half.
        context.restoreGState();

        context.beginPath();
        context.addPath(outline);
        context.setStrokeColor({ 0, 0, 0, 0.85 });
        context.setLineWidth(1);
        context.strokePath();
    }

private:
    MenuView()
        : View(cg::RectZero)
    {
        setBackgroundColor(cg::Color::clearColor());
    }
};

// One command: its title in white, lit blue while the finger is on it.
class MenuItemButton final : public Control {
public:
    static std::shared_ptr<MenuItemButton> create(std::string title, std::string action)
    {
        return std::shared_ptr<MenuItemButton>(new MenuItemButton(std::move(title), std::move(action)));
    }
    std::string_view className() const override { return "UIMenuItemButton"; }
    std::string accessibilityText() const override { return m_title; }
    const std::string& action() const { return m_action; }
    // Which ends of the body this item touches, for rounding its highlight.
    bool first = false;
    bool last = false;

    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        if (isHighlighted()) {
            cg::Path path;
            double r = cornerRadius - 1;
            // Only an item at an end of the body gets rounded highlight corners. The radius is one
            // less than the body's, and the rect is inset one point vertically, so the highlight
            // stays inside the outline.
            path.addRoundedRect(cg::RectInset(bounds(), 0, 1), { first ? r : 0, last ? r : 0, last ? r : 0, first ? r : 0 });
            context.beginPath();
            context.addPath(path);
            context.setFillColor({ 0.16, 0.42, 0.86, 1 });
            context.fillPath();
        }
        cg::Font font = itemFont();
        cg::Size size = cg::sizeWithFont(m_title, font);
        context.setFillColor(cg::Color::whiteColor());
        // The title is centered in the button, rounded to whole points.
        cg::drawAtPoint(m_title, cg::PointMake(std::round((bounds().size.width - size.width) / 2), std::round((bounds().size.height - size.height) / 2)), font);
    }

    // drawRect depends on isHighlighted, so every change of the highlight redraws the button.
    void setHighlighted(bool highlighted) override
    {
        Control::setHighlighted(highlighted);
        setNeedsDisplay();
    }

private:
    MenuItemButton(std::string title, std::string action)
        : Control(cg::RectZero)
        , m_title(std::move(title))
        , m_action(std::move(action))
    {
        setBackgroundColor(cg::Color::clearColor());
    }

    std::string m_title;
    std::string m_action;
};

// Covers the screen while the menu shows: a touch that misses the items hides the menu.
class MenuWindow final : public Window {
public:
    static std::shared_ptr<MenuWindow> create() { return std::shared_ptr<MenuWindow>(new MenuWindow()); }
    std::string_view className() const override { return "UIMenuWindow"; }

    // Only touches that no item button takes reach here; they hide the menu with a fade.
    void touchesBegan(const TouchSet&, Event*) override
    {
        auto& menu = MenuController::sharedMenuController();
        if (menu.isMenuVisible())
            menu.setMenuVisible(false, true);
    }
    // Empty overrides, so the base Window handling of these touches does not run.
    void touchesMoved(const TouchSet&, Event*) override { }
    void touchesEnded(const TouchSet&, Event*) override { }
    void touchesCancelled(const TouchSet&, Event*) override { }

private:
    // Sized to the main screen's bounds, so layOut's screen coordinates double as this window's
    // coordinates.
    MenuWindow()
        : Window(Screen::mainScreen().bounds())
    {
        setBackgroundColor(cg::Color::clearColor());
        setWindowLevel(menuLevel);
    }
};

// Returns the first MenuView among the window's direct subviews, or null when there is none or no
// window.
std::shared_ptr<MenuView> menuViewOf(const std::shared_ptr<Window>& window)
{
    if (!window)
        return nullptr;
    for (auto& subview : window->subviews())
        if (auto menu = std::dynamic_pointer_cast<MenuView>(subview))
            return menu;
    return nullptr;
}

} // namespace

std::shared_ptr<MenuItem> MenuItem::create(std::string title, std::string action)
{
    return std::make_shared<MenuItem>(Token {}, std::move(title), std::move(action));
}

MenuController& MenuController::sharedMenuController()
{
    // Never deleted, so the reference stays valid for the rest of the program.
    static auto* controller = new MenuController();
    return *controller;
}

bool MenuController::isMenuVisible() const
{
    // No flag is stored: after a hide m_window is null, so the menu reads as hidden at once, even
    // while it is still fading.
    return onScreen(m_window);
}

// The rect is in `view`'s coordinates. layOut locks m_target_view, so the view must still exist
// when the menu lays out.
void MenuController::setTargetRect(const cg::Rect& rect, const std::shared_ptr<View>& view)
{
    m_target_rect = rect;
    m_target_view = view;
}

// With no first responder the list is empty. Copy comes first, then the custom items in order;
// null items, items with empty titles and items nothing will perform are skipped.
std::vector<MenuController::Entry> MenuController::availableEntries() const
{
    std::vector<Entry> entries;
    auto first = Responder::currentFirstResponder();
    if (!first)
        return entries;
    // targetForAction takes a non-const sender, and this method is const.
    auto* sender = const_cast<MenuController*>(this);
    std::string copyTitle = systemText("Copy");
    if (first->targetForAction(CopyAction, sender))
        entries.push_back({ copyTitle, std::string(CopyAction) });
    for (auto& item : m_items) {
        if (item && !item->title().empty() && first->targetForAction(item->action(), sender))
            entries.push_back({ item->title(), item->action() });
    }
    return entries;
}

// Returns false when there is nothing to show, when the target view is gone or not in a window, or
// when the menu window has no MenuView.
bool MenuController::layOut()
{
    auto entries = availableEntries();
    auto target = m_target_view.lock();
    Window* targetWindow = target ? target->window() : nullptr;
    if (entries.empty() || !targetWindow)
        return false;
    // Passing nullptr converts into the target's window; the point is then carried to screen
    // space.
    cg::Rect inWindow = target->convertRectToView(m_target_rect, nullptr);
    cg::Point origin = targetWindow->convertPointToScreen(inWindow.origin);
    cg::Rect aim = { origin, inWindow.size };

    // Items side by side, each as wide as its title with padding.
    std::vector<double> widths;
    double width = 0;
    for (auto& entry : entries) {
        // Example: a title 30.2 points wide gives ceil 31 plus 24 of padding, 55.
        widths.push_back(std::ceil(cg::sizeWithFont(entry.title, itemFont()).width) + 2 * itemPadding);
        width += widths.back();
    }
    // Only the total is capped; item widths stay unscaled, so items past the cap are cut off at
    // the button frames below.
    width = std::min(width, Screen::width - 2 * screenMargin);

    double top = std::max(cg::RectGetMaxY(StatusBar::frame()), 0.0);
    // Tests whether the arrow and the body fit between the target's top and the bottom of the
    // status bar (or 0).
    bool roomAbove = cg::RectGetMinY(aim) - arrowHeight - bodyHeight >= top;
    // Up forces the arrow up, so the menu goes below the target. Default chooses up only when
    // there is no room above; any other direction points the arrow down.
    bool arrowUp = m_arrow_direction == MenuControllerArrowDirection::Up
        || (m_arrow_direction == MenuControllerArrowDirection::Default && !roomAbove);
    double bodyY = arrowUp ? cg::RectGetMaxY(aim) + arrowHeight : cg::RectGetMinY(aim) - arrowHeight - bodyHeight;
    // Keeps the body on screen with room left for the arrow. Example: with the arrow up and the
    // status bar ending at 20, bodyY is at least 30.
    bodyY = std::clamp(bodyY, top + (arrowUp ? arrowHeight : 0), Screen::height - bodyHeight - (arrowUp ? 0 : arrowHeight));
    // Centered on the target, then held inside the margins. Example: on a 320-point screen, a
    // 110-wide menu aimed at x 20 gives -35, clamped to 6.
    double bodyX = std::clamp(std::round(cg::RectGetMidX(aim) - width / 2), screenMargin, Screen::width - screenMargin - width);
    // Keeps the arrow clear of the rounded corners.
    double arrowX = std::clamp(cg::RectGetMidX(aim), bodyX + cornerRadius + arrowHalfWidth, bodyX + width - cornerRadius - arrowHalfWidth);

    auto window = m_window;
    auto menu = menuViewOf(window);
    if (!menu)
        return false;
    // The frame holds the body plus the arrow, on the side that the arrow points to.
    cg::Rect frame = cg::RectMake(bodyX, arrowUp ? bodyY - arrowHeight : bodyY, width, bodyHeight + arrowHeight);
    menu->setFrame(frame);
    menu->body = cg::RectMake(0, arrowUp ? arrowHeight : 0, width, bodyHeight);
    menu->arrowX = arrowX - bodyX;
    menu->arrowUp = arrowUp;
    menu->dividers.clear();
    // The list is copied first because removing views changes subviews().
    auto old = menu->subviews();
    for (auto& subview : old)
        subview->removeFromSuperview();
    double x = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto button = MenuItemButton::create(entries[i].title, entries[i].action);
        // The width is trimmed to what remains of the capped total.
        button->setFrame(cg::RectMake(x, menu->body.origin.y, std::min(widths[i], width - x), bodyHeight));
        button->first = i == 0;
        button->last = i + 1 == entries.size();
        Entry entry = entries[i];
        // Each button keeps its own copy of its entry; a touch up inside runs choose with it.
        button->addTarget(this, [this, entry](Control&, Event*) { choose(entry); }, ControlEventTouchUpInside);
        menu->addSubview(button);
        x += widths[i];
        if (i + 1 < entries.size())
            menu->dividers.push_back(x);
    }
    menu->setNeedsDisplay();
    return true;
}

void MenuController::setMenuVisible(bool visible, bool animated)
{
    // Asking for the current state again lays out once more when shown, which picks up a new
    // target or new items, and does nothing when hidden.
    if (visible == isMenuVisible()) {
        if (visible)
            update();
        return;
    }
    // Bumping the count makes a fade-in completion from an earlier show post nothing.
    unsigned long generation = ++m_generation;
    if (visible) {
        m_window = MenuWindow::create();
        m_window->addSubview(MenuView::create());
        // If layout fails, the new window is dropped and no notification is posted.
        if (!layOut()) {
            m_window = nullptr;
            return;
        }
        post(MenuControllerWillShowMenuNotification);
        auto menu = menuViewOf(m_window);
        m_window->setHidden(false);
        if (!animated) {
            post(MenuControllerDidShowMenuNotification);
            return;
        }
        menu->setAlpha(0);
        // The completion posts did-show only if no later show, hide or reset has happened
        // meanwhile.
        View::animateWithDuration(fadeDuration, 0, ViewAnimationOptionNone, [&] { menu->setAlpha(1); },
            [this, generation](bool) {
                if (generation == m_generation)
                    post(MenuControllerDidShowMenuNotification);
            });
        return;
    }
    auto window = m_window;
    // Cleared before fading, so isMenuVisible is false at once and the next show builds a fresh
    // window.
    m_window = nullptr;
    post(MenuControllerWillHideMenuNotification);
    if (!animated) {
        window->setHidden(true);
        post(MenuControllerDidHideMenuNotification);
        return;
    }
    // The fading menu lets touches through and is kept alive by the server while shown.
    window->setUserInteractionEnabled(false);
    // Held weakly so the completion does not keep the window alive. Did-hide is posted even if the
    // window is already gone.
    std::weak_ptr<Window> weak = window;
    auto menu = menuViewOf(window);
    View::animateWithDuration(fadeDuration, 0, ViewAnimationOptionNone, [&] { menu->setAlpha(0); },
        [weak](bool) {
            if (auto window = weak.lock())
                window->setHidden(true);
            post(MenuControllerDidHideMenuNotification);
        });
}

// Does nothing while hidden. If the layout now fails, for example because no command applies, the
// menu hides without a fade.
void MenuController::update()
{
    if (!isMenuVisible())
        return;
    if (!layOut())
        setMenuVisible(false, false);
}

// The responder is read before hiding. The action's target is looked up again at this point, so if
// nothing handles it any more, nothing is performed.
void MenuController::choose(const Entry& entry)
{
    auto first = Responder::currentFirstResponder();
    setMenuVisible(false, true);
    if (!first)
        return;
    if (Responder* target = first->targetForAction(entry.action, this))
        target->performAction(entry.action, this);
}

// A zero rect while hidden; otherwise the frame in the menu window's space, which layOut fills
// with screen coordinates.
cg::Rect MenuController::menuFrame() const
{
    auto menu = isMenuVisible() ? menuViewOf(m_window) : nullptr;
    return menu ? menu->frame() : cg::RectZero;
}

// The button titles, left to right; empty while hidden.
std::vector<std::string> MenuController::visibleItemTitles() const
{
    std::vector<std::string> titles;
    if (auto menu = isMenuVisible() ? menuViewOf(m_window) : nullptr)
        for (auto& subview : menu->subviews())
            titles.push_back(subview->accessibilityText());
    return titles;
}

// Hides without a fade or notifications, stops a pending did-show, and restores the items, target
// and arrow direction to their defaults.
void MenuController::reset()
{
    ++m_generation;
    if (m_window)
        m_window->setHidden(true);
    m_window = nullptr;
    m_items.clear();
    m_target_rect = cg::RectZero;
    m_target_view.reset();
    m_arrow_direction = MenuControllerArrowDirection::Default;
}

} // namespace ui
