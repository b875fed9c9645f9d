#include "tips_test_support.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace tips_testing {

namespace {

// The tips load their icons from the bundle when the artwork is there and draw them otherwise.
// These tests compare the drawn icons, so the process's bundle is an empty folder of its own,
// named before anything asks for the main bundle.
class EmptyBundle final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<diru::testing::TemporaryDirectory>();
        ::setenv("DIRU_RESOURCES", m_folder->path().c_str(), 1);
    }

private:
    std::unique_ptr<diru::testing::TemporaryDirectory> m_folder;
};

[[maybe_unused]] ::testing::Environment* const emptyBundle = ::testing::AddGlobalTestEnvironment(new EmptyBundle);

} // namespace

void usePictureFolders()
{
    ui::testing::setPictureFolders(TIPS_REFERENCES_DIR, TIPS_RENDERED_DIR);
}

double secondsUntil(const std::function<bool()>& done, double limit)
{
    const int steps = static_cast<int>(std::lround(limit * 100));
    for (int step = 0; step <= steps; ++step) {
        if (done())
            return step / 100.0;
        ui::testing::advanceClock(0.01);
    }
    return -1;
}

} // namespace tips_testing
