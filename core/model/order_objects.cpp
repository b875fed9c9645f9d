/*
 * Behaviour of the order model objects: their archived field lists, row heights for the list
 * views, per-number remarks kept in user defaults, and an order's list of courier numbers. An
 * OrderBindObject owns an OrderObject header and an array of SubExpress numbers, and each number
 * holds ExProgress lines. Most methods take a snapshot through the locked accessors and then work
 * without the lock. placeSubExpress, placeAnswer and removeSubExpress each swap in a whole new
 * array under the order's lock. Removed numbers are recorded in m_removed so that later answers do
 * not bring them back until forgetRemoval clears the record.
 */
#include "core/model/order_objects.h"

#include "core/model/text_measure.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/date.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

#include <mutex>

namespace core {

namespace {

// The wrapping width used by both row-height calculations.
constexpr double RowTextWidth = 232;

// Remarks are one defaults entry read, changed and written back: two remarks set at once
// must not lose one of them.
std::mutex s_remark_lock;

} // namespace

// ExProgress

void ExProgress::fields(FieldVisitor& visitor)
{
    visitor.field("_text", m_text);
    visitor.field("_time", m_time);
}

double ExProgress::calcHeight() const
{
    constexpr double fontSize = 12;
    auto measure = TextMeasure::shared();
    double line = measure->lineHeight(fontSize);
    auto content = text();
    // The text is capped at ten lines. Example: with a 14-point line and text wrapping to two
    // lines (28), the height is 14 + 28 + 5 = 47. Nil text gives line + 5.
    double height = content ? measure->sizeWithFont(content->utf8(), fontSize, RowTextWidth, 10 * line, LineBreakMode::WordWrap).height : 0;
    return line + height + 5;
}

// SubExpress

void SubExpress::fields(FieldVisitor& visitor)
{
    visitor.field("_exid", m_exid);
    visitor.arrayField<ExProgress>("_exProgress", m_exProgress);
    visitor.field("_exnum", m_exnum);
    visitor.field("_msg", m_msg);
    visitor.field("_updating", m_updating);
    visitor.field("_read", m_read);
    visitor.field("_isnew", m_isnew);
    visitor.field("_status", m_status);
    visitor.field("_time", m_time);
}

double SubExpress::calRowHeight(bool expanded) const
{
    constexpr double fontSize = 14;
    auto measure = TextMeasure::shared();
    auto lines = exProgress();
    auto latest = lines ? ns::as<ExProgress>(lines->lastObject()) : nullptr;
    // The status shows only the last progress line, and the measurement below caps it at two
    // lines.
    std::string status = ns::format("状态:%@", latest ? latest->text() : nullptr);
    // Collapsed height is the status height plus 60. Expanding adds 10, then each line's
    // calcHeight plus 10. Example: a status of 17 gives 77 collapsed; with two lines of 47 each,
    // the expanded height is 77 + 10 + 57 + 57 = 201.
    double height = measure->sizeWithFont(status, fontSize, RowTextWidth, 2 * measure->lineHeight(fontSize), LineBreakMode::WordWrap).height + 60;
    if (!expanded)
        return height;
    height += 10;
    if (lines) {
        for (size_t i = 0; i < lines->count(); ++i) {
            if (auto line = lines->objectAtIndexAs<ExProgress>(i))
                height += line->calcHeight() + 10;
        }
    }
    return height;
}

std::shared_ptr<ns::String> SubExpress::remark() const
{
    auto number = exnum();
    if (!number)
        return nullptr;
    // Remarks are keyed by the courier number's text alone, shared across all orders, so the exid
    // plays no part in the lookup.
    auto remarks = ns::UserDefaults::standardUserDefaults()->dictionaryForKey(RemarkDefaultsKey);
    return remarks ? remarks->objectForKeyAs<ns::String>(number->utf8()) : nullptr;
}

void SubExpress::setRemark(const std::shared_ptr<ns::String>& remark)
{
    auto number = exnum();
    // A nil remark is ignored rather than clearing the stored one.
    if (!remark || !number)
        return;
    // Taken only around the read-change-write of the whole dictionary, so two concurrent setRemark
    // calls in this process cannot overwrite each other's entries.
    std::lock_guard lock(s_remark_lock);
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto stored = defaults->dictionaryForKey(RemarkDefaultsKey);
    // Defaults hand back an immutable dictionary, so it is copied into a mutable one, or a new one
    // is started when none is stored.
    auto remarks = stored ? ns::as<ns::MutableDictionary>(stored->mutableCopy()) : ns::MutableDictionary::create();
    remarks->setObject(remark->copy(), number);
    defaults->setObject(remarks, RemarkDefaultsKey);
    defaults->synchronize();
}

bool SubExpress::matches(const ns::String* exid, const ns::String* exnum) const
{
    // Null arguments never match. Both the exid and the number must be equal, compared under this
    // number's lock.
    if (!exid || !exnum)
        return false;
    std::lock_guard lock(m_lock);
    return m_exid && m_exnum && m_exid->isEqual(*exid) && m_exnum->isEqual(*exnum);
}

// OrderObject

void OrderObject::fields(FieldVisitor& visitor)
{
    visitor.field("_title", m_title);
    visitor.field("_done", m_done);
    visitor.field("_orderID", m_orderID);
}

void OrderObject::setDone(signed char done)
{
    set(m_done, done);
    // Runs after `set` has released the order's lock, so re-sorting the catalog can read this
    // order's done flag again.
    OrderCatalog::sharedOrderCatalog()->sortOrderList();
}

bool OrderObject::isLegal() const
{
    auto identifier = orderID();
    // For example, "$123" and "" are not legal; "123" is.
    return identifier && identifier->length() > 0 && !identifier->hasPrefix("$");
}

// OrderBindObject

std::shared_ptr<OrderBindObject> OrderBindObject::create()
{
    // Unlike the Blank state that restoring starts from, a new order gets a header, an empty
    // mutable number list and the current time in seconds since the reference date.
    auto order = std::make_shared<OrderBindObject>(Blank {});
    order->m_order = OrderObject::create();
    order->m_subExpressArray = ns::MutableArray::create();
    order->m_time = ns::Date::now()->timeIntervalSinceReferenceDate();
    return order;
}

void OrderBindObject::fields(FieldVisitor& visitor)
{
    visitor.field("_step", m_step);
    visitor.arrayField<ns::Object>("_extArray", m_extArray);
    visitor.field("_order", m_order);
    visitor.field("_time", m_time);
    visitor.arrayField<SubExpress>("_subExpressArray", m_subExpressArray);
}

std::string OrderBindObject::description() const
{
    auto header = order();
    return ns::format("title:%@  orderid %@ , done %d step %d", header ? header->title() : nullptr,
        header ? header->orderID() : nullptr, header ? int(header->done()) : 0, step());
}

std::vector<std::shared_ptr<SubExpress>> OrderBindObject::subExpresses() const
{
    // A snapshot: elements that are not SubExpress are skipped, and a nil array gives an empty
    // list.
    std::vector<std::shared_ptr<SubExpress>> list;
    auto array = subExpressArray();
    if (!array)
        return list;
    list.reserve(array->count());
    for (size_t i = 0; i < array->count(); ++i) {
        if (auto number = array->objectAtIndexAs<SubExpress>(i))
            list.push_back(std::move(number));
    }
    return list;
}

void OrderBindObject::resetUpdateState()
{
    for (auto& number : subExpresses())
        number->setUpdating(0);
}

void OrderBindObject::resetUpdateState(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum)
{
    if (!exid)
        ns::assertFail("-[OrderBindObject resetUpdateState:num:]", 158);
    if (!exnum)
        ns::assertFail("-[OrderBindObject resetUpdateState:num:]", 159);
    for (auto& number : subExpresses()) {
        // Only the first matching number is reset.
        if (number->matches(exid.get(), exnum.get())) {
            number->setUpdating(0);
            return;
        }
    }
}

double OrderBindObject::calRowHeight() const
{
    // A base of 30 plus each number's collapsed height.
    double height = 30;
    for (auto& number : subExpresses())
        height += number->calRowHeight(false);
    return height;
}

bool OrderBindObject::isExistedOrderID(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum) const
{
    for (auto& number : subExpresses()) {
        if (number->matches(exid.get(), exnum.get()))
            return true;
    }
    return false;
}

ns::ComparisonResult OrderBindObject::compareByDone(const OrderBindObject& other) const
{
    auto mine = order();
    auto theirs = other.order();
    bool myDone = mine && mine->done();
    bool theirDone = theirs && theirs->done();
    // Orders not done sort before done ones. Within the same state the earlier time comes first;
    // equal times give Descending, never Same.
    if (myDone != theirDone)
        return myDone ? ns::ComparisonResult::Descending : ns::ComparisonResult::Ascending;
    return time() < other.time() ? ns::ComparisonResult::Ascending : ns::ComparisonResult::Descending;
}

void OrderBindObject::doRead()
{
    for (auto& number : subExpresses()) {
        number->setIsnew(0);
        number->setRead(0);
    }
}

namespace {

// Puts `subExpress` in the place of the number it is (the same object, or the same exid and
// number); false when the list holds no such number.
bool replaceMatching(std::vector<ns::Id>& list, const std::shared_ptr<SubExpress>& subExpress)
{
    // Read once before the loop, through the number's locked accessors.
    auto exid = subExpress->exid();
    auto exnum = subExpress->exnum();
    for (auto& entry : list) {
        auto number = ns::as<SubExpress>(entry);
        // A number counts as a match if it is the same object or has the same exid and number.
        // Only the first match is replaced, and it keeps its position.
        if (number && (number == subExpress || number->matches(exid.get(), exnum.get()))) {
            entry = subExpress;
            return true;
        }
    }
    return false;
}

std::string removalKey(const ns::String* exid, const ns::String* exnum)
{
    // Nil and empty parts give the same key. Example: exid "sf" and number "123" give "sf\n123".
    return (exid ? exid->utf8() : std::string()) + "\n" + (exnum ? exnum->utf8() : std::string());
}

} // namespace

bool OrderBindObject::placeSubExpress(const std::shared_ptr<SubExpress>& subExpress)
{
    std::lock_guard lock(m_lock);
    std::vector<ns::Id> list;
    if (m_subExpressArray)
        list = m_subExpressArray->objects();
    bool added = !replaceMatching(list, subExpress);
    // A new number goes to the front of the list.
    if (added)
        list.insert(list.begin(), subExpress);
    // A fresh array replaces the old one rather than changing it in place, so lists already handed
    // out by the accessor stay as they were.
    m_subExpressArray = ns::Array::create(std::move(list));
    return added;
}

OrderBindObject::Placed OrderBindObject::placeAnswer(const std::shared_ptr<SubExpress>& subExpress)
{
    std::lock_guard lock(m_lock);
    std::vector<ns::Id> list;
    if (m_subExpressArray)
        list = m_subExpressArray->objects();
    if (replaceMatching(list, subExpress)) {
        m_subExpressArray = ns::Array::create(std::move(list));
        return Placed::Updated;
    }
    // An existing entry is updated even if it was removed and added back. A number recorded as
    // removed and no longer in the list is not re-added by an answer.
    if (m_removed.contains(removalKey(subExpress->exid().get(), subExpress->exnum().get())))
        return Placed::Removed;
    list.insert(list.begin(), subExpress);
    m_subExpressArray = ns::Array::create(std::move(list));
    return Placed::Added;
}

bool OrderBindObject::removeSubExpress(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum)
{
    std::lock_guard lock(m_lock);
    // Recorded even when the number is not in the list, so it still blocks later answers while
    // this call returns false.
    m_removed.insert(removalKey(exid.get(), exnum.get()));
    std::vector<ns::Id> list;
    if (m_subExpressArray)
        list = m_subExpressArray->objects();
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
        auto number = ns::as<SubExpress>(*entry);
        if (number && number->matches(exid.get(), exnum.get())) {
            // Only the first match is removed. The function returns straight after the erase, so
            // the invalidated iterator is never used.
            list.erase(entry);
            m_subExpressArray = ns::Array::create(std::move(list));
            return true;
        }
    }
    return false;
}

void OrderBindObject::forgetRemoval(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum)
{
    std::lock_guard lock(m_lock);
    m_removed.erase(removalKey(exid.get(), exnum.get()));
}

bool OrderBindObject::wasRemoved(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum) const
{
    {
        // Scoped so the lock is released before isExistedOrderID, which reads the list through
        // accessors that take this same mutex.
        std::lock_guard lock(m_lock);
        if (!m_removed.contains(removalKey(exid.get(), exnum.get())))
            return false;
    }
    // True only for a number that is recorded as removed and is not in the list now.
    return !isExistedOrderID(exid, exnum);
}

} // namespace core
