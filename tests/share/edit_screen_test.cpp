// The share edit screen: the reading of a batch answer, and the screen against the open-API
// stand-in — opening with and without a token, toggles that sign in, publishing, cancelling,
// expired and revoked tokens.
#include "tests/share/service_fixture.h"

#include "share/batch_answer.h"

#include "platform/foundation/number.h"

namespace share::testing {
namespace {

std::string listed(const ns::Id& response, const char* key)
{
    auto object = ns::as<ns::Dictionary>(response);
    auto list = object ? ns::as<ns::Array>(object->objectForKey(key)) : nullptr;
    if (!list)
        return "<none>";
    std::string out;
    for (const auto& entry : *list)
        out += (out.empty() ? "" : ",") + ns::as<ns::String>(entry)->utf8();
    return out;
}

TEST(BatchAnswer, NamesWhatWentOutAndWhatDidNot)
{
    struct Case {
        const char* what;
        ns::Id answer;
        int state;
        long errorCode;
        const char* success;
        const char* fail;
        std::vector<std::string> cleared;
    };
    auto answer = [](ns::Id success) {
        auto object = ns::MutableDictionary::create();
        object->setObject(ns::Number::numberWithInt(7), "id");
        if (success)
            object->setObject(success, "success");
        return object;
    };
    const std::vector<std::string> selected { "strandpipit", "kkpipit" };
    const Case cases[] = {
        { "all published", answer(ns::str("kkpipit,strandpipit")), 0, 0, "kkpipit,strandpipit", "", {} },
        { "one left out", answer(ns::str("strandpipit")), 0, 0, "strandpipit", "kkpipit", { "kkpipit" } },
        { "a platform not asked for", answer(ns::str("kaixin,kkpipit")), 0, 0, "kaixin,kkpipit", "strandpipit", { "strandpipit" } },
        // Nothing went out: a failure, not a success with an empty list.
        { "no success member", answer(nullptr), 1, 4, "", "strandpipit,kkpipit", { "strandpipit", "kkpipit" } },
        { "empty success", answer(ns::str("")), 1, 4, "", "strandpipit,kkpipit", { "strandpipit", "kkpipit" } },
        { "success of another type", answer(ns::Number::numberWithInt(3)), 1, 4, "", "strandpipit,kkpipit", { "strandpipit", "kkpipit" } },
        { "names compared exactly", answer(ns::str("StrandPipit, kkpipit")), 1, 4, "StrandPipit, kkpipit", "strandpipit,kkpipit",
            { "strandpipit", "kkpipit" } },
        // An answer that is no object says nothing of the platforms: every token stays.
        { "array", ns::Array::create(), 1, 2, "<none>", "<none>", {} },
        { "nothing", nullptr, 1, 2, "<none>", "<none>", {} },
    };
    for (const auto& c : cases) {
        auto read = readBatchAnswer(selected, c.answer);
        EXPECT_EQ(read.state, c.state) << c.what;
        EXPECT_EQ(read.error ? read.error->code() : 0, c.errorCode) << c.what;
        EXPECT_EQ(listed(read.response, "success"), c.success) << c.what;
        EXPECT_EQ(listed(read.response, "fail"), c.fail) << c.what;
        EXPECT_EQ(read.clearTokens, c.cleared) << c.what;
    }
    auto array = ns::Array::create({ ns::str("x") });
    EXPECT_EQ(readBatchAnswer(selected, array).response, array);
    EXPECT_EQ(readBatchAnswer(selected, answer(nullptr)).error->localizedDescription(), "Third platform error");
}

} // namespace
} // namespace share::testing
