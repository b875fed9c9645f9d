/*
 * Archives and restores an APIResponse's codes, sequence number, error text, JSON dictionary and
 * raw text under fixed keys, and registers the class by name so an unarchiver can rebuild it.
 * userData is neither encoded nor decoded, so it stays null after unarchiving.
 */
#include "partner-kit/open-api/api_response.h"

#include "platform/foundation/class_registry.h"

#include <mutex>

namespace corvo {

void APIResponse::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    // These keys must match the ones initWithCoder reads; renaming one makes older archives
    // restore that field empty.
    coder.encodeInt(detailRetCode, "detailRetCode");
    coder.encodeInt(retCode, "retCode");
    coder.encodeInt(seq, "seq");
    coder.encodeObject(errorMsg, "errorMsg");
    coder.encodeObject(jsonResponse, "jsonResponse");
    coder.encodeObject(message, "message");
}

void APIResponse::initWithCoder(ns::KeyedUnarchiver& coder)
{
    detailRetCode = coder.decodeIntForKey("detailRetCode");
    retCode = coder.decodeIntForKey("retCode");
    seq = coder.decodeIntForKey("seq");
    errorMsg = ns::as<ns::String>(coder.decodeObjectForKey("errorMsg"));
    jsonResponse = ns::as<ns::Dictionary>(coder.decodeObjectForKey("jsonResponse"));
    message = ns::as<ns::String>(coder.decodeObjectForKey("message"));
}

void APIResponse::registerClass()
{
    static std::once_flag once;
    // call_once turns repeated or concurrent calls into a single registration.
    std::call_once(once, [] {
        ns::ClassRegistry::shared().registerClass({
            .name = "APIResponse",
            .parent = {},
            .create = [] { return APIResponse::create(); },
            .decode = [](ns::Object& object, ns::KeyedUnarchiver& coder) { static_cast<APIResponse&>(object).initWithCoder(coder); },
        });
    });
}

} // namespace corvo
