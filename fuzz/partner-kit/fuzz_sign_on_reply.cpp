// What comes back to the sign-on, on arbitrary bytes: the bytes as a pasteboard file whose items
// hold a partner program's reply archive, as the archive itself, as the reply URL's text, and as
// the open-id reply (the JSONP wrapper cut, then parsed). Beyond "no crash": every reply read has
// an expiry, one of 0 never ends, and an open id is only ever taken from a reply with keys.
#include "partner-kit/oauth/corvo_oauth.h"
#include "partner-kit/oauth/open_api.h"

#include "fuzz/fuzz_check.h"

#include "partner-kit/open-api/api_response.h"
#include "partner-kit/open-api/corvo_request.h"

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

    // The open-id replies: nobody waits on them here, so only their reading runs.
    static const auto oauth = std::make_shared<corvo::CorvoOAuth>(corvo::CorvoOAuth::Token {});
    auto response = corvo::APIResponse::create();
    response->message = ns::String::withData(*data, ns::StringEncoding::UTF8);
    oauth->getOpenIdResponse(response);
    oauth->setOpenId(nullptr);
    static const auto request = corvo::CorvoRequest::getRequestWithParams(nullptr, "GET", nullptr, "https://openmobile.corvo.test/oauth2.0/m_me");
    std::shared_ptr<ns::Error> error;
    oauth->requestDidLoad(*request, corvo::CorvoRequest::parseJsonResponse(data, &error), data);
    if (auto openId = oauth->openId())
        fuzz_support::check(text.find(openId->utf8()) != std::string::npos || openId->length() == 0 || text.find('\\') != std::string::npos);
    return 0;
}
