// diru-ui-demo: shows a small screen built from the views layer in the display's window.
//   diru-ui-demo                          a window at scale 2; click the blue view to recolour it
//   diru-ui-demo --tree                   the tree of controllers instead: tabs, a table, controls
//   diru-ui-demo --screenshot PATH        the same; the screen is written to PATH on closing
//   diru-ui-demo --headless --screenshot PATH   no window: writes the screen and exits
#include "platform/display/display.h"
#include "platform/foundation/run_loop.h"
#include "tools/ui-demo/demo_screen.h"
#include "tools/ui-demo/demo_tree.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: diru-ui-demo [--tree] [--headless] [--screenshot PATH]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool headless = false;
    bool tree = false;
    std::string screenshotPath;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--headless")
            headless = true;
        else if (arg == "--tree")
            tree = true;
        else if (arg == "--screenshot" && i + 1 < argc && argv[i + 1][0] != '\0')
            screenshotPath = argv[++i];
        else
            return usage();
    }

    ns::RunLoop::setMainThread();
    // Whichever is shown lives until the end of main.
    ui_demo::DemoScreen screen;
    ui_demo::DemoTree demoTree;
    if (tree)
        demoTree = ui_demo::showDemoTree();
    else
        screen = ui_demo::showDemoScreen();
    display::Display display;

    if (headless) {
        if (screenshotPath.empty()) {
            display.runHeadless();
            return 0;
        }
        return display.screenshot(screenshotPath) ? 0 : 1;
    }

    std::string error;
    if (!display.openWindow("diru-ui-demo", error)) {
        std::fprintf(stderr, "diru-ui-demo: cannot open a window (%s); try --headless\n", error.c_str());
        return 1;
    }
    display.run();
    if (!screenshotPath.empty() && !display.screenshot(screenshotPath))
        return 1;
    return 0;
}
