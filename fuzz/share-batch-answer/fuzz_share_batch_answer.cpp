// The edit screen's reading of a batch share answer, on arbitrary bytes: the first byte picks
// the selected platforms, the rest is the reply body, classified as the request client does.
// Beyond "no crash": the batch succeeds exactly when the success text names a selected
// platform; the fail list is the selected platforms it does not name, in order, and exactly
// their tokens go; an answer that is not an object fails and keeps every token.
#include "share/batch_answer.h"
#include "share/share_request.h"

#include "fuzz/fuzz_check.h"

#include "platform/foundation/data.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const char* const platforms[] = { "strandpipit", "kaixin", "kkdenglu", "kkpipit" };
    std::vector<std::string> selected;
    uint8_t pick = size ? bytes[0] : 1;
    for (int i = 0; i < 4; ++i)
        if (pick & (1u << i))
            selected.push_back(platforms[(i + (pick >> 4)) % 4]);
    auto body = ns::Data::withBytes(size ? bytes + 1 : bytes, size ? size - 1 : 0);
    auto outcome = share::VVSocialShareRequest::classifyReply(body.get(), 200);
    if (!outcome.result)
        return 0;

    auto read = share::readBatchAnswer(selected, outcome.result);
    auto object = ns::as<ns::Dictionary>(outcome.result);
    if (!object) {
        check(read.state == share::VVSocialShareResultFail && read.error && read.clearTokens.empty());
        check(read.response == outcome.result);
        return 0;
    }
    auto lists = ns::as<ns::Dictionary>(read.response);
    check(lists && lists->count() == 2);
    auto success = ns::as<ns::Array>(lists->objectForKey("success"));
    auto fail = ns::as<ns::Array>(lists->objectForKey("fail"));
    check(success && fail);
    std::vector<std::string> published;
    for (const auto& entry : *success) {
        auto text = ns::as<ns::String>(entry);
        check(text && text->length() > 0 && !text->containsString(","));
        published.push_back(text->utf8());
    }
    std::vector<std::string> expectedFail;
    bool anyPublished = false;
    for (const auto& type : selected) {
        if (std::find(published.begin(), published.end(), type) != published.end())
            anyPublished = true;
        else
            expectedFail.push_back(type);
    }
    check(read.clearTokens == expectedFail);
    check(fail->count() == expectedFail.size());
    for (size_t i = 0; i < expectedFail.size(); ++i)
        check(ns::as<ns::String>(fail->objectAtIndex(i))->utf8() == expectedFail[i]);
    check((read.state == share::VVSocialShareResultSuccess) == anyPublished);
    check(anyPublished == !read.error);
    if (read.error)
        check(read.error->code() == 4);
    return 0;
}
