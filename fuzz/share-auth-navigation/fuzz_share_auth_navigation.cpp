// The sign-in page's navigation decision on arbitrary address text. Beyond "no crash": only
// the error address ends the flow as a cancel or a failure, only the success address carrying
// a token ends it with one, a cancel is exactly code 150, and the decision is the same twice.
#include "share/authorize_navigation.h"

#include "fuzz/fuzz_check.h"

#include "platform/foundation/string.h"

#include <cstdint>
#include <string>

using fuzz_support::check;
using Navigation = share::VVSocialShareAuthorizeNavigation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    auto decision = Navigation::forText(text);
    switch (decision.kind) {
    case Navigation::Kind::Load:
        check(decision.errorCode == 0);
        break;
    case Navigation::Kind::Cancelled:
        check(text.starts_with(Navigation::errorAddress()) && decision.errorCode == 150);
        break;
    case Navigation::Kind::Failed:
        check(text.starts_with(Navigation::errorAddress()) && decision.errorCode != 150);
        break;
    case Navigation::Kind::Token: {
        check(text.starts_with(Navigation::successAddress()) && decision.errorCode == 0);
        auto token = decision.params ? decision.params->objectForKeyAs<ns::String>("access_token") : nullptr;
        check(token != nullptr && text.find("access_token=") != std::string::npos);
        break;
    }
    }
    auto again = Navigation::forText(text);
    check(again.kind == decision.kind && again.errorCode == decision.errorCode);
    return 0;
}
