// What the tracking core's tests share: a fresh sandbox with fresh stores and defaults per
// test, a virtual clock, text metrics simple enough to reckon with by hand, and a recording
// stand-in for the service client.
#pragma once

#include "core/model/order_objects.h"
#include "core/model/text_measure.h"
#include "core/service_requests.h"

#include "tests/support/sandbox.h"

#include "platform/foundation/testing/virtual_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace core::testing {

// Every character (code point) is `fontSize` wide; a line is `fontSize + 3` high.
class FixedMetrics final : public TextMeasure {
public:
    TextSize sizeWithFont(std::string_view text, double fontSize, double width, double maxHeight, LineBreakMode mode) const override;
    double lineHeight(double fontSize) const override { return fontSize + 3; }
};

class RecordingRequests final : public ServiceRequests {
public:
    struct Query {
        std::string orderID;
        std::string exid;
        std::string exnum;
        bool operator==(const Query&) const = default;
    };

    void RequestQueryExpress(const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid,
        const std::shared_ptr<ns::String>& exnum) override;
    std::vector<Query> queries() const;

private:
    mutable std::mutex m_lock;
    std::vector<Query> m_queries;
};

// 2013-09-01 00:00:00 UTC, in seconds since the reference date.
inline constexpr double TestStartTime = 399686400;

class CoreTest : public ::testing::Test {
protected:
    CoreTest();
    ~CoreTest() override;

    // Lets the store's background saves finish (the virtual clock waits for detached threads).
    static void waitForBackgroundWork();

    diru::testing::TemporarySandbox m_sandbox;
    ns::testing::VirtualClock m_clock { TestStartTime };
    std::shared_ptr<RecordingRequests> m_requests = std::make_shared<RecordingRequests>();
};

// An order with a header; `time` in seconds since the reference date.
std::shared_ptr<OrderBindObject> makeOrder(std::string_view orderID, std::string_view title = {}, double time = TestStartTime);
std::shared_ptr<SubExpress> makeNumber(std::string_view exid, std::string_view exnum, std::vector<std::pair<std::string, int32_t>> lines = {});
// The orders' ids in list order ("(nil)" for an order without one).
std::vector<std::string> orderIDs(const std::vector<std::shared_ptr<OrderBindObject>>& orders);

} // namespace core::testing
