// The statistics reporter's reply path on arbitrary bytes: deciphered, decoded and applied as an
// online configuration, as the dispatcher does with a collection server's answer; and the same
// bytes inflated. Nothing may crash, and the settings stay within what a reply can set.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_sandbox.h"
#include "partner-kit/json/cr_json_fast.h"
#include "partner-kit/reporter/cma_config.h"
#include "partner-kit/reporter/cma_helper.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // The configurations the holder stores land in a sandbox of the fuzzer's own.
        static const fuzz_support::Sandbox sandbox("fuzz-kit-reply");
        corvo::CMADataConfigHolder::initSingleton(nullptr);
        return true;
    }();
    (void)ready;
    // The reporter logs every refusal; one input's lines are dropped with it.
    ns::testing::LogCapture quiet;
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> inflated;
    if (corvo::CMAHelper::GUnzip(bytes, &inflated) == 0)
        check(size > 0);

    corvo::CMAHelper::ChiperRC4(bytes);
    std::shared_ptr<ns::Error> error;
    ns::Id reply = corvo::CRJSONDecoder::decoderWithParseOptions(0)->objectWithData(ns::Data::create(bytes), &error);
    try {
        corvo::CMADataConfigHolder::getInstance()->updateOnlineConfig(reply);
    } catch (const ns::Exception&) {
        // Reported as the dispatcher reports it; not a crash.
    }
    auto& settings = corvo::CMAConfig::getInstance();
    check(settings.reportStrategy > 0);
    settings.reset();
    return 0;
}
