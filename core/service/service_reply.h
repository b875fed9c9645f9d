// Reading a reply of the tracking service: plain JSON text whose root is an object carrying an
// integer `code` (0 for success), `msg`, `cmd`, `data` and `time`. Used by the asynchronous
// completion and by the client's synchronous requests alike. Pure; any thread.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <memory>
#include <optional>

namespace core {

struct ServiceReply {
    std::shared_ptr<ns::Dictionary> reply;
    long long code = 0;

    // The JSON object of the data; nil when the data is empty, not UTF-8, not JSON, or a JSON
    // value other than an object.
    static std::shared_ptr<ns::Dictionary> objectWithData(const ns::Data* data);
    // The reply, or nullopt when it is not an object or its `code` is not an integer (a number
    // or a text of one).
    static std::optional<ServiceReply> read(const ns::Data* data);

    // The reply's `data` object: an empty one when absent or null, nil when of another kind.
    std::shared_ptr<ns::Dictionary> data() const;

    // What a reply that cannot be read becomes: NSURLErrorDomain -1011 for the endpoint.
    static std::shared_ptr<ns::Error> badReplyError();
};

} // namespace core
