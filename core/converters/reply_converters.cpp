/*
 * Builds model objects from the tracking service's reply dictionaries, one converter per object.
 * Each converter reads keys through small one-key wrappers over the value-reading helpers, so a
 * missing or ill-typed value becomes nil, 0 or false instead of failing. mergeBindInfoObject is
 * the converter with effects. It finds or creates the courier number that a query reply names in
 * the given order and hands it to OrderBindObject::placeAnswer. It then posts
 * RequestExpressInfoDidFinish for that number and asks the installed ServiceRequests for each
 * further number of the reply that the order neither holds nor has removed.
 */
#include "core/converters/reply_converters.h"

#include "core/model/value_reading.h"
#include "core/service_requests.h"

#include "base/color/hex_color.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"

namespace core {

namespace {

// Every field read goes through these wrappers, so each converter line maps one reply key to one
// setter.
std::shared_ptr<ns::String> text(const ns::Dictionary& reply, std::string_view key)
{
    return textValue(reply.objectForKey(key));
}

// The service sends null for "no link" and "no price"; the screens want empty text then.
std::shared_ptr<ns::String> textOrEmptyForNull(const ns::Dictionary& reply, std::string_view key)
{
    auto value = reply.objectForKey(key);
    return ns::isNull(value) ? ns::str("") : textValue(value);
}

std::shared_ptr<ns::Number> number(const ns::Dictionary& reply, std::string_view key)
{
    return numberValue(reply.objectForKey(key));
}

int32_t integer(const ns::Dictionary& reply, std::string_view key)
{
    return intValue(reply.objectForKey(key));
}

bool flag(const ns::Dictionary& reply, std::string_view key)
{
    return boolValue(reply.objectForKey(key));
}

// A signed-character field keeps the low eight bits of the integer.
signed char lowByte(int32_t value)
{
    // A plain narrowing conversion: 1 stays 1, and 300 becomes 44 (300 − 256).
    return static_cast<signed char>(value);
}

// Collects only the dictionary entries of the array under the key and skips any other entries; an
// absent or non-array value gives an empty vector, so loops over the result do nothing.
std::vector<std::shared_ptr<ns::Dictionary>> dictionaries(const ns::Dictionary& reply, std::string_view key)
{
    std::vector<std::shared_ptr<ns::Dictionary>> entries;
    auto array = reply.objectForKeyAs<ns::Array>(key);
    if (!array)
        return entries;
    entries.reserve(array->count());
    for (size_t i = 0; i < array->count(); ++i) {
        if (auto entry = array->objectAtIndexAs<ns::Dictionary>(i))
            entries.push_back(std::move(entry));
    }
    return entries;
}

// Returns the first courier number of the order whose matches accepts both exid and exnum, or nil
// when the order has no list or nothing matches.
std::shared_ptr<SubExpress> findSubExpress(const OrderBindObject& order, const ns::String& exid, const ns::String& exnum)
{
    auto list = order.subExpressArray();
    if (!list)
        return nullptr;
    for (size_t i = 0; i < list->count(); ++i) {
        auto number = list->objectAtIndexAs<SubExpress>(i);
        if (number && number->matches(&exid, &exnum))
            return number;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<InfoObject> DataObject::toInfoObject(const ns::Dictionary& reply)
{
    auto info = InfoObject::create();
    info->setSid(text(reply, "sub_id"));
    info->setTitle(text(reply, "title"));
    info->setDesc(text(reply, "text"));
    info->setImage(text(reply, "img"));
    info->setLinkUrl(textOrEmptyForNull(reply, "direct_url"));
    // The colour is set only when the hex text parses; otherwise the field keeps its nil default.
    if (auto color = base::Utility::colorWithHexString(reply.objectForKey("color")))
        info->setColor(ColorObject::colorWithColor(*color));
    info->setIsBold(lowByte(integer(reply, "isbold")));
    return info;
}

std::shared_ptr<SubExpress> DataObject::toSubExpress(const ns::Dictionary& reply)
{
    auto number = SubExpress::create();
    // A number from the order list starts as not updating and with no tracking lines; the query
    // merge fills those in later.
    number->setUpdating(0);
    number->setExid(text(reply, "exid"));
    number->setExnum(text(reply, "exnum"));
    number->setMsg(text(reply, "msg"));
    number->setStatus(integer(reply, "status"));
    return number;
}

std::shared_ptr<ExProgress> DataObject::toExProgress(const ns::Dictionary& reply)
{
    auto line = ExProgress::create();
    line->setText(text(reply, "text"));
    line->setTime(timeValue(reply.objectForKey("time")));
    return line;
}

std::shared_ptr<ExpressInfo> DataObject::toExpressInfo(const ns::Dictionary& reply)
{
    auto info = ExpressInfo::create();
    info->setQueryable(flag(reply, "queryable"));
    info->setExid(text(reply, "exid"));
    info->setName(text(reply, "name"));
    info->setUrl(text(reply, "url"));
    info->setLogoUrl(text(reply, "logo_url"));
    info->setDesc(text(reply, "desc"));
    info->setTel(text(reply, "tel"));
    // The flag is stored as 1 or 0 because hasqr is an int32_t field.
    info->setHasqr(flag(reply, "hasqr") ? 1 : 0);
    info->setExtra(text(reply, "extra"));
    info->setSubName(text(reply, "subtitle"));
    info->setType(integer(reply, "type"));
    info->setKk(text(reply, "kk"));
    info->setPrice(textOrEmptyForNull(reply, "price"));
    info->setState(text(reply, "state"));
    info->setEmail(text(reply, "email"));
    info->setColor(text(reply, "color"));
    info->setIsBold(lowByte(integer(reply, "isbold")));
    return info;
}

std::shared_ptr<ProductObject> DataObject::toProductInfo(const ns::Dictionary& reply)
{
    auto product = ProductObject::create();
    product->setGid(text(reply, "gid"));
    product->setPid(text(reply, "id"));
    product->setTitle(text(reply, "title"));
    product->setIntro(text(reply, "intro"));
    product->setSimg(text(reply, "simg"));
    product->setBimg(text(reply, "bimg"));
    product->setPrice(text(reply, "price"));
    product->setUpdateTime(timeValue(reply.objectForKey("update_time")));
    product->setPurl(text(reply, "purl"));
    product->setSource(text(reply, "source"));
    return product;
}

std::shared_ptr<BaseInfoObject> DataObject::toBaseInfo(const ns::Dictionary& reply)
{
    auto info = BaseInfoObject::create();
    info->setAppVer(number(reply, "app_ver"));
    info->setForwardex(number(reply, "forwardex_flag"));
    info->setInfolist(number(reply, "infolist_flag"));
    info->setUpdateURL(text(reply, "update_url"));
    info->setRateURL(text(reply, "rate_url"));
    info->setStandardex(number(reply, "standardex_flag"));
    info->setUpdateFlag(flag(reply, "update_flag") ? 1 : 0);
    info->setUpdateTip(text(reply, "update_text"));
    info->setFavoritesURL(text(reply, "fav_url"));
    return info;
}

std::shared_ptr<OrderBindObject> DataObject::toOrderBindObject(const ns::Dictionary& reply)
{
    auto order = OrderBindObject::create();
    // The header is attached to the order first and then filled through the same shared pointer.
    auto header = OrderObject::create();
    order->setOrder(header);
    header->setOrderID(text(reply, "order_id"));
    header->setDone(flag(reply, "status"));
    header->setTitle(text(reply, "title"));
    auto rows = dictionaries(reply, "express");
    // When there are no dictionary rows under "express", the sub-express array is not set at all,
    // rather than set to an empty array.
    if (!rows.empty()) {
        auto numbers = ns::MutableArray::create();
        for (auto& row : rows)
            numbers->addObject(toSubExpress(*row));
        order->setSubExpressArray(numbers);
    }
    return order;
}

bool DataObject::mergeBindInfoObject(const ns::Dictionary& data, const std::shared_ptr<OrderBindObject>& order, const ns::Id& time)
{
    // This method name labels both assertion reports below.
    constexpr const char* method = "-[NSDictionary(DataObject) mergeBindInfoObject:time:]";
    auto orderID = text(data, "order_id");
    auto header = order ? order->order() : nullptr;
    // A reply whose order_id differs from the held order's id is reported but still merged; with a
    // nil order, the comparison is made against nil.
    if (!ns::isEqual(orderID, header ? header->orderID() : nullptr))
        ns::assertFail(method, 125);
    // The nil-order case stops here, before any merge, notification or query.
    if (!order) {
        ns::assertFail(method, 126);
        return false;
    }
    auto exid = text(data, "exid");
    auto exnum = text(data, "exnum");
    if (!exid || !exnum) {
        // Without both there is no courier number to update, and a blank one helps nobody.
        ns::log("[query.exnum reply without exid or exnum for order %@]", orderID);
        return false;
    }

    auto target = findSubExpress(*order, *exid, *exnum);
    // An answer on its way when the person removed its number updates nothing and brings
    // nothing back; its further numbers are still looked at.
    bool added = false;
    // A matching number is always updated in place; a new number is created only when the order
    // has not recorded that pair as removed.
    if (target || !order->wasRemoved(exid, exnum)) {
        if (!target)
            target = SubExpress::create();
        target->setUpdating(0);
        target->setExid(exid);
        target->setExnum(exnum);
        target->setMsg(text(data, "msg"));
        target->setStatus(integer(data, "status"));
        // The time comes from the reply envelope passed in, not from the data dictionary.
        target->setTime(timeValue(time));
        target->setIsnew(flag(data, "isnew"));
        // The tracking lines are replaced as a whole; a reply without "progress" leaves an empty
        // list.
        auto lines = ns::MutableArray::create();
        for (auto& entry : dictionaries(data, "progress"))
            lines->addObject(toExProgress(*entry));
        target->setExProgress(lines);

        // placeAnswer decides where the number lands; a Removed result means it was dropped, so no
        // notification is posted and the result stays false.
        auto placed = order->placeAnswer(target);
        if (placed != OrderBindObject::Placed::Removed) {
            ns::NotificationCenter::defaultCenter()->postNotification(RequestExpressInfoDidFinish, target);
            // Only Added makes the result true; any other placement that is not Removed still
            // posts the notification.
            added = placed == OrderBindObject::Placed::Added;
        }
    }

    // With no installed ServiceRequests, the further numbers are still checked, but none of them
    // is asked for.
    auto requests = ServiceRequests::installed();
    for (auto& entry : dictionaries(data, "exts")) {
        auto otherExid = text(*entry, "exid");
        auto otherExnum = text(*entry, "exnum");
        // The answer's further numbers were read before it was sent back: one the person
        // removed since is not asked for again.
        if (!otherExid || !otherExnum || order->isExistedOrderID(otherExid, otherExnum) || order->wasRemoved(otherExid, otherExnum))
            continue;
        if (requests)
            requests->RequestQueryExpress(orderID, otherExid, otherExnum);
    }
    return added;
}

} // namespace core
