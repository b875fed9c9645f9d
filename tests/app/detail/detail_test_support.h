// What the detail tests share: a fresh sandbox with the model classes registered, text measured
// with the real fonts, local time fixed to UTC, a shown window, and building model objects.
#pragma once

#include "core/model/catalog_objects.h"
#include "core/model/order_objects.h"

#include "tests/support/sandbox.h"

#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace detail_testing {

// 2013-09-01 00:00:00 UTC in Unix seconds, where the session's clock starts.
long long sessionNow();

std::shared_ptr<core::ExpressInfo> makeExpressInfo(const std::string& exid, const std::string& name, int type);
// Lines given oldest first, each (time, text).
std::shared_ptr<core::SubExpress> makeSubExpress(const std::string& exid, const std::string& exnum, long long time,
    const std::vector<std::pair<long long, std::string>>& lines, const std::string& msg = {});

// Where every detail case starts: local time in UTC, empty stores and defaults, the model classes
// registered, text measured with the real fonts, this suite's picture folders.
void prepareDetailState();
// Takes the font measure away and empties the stores and defaults again.
void clearDetailState();

class ViewTest : public ::testing::Test {
protected:
    ViewTest();
    ~ViewTest() override;

    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
};

} // namespace detail_testing
