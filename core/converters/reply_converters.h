// DataObject: turns one reply dictionary of the tracking service into one model object, and
// merges the reply of a courier-number query into the order it belongs to.
//
// Not for: reading replies' envelopes or deciding what a command means (the service client).
// Rules: a converter never fails and never returns nil; a key that is absent, or whose value
// is of a kind that cannot stand for the field (a null, an array, a dictionary where text or
// a scalar belongs), leaves the field nil, 0 or NO; a numeric id reads as its text; "1" reads
// as true. Pure except where noted; any thread.
#pragma once

#include "core/model/catalog_objects.h"
#include "core/model/order_objects.h"

#include "platform/foundation/collections.h"

#include <memory>

namespace core {

class DataObject {
public:
    // Name of the notification the merge posts, with the updated courier number as object.
    static constexpr std::string_view RequestExpressInfoDidFinish = "RequestExpressInfoDidFinish";

    static std::shared_ptr<InfoObject> toInfoObject(const ns::Dictionary& reply);
    // A courier number of a "get.order.list" row: exid, exnum, msg, status; no tracking lines.
    static std::shared_ptr<SubExpress> toSubExpress(const ns::Dictionary& reply);
    static std::shared_ptr<ExProgress> toExProgress(const ns::Dictionary& reply);
    static std::shared_ptr<ExpressInfo> toExpressInfo(const ns::Dictionary& reply);
    static std::shared_ptr<ProductObject> toProductInfo(const ns::Dictionary& reply);
    static std::shared_ptr<BaseInfoObject> toBaseInfo(const ns::Dictionary& reply);
    // One row of "get.order.list". Its done flag goes through OrderObject::setDone, so the
    // shared order list is re-sorted.
    static std::shared_ptr<OrderBindObject> toOrderBindObject(const ns::Dictionary& reply);

    // Merges the `data` of a "query.exnum" reply into `order`: the courier number with the
    // reply's exid and exnum is updated in place, or a new one goes to the front; then
    // "RequestExpressInfoDidFinish" is posted on the calling thread and every "exts" number
    // the order lacks is asked for through the installed ServiceRequests. `time` is the reply
    // envelope's time. Answers whether the number was added.
    // A nil order (the order is no longer held) merges nothing, posts nothing and asks for
    // nothing: asking would bring replies for the same missing order, without end.
    static bool mergeBindInfoObject(const ns::Dictionary& data, const std::shared_ptr<OrderBindObject>& order, const ns::Id& time);

    DataObject() = delete;
};

} // namespace core
