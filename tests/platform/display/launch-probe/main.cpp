// Opens the display's window as the application does at launch, then ends: status 0 when the
// window opened, 1 with the reason on standard error when it did not.
#include "platform/display/display.h"
#include "platform/foundation/run_loop.h"

#include <cstdio>
#include <string>

int main()
{
    ns::RunLoop::setMainThread();
    display::Display display;
    std::string error;
    if (!display.openWindow("diru", error)) {
        std::fprintf(stderr, "cannot open a window (%s)\n", error.c_str());
        return 1;
    }
    return 0;
}
