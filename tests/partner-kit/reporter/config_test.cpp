/*
 * Checks how the reporter takes online configurations, and how it keeps its clock and user state.
 * Each case starts from the singletons that the fixture has cleared. It builds a
 * CMADataConfigHolder through holder() and feeds it JSON replies shaped as cfg, then a type key,
 * then c, v and m. It reads the result back through CMAConfig's shared instance. A reply changes
 * that shared state only when its version is whole, in range and above the one held for that type,
 * and when the reply carries m. The last cases check the 32-bit clock and the user row written to
 * the database.
 */
#include "tests/partner-kit/reporter/reporter_support.h"

#include "partner-kit/json/cr_json_fast.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/string.h"
#include "platform/foundation/testing/virtual_clock.h"

namespace corvo::testing {
namespace {

// A time on the virtual clock. The clock counts seconds from a reference 978307200 seconds after
// the Unix epoch, as the expectation on cmaNow below shows.
constexpr double TenOClock = 818733600;

class CMAConfigTest : public ReporterTest {
protected:
    // initSingleton may load stored configurations on the store's queue, so drain waits for that
    // before a case uses the holder.
    static std::shared_ptr<CMADataConfigHolder> holder()
    {
        auto made = CMADataConfigHolder::initSingleton(nullptr);
        drain();
        return made;
    }
    // Parses a JSON text into the reporter's object model. Texts that are not objects, such as
    // "[]", are still passed on to test that they are refused.
    static ns::Id json(const std::string& text) { return objectFromJSONString(*ns::str(text)); }
};

TEST_F(CMAConfigTest, RepliesApplyNewerConfigurationsOnly)
{
    // Before holder() nothing is made, and a custom property falls back to the default the caller
    // gives.
    EXPECT_EQ(CMADataConfigHolder::getInstance(), nullptr);
    EXPECT_EQ(ns::describe(CMAConfig::getInstance().getCustomProperty("colour", ns::str("default"))), "default");
    auto configs = holder();
    configs->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"rs\":1},\"v\":1,\"m\":\"a\"}}}"));
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 1);
    configs->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"rs\":2},\"v\":2,\"m\":\"b\"}}}"));
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 2);
    // getConfig answers the record held for type 1, whose version follows the last reply that was
    // accepted.
    EXPECT_EQ(configs->getConfig(1)->version, 2u);

    // With debugEnable on, a refused reply logs a warning, and the capture collects it.
    CMAConfig::getInstance().debugEnable = true;
    ns::testing::LogCapture log;
    configs->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"rs\":4},\"v\":2,\"m\":\"c\"}}}"));
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 2);
    auto messages = log.messages();
    // Equal versions count as stale: remote 2 against local 2 is refused, not only lower versions.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[WARN]Local has version:2 for config:1, while remote has version:2"), messages.end());

    // A strategy of 0 or text changes nothing; a record without "m" is refused.
    configs->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"rs\":0},\"v\":3,\"m\":\"d\"}}}"));
    configs->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"rs\":\"5\"},\"v\":4,\"m\":\"e\"}}}"));
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 2);
    configs->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"rs\":5},\"v\":9}}}"));
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 2);
    // The replies carrying strategy 0 and text "5" were still taken as configurations, so the
    // version moved to 4 while reportStrategy stayed 2. The reply with version 9 and no "m" left
    // it at 4.
    EXPECT_EQ(configs->getConfig(1)->version, 4u);
    // Nothing for replies without a configuration object.
    for (const char* reply : { "{}", "{\"cfg\":[]}", "{\"cfg\":{\"1\":[]}}", "[]" })
        configs->updateOnlineConfig(json(reply));
    // A null reply is handled like the malformed ones, with no effect. No expectation follows, so
    // only the return of these calls is checked.
    configs->updateOnlineConfig(nullptr);

    // A key in type 2 other than the ones the reporter reads becomes a custom property, which
    // getCustomProperty can read.
    configs->updateOnlineConfig(json("{\"cfg\":{\"2\":{\"c\":{\"colour\":\"blue\"},\"v\":1,\"m\":\"f\"}}}"));
    EXPECT_EQ(ns::describe(CMAConfig::getInstance().getCustomProperty("colour", nullptr)), "blue");
}

// A version the reporter cannot hold (below zero, past 32 bits) is refused: read as unsigned it
// would stand above every later one, and no configuration of that kind would ever be taken again.
TEST_F(CMAConfigTest, AVersionOutOfRangeIsRefused)
{
    auto configs = holder();
    configs->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"rs\":1},\"v\":1,\"m\":\"a\"}}}"));
    // -1 is below zero, 4294967296 is one past UINT32_MAX, and 2.5 is not whole. SCOPED_TRACE tags
    // any failure with the value being tried.
    for (const char* version : { "-1", "4294967296", "2.5" }) {
        SCOPED_TRACE(version);
        configs->updateOnlineConfig(json(std::string("{\"cfg\":{\"1\":{\"c\":{\"rs\":3},\"v\":") + version + ",\"m\":\"b\"}}}"));
        EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 1);
        EXPECT_EQ(configs->getConfig(1)->version, 1u);
    }
    configs->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"rs\":2},\"v\":2,\"m\":\"c\"}}}"));
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 2);
    // A strategy that is no whole int is none: cut to an int, 4294967297 would be 1.
    for (const char* strategy : { "4294967297", "1.5" }) {
        SCOPED_TRACE(strategy);
        // Cut to an int, both values would become 1, which is a valid strategy. So the unchanged 2
        // shows they were refused rather than cut.
        configs->updateOnlineConfig(json(std::string("{\"cfg\":{\"1\":{\"c\":{\"rs\":") + strategy + "},\"v\":3,\"m\":\"d\"}}}"));
        EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 2);
    }
}

// The reports' times are whole seconds since 1970 in 32 bits, which a clock past 2106 no longer
// fits: it is held at their last second, never cut.
TEST_F(CMAConfigTest, TimesPastWhat32BitsHoldStayAtTheirEnd)
{
    const double unixToReference = 978307200;
    {
        ns::testing::VirtualClock clock(4354819200.0 - unixToReference); // 2108-01-01
        // cmaNow answers Unix seconds as a uint32_t. 4354819200 is above UINT32_MAX (4294967295),
        // so the answer is clamped to UINT32_MAX.
        EXPECT_EQ(cmaNow(), UINT32_MAX);
    }
    ns::testing::VirtualClock clock(TenOClock);
    // Within range, the answer is the clock's reference seconds plus the 978307200 offset.
    EXPECT_EQ(cmaNow(), static_cast<uint32_t>(TenOClock + unixToReference));
}

TEST_F(CMAConfigTest, HibernationFromTheReportersVersionOn)
{
    // Each pair is a __HIBERNATE__ value and whether statistics stay on afterwards. Versions are
    // compared by parts: 0.5.1 is below the reporter's 0.5.2 and leaves it on. 0.5.2, 0.6 and 0.10
    // (ten above five, not text order) switch it off.
    const std::pair<const char*, bool> cases[] = { { "\"0.5.1\"", true }, { "\"0.5.2\"", false }, { "\"0.6\"", false }, { "\"0.10\"", false } };
    // The version rises with each case, so every reply is newer than whatever the holder already
    // has.
    unsigned version = 1;
    for (const auto& [hibernate, enabled] : cases) {
        SCOPED_TRACE(hibernate);
        // statEnable is turned back on before each reply, so each result depends only on that
        // case's value.
        CMAConfig::getInstance().statEnable = true;
        holder()->updateOnlineConfig(json("{\"cfg\":{\"1\":{\"c\":{\"__HIBERNATE__\":" + std::string(hibernate) + "},\"v\":" + std::to_string(version++) + ",\"m\":\"x\"}}}"));
        EXPECT_EQ(CMAConfig::getInstance().statEnable.load(), enabled);
    }
}

TEST_F(CMAConfigTest, TheUserTypeMarksAnotherDayAndAnotherVersion)
{
    ns::testing::VirtualClock clock(TenOClock);
    auto helper = CMAHelper::getInstance();
    auto first = helper->getUser();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->userType, 0);
    clock.advance(3600);
    // TenOClock plus an hour is still the same local day in the fixture's Asia/Shanghai zone, so
    // the type stays 0.
    EXPECT_EQ(helper->getUser()->userType, 0) << "the same day";
    // A day later the type becomes 2, and tagTime moves to the current Unix second: 818733600 +
    // 978307200 + 3600 + 86400.
    clock.advance(86400);
    auto later = helper->getUser();
    EXPECT_EQ(later->userType, 2);
    EXPECT_EQ(later->tagTime, static_cast<uint32_t>(TenOClock + 978307200 + 3600 + 86400));
    // The user row is written on the store's queue, so the queues are drained before python reads
    // it.
    drain();
    auto stored = python("import sqlite3,sys\nprint(sqlite3.connect(sys.argv[1]).execute('select user_type,ts from user').fetchone())\n");
    EXPECT_EQ(stored, "(2, " + std::to_string(later->tagTime) + ")\n");
}

} // namespace
} // namespace corvo::testing
