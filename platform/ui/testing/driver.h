// ui::testing: drives screens the way a person would, for tests.
//
// For: finding views (by class name, tag, text, accessibility label), touching them through
// hit-testing and the real event path (WindowServer::sendTouches: recognisers, then views),
// stepping the virtual clock between touch phases, and comparing what is drawn with stored
// reference pictures.
// Not for: calling actions directly; a tap lands wherever the screen would send it, so a
// covered or hidden view is missed as it would be.
// Rules:
//  - Touching and advancing need a Session: it installs (or adopts) a virtual clock and, when
//    it begins and ends, cancels touches, forgets windows, the edit menu and the first
//    responder, and drops completions and timers still waiting (WindowServer::reset), so
//    cases do not leak into each other. One session at a time. While it runs the status bar's
//    clock shows 14:30, so that pictures of the whole screen repeat.
//  - Searches without a root look through the shown windows, front window first; each search
//    is depth first, a view before its subviews, front subviews first.
//  - Points are screen points.
#pragma once

#include "platform/graphics/geometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ns::testing {
class VirtualClock;
}

namespace ui {
class ActionSheet;
class AlertView;
class WebView;
class View;
}

namespace ui::testing {

class Session {
public:
    // Installs a virtual clock starting at a fixed date (so runs repeat).
    Session();
    // Adopts a clock the test installed itself.
    explicit Session(ns::testing::VirtualClock& clock);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ns::testing::VirtualClock& clock() { return *m_clock; }
    static Session* current();

private:
    std::unique_ptr<ns::testing::VirtualClock> m_owned;
    ns::testing::VirtualClock* m_clock;
};

// Moves the session's clock forward, running what falls due on the main loop.
void advanceClock(double seconds);

using ViewPredicate = std::function<bool(const View&)>;
std::vector<std::shared_ptr<View>> findViews(const ViewPredicate& predicate, const View* root = nullptr);
// The first match; nil when none.
std::shared_ptr<View> findView(const ViewPredicate& predicate, const View* root = nullptr);
std::shared_ptr<View> findViewByClassName(std::string_view className, const View* root = nullptr);
std::vector<std::shared_ptr<View>> findViewsByClassName(std::string_view className, const View* root = nullptr);
std::shared_ptr<View> findViewWithTag(long tag, const View* root = nullptr);
// By accessibilityText(), whole text equal.
std::shared_ptr<View> findViewWithText(std::string_view text, const View* root = nullptr);
std::shared_ptr<View> findViewWithAccessibilityLabel(std::string_view label, const View* root = nullptr);
// Views of a C++ class (and its subclasses).
template <class T>
std::vector<std::shared_ptr<T>> findViewsOfType(const View* root = nullptr)
{
    std::vector<std::shared_ptr<T>> found;
    for (auto& view : findViews([](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; }, root))
        found.push_back(std::dynamic_pointer_cast<T>(view));
    return found;
}

// Where a view's centre is on the screen.
cg::Point screenCenterOf(const View& view);

// A finger down at the point, 0.05 s, up. Answers the view the touch went to (nil: no window).
std::shared_ptr<View> tap(cg::Point screenPoint);
// Taps the view's centre; true when the touch went to the view or one of its subviews.
bool tap(const View& view);
// Down, `seconds` on the clock, up.
std::shared_ptr<View> longPress(cg::Point screenPoint, double seconds = 1.0);
bool longPress(const View& view, double seconds = 1.0);
// Down at `from`, `steps` moves evenly to `to` over `seconds`, up at `to`.
std::shared_ptr<View> drag(cg::Point from, cg::Point to, int steps = 10, double seconds = 0.3);

// Alerts and action sheets: the front one on the screen now; nil when none shows.
std::shared_ptr<AlertView> visibleAlertView();
std::shared_ptr<ActionSheet> visibleActionSheet();
// Taps the button of the front alert (sheet) with this title or index, through the screen.
// False when none shows, it has no such button, or the tap did not land on the button. The
// dismissal then runs on the clock: advance it (0.3 s) before expecting didDismiss.
bool pressAlertButton(std::string_view title);
bool pressAlertButton(long index);
bool pressActionSheetButton(std::string_view title);
bool pressActionSheetButton(long index);

// Taps the web view's first link whose text is `text`, a few points into its first line (a
// link that wraps has nothing to tap at its centre). False when no such link is drawn.
bool tapLink(WebView& web, std::string_view text);

// The edit menu: the titles it shows now, left to right (none while it is hidden), and
// tapping the item with this title where it is drawn. False when the menu shows no such item
// or the tap did not land on it; the item's action has run when it answers true.
std::vector<std::string> visibleMenuItemTitles();
bool pressMenuItem(std::string_view title);

// Where the rendered pictures are written and the references kept (folders).
void setPictureFolders(std::string referencesFolder, std::string renderedFolder);
// Renders the view at `scale` to `<rendered>/<name>@<scale>x.png` and compares it with
// `<references>/<name>@<scale>x.png` (DIRU_UPDATE_REFERENCES=1 rewrites the reference).
::testing::AssertionResult matchesReference(const View& view, const std::string& name, double scale);
// The same for the whole screen.
::testing::AssertionResult screenMatchesReference(const std::string& name, double scale);
// EXPECT_TRUE of matchesReference.
void expectMatchesReference(const View& view, const std::string& name, double scale);

} // namespace ui::testing
