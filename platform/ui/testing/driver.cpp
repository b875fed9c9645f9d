/*
 * Test helpers that drive the UI within a single Session at a time. A session resets the window
 * server, keyboard, menu controller and first responder both when it starts and when it ends,
 * freezes the status bar's clock, and owns or borrows the virtual clock that the helpers advance.
 * tap, longPress and drag send one finger's touches through the window server and advance the
 * clock between the phases. The find functions walk the visible windows with a predicate, and the
 * alert, sheet and menu helpers find buttons to tap. The picture helpers render a view or the
 * screen to PNG and compare it with a reference in the folders given to setPictureFolders.
 */
#include "platform/ui/testing/driver.h"

#include "platform/foundation/object.h"
#include "platform/foundation/data.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/menu_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/responder.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/view.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"
#include "platform/ui/testing/png_compare.h"

#include <filesystem>

namespace ui::testing {

namespace {

// The constructors set this and the destructor clears it; every helper that needs the clock
// reaches it through requireSession.
Session* currentSession = nullptr;

// A fixed start, so that runs repeat: 2012-06-01 00:00:00 UTC.
constexpr double startDate = 360201600;

constexpr double tapDuration = 0.05;

// What the status bar's clock shows during a session: 14:30.
constexpr int sessionTimeOfDay = 14 * 60 + 30;

// Raises an exception naming the helper rather than returning null.
Session& requireSession(const char* what)
{
    if (!currentSession)
        ns::Exception::raise(ns::NSInternalInconsistencyException, std::string("ui::testing::") + what + " needs a ui::testing::Session");
    return *currentSession;
}

// Touches are cancelled first, then the keyboard, the menu and the server are reset, the first
// responder is dropped, and pending layout runs, so the next case starts with no leftover state.
void forget()
{
    WindowServer::shared().cancelAllTouches();
    // Before the server drops what is waiting: taking the keyboard away cancels its slide.
    Keyboard::reset();
    MenuController::sharedMenuController().reset();
    WindowServer::shared().reset();
    Responder::forgetFirstResponder();
    layoutPendingViews();
}

// Each view is visited before its subviews, and the subviews are taken from last to first, so a
// view added later is found before the views beneath it.
void collect(const View& view, const ViewPredicate& predicate, std::vector<std::shared_ptr<View>>& found)
{
    if (predicate(view))
        found.push_back(view.shared());
    auto subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        collect(**it, predicate, found);
}

struct Folders {
    std::string references;
    std::string rendered;
};

Folders& folders()
{
    // Both paths are empty until setPictureFolders is called.
    static Folders f;
    return f;
}

::testing::AssertionResult compare(const std::shared_ptr<cg::Image>& image, const std::string& name, double scale)
{
    if (folders().references.empty() || folders().rendered.empty())
        return ::testing::AssertionFailure() << "ui::testing::setPictureFolders was not called";
    if (!image)
        return ::testing::AssertionFailure() << "nothing was rendered for " << name;
    std::string file = name + "@" + std::to_string(static_cast<int>(scale)) + "x.png";
    std::filesystem::create_directories(folders().rendered);
    std::string rendered = folders().rendered + "/" + file;
    auto data = cg::ImagePNGRepresentation(image);
    if (!data || !data->writeToFile(rendered, true))
        return ::testing::AssertionFailure() << "cannot write " << rendered;
    return pngMatchesReference(rendered, folders().references + "/" + file);
}

} // namespace

// The session owns this clock, and m_clock points into m_owned. A second session raises before
// forget runs, so the running session's state is untouched.
Session::Session()
    : m_owned(std::make_unique<ns::testing::VirtualClock>(startDate))
    , m_clock(m_owned.get())
{
    if (currentSession)
        ns::Exception::raise(ns::NSInternalInconsistencyException, "ui::testing::Session: one session at a time");
    forget();
    StatusBar::setFrozenTime(sessionTimeOfDay);
    currentSession = this;
}

// Borrows the caller's clock, which must outlive the session.
Session::Session(ns::testing::VirtualClock& clock)
    : m_clock(&clock)
{
    if (currentSession)
        ns::Exception::raise(ns::NSInternalInconsistencyException, "ui::testing::Session: one session at a time");
    forget();
    StatusBar::setFrozenTime(sessionTimeOfDay);
    currentSession = this;
}

Session::~Session()
{
    // What the case left waiting (completions, delegate calls, timers) is dropped: it may
    // reach objects the case has destroyed.
    forget();
    // Passing nullopt lets the status bar show real time again.
    StatusBar::setFrozenTime(std::nullopt);
    currentSession = nullptr;
}

Session* Session::current()
{
    return currentSession;
}

void advanceClock(double seconds)
{
    requireSession("advanceClock").clock().advance(seconds);
}

std::vector<std::shared_ptr<View>> findViews(const ViewPredicate& predicate, const View* root)
{
    std::vector<std::shared_ptr<View>> found;
    // With a root, only that subtree is searched, the root included; otherwise every visible
    // window is walked, the last one first.
    if (root) {
        collect(*root, predicate, found);
        return found;
    }
    auto windows = WindowServer::shared().visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        collect(**it, predicate, found);
    return found;
}

std::shared_ptr<View> findView(const ViewPredicate& predicate, const View* root)
{
    auto found = findViews(predicate, root);
    // The first match in walk order, or null when nothing matches.
    return found.empty() ? nullptr : found.front();
}

std::shared_ptr<View> findViewByClassName(std::string_view className, const View* root)
{
    return findView([&](const View& v) { return v.className() == className; }, root);
}

std::vector<std::shared_ptr<View>> findViewsByClassName(std::string_view className, const View* root)
{
    return findViews([&](const View& v) { return v.className() == className; }, root);
}

std::shared_ptr<View> findViewWithTag(long tag, const View* root)
{
    return findView([&](const View& v) { return v.tag() == tag; }, root);
}

std::shared_ptr<View> findViewWithText(std::string_view text, const View* root)
{
    return findView([&](const View& v) { return v.accessibilityText() == text; }, root);
}

std::shared_ptr<View> findViewWithAccessibilityLabel(std::string_view label, const View* root)
{
    return findView([&](const View& v) { return v.accessibilityLabel() == label; }, root);
}

cg::Point screenCenterOf(const View& view)
{
    cg::Rect b = view.bounds();
    // The centre of the bounds, mapped to screen coordinates by the view's transform.
    return cg::PointApplyAffineTransform({ cg::RectGetMidX(b), cg::RectGetMidY(b) }, view.transformToScreen());
}

namespace {

constexpr int fingerId = 1;

std::shared_ptr<View> press(cg::Point point, double seconds)
{
    Session& session = requireSession("tap");
    WindowServer& server = WindowServer::shared();
    server.sendTouches({ { fingerId, point, TouchPhase::Began } });
    std::shared_ptr<View> hit;
    // After Began, the finger's entry among the active touches gives the view the touch landed in;
    // hit stays null when no active touch has the finger's id.
    for (auto& touch : server.activeTouches())
        if (touch->identifier() == fingerId)
            hit = touch->view();
    session.clock().advance(seconds);
    server.sendTouches({ { fingerId, point, TouchPhase::Ended } });
    session.clock().advance(0);
    return hit;
}

bool landedIn(const std::shared_ptr<View>& hit, const View& view)
{
    // False when the touch hit nothing or hit a view outside this one.
    return hit && hit->isDescendantOfView(&view);
}

} // namespace

std::shared_ptr<View> tap(cg::Point screenPoint)
{
    return press(screenPoint, tapDuration);
}

bool tap(const View& view)
{
    // True only if the touch at the view's centre lands in the view, so a view covered by another
    // one gives false.
    return landedIn(tap(screenCenterOf(view)), view);
}

std::shared_ptr<View> longPress(cg::Point screenPoint, double seconds)
{
    return press(screenPoint, seconds);
}

bool longPress(const View& view, double seconds)
{
    return landedIn(longPress(screenCenterOf(view), seconds), view);
}

std::shared_ptr<View> drag(cg::Point from, cg::Point to, int steps, double seconds)
{
    Session& session = requireSession("drag");
    WindowServer& server = WindowServer::shared();
    // At least one step. Dragging from (0, 0) to (100, 0) in 4 steps over 0.2 s sends moves at x
    // 25, 50, 75 and 100, 0.05 s apart, then the lift at the end point. A negative duration counts
    // as 0.
    steps = std::max(steps, 1);
    server.sendTouches({ { fingerId, from, TouchPhase::Began } });
    std::shared_ptr<View> hit;
    for (auto& touch : server.activeTouches())
        if (touch->identifier() == fingerId)
            hit = touch->view();
    double step = std::max(seconds, 0.0) / steps;
    for (int i = 1; i <= steps; ++i) {
        session.clock().advance(step);
        double f = static_cast<double>(i) / steps;
        server.sendTouches({ { fingerId, { from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f }, TouchPhase::Moved } });
    }
    server.sendTouches({ { fingerId, to, TouchPhase::Ended } });
    session.clock().advance(0);
    return hit;
}

namespace {

template <class T>
std::shared_ptr<T> frontOf(const std::vector<std::shared_ptr<T>>& shown)
{
    // The one whose window is in front: shown last among equal levels.
    std::shared_ptr<T> front;
    size_t frontPosition = 0;
    auto windows = WindowServer::shared().visibleWindows();
    for (auto& item : shown) {
        for (size_t i = 0; i < windows.size(); ++i) {
            // Windows appear in the visible list's order, and >= lets a later window win a tie;
            // items in no visible window are skipped, and the result is null when none is left.
            if (item->window() == windows[i].get() && (!front || i >= frontPosition)) {
                front = item;
                frontPosition = i;
            }
        }
    }
    return front;
}

template <class T>
long indexOfTitle(const T& modal, std::string_view title)
{
    for (long i = 0; i < modal.numberOfButtons(); ++i)
        if (modal.buttonTitleAtIndex(i) == title)
            return i;
    // -1 when no button has the title; the caller passes it on to buttonViewAtIndex as it is.
    return -1;
}

template <class T>
bool pressButton(const std::shared_ptr<T>& modal, long index)
{
    if (!modal)
        return false;
    auto button = modal->buttonViewAtIndex(index);
    // True only if the button exists and the tap at its centre lands in it.
    return button && tap(*button);
}

} // namespace

std::shared_ptr<AlertView> visibleAlertView()
{
    return frontOf(AlertView::visibleAlertViews());
}

std::shared_ptr<ActionSheet> visibleActionSheet()
{
    return frontOf(ActionSheet::visibleActionSheets());
}

bool pressAlertButton(std::string_view title)
{
    auto alert = visibleAlertView();
    return alert && pressButton(alert, indexOfTitle(*alert, title));
}

bool pressAlertButton(long index)
{
    return pressButton(visibleAlertView(), index);
}

bool pressActionSheetButton(std::string_view title)
{
    auto sheet = visibleActionSheet();
    return sheet && pressButton(sheet, indexOfTitle(*sheet, title));
}

bool pressActionSheetButton(long index)
{
    return pressButton(visibleActionSheet(), index);
}

std::vector<std::string> visibleMenuItemTitles()
{
    return MenuController::sharedMenuController().visibleItemTitles();
}

bool pressMenuItem(std::string_view title)
{
    // Searches all visible windows for a menu item button whose accessibility text is the title,
    // and taps the first match.
    auto item = findView([&](const View& v) { return v.className() == "UIMenuItemButton" && v.accessibilityText() == title; });
    return item && tap(*item);
}

void setPictureFolders(std::string referencesFolder, std::string renderedFolder)
{
    folders() = { std::move(referencesFolder), std::move(renderedFolder) };
}

::testing::AssertionResult matchesReference(const View& view, const std::string& name, double scale)
{
    return compare(renderView(view, scale), name, scale);
}

::testing::AssertionResult screenMatchesReference(const std::string& name, double scale)
{
    return compare(renderScreen(scale), name, scale);
}

void expectMatchesReference(const View& view, const std::string& name, double scale)
{
    EXPECT_TRUE(matchesReference(view, name, scale));
}

bool tapLink(WebView& web, std::string_view text)
{
    // Lays out from the topmost ancestor, so that the link frames are current before they are
    // read.
    View* root = &web;
    while (root->superview())
        root = root->superview();
    root->layoutIfNeeded();
    const auto& links = web.pageLinks();
    for (size_t i = 0; i < links.size(); ++i) {
        // Only the first link with the exact text is tried; the function returns false if no link
        // matches, if that link has no frame, or if the tap hits no view.
        if (links[i].text != text)
            continue;
        auto frame = web.frameOfLink(i);
        if (!frame)
            return false;
        // Taps 8 in from the link's left edge, or at its middle when it is narrower than 16,
        // halfway down; a link 10 wide is tapped 5 in.
        double x = frame->origin.x + std::min(8.0, frame->size.width / 2);
        return tap(web.convertPointToView({ x, frame->origin.y + frame->size.height / 2 }, nullptr)) != nullptr;
    }
    return false;
}

} // namespace ui::testing
