// The share kit's reply handling on arbitrary bytes: the open API's reply classification, then
// every reader of a reply (token record, service error, converted link). Beyond "no crash": a
// reply is exactly one of a result or an error; a result is an array or an object without
// "error_code" and never comes with a 5xx status; readers take only members of their types.
#include "share/share_request.h"
#include "share/user_vector.h"

#include "fuzz/fuzz_check.h"

#include "platform/foundation/data.h"

#include <cstdint>
#include <string>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const int statuses[] = { 200, 400, 404, 500, 503 };
    int status = size ? statuses[bytes[0] % 5] : 200;
    auto body = ns::Data::withBytes(size ? bytes + 1 : bytes, size ? size - 1 : 0);
    auto outcome = share::VVSocialShareRequest::classifyReply(body.get(), status);
    check(static_cast<bool>(outcome.result) != static_cast<bool>(outcome.error));
    if (outcome.error) {
        check(!outcome.error->domain().empty());
        (void)outcome.error->localizedDescription();
        (void)outcome.error->description();
        return 0;
    }
    check(status < 500);
    auto object = ns::as<ns::Dictionary>(outcome.result);
    check(object || ns::as<ns::Array>(outcome.result));
    if (!object)
        return 0;
    check(!object->objectForKey("error_code"));

    // The token step's reader.
    auto info = std::make_shared<share::VVSocialShareUserInfo>();
    info->storeTokenInfo(object);
    check(info->access_token.has_value() == static_cast<bool>(object->objectForKeyAs<ns::String>("access_token")));
    check(info->session_key.has_value() == static_cast<bool>(object->objectForKeyAs<ns::String>("session_key")));
    auto stored = info->prepareDictionaryParams();
    auto restored = std::make_shared<share::VVSocialShareUserInfo>();
    restored->replyUserInfo(stored);
    check(restored->access_token == info->access_token);
    (void)info->isTokenInfoValid();
    restored->replyUserInfo(object);
    restored->storeUserInfo(object);

    // An error built from the same object, as a server error object would be.
    auto error = share::VVSocialShareError::errorWithResponseInfo(object);
    check(error->userInfo()->count() <= 1);
    (void)error->localizedDescription();
    return 0;
}
