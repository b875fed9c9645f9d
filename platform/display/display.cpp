#include "platform/display/display.h"

#include "platform/display/text_input.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sanitizers.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/render.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_server.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#if defined(DIRU_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
// SDL's X11 and bus libraries keep a few bytes from their set-up until the process ends, out of
// our reach; leak checking leaves alone what is allocated inside SDL calls.
using LeakCheckPause = __lsan::ScopedDisabler;
#else
struct LeakCheckPause {
    LeakCheckPause() { }
};
#endif

namespace display {

namespace {

// The mouse is one finger; the wheel's drags are another, so a wheel turned while the button is
// held does not end the held touch.
constexpr int mouseFinger = 0;
constexpr int wheelFinger = 1;
// How far one notch of the wheel drags, in points, and in how many moves.
constexpr cg::CGFloat wheelPointsPerNotch = 30;
constexpr int wheelSteps = 3;
constexpr double frameSeconds = 1.0 / 60;
// While nothing happens the screen is still redrawn this often, for anything drawn from the
// clock without an animation.
constexpr double idleRedrawSeconds = 1.0;

bool sameFrame(const cg::Bitmap& a, const cg::Bitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format() || a.bytesPerRow() != b.bytesPerRow())
        return false;
    auto left = a.pixels(), right = b.pixels();
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin());
}

ui::TextInputClient* textInputClient()
{
    auto responder = ui::Responder::currentFirstResponder();
    return dynamic_cast<ui::TextInputClient*>(responder.get());
}

// How long a named display that does not answer is tried again: a desktop program started with
// its display should not fail because the server was busy for a moment.
constexpr auto displayRetryTime = std::chrono::seconds(1);
constexpr auto displayRetryPause = std::chrono::milliseconds(50);

// The window systems SDL may open a window on, each with the variable that names its display.
struct WindowSystem {
    const char* driver;
    const char* variable;
};
constexpr WindowSystem windowSystems[] = { { "x11", "DISPLAY" }, { "wayland", "WAYLAND_DISPLAY" } };

// Starts SDL's video on one driver. False, with SDL's reason, when it does not start.
bool initVideoDriver(const char* driver, std::string& reason)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    SDL_ClearError();
    bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!started)
        reason = SDL_GetError();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return started;
}

// Starts SDL's video: on the driver SDL_VIDEODRIVER names, else on the window system whose display
// is named (X11 first, then Wayland, as SDL orders them), trying again for a moment. SDL would
// otherwise fall back to drawing into memory, which is no window to a person.
bool initVideo(std::string& error)
{
    if (const char* forced = std::getenv("SDL_VIDEODRIVER"); forced && *forced) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        error = SDL_GetError();
        return false;
    }
    std::vector<const WindowSystem*> named;
    for (const auto& system : windowSystems) {
        const char* display = std::getenv(system.variable);
        if (display && *display)
            named.push_back(&system);
    }
    if (named.empty()) {
        error = "no display named (DISPLAY and WAYLAND_DISPLAY are unset)";
        return false;
    }
    auto giveUp = std::chrono::steady_clock::now() + displayRetryTime;
    for (;;) {
        std::string reasons;
        for (const auto* system : named) {
            std::string reason;
            if (initVideoDriver(system->driver, reason))
                return true;
            reasons += std::string(reasons.empty() ? "" : "; ") + system->driver + " on " + system->variable + "="
                + std::getenv(system->variable) + ": " + reason;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            error = "no display found (" + reasons + ")";
            return false;
        }
        std::this_thread::sleep_for(displayRetryPause);
    }
}

} // namespace

// SDL's video state and the window, released together.
struct Display::Sdl {
    SDL_Window* window = nullptr;
    // The screen as last handed to the window (as rendered); nil when the window may have lost it.
    std::shared_ptr<cg::Bitmap> shown;
    ~Sdl()
    {
        LeakCheckPause pause;
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // The last user of SDL also lets it close its bus connection and X resources.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }
};

Display::Display(cg::CGFloat scale)
    : m_scale(scale >= 1 ? scale : 1)
{
}

Display::~Display()
{
    if (m_sdl)
        ui::WindowServer::shared().cancelAllTouches();
}

bool Display::openWindow(const std::string& title, std::string& error)
{
    if (m_sdl)
        return true;
    LeakCheckPause pause;
    if (!initVideo(error))
        return false;
    auto sdl = std::make_unique<Sdl>();
    int width = static_cast<int>(std::lround(ui::Screen::width * m_scale));
    int height = static_cast<int>(std::lround(ui::Screen::height * m_scale));
    sdl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        width, height, SDL_WINDOW_SHOWN);
    if (!sdl->window) {
        error = SDL_GetError();
        return false;
    }
    m_sdl = std::move(sdl);
    // SDL starts with text input on; it follows the first responder from here.
    SDL_StopTextInput();
    m_text_input_on = false;
    updateTextInput();
    return true;
}

void Display::run()
{
    if (!m_sdl) {
        runHeadless();
        return;
    }
    m_stopped = false;
    auto loop = ns::RunLoop::main();
    uint64_t handledAtRender = 0;
    double renderedAt = -idleRedrawSeconds;
    while (!m_stopped) {
        double frameEnd = ns::monotonicTime() + frameSeconds;
        m_input_seen = false;
        if (!pumpEvents())
            break;
        // The screen changes only through input, work on the main loop or an animation: drawing
        // it sixty times a second while none of them happened kept a sixth of a core busy.
        uint64_t handled = loop->handledPasses();
        double now = ns::monotonicTime();
        if (m_input_seen || handled != handledAtRender || ui::Layer::anyAnimations() || !m_sdl->shown || now - renderedAt >= idleRedrawSeconds) {
            handledAtRender = handled;
            renderedAt = now;
            renderFrame();
        }
        for (double left = frameSeconds; !m_stopped && left > 0; left = frameEnd - ns::monotonicTime()) {
            // Timers of the tracking mode fire while a finger is down, as on the phone.
            auto mode = ui::WindowServer::shared().activeTouches().empty() ? ns::DefaultRunLoopMode : ns::UITrackingRunLoopMode;
            loop->runMode(mode, *ns::Date::now()->dateByAddingTimeInterval(left));
        }
    }
}

void Display::runHeadless()
{
    m_stopped = false;
    m_running_headless = true;
    ns::RunLoop::main()->run();
    m_running_headless = false;
}

void Display::stop()
{
    m_stopped = true;
    if (m_running_headless)
        ns::RunLoop::main()->stop();
}

bool Display::pumpEvents()
{
    if (!m_sdl)
        return true;
    // The first responder may have changed since the last pass (a tap, a timer).
    updateTextInput();
    SDL_Event event;
    bool open = true;
    auto poll = [&event] {
        LeakCheckPause pause;
        return SDL_PollEvent(&event) != 0;
    };
    while (poll()) {
        m_input_seen = true;
        if (!handleEvent(event))
            open = false;
        updateTextInput();
    }
    if (!open)
        m_stopped = true;
    return open;
}

bool Display::handleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        return false;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return false;
        if (m_sdl && (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            m_sdl->shown.reset();
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && m_mouse_down) {
            ui::WindowServer::shared().cancelAllTouches();
            m_mouse_down = false;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && !m_mouse_down) {
            m_mouse_down = true;
            sendMouse(ui::TouchPhase::Began, event.button.x, event.button.y);
        }
        break;
    case SDL_MOUSEMOTION:
        if (m_mouse_down)
            sendMouse(ui::TouchPhase::Moved, event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && m_mouse_down) {
            m_mouse_down = false;
            sendMouse(ui::TouchPhase::Ended, event.button.x, event.button.y);
        }
        break;
    case SDL_MOUSEWHEEL: {
        if (m_mouse_down)
            break;
        float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
#if SDL_VERSION_ATLEAST(2, 26, 0)
        int x = event.wheel.mouseX, y = event.wheel.mouseY;
#else
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
#endif
        // Turning the wheel away shows what is above: the finger drags down.
        sendWheel(x, y, -event.wheel.preciseX * flip, event.wheel.preciseY * flip);
        break;
    }
    case SDL_TEXTINPUT:
        if (auto* client = textInputClient())
            client->insertText(event.text.text);
        break;
    case SDL_KEYDOWN:
        if (auto* client = textInputClient()) {
            if (event.key.keysym.sym == SDLK_BACKSPACE)
                client->deleteBackward();
            else if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
                client->insertText("\n");
        }
        break;
    default:
        break;
    }
    return true;
}

void Display::sendMouse(ui::TouchPhase phase, int x, int y)
{
    cg::Point point { x / m_scale, y / m_scale };
    ui::WindowServer::shared().sendTouches({ ui::TouchInput { mouseFinger, point, phase } });
}

void Display::sendWheel(int x, int y, float dx, float dy)
{
    if (dx == 0 && dy == 0)
        return;
    auto& server = ui::WindowServer::shared();
    cg::Point start { x / m_scale, y / m_scale };
    server.sendTouches({ ui::TouchInput { wheelFinger, start, ui::TouchPhase::Began } });
    cg::Point point = start;
    for (int step = 1; step <= wheelSteps; ++step) {
        cg::CGFloat part = static_cast<cg::CGFloat>(step) / wheelSteps;
        point = { start.x + dx * wheelPointsPerNotch * part, start.y + dy * wheelPointsPerNotch * part };
        server.sendTouches({ ui::TouchInput { wheelFinger, point, ui::TouchPhase::Moved } });
    }
    server.sendTouches({ ui::TouchInput { wheelFinger, point, ui::TouchPhase::Ended } });
}

void Display::updateTextInput()
{
    if (!m_sdl)
        return;
    bool wanted = textInputClient() != nullptr;
    if (wanted == m_text_input_on)
        return;
    LeakCheckPause pause;
    if (wanted)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
    m_text_input_on = wanted;
}

void Display::renderFrame()
{
    if (!m_sdl)
        return;
    auto image = ui::renderScreen(m_scale);
    if (!image)
        return;
    auto rendered = image->uprightBitmap();
    // The window keeps what it was given: handing it an unchanged screen again, sixty times a
    // second, kept most of a core busy while nothing moved.
    if (rendered && m_sdl->shown && sameFrame(*rendered, *m_sdl->shown))
        return;
    auto bitmap = rendered;
    if (bitmap && bitmap->format() != cg::BitmapFormat::ARGBPremultiplied)
        bitmap = bitmap->convertedTo(cg::BitmapFormat::ARGBPremultiplied);
    LeakCheckPause pause;
    SDL_Surface* target = SDL_GetWindowSurface(m_sdl->window);
    if (!bitmap || !target)
        return;
    // The screen is drawn over black, so its premultiplied words are plain ARGB.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bitmap->pixels().data()),
        bitmap->width(), bitmap->height(), 32, static_cast<int>(bitmap->bytesPerRow()), SDL_PIXELFORMAT_ARGB8888);
    if (!source)
        return;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    if (SDL_UpdateWindowSurface(m_sdl->window) == 0)
        m_sdl->shown = std::move(rendered);
}

bool Display::screenshot(const std::string& path) const
{
    return ui::renderScreenToPng(path, m_scale);
}

} // namespace display
