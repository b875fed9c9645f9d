// The open-id reply of a web sign-on on arbitrary text: the "callback( ... );" wrapper cut off and
// the rest parsed, as the session reads the reply's raw text, both for the text as it comes and
// for the text inside a well-formed wrapper. Nothing may crash, whatever the length.
#include "fuzz/fuzz_sandbox.h"
#include "partner-kit/oauth/corvo_oauth.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const std::shared_ptr<corvo::CorvoOAuth> session = [] {
        // The policy the session stores lands in a sandbox of the fuzzer's own.
        static const fuzz_support::Sandbox sandbox("fuzz-open-id");
        ns::RunLoop::setMainThread();
        return corvo::CorvoOAuth::initWithAppId(ns::str("222222"), {});
    }();
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    auto text16 = ns::String::withBytes(text.data(), text.size());
    if (!text16)
        return 0;
    for (const auto& reply : { text16, ns::str("callback( " + text16->utf8() + " );") }) {
        auto response = corvo::APIResponse::create();
        response->seq = 7;
        response->message = reply;
        session->getOpenIdResponse(response);
    }
    return 0;
}
