// The UI's entry points check their thread: in the test build a call from another thread fails
// the test that made it.
#include "platform/foundation/main_thread_check.h"
#include "platform/ui/view.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MainThreadCheck, AViewChangedFromABackgroundThreadFailsTheTest)
{
    auto parent = ui::View::create(cg::RectMake(0, 0, 10, 10));
    auto child = ui::View::create(cg::RectMake(0, 0, 5, 5));
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([&] { parent->addSubview(child); }).join(),
        "ui::View: adding a subview");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([&] { child->removeFromSuperview(); }).join(),
        "called off the main thread");
    // On the main thread nothing is reported.
    parent->addSubview(child);
    child->removeFromSuperview();
}

} // namespace
