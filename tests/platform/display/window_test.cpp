// The display's real window under a private X server (Xvfb): mouse, wheel and keys reach the
// screen as touches and text, and the screenshot shows what they changed. Skipped where Xvfb
// cannot start.
#include "platform/display/display.h"
#include "platform/display/text_input.h"
#include "platform/graphics/image.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/text_field.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/xvfb_server.h"
#include "tools/ui-demo/demo_screen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string_view>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using diru::testing::XvfbServer;

// A view that records the touches it hears, in screen points.
class TouchRecorder : public ui::View {
public:
    // The constructor is private, so each recorder is owned by a shared_ptr, the form addSubview
    // is given below.
    static std::shared_ptr<TouchRecorder> create(const cg::Rect& frame)
    {
        return std::shared_ptr<TouchRecorder>(new TouchRecorder(frame));
    }
    struct Report {
        ui::TouchPhase phase;
        cg::Point location;
    };
    // One entry per touch per callback, in the order the callbacks arrived.
    std::vector<Report> reports;
    void touchesBegan(const ui::TouchSet& t, ui::Event*) override { record(t); }
    void touchesMoved(const ui::TouchSet& t, ui::Event*) override { record(t); }
    void touchesEnded(const ui::TouchSet& t, ui::Event*) override { record(t); }
    void touchesCancelled(const ui::TouchSet& t, ui::Event*) override { record(t); }

private:
    explicit TouchRecorder(const cg::Rect& frame) : ui::View(frame) { }
    void record(const ui::TouchSet& touches)
    {
        // locationInView(nullptr) asks for the position outside any view, which the tests compare
        // as screen points.
        for (auto& touch : touches)
            reports.push_back({ touch->phase(), touch->locationInView(nullptr) });
    }
};

// A responder that takes text: inserted text is appended and each backward delete is written as
// '<', so one string shows the order of edits.
class TextRecorder : public ui::Responder, public ui::TextInputClient {
public:
    bool canBecomeFirstResponder() const override { return true; }
    bool hasText() const override { return !typed.empty(); }
    void insertText(const std::string& text) override { typed += text; }
    void deleteBackward() override { typed += "<"; }
    std::string typed;
};

// Only type, button and pixel position are set; zero-initialisation leaves the window id and every
// other field 0.
SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y)
{
    SDL_Event event {};
    event.type = type;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event mouseMotion(int x, int y)
{
    SDL_Event event {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

class DisplayWindow : public ::testing::Test {
protected:
    // DISPLAY is pointed at the private server and SDL_VIDEODRIVER is cleared so that SDL picks
    // x11, which the assertion after opening checks. The recorder covers points (20, 420) to (300,
    // 470), below the tappable view. One pump and one render settle the window before each test
    // body runs.
    void SetUp() override
    {
        if (xvfb.display().empty())
            GTEST_SKIP() << "Xvfb cannot start here";
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        std::string error;
        ASSERT_TRUE(display.openWindow("diru-display-test", error)) << error;
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        recorder = TouchRecorder::create(cg::RectMake(20, 420, 280, 50));
        screen.window->addSubview(recorder);
        display.pumpEvents();
        display.renderFrame();
    }

    // SDL_PushEvent copies each event into SDL's queue, and a single pumpEvents then handles all
    // of them in order. An empty list still pumps once.
    void push(std::vector<SDL_Event> events)
    {
        for (auto& event : events)
            SDL_PushEvent(&event);
        ASSERT_TRUE(display.pumpEvents());
    }

    // Fields are destroyed in reverse order, so display goes first and the Xvfb server last, after
    // everything that used it.
    XvfbServer xvfb;
    ui::testing::Session session;
    diru::testing::TemporaryDirectory folder;
    ui_demo::DemoScreen screen = ui_demo::showDemoScreen();
    std::shared_ptr<TouchRecorder> recorder;
    display::Display display;
};

cg::Color screenshotColorAt(const std::string& path, int x, int y)
{
    auto image = cg::Image::imageWithContentsOfFile(path);
    // Returns clearColor when the file can't be read, so the comparison fails instead of crashing.
    return image ? image->CGImage()->colorAtPixel(x, y) : cg::Color::clearColor();
}

TEST_F(DisplayWindow, MouseClicksTapThroughTheWindow)
{
    // The tappable view covers points {60, 300, 200, 100}: pixels 120..520 by 600..800.
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        bool recoloured;
    };
    // A drag that releases outside the view must not tap. A lone button-up after plain motion must
    // not tap either, and only the full click that follows does.
    const Case cases[] = {
        { "left click on the view", { mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 320, 700), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 320, 700) }, true },
        { "left click beside it", { mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 700), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 700) }, false },
        { "right click on the view", { mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 320, 700), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 320, 700) }, false },
        { "press, drag away, release", { mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 320, 700), mouseMotion(400, 760), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 400, 760) }, false },
        { "motion without a press, then a click", { mouseMotion(320, 700), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 320, 700), mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 320, 700), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 320, 700) }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.tappable->setBackgroundColor(ui_demo::tappableColor);
        push(c.events);
        // No touch may stay active after any case, including the stray button-up and the drag
        // released elsewhere.
        EXPECT_TRUE(ui::WindowServer::shared().activeTouches().empty());
        display.renderFrame();
        std::string path = folder.file("screen.png");
        ASSERT_TRUE(display.screenshot(path));
        // Pixel (320, 700) is point (160, 350), well inside the view.
        cg::Color shown = screenshotColorAt(path, 320, 700);
        cg::Color expected = c.recoloured ? ui_demo::tappedColor : ui_demo::tappableColor;
        EXPECT_NEAR(shown.red, expected.red, 0.01);
        EXPECT_NEAR(shown.blue, expected.blue, 0.01);
    }
}

// The SDL window the display opened, by its title, and the colour of one of its own pixels:
// what the window server was last handed, not a fresh rendering.
SDL_Window* displayWindow()
{
    // Tries window ids 1 to 63 and matches the title given in SetUp; SDL_GetWindowFromID gives
    // null for unused ids.
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id); window && std::string_view(SDL_GetWindowTitle(window)) == "diru-display-test")
            return window;
    return nullptr;
}

SDL_Color windowPixel(SDL_Window* window, int x, int y)
{
    SDL_Color color {};
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    // Returns an all-zero colour when there is no surface, the point lies past its right or bottom
    // edge, or pixels are not 4 bytes wide.
    if (!surface || x >= surface->w || y >= surface->h || surface->format->BytesPerPixel != 4)
        return color;
    Uint32 value;
    // Rows are pitch bytes apart, which can exceed w*4, so (320, 700) is read at 700*pitch + 1280.
    // memcpy avoids an unaligned 32-bit load.
    std::memcpy(&value, static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4, 4);
    SDL_GetRGB(value, surface->format, &color.r, &color.g, &color.b);
    return color;
}

// A screen that did not change is not handed to the window again (sixty times a second it kept
// most of a core busy while nothing moved); one that changed is, and so is the same one once
// the window was exposed and may have lost its picture.
TEST_F(DisplayWindow, OnlyAChangedOrExposedScreenReachesTheWindow)
{
    SDL_Window* window = displayWindow();
    ASSERT_TRUE(window);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    ASSERT_TRUE(surface);
    // Inside the tappable view, points {60, 300, 200, 100}.
    auto pixel = [&] { return windowPixel(window, 320, 700); };
    // Channels are compared in 0..255 with a tolerance of under 3.
    auto isColour = [](SDL_Color shown, const cg::Color& expected) {
        return std::abs(shown.r - expected.red * 255) < 3 && std::abs(shown.g - expected.green * 255) < 3
            && std::abs(shown.b - expected.blue * 255) < 3;
    };
    screen.tappable->setBackgroundColor(ui_demo::tappableColor);
    display.renderFrame();
    ASSERT_TRUE(isColour(pixel(), ui_demo::tappableColor));

    // Something else over the window's picture, as a covered window loses it.
    const cg::Color stranger { 1, 0, 1 };
    // Paints the window's surface directly, behind the display's back. A renderFrame that handed
    // over the unchanged screen would paint the magenta away.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 0, 255));
    display.renderFrame();
    EXPECT_TRUE(isColour(pixel(), stranger)) << "the same screen was handed over again";

    // An exposed event for this window's id, as the window system sends when a window is shown
    // again.
    SDL_Event exposed {};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(window);
    push({ exposed });
    display.renderFrame();
    EXPECT_TRUE(isColour(pixel(), ui_demo::tappableColor)) << "the exposed window was not drawn again";

    // A real change in the view must reach the window with no expose needed.
    screen.tappable->setBackgroundColor(ui_demo::tappedColor);
    display.renderFrame();
    EXPECT_TRUE(isColour(pixel(), ui_demo::tappedColor)) << "a change did not reach the window";
}

TEST_F(DisplayWindow, MouseAndWheelBecomeTouchesInPoints)
{
    using P = ui::TouchPhase;
    // Over the recorder, pixels (100, 880) are points (50, 440).
    push({ mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 880), mouseMotion(140, 890), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 141, 891) });
    SDL_Event wheel {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1;
    wheel.wheel.mouseX = 200;
    wheel.wheel.mouseY = 860;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push({ wheel });

    struct Expected {
        P phase;
        cg::Point location;
    };
    // Pixels are halved without rounding, so pixel (141, 891) becomes point (70.5, 445.5). The
    // wheel at pixel (200, 860) starts its drag at point (100, 430) and moves 10 points each step.
    const Expected expected[] = {
        { P::Began, { 50, 440 } }, { P::Moved, { 70, 445 } }, { P::Ended, { 70.5, 445.5 } },
        // The wheel turned away: a drag of 30 points downwards, in three moves.
        { P::Began, { 100, 430 } }, { P::Moved, { 100, 440 } }, { P::Moved, { 100, 450 } }, { P::Moved, { 100, 460 } }, { P::Ended, { 100, 460 } },
    };
    // The count is asserted first so that the loop never indexes past the end of reports.
    ASSERT_EQ(recorder->reports.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder->reports[i].phase, expected[i].phase);
        EXPECT_DOUBLE_EQ(recorder->reports[i].location.x, expected[i].location.x);
        EXPECT_DOUBLE_EQ(recorder->reports[i].location.y, expected[i].location.y);
    }
}

TEST_F(DisplayWindow, KeysAndTextGoToATextTakingFirstResponder)
{
    // This local TextRecorder hides the fixture's touch recorder for the rest of the test.
    auto recorder = std::make_shared<TextRecorder>();
    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    // SDL's text field is a fixed char array; snprintf copies the UTF-8 bytes and always
    // terminates them.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "中文");
    auto key = [](SDL_Keycode sym) {
        SDL_Event event {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = sym;
        return event;
    };

    // No text-taking first responder: keys and text go nowhere and the input method is off.
    push({ text, key(SDLK_BACKSPACE) });
    EXPECT_FALSE(SDL_IsTextInputActive());

    ASSERT_TRUE(recorder->becomeFirstResponder());
    // One pump with no events is needed before the input method is reported active.
    push({});
    EXPECT_TRUE(SDL_IsTextInputActive());
    // Backspace appears as '<' and Return as a newline. SDLK_a adds nothing, because letters are
    // expected to arrive only as text events.
    push({ text, key(SDLK_BACKSPACE), key(SDLK_a), key(SDLK_RETURN) });
    EXPECT_EQ(recorder->typed, "中文<\n");

    // After resigning, further text must be dropped and the input method switched off.
    recorder->resignFirstResponder();
    push({ text });
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_EQ(recorder->typed, "中文<\n");
}

TEST_F(DisplayWindow, ClicksOnTheDrawnKeyboardType)
{
    auto field = ui::TextField::create(cg::RectMake(20, 100, 280, 31));
    screen.window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Advances the test clock 0.31 seconds so that the keyboard window exists when asserted next.
    ui::testing::advanceClock(0.31);
    ASSERT_TRUE(ui::Keyboard::window());
    // The expected result is "w 5": the space key types a space, and "123" switches layout without
    // typing anything itself.
    for (auto text : { "w", "空格", "123", "5" }) {
        SCOPED_TRACE(text);
        auto key = ui::testing::findViewWithText(text, ui::Keyboard::window().get());
        ASSERT_TRUE(key);
        // Two pixels a point.
        cg::Point at = ui::testing::screenCenterOf(*key);
        // Coordinates are truncated like the display's own conversion, so the click lands inside
        // the key's pixels.
        int x = static_cast<int>(at.x * 2);
        int y = static_cast<int>(at.y * 2);
        push({ mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y) });
    }
    EXPECT_EQ(field->text(), "w 5");
    field->resignFirstResponder();
    // The clock moves on after resigning, before the fixture is torn down.
    ui::testing::advanceClock(1);
}

TEST_F(DisplayWindow, ClosingTheWindowEndsTheLoop)
{
    SDL_Event quit {};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    // Peeking confirms the quit event is queued before run starts, so the loop has something to
    // end on.
    ASSERT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1);
    // Returns once the quit event is handled; a fault here shows as the test's time-out.
    bool returned = false;
    display.run();
    returned = true;
    EXPECT_TRUE(returned);
    // The loop took the quit event: nothing of it is left in SDL's queue.
    SDL_PumpEvents();
    // SDL_PumpEvents refreshes the queue first, so a quit left behind by run would be counted.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);
}

} // namespace
