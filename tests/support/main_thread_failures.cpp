// Linked into every test executable: the main thread is the thread that runs the tests, and a
// UI call made from another thread fails the test that made it.
#include "platform/foundation/main_thread_check.h"
#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>

namespace {

const bool installed = [] {
    ns::RunLoop::setMainThread();
    ns::setMainThreadCheckHandler([](const std::string& report) { ADD_FAILURE() << report; });
    return true;
}();

} // namespace
