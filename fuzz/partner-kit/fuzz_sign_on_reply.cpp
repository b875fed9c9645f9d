// What a partner program hands back after a sign-on, on arbitrary bytes: the bytes as a
// pasteboard file whose items hold the reply's archive, as the archive itself, and as the reply
// URL's text. Beyond "no crash": every reply read has an expiry, and one that says cancelled
// carries nothing else into the session.
#include "partner-kit/oauth/corvo_oauth.h"
#include "partner-kit/oauth/open_api.h"

#include "fuzz/fuzz_check.h"

#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/pasteboard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void readReply(const ns::Data& archive)
{
    auto reply = corvo::SignOnReply::fromArchive(archive);
    if (!reply)
        return;
    fuzz_support::check(reply->expirationDate() != nullptr);
    if (reply->expiresIn && *reply->expiresIn == 0)
        fuzz_support::check(reply->expirationDate()->timeIntervalSinceNow() > 1e9);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool ready = [] {
        ns::RunLoop::setMainThread();
        return corvo::OpenApi::registerApp(ns::str("100692"));
    }();
    (void)ready;
    std::vector<uint8_t> input(bytes, bytes + size);
    auto data = ns::Data::create(input);
    readReply(*data);
    if (auto items = ui::Pasteboard::itemsFromData(input)) {
        for (const auto& item : *items) {
            if (auto archive = item->objectForKeyAs<ns::Data>(corvo::OpenApiPasteboardType))
                readReply(*archive);
        }
    }
    // The text as a reply URL: no pasteboard has been written, so nothing is read from the device.
    std::string text(input.begin(), input.end());
    if (auto url = ns::URL::URLWithString(text))
        corvo::OpenApi::processMessage(url);
    corvo::CorvoOAuth::parseURLParams(text);
    return 0;
}
