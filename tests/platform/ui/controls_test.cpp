// Controls driven as a person would: taps through hit-testing, typing through the keyboard
// path, the keyboard's notifications, and how the controls draw at scale 1 and 2.
#include "platform/foundation/collections.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/render.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch_slider.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ui;
using cg::Color;
using cg::Point;
using cg::RectMake;

// Fixture for every test here: SetUp gives each test its own white window, made key and visible,
// which the taps, keyboard checks and screen renders below rely on. Events from controls passed to
// record() collect in m_events.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the picture comparisons at the two folders supplied by the build macros; this
        // runs before any test renders or compares a picture.
        ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR);
        m_window = Window::create();
        m_window->setBackgroundColor(Color::whiteColor());
        // Hit-testing in the tap tests starts from this window, and the keyboard test checks that
        // it stays the key window while the keyboard window is on screen.
        m_window->makeKeyAndVisible();
    }

    // Records every control event an action was sent for, by name.
    void record(Control& control)
    {
        // Maps each control event mask to the short name used in the expected strings. Table order
        // has no effect on the recorded order, which is the order in which the control sends its
        // actions.
        static const std::pair<unsigned, const char*> names[] = {
            { ControlEventTouchDown, "down" }, { ControlEventTouchDragInside, "drag-in" },
            { ControlEventTouchDragOutside, "drag-out" }, { ControlEventTouchDragEnter, "enter" },
            { ControlEventTouchDragExit, "exit" }, { ControlEventTouchUpInside, "up-in" },
            { ControlEventTouchUpOutside, "up-out" }, { ControlEventTouchCancel, "cancel" },
            { ControlEventValueChanged, "value" }, { ControlEventEditingDidBegin, "edit-begin" },
            { ControlEventEditingChanged, "edit-changed" }, { ControlEventEditingDidEnd, "edit-end" },
            { ControlEventEditingDidEndOnExit, "edit-exit" },
        };
        // One target per event, so each action sent appends exactly one name. The init-capture
        // copies the name out of the structured binding, because a lambda cannot capture a
        // structured binding before C++20.
        for (auto [event, name] : names)
            control.addTarget(this, [this, name = name](Control&, Event*) { m_events.push_back(name); }, event);
    }

    // Declared before m_window, so it is destroyed after the window, since members are destroyed
    // in reverse order.
    ui::testing::Session m_session;
    std::shared_ptr<Window> m_window;
    // Appended in arrival order across all recorded controls; tests that loop over cases clear it
    // at the start of each case.
    std::vector<std::string> m_events;
};

// Joins with single spaces and no leading or trailing space: {"down", "up-in"} gives "down up-in",
// and an empty vector gives "", which the disabled-button case expects.
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (auto& item : items)
        text += (text.empty() ? "" : " ") + item;
    return text;
}

// A stretchable rounded background drawn in code: 21 x 21 points, 10-point caps.
std::shared_ptr<cg::Image> roundedBackground(Color fill)
{
    // A transparent 21 x 21 point canvas at scale 2. The ellipse rounds every edge, then the fill
    // from y 10 to 21 squares off the corners on that side, and a 2-point band from y 19 to 21 is
    // darkened with 25% black.
    cg::GraphicsBeginImageContextWithOptions({ 21, 21 }, false, 2);
    cg::Context* context = cg::GraphicsGetCurrentContext();
    context->setFillColor(fill);
    context->fillEllipseInRect(RectMake(0, 0, 21, 21));
    context->fillRect(RectMake(0, 10, 21, 11));
    context->setFillColor(Color(0, 0, 0, 0.25));
    context->fillRect(RectMake(0, 19, 21, 2));
    auto image = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    // Caps of 10 on a 21-point image leave column 10 and row 10 as the single point that
    // stretches, so a 145 x 44 button keeps 10-point ends.
    return image->stretchableImageWithLeftCapWidth(10, 10);
}

TEST_F(ControlsTest, TapReachesTheTargetThroughHitTestingOnlyWhenItShould)
{
    // The button frame is (50, 100, 100, 40), so its centre is (100, 120) and (300, 400) lies well
    // outside it.
    struct Case {
        const char* what;
        bool enabled;
        Point end; // where the finger lifts; the touch starts at the button's centre
        const char* expected;
    };
    const Case cases[] = {
        { "tap inside", true, { 100, 120 }, "down up-in" },
        { "lifted outside", true, { 300, 400 }, "down drag-out exit up-out" },
        { "disabled", false, { 100, 120 }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_events.clear();
        // A new button for each case, so targets, highlight and enabled state cannot carry over
        // between cases; each one is removed at the end of its case.
        auto button = Button::buttonWithType(ButtonType::RoundedRect);
        button->setFrame(RectMake(50, 100, 100, 40));
        button->setEnabled(c.enabled);
        m_window->addSubview(button);
        record(*button);
        // Cases whose lift point equals the centre are a plain tap; the other case drags from the
        // centre to its lift point, passing 1 as the drag's third argument.
        if (c.end == Point { 100, 120 })
            ui::testing::tap(Point { 100, 120 });
        else
            ui::testing::drag({ 100, 120 }, c.end, 1);
        // Drag reports every move; keep the distinct events in order.
        std::vector<std::string> distinct;
        // Collapses only adjacent repeats: "down drag-out drag-out exit up-out" becomes "down
        // drag-out exit up-out". A name that comes back after a different one is kept again.
        for (auto& e : m_events)
            if (distinct.empty() || distinct.back() != e)
                distinct.push_back(e);
        EXPECT_EQ(joined(distinct), c.expected);
        // Highlight must be cleared once the finger lifts, whether it lifted inside, lifted
        // outside, or the button was disabled and sent nothing.
        EXPECT_FALSE(button->isHighlighted());
        button->removeFromSuperview();
    }
}

TEST_F(ControlsTest, HighlightFollowsTheFingerInAndOut)
{
    // The button is 100 x 50 at the origin, so (200, 25) is outside it and (50, 25) and (60, 30)
    // are inside.
    auto button = Button::create(RectMake(0, 0, 100, 50));
    m_window->addSubview(button);
    record(*button);
    // Raw touches bypass the tap and drag helpers, so the highlight can be checked after every
    // phase. Touch id 1 is used at each step, so all four steps belong to a single touch.
    auto& server = WindowServer::shared();
    const struct {
        TouchPhase phase;
        Point at;
        bool highlighted;
    } steps[] = {
        { TouchPhase::Began, { 50, 25 }, true },
        { TouchPhase::Moved, { 200, 25 }, false },
        { TouchPhase::Moved, { 60, 30 }, true },
        { TouchPhase::Ended, { 60, 30 }, false },
    };
    for (const auto& step : steps) {
        server.sendTouches({ { 1, step.at, step.phase } });
        EXPECT_EQ(button->isHighlighted(), step.highlighted) << step.at.x;
    }
    // Leaving gives drag-out then exit, and coming back gives drag-in then enter, all from the
    // single moves in the steps above.
    EXPECT_EQ(joined(m_events), "down drag-out exit drag-in enter up-in");
}

// Only the Normal state has a title colour, and only Normal, Highlighted and Selected have titles,
// so every other state must fall back.
TEST_F(ControlsTest, ButtonValuesFallBackToTheNormalState)
{
    auto button = Button::create(RectMake(0, 0, 100, 40));
    button->setTitle("Normal", ControlStateNormal);
    button->setTitle("Pressed", ControlStateHighlighted);
    button->setTitleColor(Color::redColor(), ControlStateNormal);
    button->setTitle("Chosen", ControlStateSelected);
    const struct {
        bool highlighted, selected, enabled;
        const char* title;
    } cases[] = {
        { false, false, true, "Normal" },
        { true, false, true, "Pressed" },
        { false, true, true, "Chosen" },
        { true, true, true, "Chosen" }, // no own value for the pair: the selected one
        { false, false, false, "Normal" },
    };
    for (const auto& c : cases) {
        // All three flags are set in every case, so the state checked never depends on the
        // previous case.
        button->setEnabled(c.enabled);
        button->setHighlighted(c.highlighted);
        button->setSelected(c.selected);
        // value_or turns a missing title into "?" so the comparison fails readably; the state mask
        // is printed to identify the case.
        EXPECT_EQ(button->currentTitle().value_or("?"), c.title) << button->state();
        // The colour comes from Normal in every case, including disabled and selected, since no
        // other state has one.
        EXPECT_EQ(button->currentTitleColor(), Color::redColor());
        // After layout the title label must show the same title that currentTitle reports.
        button->layoutIfNeeded();
        EXPECT_EQ(button->titleLabel()->text(), c.title);
    }
}

// Deletions and insertions the delegate saw, and what it refuses.
class RecordingFieldDelegate : public TextFieldDelegate {
public:
    // Every delegate callback in the order received; the begin callbacks come first, which the
    // typing test checks before comparing the rest.
    std::vector<std::string> calls;
    // Comparing a std::string with an empty optional gives "not equal", so while this is unset no
    // replacement is refused, including the empty one a deletion sends.
    std::optional<std::string> refuse; // replacement text to refuse
    bool allowReturn = true;

    RecordingFieldDelegate()
    {
        textFieldShouldBeginEditing = [this](TextField&) { calls.push_back("should-begin"); return true; };
        textFieldDidBeginEditing = [this](TextField&) { calls.push_back("did-begin"); };
        textFieldDidEndEditing = [this](TextField&) { calls.push_back("did-end"); };
        // Logs the UTF-16 location and length and the replacement text; typing 'b' after "a" logs
        // "change 1,0 'b'".
        shouldChangeCharactersInRange = [this](TextField&, ns::Range range, const std::string& text) {
            calls.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) + " '" + text + "'");
            return text != refuse;
        };
        // Returns allowReturn, which the tests here leave true; return logs "return" here instead
        // of passing through shouldChangeCharactersInRange.
        textFieldShouldReturn = [this](TextField&) { calls.push_back("return"); return allowReturn; };
    }
};

TEST_F(ControlsTest, TypingGoesThroughTheDelegate)
{
    struct Case {
        const char* what;
        const char* typed;
        const char* refuse;
        const char* text;
        const char* calls;
    };
    // "refused character": the refused '1' changes nothing, so 'b' is still offered at 1,0 and the
    // text ends "ab". In the deletion case the backspace removes the two UTF-16 units of the
    // four-byte character, logged as range 1,2 with an empty replacement.
    const Case cases[] = {
        { "plain", "ab", "", "ab", "change 0,0 'a' change 1,0 'b'" },
        { "refused character", "a1b", "1", "ab", "change 0,0 'a' change 1,0 '1' change 1,0 'b'" },
        // 运 is one UTF-16 unit, the emoji two: ranges count UTF-16 units.
        { "chinese and delete", "运\xF0\x9F\x93\xA6\b", "", "运", "change 0,0 '运' change 1,0 '\xF0\x9F\x93\xA6' change 1,2 ''" },
        { "return", "a\n", "", "a", "change 0,0 'a' return" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto field = TextField::create(RectMake(10, 30, 200, 31));
        auto delegate = std::make_shared<RecordingFieldDelegate>();
        // An empty refuse column leaves the optional unset rather than setting "", which would
        // refuse the empty replacement the deletion case sends.
        if (*c.refuse)
            delegate->refuse = c.refuse;
        field->setDelegate(delegate);
        m_window->addSubview(field);
        // The events in the next test begin with "down up-in", so this overload taps the field
        // before typing. ASSERT stops the case if the field never took the typing.
        ASSERT_TRUE(ui::testing::type(*field, c.typed));
        EXPECT_EQ(field->text(), c.text);
        auto& calls = delegate->calls;
        // Guards the indexing below, which expects the two begin callbacks ahead of any change.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], "should-begin");
        EXPECT_EQ(calls[1], "did-begin");
        // Builds a vector from the calls after the two begin entries and joins them.
        EXPECT_EQ(joined({ calls.begin() + 2, calls.end() }), c.calls);
        EXPECT_TRUE(field->isEditing());
        // Resigning must end editing, and did-end must be the last callback logged.
        field->resignFirstResponder();
        EXPECT_EQ(calls.back(), "did-end");
        field->removeFromSuperview();
    }
}

TEST_F(ControlsTest, FieldSendsEditingEventsAndReturnEndsEditingWhenWired)
{
    auto field = TextField::create(RectMake(10, 30, 200, 31));
    m_window->addSubview(field);
    record(*field);
    ASSERT_TRUE(ui::testing::type(*field, "x\n"));
    // The tap gives down and up-in, then edit-begin, one edit-changed for "x", and the return
    // gives edit-exit followed by edit-end, because record() wired a target for edit-exit.
    EXPECT_EQ(joined(m_events), "down up-in edit-begin edit-changed edit-exit edit-end");
    EXPECT_FALSE(field->isEditing());
    // This overload types into whatever is first responder; with editing ended there is none, so
    // it returns false and the text keeps "x".
    EXPECT_FALSE(ui::testing::type("y")) << "nothing takes typing now";
    EXPECT_EQ(field->text(), "x");
}

TEST_F(ControlsTest, DelegateMayRefuseToBeginOrEndEditing)
{
    const struct {
        const char* what;
        bool allowBegin, allowEnd;
        bool editingAfterResign;
    } cases[] = {
        { "refuses to begin", false, true, false },
        { "refuses to end", true, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto field = TextField::create(RectMake(10, 30, 200, 31));
        auto delegate = std::make_shared<TextFieldDelegate>();
        // Both callbacks capture the loop's case by reference; the delegate and field are local to
        // the same iteration, so the case outlives them.
        delegate->textFieldShouldBeginEditing = [&](TextField&) { return c.allowBegin; };
        delegate->textFieldShouldEndEditing = [&](TextField&) { return c.allowEnd; };
        field->setDelegate(delegate);
        m_window->addSubview(field);
        // Refusing to begin makes typing fail and leaves the text empty; resigning then succeeds
        // because nothing is editing.
        EXPECT_EQ(ui::testing::type(*field, "x"), c.allowBegin);
        EXPECT_EQ(field->text(), c.allowBegin ? "x" : "");
        // When ending is refused, resign returns false, the field keeps editing and the keyboard
        // stays visible.
        EXPECT_EQ(field->resignFirstResponder(), !c.editingAfterResign);
        EXPECT_EQ(field->isEditing(), c.editingAfterResign);
        EXPECT_EQ(Keyboard::isVisible(), c.editingAfterResign);
        // The second resign runs with the end callback cleared, so the refusing case's editing
        // ends and its keyboard does not reach the next case.
        delegate->textFieldShouldEndEditing = nullptr;
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}

TEST_F(ControlsTest, TextViewTakesLinesThroughItsDelegate)
{
    const struct {
        const char* what;
        bool editable;
        const char* typed;
        const char* text;
        int changes;
    } cases[] = {
        { "two lines, a digit refused", true, "ab\n1c\b", "ab\n", 5 },
        { "read-only", false, "ab", "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto textView = TextView::create(RectMake(10, 30, 300, 120));
        textView->setEditable(c.editable);
        auto delegate = std::make_shared<TextViewDelegate>();
        int changes = 0;
        // Refuses only the exact replacement "1"; every other insertion and each deletion is
        // allowed.
        delegate->shouldChangeTextInRange = [](TextView&, ns::Range, const std::string& text) { return text != "1"; };
        // Captures the per-iteration counter by reference, so each case counts from zero.
        delegate->textViewDidChange = [&](TextView&) { ++changes; };
        textView->setDelegate(delegate);
        m_window->addSubview(textView);
        EXPECT_EQ(ui::testing::type(*textView, c.typed), c.editable);
        EXPECT_EQ(textView->text(), c.text);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(Keyboard::isVisible(), c.editable);
        textView->resignFirstResponder();
        textView->removeFromSuperview();
    }
}

TEST_F(ControlsTest, KeyboardNotificationsCarryTheFrames)
{
    // "name begin.y>end.y+height duration curve", for every keyboard notification.
    std::vector<std::string> posted;
    auto& center = *ns::NotificationCenter::defaultCenter();
    // Null name and object accept every notification; the lambda keeps only those whose name
    // starts with "UIKeyboard", since rfind at position 0 is a prefix test.
    center.addObserver(this, std::nullopt, nullptr, [&](const std::shared_ptr<ns::Notification>& n) {
        if (n->name().rfind("UIKeyboard", 0) != 0)
            return;
        auto begin = std::dynamic_pointer_cast<GeometryValue>(n->userInfo()->objectForKey(KeyboardFrameBeginUserInfoKey));
        auto end = std::dynamic_pointer_cast<GeometryValue>(n->userInfo()->objectForKey(KeyboardFrameEndUserInfoKey));
        auto duration = std::dynamic_pointer_cast<ns::Number>(n->userInfo()->objectForKey(KeyboardAnimationDurationUserInfoKey));
        auto curve = std::dynamic_pointer_cast<ns::Number>(n->userInfo()->objectForKey(KeyboardAnimationCurveUserInfoKey));
        // ASSERT inside a void lambda only leaves the lambda, so a missing key drops that one
        // entry instead of ending the test.
        ASSERT_TRUE(begin && end && duration && curve);
        cg::Rect r = end->CGRectValue();
        // substr(10) drops the 10-character "UIKeyboard" prefix. The duration is printed in
        // tenths, truncated, so 3 means a value from 0.3 up to 0.4. In the show case the end frame
        // 264 + 216 = 480 sits flush on the bottom edge.
        posted.push_back(n->name().substr(10) + " " + std::to_string(int(begin->CGRectValue().origin.y)) + ">" + std::to_string(int(r.origin.y))
            + "+" + std::to_string(int(r.size.height)) + " " + std::to_string(int(duration->doubleValue() * 10)) + " "
            + std::to_string(curve->intValue()));
    });
    auto first = TextField::create(RectMake(10, 30, 200, 31));
    auto second = TextField::create(RectMake(10, 80, 200, 31));
    m_window->addSubview(first);
    m_window->addSubview(second);

    // Becoming first responder posts both "will" notifications at once, change-frame before show.
    ASSERT_TRUE(first->becomeFirstResponder());
    EXPECT_EQ(joined(posted), "WillChangeFrameNotification 480>264+216 3 0 WillShowNotification 480>264+216 3 0");
    // At 0.29 s the slide is not finished; at 0.31 s both "did" notifications have been posted, so
    // the slide ends between the two.
    ui::testing::advanceClock(0.29);
    EXPECT_EQ(posted.size(), 2u) << "did-show waits for the slide";
    ui::testing::advanceClock(0.02);
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[2], "DidChangeFrameNotification 480>264+216 3 0");
    EXPECT_EQ(posted[3], "DidShowNotification 480>264+216 3 0");
    EXPECT_TRUE(Keyboard::isVisible());
    // (160, 400) lies between y 264 and 480, inside the keyboard's end frame, so the hit lands in
    // the keyboard window.
    EXPECT_EQ(WindowServer::shared().hitTest({ 160, 400 })->window(), Keyboard::window().get()) << "the keyboard covers the bottom";
    EXPECT_TRUE(m_window->isKeyWindow()) << "typing still goes to the screen's window";

    // Moving to another field keeps the keyboard up.
    ASSERT_TRUE(second->becomeFirstResponder());
    ui::testing::advanceClock(1);
    EXPECT_EQ(posted.size(), 4u);

    // Cleared so the hide sequence can be compared on its own.
    posted.clear();
    ASSERT_TRUE(second->resignFirstResponder());
    // Hiding reverses the frames: from 264 to 480, the height staying 216, so the end frame lies
    // just below the bottom edge.
    EXPECT_EQ(joined(posted), "WillChangeFrameNotification 264>480+216 3 0 WillHideNotification 264>480+216 3 0");
    ui::testing::advanceClock(1);
    EXPECT_EQ(joined(posted),
        "WillChangeFrameNotification 264>480+216 3 0 WillHideNotification 264>480+216 3 0 "
        "DidChangeFrameNotification 264>480+216 3 0 DidHideNotification 264>480+216 3 0");
    EXPECT_FALSE(Keyboard::isVisible());
    // The observer captures the local vector by reference, so it must be removed before the test
    // returns.
    center.removeObserver(this);
}

TEST_F(ControlsTest, KeyboardKeysTypeWhereTheyAreDrawn)
{
    auto field = TextField::create(RectMake(10, 40, 300, 31));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setReturnKeyType(ReturnKeyType::Done);
    auto delegate = std::make_shared<RecordingFieldDelegate>();
    field->setDelegate(delegate);
    m_window->addSubview(field);
    ASSERT_TRUE(ui::testing::tap(*field));
    // Waits past the 0.3-second slide so the keys are in their final places before they are
    // tapped.
    ui::testing::advanceClock(0.31);
    auto keyboard = Keyboard::window();
    ASSERT_TRUE(keyboard);
    // Finds a key by its drawn text, falling back to its accessibility label; a key found by
    // neither makes the press return false.
    auto press = [&](std::string_view text) {
        auto key = ui::testing::findViewWithText(text, keyboard.get());
        if (!key)
            key = ui::testing::findViewWithAccessibilityLabel(text, keyboard.get());
        return key && ui::testing::tap(*key);
    };
    // The pinyin layout on this Chinese device: letters, a shift for one capital, a page of
    // digits, its own space and return texts.
    for (auto key : { "shift", "S", "f", "123", "1", "2", "delete", "拼音", "空格", "k", "q" })
        EXPECT_TRUE(press(key)) << key;
    EXPECT_EQ(field->text(), "Sf1 kq");
    // Compared at scale 2 while the pinyin layout is showing.
    EXPECT_TRUE(ui::testing::screenMatchesReference("keyboard_pinyin", 2));
    delegate->calls.clear();
    // With the Done return key type, the return key is labelled 完成, and pressing it reaches the
    // delegate as one return call.
    EXPECT_TRUE(press("完成"));
    EXPECT_EQ(joined(delegate->calls), "return");
    field->resignFirstResponder();
    // Lets the hide finish before the cases below bring the keyboard up again.
    ui::testing::advanceClock(1);

    // A number input gets the number pad; an English device the English texts.
    struct Case {
        const char* language;
        KeyboardType type;
        std::vector<const char*> shown;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        { "zh-Hans", KeyboardType::NumberPad, { "1", "5", "0", "delete" }, { "q", "空格" } },
        { "en", KeyboardType::Default, { "q", "space", "return", "123" }, { "空格", "换行" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the tap, so the keyboard brought up for the new field follows the case's
        // language.
        ns::DeviceRecord::current().setLanguage(c.language);
        auto other = TextField::create(RectMake(10, 100, 300, 31));
        other->setKeyboardType(c.type);
        m_window->addSubview(other);
        ASSERT_TRUE(ui::testing::tap(*other));
        ui::testing::advanceClock(0.31);
        ASSERT_TRUE(Keyboard::window());
        for (auto text : c.shown)
            EXPECT_TRUE(ui::testing::findViewWithText(text, Keyboard::window().get())
                || ui::testing::findViewWithAccessibilityLabel(text, Keyboard::window().get())) << text;
        for (auto text : c.absent)
            EXPECT_FALSE(ui::testing::findViewWithText(text, Keyboard::window().get())) << text;
        // The first shown entry ("1" or "q") is found by drawn text and tapped; the field must
        // then hold just that text.
        EXPECT_TRUE(ui::testing::tap(*ui::testing::findViewWithText(c.shown[0], Keyboard::window().get())));
        EXPECT_EQ(other->text(), c.shown[0]);
        other->resignFirstResponder();
        ui::testing::advanceClock(1);
        other->removeFromSuperview();
    }
    // Leaves the language as zh-Hans, the layout the first half of this test expects.
    ns::DeviceRecord::current().setLanguage("zh-Hans");
}

TEST_F(ControlsTest, ValueControlsChangeUnderTheFinger)
{
    // Given 10 x 10, yet a later case reads its width as 94, so the switch keeps its own size
    // whatever frame it is given.
    auto toggle = Switch::create(RectMake(10, 10, 10, 10));
    auto slider = Slider::create(RectMake(10, 60, 223, 23));
    auto segments = SegmentedControl::createWithItems({ "国内", "国外", "转运" });
    segments->setFrame(RectMake(10, 100, 300, 44));
    auto pages = PageControl::create(RectMake(0, 160, 320, 36));
    pages->setNumberOfPages(5);
    pages->setCurrentPage(2);
    // Converts each control to shared_ptr<View> so one loop can add them all.
    for (std::shared_ptr<View> view : std::initializer_list<std::shared_ptr<View>> { toggle, slider, segments, pages })
        m_window->addSubview(view);
    int changes = 0;
    // Each action bumps the shared counter, which every case resets before acting.
    for (Control* control : std::initializer_list<Control*> { toggle.get(), slider.get(), segments.get(), pages.get() })
        control->addTarget(this, [&](Control&, Event*) { ++changes; }, ControlEventValueChanged);

    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<std::string()> read;
        const char* expected;
        int changes;
    };
    // The cases run in order on the same controls, so each starts from the one before: the slider
    // begins its second drag at 0.5, and the non-continuous case leaves continuous off.
    const Case cases[] = {
        { "switch tap", [&] { ui::testing::tap(*toggle); }, [&] { return std::to_string(toggle->isOn()); }, "1", 1 },
        { "switch keeps its size", [] {}, [&] { return std::to_string(int(toggle->frame().size.width)); }, "94", 0 },
        { "switch tap again", [&] { ui::testing::tap(*toggle); }, [&] { return std::to_string(toggle->isOn()); }, "0", 1 },
        { "switch set by program", [&] { toggle->setOn(true); }, [&] { return std::to_string(toggle->isOn()); }, "1", 0 },
        // The thumb's middle travels from 21.5 to 221.5 on the screen.
        { "slider to the middle", [&] { ui::testing::drag({ 21, 71 }, { 121.5, 71 }, 4); },
            [&] { return std::to_string(int(slider->value() * 100)); }, "50", 4 },
        { "slider past the end", [&] { ui::testing::drag({ 121.5, 71 }, { 400, 71 }, 1); },
            [&] { return std::to_string(slider->value()); }, "1.000000", 1 },
        { "slider not continuous", [&] { slider->setContinuous(false); ui::testing::drag({ 221, 71 }, { 10, 71 }, 5); },
            [&] { return std::to_string(slider->value()); }, "0.000000", 1 },
        { "segment tap", [&] { ui::testing::tap(Point { 260, 120 }); },
            [&] { return std::to_string(segments->selectedSegmentIndex()); }, "2", 1 },
        { "same segment again", [&] { ui::testing::tap(Point { 260, 120 }); },
            [&] { return std::to_string(segments->selectedSegmentIndex()); }, "2", 0 },
        { "page right of the dot", [&] { ui::testing::tap(Point { 250, 178 }); },
            [&] { return std::to_string(pages->currentPage()); }, "3", 1 },
        { "page left of the dot", [&] { ui::testing::tap(Point { 20, 178 }); },
            [&] { return std::to_string(pages->currentPage()); }, "2", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        changes = 0;
        c.act();
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(ControlsTest, AMomentarySegmentNamesTheTouchedSegmentToItsAction)
{
    // Up and down arrows, as a bar's momentary control: each tap's action reads which one.
    auto arrows = SegmentedControl::createWithItems({ "上", "下" });
    arrows->setMomentary(true);
    arrows->setFrame(RectMake(10, 100, 300, 44));
    m_window->addSubview(arrows);
    std::vector<long> read;
    // The index is read during the action, before the momentary control clears it. Tapping segment
    // 0 twice gives two reads, unlike the repeated tap on a non-momentary control.
    arrows->addTarget(this, [&](Control& control, Event*) {
        read.push_back(static_cast<SegmentedControl&>(control).selectedSegmentIndex());
    }, ControlEventValueChanged);
    ui::testing::tap(Point { 230, 120 });
    ui::testing::tap(Point { 80, 120 });
    ui::testing::tap(Point { 80, 120 });
    EXPECT_EQ(read, (std::vector<long> { 1, 0, 0 }));
    EXPECT_EQ(arrows->selectedSegmentIndex(), SegmentedControl::NoSegment) << "nothing stays selected";
}

TEST_F(ControlsTest, ClockDrivesTheSpinnerAndImageAnimations)
{
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::Gray);
    m_window->addSubview(spinner);
    EXPECT_TRUE(spinner->isHidden()) << "hidden until started";
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    // After 0.26 s the spinner is on step 3; after stopping, another second leaves the step
    // unchanged and the spinner hidden again.
    ui::testing::advanceClock(0.25 + 0.01);
    EXPECT_EQ(spinner->step(), 3);
    spinner->stopAnimating();
    ui::testing::advanceClock(1);
    EXPECT_EQ(spinner->step(), 3);
    EXPECT_TRUE(spinner->isHidden());

    // A 4 x 4 solid-colour image at scale 1, used as an animation frame.
    auto frame = [](Color color) {
        cg::GraphicsBeginImageContextWithOptions({ 4, 4 }, false, 1);
        cg::GraphicsGetCurrentContext()->setFillColor(color);
        cg::GraphicsGetCurrentContext()->fillRect(RectMake(0, 0, 4, 4));
        auto image = cg::GraphicsGetImageFromCurrentImageContext();
        cg::GraphicsEndImageContext();
        return image;
    };
    auto red = frame(Color::redColor()), green = frame(Color::greenColor()), blue = frame(Color::blueColor());
    auto imageView = ImageView::createWithImage(blue);
    // An image view created with an image takes the image's size, 4 points wide.
    EXPECT_EQ(imageView->frame().size.width, 4);
    m_window->addSubview(imageView);
    imageView->setAnimationImages({ red, green });
    // Two frames over one second show for 0.5 s each: red at start, green by 0.51 s, and after
    // 1.01 s the single repeat is done and the plain blue image is back.
    imageView->setAnimationDuration(1);
    imageView->setAnimationRepeatCount(1);
    imageView->startAnimating();
    EXPECT_EQ(imageView->displayedImage(), red);
    ui::testing::advanceClock(0.51);
    EXPECT_EQ(imageView->displayedImage(), green);
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(imageView->isAnimating()) << "one repeat, then the plain image";
    EXPECT_EQ(imageView->displayedImage(), blue);
}

TEST_F(ControlsTest, LabelWrapsChineseAndShrinksOneLine)
{
    auto label = Label::create(RectMake(0, 0, 120, 200));
    label->setFont(cg::Font::systemFontOfSize(17));
    label->setText("您的快递已到达派送点，请注意查收");
    label->setNumberOfLines(0);
    // Line count is the fitted height over the font's line height, rounded. The 16 characters at
    // 17 points need at least 3 lines at 120 points wide.
    cg::Size fit = label->sizeThatFits({ 120, 1000 });
    cg::CGFloat line = label->font().lineHeight();
    EXPECT_LE(fit.width, 120);
    EXPECT_GE(std::lround(fit.height / line), 3) << "16 characters of 17 points need at least 3 lines of 120";

    label->setNumberOfLines(2);
    // Two lines caps the fitted height at two lines, even though the text needs more.
    EXPECT_EQ(std::lround(label->sizeThatFits({ 120, 1000 }).height / line), 2);

    label->setNumberOfLines(1);
    label->setText("您的快递已到达派送点");
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    // Ten characters at 17 points are too wide for 120, so the fitted size must lie between the
    // minimum and 17 and the text must fit at it.
    EXPECT_LT(label->fontForWidth(120).pointSize(), 17);
    EXPECT_GE(label->fontForWidth(120).pointSize(), 8);
    EXPECT_LE(cg::sizeWithFont(label->text(), label->fontForWidth(120)).width, 120);
    label->setMinimumFontSize(16);
    // With a minimum of 16 the result is 16; the test checks only the size, not that the text
    // fits.
    EXPECT_EQ(label->fontForWidth(120).pointSize(), 16) << "never below the minimum";
}

// Zero-sized controls, negative frames and huge texts: everything lays out and draws.
TEST_F(ControlsTest, DegenerateSizesAndHugeTextsDoNotCrash)
{
    // 600 copies of a 12-character piece that ends in a space, so the text's last character is a
    // single ASCII byte.
    std::string huge;
    for (int i = 0; i < 600; ++i)
        huge += "派送 delivery ";
    std::vector<std::shared_ptr<View>> views;
    // The same set of controls is built for a zero frame, a frame with negative width and height,
    // and a plain 320 x 60 one.
    for (cg::Rect frame : { RectMake(0, 0, 0, 0), RectMake(5, 5, -20, -10), RectMake(0, 0, 320, 60) }) {
        auto label = Label::create(frame);
        label->setText(huge);
        label->setNumberOfLines(0);
        auto shrinking = Label::create(frame);
        shrinking->setText(huge);
        shrinking->setAdjustsFontSizeToFitWidth(true);
        auto button = Button::buttonWithType(ButtonType::RoundedRect);
        button->setFrame(frame);
        button->setTitle(huge, ControlStateNormal);
        button->setBackgroundImage(roundedBackground(Color::grayColor()), ControlStateNormal);
        auto field = TextField::create(frame);
        field->setText(huge);
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setClearButtonMode(TextFieldViewMode::Always);
        auto textView = TextView::create(frame);
        textView->setText(huge);
        auto segments = SegmentedControl::createWithItems({ huge, "" });
        segments->setFrame(frame);
        auto pages = PageControl::create(frame);
        // 2 to the 40th pages, well past a 32-bit count.
        pages->setNumberOfPages(1L << 40);
        auto slider = Slider::create(frame);
        slider->setValue(std::numeric_limits<float>::quiet_NaN());
        auto progress = ProgressView::create();
        progress->setFrame(frame);
        progress->setProgress(7);
        for (std::shared_ptr<View> view : std::initializer_list<std::shared_ptr<View>> { label, shrinking, button, field,
                 textView, segments, pages, slider, progress, ImageView::create(frame), Switch::create(frame) })
            views.push_back(view);
        // An out-of-range progress of 7 reads back as 1, and a NaN slider value reads back as 0.
        EXPECT_EQ(progress->progress(), 1);
        EXPECT_EQ(slider->value(), 0);
    }
    for (auto& view : views) {
        SCOPED_TRACE(view->className());
        // Each view is sized and laid out before it is in a window, then added, so both the
        // detached and attached paths run.
        view->sizeThatFits({ 0, 0 });
        view->layoutIfNeeded();
        m_window->addSubview(view);
    }
    // A render at scale 1 must return an image with all the degenerate views on screen.
    EXPECT_TRUE(ui::renderScreen(1) != nullptr);
    auto field = TextField::create(RectMake(0, 0, 100, 30));
    m_window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    field->setText(huge);
    // 运 and then two backspaces: the first removes 运, the second the final space of the huge text,
    // so dropping one byte matches dropping one UTF-16 unit.
    ASSERT_TRUE(ui::testing::type("运\b\b"));
    EXPECT_EQ(field->text(), huge.substr(0, huge.size() - 1));
}

// Each state of a button drawn: stretchable backgrounds per state, titles, colours, an image.
TEST_F(ControlsTest, ButtonsDrawEachState)
{
    auto board = View::create(RectMake(0, 0, 320, 200));
    board->setBackgroundColor(Color(0.85, 0.88, 0.92, 1));
    // A 16-point orange disc at scale 2, used as the custom buttons' image.
    auto disc = [] {
        cg::GraphicsBeginImageContextWithOptions({ 16, 16 }, false, 2);
        cg::GraphicsGetCurrentContext()->setFillColor(Color(1, 0.6, 0, 1));
        cg::GraphicsGetCurrentContext()->fillEllipseInRect(RectMake(0, 0, 16, 16));
        auto image = cg::GraphicsGetImageFromCurrentImageContext();
        cg::GraphicsEndImageContext();
        return image;
    }();
    const struct {
        ButtonType type;
        unsigned state;
    } cases[] = {
        { ButtonType::Custom, ControlStateNormal },
        { ButtonType::Custom, ControlStateHighlighted },
        { ButtonType::Custom, ControlStateDisabled },
        { ButtonType::Custom, ControlStateSelected },
        { ButtonType::RoundedRect, ControlStateNormal },
        { ButtonType::RoundedRect, ControlStateHighlighted },
    };
    int i = 0;
    for (const auto& c : cases) {
        auto button = Button::buttonWithType(c.type);
        // Two columns at x 10 and 165 and rows every 62 points from y 10: the six cases fill a 3 x
        // 2 grid of 145 x 44 buttons.
        button->setFrame(RectMake(10 + (i % 2) * 155, 10 + (i / 2) * 62, 145, 44));
        // Only custom buttons get per-state backgrounds, a half-white disabled title, the disc and
        // a 6-point left title inset; rounded-rect buttons get titles only.
        if (c.type == ButtonType::Custom) {
            button->setBackgroundImage(roundedBackground(Color(0.2, 0.5, 0.9, 1)), ControlStateNormal);
            button->setBackgroundImage(roundedBackground(Color(0.1, 0.3, 0.6, 1)), ControlStateHighlighted);
            button->setBackgroundImage(roundedBackground(Color(0.2, 0.7, 0.3, 1)), ControlStateSelected);
            button->setTitleColor(Color(1, 1, 1, 0.5), ControlStateDisabled);
            button->setImage(disc, ControlStateNormal);
            button->setTitleEdgeInsets(cg::EdgeInsetsMake(0, 6, 0, 0));
        }
        button->setTitle("查询 Track", ControlStateNormal);
        button->setTitle("已选 Chosen", ControlStateSelected);
        // The flags come straight from the case's state mask, so each button shows exactly one
        // state.
        button->setHighlighted(c.state & ControlStateHighlighted);
        button->setEnabled(!(c.state & ControlStateDisabled));
        button->setSelected(c.state & ControlStateSelected);
        board->addSubview(button);
        ++i;
    }
    // The same board is compared at scale 1 and scale 2 under one reference name.
    ui::testing::expectMatchesReference(*board, "controls_button_states", 1);
    ui::testing::expectMatchesReference(*board, "controls_button_states", 2);
}

TEST_F(ControlsTest, EdgeInsetsPlaceEachPartWithinItsOwnRect)
{
    // A tile above its caption, as share menus lay them out: each part is placed, with the
    // other beside it, inside the bounds less its own insets.
    cg::GraphicsBeginImageContextWithOptions({ 38, 38 }, false, 1);
    // A blank 38 x 38 image, since nothing is drawn before taking it; only its size matters here.
    auto tile = cg::GraphicsGetImageFromCurrentImageContext();
    cg::GraphicsEndImageContext();
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(RectMake(0, 0, 74, 74));
    button->setImage(tile, ControlStateNormal);
    button->setTitle("短信", ControlStateNormal);
    button->titleLabel()->setFont(cg::Font::systemFontOfSize(12));
    button->setImageEdgeInsets(cg::EdgeInsetsMake(5, 18, 31, 18));
    button->setTitleEdgeInsets(cg::EdgeInsetsMake(50, -26, 8, 11));
    button->layoutIfNeeded();
    // Image rect: x 18 to 74 - 18 = 56 and y 5 to 74 - 31 = 43, exactly 38 x 38, so the tile fills
    // it.
    EXPECT_EQ(button->imageView()->frame(), RectMake(18, 5, 38, 38));
    // Title rect: x -26 to 63 (centre 18.5), y 50 to 66 (centre 58). The 38-point image beside the
    // title shifts the centred group, putting the title's centre at 18.5 + 19 = 37.5.
    cg::Rect title = button->titleLabel()->frame();
    EXPECT_NEAR(cg::RectGetMidX(title), 37.5, 1) << "centred under the tile";
    EXPECT_NEAR(cg::RectGetMidY(title), 58, 1) << "in the strip between the insets";

    // Equal insets on opposite sides leave a part where it was; uneven ones move it by half.
    auto plain = Button::buttonWithType(ButtonType::Custom);
    plain->setFrame(RectMake(0, 0, 53, 36));
    plain->setImage(tile, ControlStateNormal);
    plain->layoutIfNeeded();
    cg::Rect before = plain->imageView()->frame();
    plain->setImageEdgeInsets(cg::EdgeInsetsMake(8, 0, 0, 0));
    plain->layoutIfNeeded();
    // The 36-point height centres the image at y 18; a top inset of 8 leaves y 8 to 36, centred at
    // 22, so the image moves down by 4.
    EXPECT_EQ(plain->imageView()->frame().origin.y, before.origin.y + 4);
}

TEST_F(ControlsTest, LabelsDrawWrappedChineseShadowsAndTruncation)
{
    auto board = View::create(RectMake(0, 0, 320, 220));
    board->setBackgroundColor(Color::whiteColor());
    // Wraps a long Chinese sentence over as many lines as the 90-point height takes, on a tinted
    // background.
    auto wrapped = Label::create(RectMake(10, 10, 300, 90));
    wrapped->setText("您的快递已到达派送点，快递员将于今天下午送达，请保持电话畅通。");
    wrapped->setNumberOfLines(0);
    wrapped->setBackgroundColor(Color(0.95, 0.95, 0.85, 1));
    // Bold 20-point white text with a 60% black shadow one point down, centred on a blue
    // background.
    auto shadowed = Label::create(RectMake(10, 110, 300, 30));
    shadowed->setText("运单 1234567890 已签收");
    shadowed->setFont(cg::Font::boldSystemFontOfSize(20));
    shadowed->setTextColor(Color::whiteColor());
    shadowed->setShadowColor(Color(0, 0, 0, 0.6));
    shadowed->setShadowOffset({ 0, 1 });
    shadowed->setTextAlignment(cg::TextAlignment::Center);
    shadowed->setBackgroundColor(Color(0.3, 0.45, 0.7, 1));
    // A line too long for 300 points, right-aligned, to show truncation.
    auto truncated = Label::create(RectMake(10, 150, 300, 24));
    truncated->setText("A very long courier name that cannot fit on one line of this label");
    truncated->setTextAlignment(cg::TextAlignment::Right);
    auto highlighted = Label::create(RectMake(10, 180, 300, 30));
    highlighted->setText("highlighted 高亮");
    highlighted->setHighlightedTextColor(Color::redColor());
    // Drawn highlighted, so the red highlighted colour should show, shrinking to fit the width if
    // needed.
    highlighted->setHighlighted(true);
    highlighted->setAdjustsFontSizeToFitWidth(true);
    for (auto& label : { wrapped, shadowed, truncated, highlighted })
        board->addSubview(label);
    ui::testing::expectMatchesReference(*board, "controls_labels", 1);
    ui::testing::expectMatchesReference(*board, "controls_labels", 2);
}

TEST_F(ControlsTest, PanelOfControlsDraws)
{
    auto board = View::create(RectMake(0, 0, 320, 330));
    board->setBackgroundColor(Color(0.75, 0.78, 0.82, 1));
    // Zero-sized frames: the switches draw at their own size.
    auto on = Switch::create(RectMake(10, 10, 0, 0));
    on->setOn(true);
    auto off = Switch::create(RectMake(120, 10, 0, 0));
    auto slider = Slider::create(RectMake(10, 50, 300, 23));
    slider->setValue(0.3f);
    auto segments = SegmentedControl::createWithItems({ "国内", "国外", "转运" });
    segments->setFrame(RectMake(10, 85, 300, 44));
    segments->setSelectedSegmentIndex(1);
    auto pages = PageControl::create(RectMake(10, 135, 300, 36));
    pages->setNumberOfPages(4);
    pages->setCurrentPage(1);
    pages->setBackgroundColor(Color(0.2, 0.2, 0.2, 1));
    auto progress = ProgressView::create();
    progress->setFrame(RectMake(10, 180, 200, 9));
    progress->setProgress(0.6f);
    // The default style and the Bar style side by side, at 0.6 and 0.25.
    auto bar = ProgressView::create(ProgressViewStyle::Bar);
    bar->setFrame(RectMake(10, 195, 200, 9));
    bar->setProgress(0.25f);
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::Gray);
    spinner->setCenter({ 260, 190 });
    spinner->startAnimating();
    std::vector<std::shared_ptr<View>> views { on, off, slider, segments, pages, progress, bar, spinner };
    const struct {
        TextBorderStyle style;
        const char* text;
        const char* placeholder;
        bool secure;
    } fields[] = {
        { TextBorderStyle::RoundedRect, "", "请输入运单号", false },
        { TextBorderStyle::Bezel, "SF1234567", "", false },
        { TextBorderStyle::Line, "secret", "", true },
    };
    // Fields start at y 215 and step 37 (31 tall plus a 6-point gap); the last ends at 289 + 31 =
    // 320, inside the 330-point board.
    cg::CGFloat y = 215;
    for (const auto& f : fields) {
        auto field = TextField::create(RectMake(10, y, 300, 31));
        field->setBorderStyle(f.style);
        field->setText(f.text);
        field->setPlaceholder(f.placeholder);
        field->setSecureTextEntry(f.secure);
        field->setFont(cg::Font::systemFontOfSize(15));
        field->setClearButtonMode(TextFieldViewMode::Always);
        views.push_back(field);
        y += 37;
    }
    for (auto& view : views)
        board->addSubview(view);
    // Compared at both scales like the other boards; the spinner was started before the render.
    ui::testing::expectMatchesReference(*board, "controls_panel", 1);
    ui::testing::expectMatchesReference(*board, "controls_panel", 2);
}

} // namespace
