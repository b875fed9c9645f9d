// display::Display: the device's screen on this computer, an SDL2 window, or no window at all.
//
// For: showing every visible window of ui::WindowServer at a scale (2: a point is two pixels),
// turning the mouse into one finger (left button down, drag, up), the wheel into a short drag,
// and the keyboard into text for the first responder when it is a ui::TextInputClient (with the
// system's input method, so Chinese can be typed); running the main run loop between frames;
// writing the current screen as a PNG.
// Not for: what the screen shows (the application builds its windows), nor the test driver.
// Rules:
//  - Main thread only; one Display at a time (SDL has one video state per process).
//  - The views layer keeps no "changed" flag, so run() draws every frame, at most 60 a second,
//    and hands the rest of each frame to ns::RunLoop::main(). The window is given a frame only
//    when it differs from the one it shows, or after the window was exposed or resized.
//  - Without a window (headless, or openWindow failed) pumpEvents and renderFrame do nothing;
//    screenshot works either way, since it renders the screen afresh.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/touch.h"

#include <memory>
#include <string>

union SDL_Event;

namespace display {

class Display {
public:
    explicit Display(cg::CGFloat scale = 2);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Opens the window. False, with SDL's reason in `error`, when there is no display to open
    // it on (a named display that does not answer is tried again for a moment); the Display
    // then stays headless.
    bool openWindow(const std::string& title, std::string& error);
    bool hasWindow() const { return m_sdl != nullptr; }
    cg::CGFloat scale() const { return m_scale; }

    // Shows the screen until the window is closed or stop() is called. Without a window it
    // runs headless.
    void run();
    // Runs the main run loop without a window until stop().
    void runHeadless();
    // Ends run() or runHeadless() after the current frame or task.
    void stop();

    // Handles every event waiting in SDL's queue (mouse, wheel, keys, text, close). Answers
    // false once the window was asked to close.
    bool pumpEvents();
    // Draws the screen, and hands it to the window when it changed (or the window was exposed).
    void renderFrame();
    // The current screen as a PNG at the display's scale. False (with a log line) when it
    // cannot be written.
    bool screenshot(const std::string& path) const;

private:
    struct Sdl;

    // False for a request to close the window.
    bool handleEvent(const SDL_Event& event);
    void sendMouse(ui::TouchPhase phase, int x, int y);
    void sendWheel(int x, int y, float dx, float dy);
    void updateTextInput();

    cg::CGFloat m_scale;
    std::unique_ptr<Sdl> m_sdl;
    bool m_stopped = false;
    bool m_running_headless = false;
    bool m_mouse_down = false;
    bool m_input_seen = false; // an event arrived in this frame's pumpEvents
    bool m_text_input_on = false;
};

} // namespace display
