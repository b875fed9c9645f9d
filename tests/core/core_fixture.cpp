/*
 * Implements the tracking core's shared test fixture. Each CoreTest constructor resets the order
 * store, the courier store and the user defaults, registers the model classes, and installs fixed
 * text metrics and a recording service client. The destructor first waits for background saves,
 * then uninstalls both and resets the stores again. The free helpers build orders and courier
 * numbers, and list the ids of orders.
 */
#include "tests/core/core_fixture.h"

#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"

#include <algorithm>
#include <cmath>

namespace core::testing {

TextSize FixedMetrics::sizeWithFont(std::string_view text, double fontSize, double width, double maxHeight, LineBreakMode) const
{
    // Text length is counted in UTF-16 units.
    size_t characters = ns::toUTF16(text).size();
    if (characters == 0)
        return {};
    // For example, 10 units at font 10 in width 35 give 3 per line and 4 lines of height 13 each.
    // A maxHeight of 40 fits only 3 lines, so the result is 30 by 39.
    double perLine = std::max(1.0, std::floor(width / fontSize));
    double lines = std::ceil(double(characters) / perLine);
    double fitting = std::floor(maxHeight / lineHeight(fontSize));
    lines = std::min(lines, fitting);
    return { std::min(double(characters), perLine) * fontSize, lines * lineHeight(fontSize) };
}

void RecordingRequests::RequestQueryExpress(const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid,
    const std::shared_ptr<ns::String>& exnum)
{
    // The lock lets stores call the client from several threads at once.
    std::lock_guard lock(m_lock);
    m_queries.push_back({ ns::describe(orderID), ns::describe(exid), ns::describe(exnum) });
}

std::vector<RecordingRequests::Query> RecordingRequests::queries() const
{
    std::lock_guard lock(m_lock);
    // The caller receives a copy taken under the lock.
    return m_queries;
}

CoreTest::CoreTest()
{
    OrderCatalog::resetSharedOrderCatalog();
    ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
    KKModel::registerModelClasses();
    TextMeasure::install(std::make_shared<FixedMetrics>());
    ServiceRequests::install(m_requests);
}

CoreTest::~CoreTest()
{
    // Saves still running must finish before the client and the metrics they may use are removed.
    waitForBackgroundWork();
    ServiceRequests::install(nullptr);
    TextMeasure::install(nullptr);
    OrderCatalog::resetSharedOrderCatalog();
    ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
}

void CoreTest::waitForBackgroundWork()
{
    // Nothing ever makes the predicate true: the run returns once the process has settled
    // and the virtual clock has jumped to the timeout.
    ns::RunLoop::main()->runUntil([] { return false; }, 1);
}

std::shared_ptr<OrderBindObject> makeOrder(std::string_view orderID, std::string_view title, double time)
{
    auto order = OrderBindObject::create();
    // A default string_view has a null data pointer and gives an order with no id, while "" gives
    // an empty id.
    order->order()->setOrderID(orderID.data() ? ns::str(orderID) : nullptr);
    if (!title.empty())
        order->order()->setTitle(ns::str(title));
    order->setTime(time);
    return order;
}

std::shared_ptr<SubExpress> makeNumber(std::string_view exid, std::string_view exnum, std::vector<std::pair<std::string, int32_t>> lines)
{
    auto number = SubExpress::create();
    number->setExid(ns::str(exid));
    number->setExnum(ns::str(exnum));
    auto progress = ns::MutableArray::create();
    for (auto& [text, time] : lines) {
        auto line = ExProgress::create();
        line->setText(ns::str(text));
        line->setTime(time);
        progress->addObject(line);
    }
    number->setExProgress(progress);
    return number;
}

std::vector<std::string> orderIDs(const std::vector<std::shared_ptr<OrderBindObject>>& orders)
{
    std::vector<std::string> ids;
    for (auto& order : orders) {
        auto id = order->order() ? order->order()->orderID() : nullptr;
        ids.push_back(id ? id->utf8() : "(nil)");
    }
    return ids;
}

} // namespace core::testing
