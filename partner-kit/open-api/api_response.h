// APIResponse: the outcome of one open-API call, policy fetch or sign-on request, handed to the
// caller's target. retCode 0 is success, 1 failure; detailRetCode carries the kit's error code.
// It archives itself without its userData, which belongs to the caller.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "platform/foundation/string.h"

#include <memory>
#include <string>

namespace corvo {

class APIResponse : public ns::Object, public ns::Coding {
public:
    static std::shared_ptr<APIResponse> create() { return ns::makeObject<APIResponse>(); }
    std::string_view className() const override { return "APIResponse"; }

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    // Values of the wrong type in an archive read as missing.
    void initWithCoder(ns::KeyedUnarchiver& coder);
    // Lets archives name the class; called before the first unarchiving (idempotent).
    static void registerClass();

    int detailRetCode = 0;
    int retCode = 0;
    int seq = 0;
    std::shared_ptr<ns::String> errorMsg;
    std::shared_ptr<ns::Dictionary> jsonResponse;
    std::shared_ptr<ns::String> message; // the reply's raw text
    ns::Id userData;
};

} // namespace corvo
