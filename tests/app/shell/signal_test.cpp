// diru --headless stopped from a terminal: the first SIGTERM or Ctrl+C ends it as closing its
// window does, allowing the work under way a few seconds to finish; a second one ends it at once.
#include "tests/app/shell/application_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/tracking_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using app::testing::applicationEnvironment;
using app::testing::Child;
using app::testing::contentsOf;

TEST(SignalTest, TheFirstSignalEndsTheApplicationGentlyASecondOneAtOnce)
{
    struct Case {
        const char* name;
        std::vector<int> signals;
        bool ended_by_signal;
    };
    const Case cases[] = {
        { "SIGTERM", { SIGTERM }, false },
        { "Ctrl+C", { SIGINT }, false },
        { "SIGTERM, then Ctrl+C", { SIGTERM, SIGINT }, true },
    };
    diru::testing::TemporaryDirectory folder;
    diru::testing::TrackingServiceProcess::Options options;
    options.databasePath = folder.file("tracking.sqlite");
    options.logPath = folder.file("service.log");
    auto service = diru::testing::startTrackingService(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child application({ DIRU_BUILD_ROOT "/app/diru", "--headless" },
            applicationEnvironment({
                "DIRU_HOME=" + folder.file("home"),
                "DIRU_DEVICE_DIR=" + folder.file("device"),
                "DIRU_SERVICE_URL=" + service->url(),
                "DIRU_ASSUME_NETWORK=1",
            }),
            folder.file("diru.log"));
        ASSERT_TRUE(application.started());
        ASSERT_TRUE(app::testing::waitUntilReady(application)) << contentsOf(folder.file("diru.log"));

        // Held stopped while the signals are sent, the process meets them all at once when it goes
        // on: the later ones arrive while it is still busy with the first.
        ASSERT_EQ(kill(application.pid(), SIGSTOP), 0);
        int stopped = 0;
        ASSERT_EQ(waitpid(application.pid(), &stopped, WUNTRACED), application.pid());
        ASSERT_TRUE(WIFSTOPPED(stopped));
        for (int number : c.signals)
            ASSERT_EQ(kill(application.pid(), number), 0);
        ASSERT_EQ(kill(application.pid(), SIGCONT), 0);

        auto status = application.waitFor(60);
        ASSERT_TRUE(status) << "diru did not end";
        if (c.ended_by_signal) {
            EXPECT_TRUE(WIFSIGNALED(*status)) << "exit status " << (WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << contentsOf(folder.file("diru.log"));
        }
    }
}

} // namespace
