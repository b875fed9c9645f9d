// The request envelope: escaping, the envelope's fields with and without a user id, the
// client-information string, and an independent reading of the bodies by a Python peer.
#include "tests/core/service/service_fixture.h"

#include "base/device-identity/identifier_addition.h"
#include "base/json/svc_json_writer.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace core::testing {
namespace {

// Each case pairs raw text with its expected escaped form. Everything except A–Z, a–z, 0–9, "-",
// "." and "_" becomes "%" followed by two uppercase hex digits. Multibyte UTF-8 is escaped byte by
// byte, so the two three-byte characters give six escapes. Control characters are escaped the same
// way, and empty input stays empty.
TEST(EncodeURL, EscapesEverythingButLettersDigitsAndThreeMarks)
{
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        { "AZaz09-._", "AZaz09-._" },
        { "a+b/c=", "a%2Bb%2Fc%3D" },
        { ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`", "%3A%2F%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60" },
        { "顺丰", "%E9%A1%BA%E4%B8%B0" },
        { "\n\t", "%0A%09" },
        { "", "" },
    };
    // Streaming the raw text into the assertion names the failing case in its message.
    for (const auto& c : cases)
        EXPECT_EQ(ServerEngine::encodeURL(c.text), c.escaped) << c.text;
}

// Each test gets its own engine, pointed at the fixture's scripted service and created when the
// fixture is constructed.
class EnvelopeTest : public ServiceTest {
protected:
    std::shared_ptr<ServerEngine> m_engine = startEngine(m_service.url());
};

// The envelope names the device: the log shows it only with the request trace switched on.
TEST_F(EnvelopeTest, TheRequestTraceIsOffUnlessAskedFor)
{
    // A nullptr entry means the variable is unset. Only the exact value "1" switches the trace on,
    // so "" and "0" must log nothing, just as unset does.
    for (const char* setting : { static_cast<const char*>(nullptr), "", "0", "1" }) {
        SCOPED_TRACE(setting ? setting : "unset");
        if (setting)
            setenv("DIRU_TRACE_REQUESTS", setting, 1);
        else
            unsetenv("DIRU_TRACE_REQUESTS");
        // Each setting is tried with and without a uid, because the "UID == 0" line depends on the
        // uid being empty.
        for (const char* uid : { "", "1234" }) {
            m_engine->setUid(ns::str(uid));
            ns::testing::LogCapture log;
            // Null parameters still produce a packed envelope, and under the trace that envelope
            // is logged.
            m_engine->packJsonData(nullptr, "get.baseinfo");
            std::string all;
            for (const auto& message : log.messages())
                all += message + "\n";
            if (setting && std::string_view(setting) == "1") {
                EXPECT_NE(all.find("get.baseinfo"), std::string::npos) << all;
                EXPECT_NE(all.find("qua"), std::string::npos) << all;
                // The marker must appear exactly when the uid is empty, and must be absent with
                // "1234".
                EXPECT_EQ(all.find("UID == 0") != std::string::npos, *uid == '\0') << all;
            } else {
                // The whole capture must be empty, not merely missing the command.
                EXPECT_EQ(all, "");
            }
        }
    }
    // Restores the environment so later tests in the same process run without the trace.
    unsetenv("DIRU_TRACE_REQUESTS");
}

TEST_F(EnvelopeTest, WithoutUidTheEnvelopeCarriesZeroAndNoParameters)
{
    setenv("DIRU_TRACE_REQUESTS", "1", 1);
    ns::testing::LogCapture log;
    auto body = m_engine->packJsonData(ns::Dictionary::create({ { "title", ns::str("x") } }), "create.order");
    // The variable is unset right after packing, before any assertion can end the test, so the
    // trace cannot leak into other tests.
    unsetenv("DIRU_TRACE_REQUESTS");
    auto messages = log.messages();
    // Exactly two lines are logged: the uid-zero marker first, then the envelope naming the
    // command.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "《《《《《《《《《《UID == 0》》》》》》》》》》");
    EXPECT_NE(messages[1].find("create.order"), std::string::npos);

    // The packed body is read back into a dictionary, and a null result means it could not be
    // opened.
    auto envelope = openRequestBody(body);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(ns::describe(envelope->objectForKey("uid")), "0");
    // Without a uid, the parameters handed in are dropped from the envelope.
    EXPECT_FALSE(envelope->objectForKey("param"));
    EXPECT_EQ(ns::describe(envelope->objectForKey("cmd")), "create.order");
    EXPECT_EQ(ns::describe(envelope->objectForKey("ver")), "2");
    // The envelope carries qua exactly as the engine reports it.
    EXPECT_TRUE(ns::isEqual(envelope->objectForKey("qua"), m_engine->qua()));
}

TEST_F(EnvelopeTest, WithUidTheParametersGoAlong)
{
    // Once a uid is set, parameters go through unchanged when given, and the "param" key is absent
    // when they are null.
    m_engine->setUid(ns::str("1234"));
    struct Case {
        std::shared_ptr<ns::Dictionary> params;
        bool hasParam;
    } cases[] = {
        { ns::Dictionary::create({ { "order_id", ns::str("17") }, { "exid", ns::str("sf") } }), true },
        { nullptr, false },
    };
    setenv("DIRU_TRACE_REQUESTS", "1", 1);
    for (const auto& c : cases) {
        ns::testing::LogCapture log;
        auto envelope = openRequestBody(m_engine->packJsonData(c.params, "query.exnum"));
        ASSERT_TRUE(envelope);
        EXPECT_EQ(log.messages().size(), 1u);  // the envelope only, no "UID == 0"
        EXPECT_EQ(ns::describe(envelope->objectForKey("uid")), "1234");
        EXPECT_EQ(envelope->objectForKey("param") != nullptr, c.hasParam);
        if (c.hasParam) {
            EXPECT_TRUE(ns::isEqual(envelope->objectForKey("param"), c.params));
        }
    }
    unsetenv("DIRU_TRACE_REQUESTS");
}

TEST_F(EnvelopeTest, QuaHoldsTheDeviceAndApplicationFacts)
{
    // The qua string has twelve "|"-separated fields, checked in order. The time zone, the device
    // identifier and the last field come from the running machine and the test clock.
    auto fields = m_engine->qua()->componentsSeparatedByString("|");
    ASSERT_EQ(fields->count(), 12u);
    // The last field is the test start time plus a fixed offset, written as a whole number of
    // seconds.
    auto unixTime = std::to_string(static_cast<long long>(TestStartTime + 978307200));
    std::vector<std::string> expected = {
        "1", "5.100000", "酷瓦罗", "1", "zh-Hans", ns::DeviceRecord::current().timeZoneName(), "320x480", "iPhone",
        ns::describe(base::IdentifierAddition::uniqueGlobalDeviceIdentifier()), "02:1A:2B:3C:4D:5E", "1000", unixTime,
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(ns::describe(fields->objectAtIndex(i)), expected[i]) << "field " << i;
}

TEST_F(EnvelopeTest, IndependentPeerReadsTheBodies)
{
    auto cases = ns::MutableArray::create();
    // Each case stores a body together with what the peer should find in it. A missing param is
    // written as JSON null, so the "param" key is always present.
    auto addCase = [&](const std::string& body, const char* cmd, const char* uid, const ns::Id& param) {
        cases->addObject(ns::Dictionary::create({ { "body", ns::str(body) }, { "cmd", ns::str(cmd) }, { "uid", ns::str(uid) },
            { "param", param ? param : ns::Null::null() } }));
    };
    auto title = [](int i) { return ns::Dictionary::create({ { "title", ns::str("运单" + std::to_string(i)) } }); };

    // This body is packed before setUid, so the peer must read uid "0" for it.
    addCase(m_engine->packJsonData(title(0), "create.order"), "create.order", "0", nullptr);
    m_engine->setUid(ns::str("1234"));
    addCase(m_engine->packJsonData(nullptr, "get.info.list"), "get.info.list", "1234", nullptr);
    // Enough bodies that "+", "/" and "=" all turn up in the Base64 text.
    std::string seen;
    // The loop stops once all three escapes have turned up in the bodies seen so far, or after 199
    // titles. Each title differs, so each encoded payload differs.
    for (int i = 1; i < 200 && !(seen.find("%2B") != std::string::npos && seen.find("%2F") != std::string::npos && seen.find("%3D") != std::string::npos); ++i) {
        auto body = m_engine->packJsonData(title(i), "create.order");
        // Cuts off the fixed five leading and nine trailing characters around the escaped payload,
        // leaving only the escaped text.
        std::string_view escaped = std::string_view(body).substr(5, body.size() - 5 - 9);
        // The payload may hold only unreserved characters and percent escapes.
        EXPECT_EQ(escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%-._"), std::string_view::npos) << body;
        seen += body;
        addCase(body, "create.order", "1234", title(i));
    }

    diru::testing::TemporaryDirectory folder;
    std::string path = folder.file("cases.json");
    // All cases go into one JSON file inside a temporary folder that is removed with the test.
    std::ofstream(path) << base::JSONRepresentation(cases)->utf8();
    // Merging stderr puts the peer's own error text into the assertion messages below.
    std::string command = std::string("/usr/bin/python3 ") + WIRE_PEER_SCRIPT + " " + path + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = ::pclose(pipe);
    // A peer killed by a signal fails here instead of being read as an exit status.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    // The shell returns 127 when the command cannot be found. Both 127 and 77 are taken to mean
    // the peer's tools are absent, so the test is skipped rather than failed.
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "python3 with its cryptography package is not installed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
}

} // namespace
} // namespace core::testing
