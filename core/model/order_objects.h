// The user's orders as the tracking core keeps them: an order (`OrderBindObject`) with its
// header (`OrderObject`), its courier numbers (`SubExpress`) and their tracking lines
// (`ExProgress`). The order store holds them ("orderlist.info"); the reply converters fill
// them; the screens read them.
// Class names and field keys are part of the stored order list: never rename them.
#pragma once

#include "core/model/kk_model.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

namespace core {

// One tracking line of a courier number.
class ExProgress final : public KKModel {
public:
    static constexpr std::string_view ClassName = "ExProgress";

    static std::shared_ptr<ExProgress> create() { return std::make_shared<ExProgress>(Blank {}); }
    explicit ExProgress(Blank) { }

    std::string_view className() const override { return ClassName; }
    void fields(FieldVisitor& visitor) override;

    // The line's height in the detail rows: L + the text's height in the 12-point system font
    // (line height L) wrapped at 232 points and cut off at ten lines, + 5. Nil text measures 0.
    double calcHeight() const;

    std::shared_ptr<ns::String> text() const { return get(m_text); }
    void setText(std::shared_ptr<ns::String> text) { set(m_text, std::move(text)); }
    int32_t time() const { return get(m_time); }
    void setTime(int32_t time) { set(m_time, time); }

private:
    std::shared_ptr<ns::String> m_text;
    int32_t m_time = 0;
};

// One courier number of an order.
class SubExpress final : public KKModel {
public:
    static constexpr std::string_view ClassName = "SubExpress";
    // User-defaults key of the remarks: a dictionary from courier number to remark text.
    static constexpr std::string_view RemarkDefaultsKey = "ExpressRemark";

    static std::shared_ptr<SubExpress> create() { return std::make_shared<SubExpress>(Blank {}); }
    explicit SubExpress(Blank) { }

    std::string_view className() const override { return ClassName; }
    void fields(FieldVisitor& visitor) override;

    // The row's height: the size-14 system font's text "状态:<latest line>" wrapped at 232
    // points within two lines, + 60; expanded, + 10 and, per tracking line, its calcHeight + 10.
    double calRowHeight(bool expanded) const;

    // The user's remark, shared by every courier number with the same `exnum`; nil without one.
    std::shared_ptr<ns::String> remark() const;
    // Stores and synchronises the defaults at once; nothing happens for a nil remark or exnum.
    void setRemark(const std::shared_ptr<ns::String>& remark);

    std::shared_ptr<ns::String> exid() const { return get(m_exid); }
    void setExid(const std::shared_ptr<ns::String>& exid) { set(m_exid, copiedText(exid)); }
    // Array of ExProgress, in the order the service sent them; the last is the latest.
    std::shared_ptr<ns::Array> exProgress() const { return get(m_exProgress); }
    void setExProgress(std::shared_ptr<ns::Array> exProgress) { set(m_exProgress, std::move(exProgress)); }
    std::shared_ptr<ns::String> exnum() const { return get(m_exnum); }
    void setExnum(const std::shared_ptr<ns::String>& exnum) { set(m_exnum, copiedText(exnum)); }
    std::shared_ptr<ns::String> msg() const { return get(m_msg); }
    void setMsg(std::shared_ptr<ns::String> msg) { set(m_msg, std::move(msg)); }
    signed char updating() const { return get(m_updating); }
    void setUpdating(signed char updating) { set(m_updating, updating); }
    signed char read() const { return get(m_read); }
    void setRead(signed char read) { set(m_read, read); }
    signed char isnew() const { return get(m_isnew); }
    void setIsnew(signed char isnew) { set(m_isnew, isnew); }
    int32_t status() const { return get(m_status); }
    void setStatus(int32_t status) { set(m_status, status); }
    int32_t time() const { return get(m_time); }
    void setTime(int32_t time) { set(m_time, time); }

    // exid and exnum both equal to these (nil equals nothing).
    bool matches(const ns::String* exid, const ns::String* exnum) const;

private:
    std::shared_ptr<ns::String> m_exid;
    std::shared_ptr<ns::Array> m_exProgress;
    std::shared_ptr<ns::String> m_exnum;
    std::shared_ptr<ns::String> m_msg;
    signed char m_updating = 0;
    signed char m_read = 0;
    signed char m_isnew = 0;
    int32_t m_status = 0;
    int32_t m_time = 0;
};

// The header of an order.
class OrderObject final : public KKModel {
public:
    static constexpr std::string_view ClassName = "OrderObject";

    static std::shared_ptr<OrderObject> create() { return std::make_shared<OrderObject>(Blank {}); }
    explicit OrderObject(Blank) { }

    std::string_view className() const override { return ClassName; }
    void fields(FieldVisitor& visitor) override;

    // Stores the flag, then re-sorts the shared order list (unfinished first, newest first),
    // on every call, whichever order this is.
    void setDone(signed char done);
    // Created on the service: an id that is not empty and does not begin with "$".
    bool isLegal() const;

    std::shared_ptr<ns::String> title() const { return get(m_title); }
    void setTitle(std::shared_ptr<ns::String> title) { set(m_title, std::move(title)); }
    signed char done() const { return get(m_done); }
    std::shared_ptr<ns::String> orderID() const { return get(m_orderID); }
    void setOrderID(std::shared_ptr<ns::String> orderID) { set(m_orderID, std::move(orderID)); }

private:
    std::shared_ptr<ns::String> m_title;
    signed char m_done = 0;
    std::shared_ptr<ns::String> m_orderID;
};

// One order as the user sees it.
class OrderBindObject final : public KKModel {
public:
    static constexpr std::string_view ClassName = "OrderBindObject";

    // A new order: an empty header, no courier numbers, step 0, created now.
    static std::shared_ptr<OrderBindObject> create();
    explicit OrderBindObject(Blank) { }

    std::string_view className() const override { return ClassName; }
    void fields(FieldVisitor& visitor) override;
    // "title:<title>  orderid <id> , done <done> step <step>"
    std::string description() const override;

    // Clears `updating` on every courier number.
    void resetUpdateState();
    // Clears `updating` on the first courier number with this exid and exnum.
    void resetUpdateState(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum);
    // 30, plus the collapsed row height of every courier number.
    double calRowHeight() const;
    bool isExistedOrderID(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum) const;
    // Unfinished before finished, then the older first; never Same.
    ns::ComparisonResult compareByDone(const OrderBindObject& other) const;
    // Clears `isnew` and `read` on every courier number.
    void doRead();

    // Puts a courier number in place of the one with the same exid and exnum, or at the front
    // when there is none, in one step under the order's lock (replies for the same order run
    // in parallel). The list object is replaced, never changed. Answers whether it was added.
    bool placeSubExpress(const std::shared_ptr<SubExpress>& subExpress);
    // placeSubExpress for a service's answer: a number the person removed from the order since
    // (removeSubExpress) and that it does not hold again is not brought back (Removed).
    enum class Placed { Updated, Added, Removed };
    Placed placeAnswer(const std::shared_ptr<SubExpress>& subExpress);
    // The person removes a number (deleted, or replaced by an edit): the first with this exid and
    // exnum leaves the list (replaced, never changed), and answers already on their way about it
    // no longer bring it back. False when the order did not hold it (it is remembered all the same).
    bool removeSubExpress(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum);
    // The person adds the number again: its answers count once more.
    void forgetRemoval(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum);
    // The person removed this number and the order does not hold it again.
    bool wasRemoved(const std::shared_ptr<ns::String>& exid, const std::shared_ptr<ns::String>& exnum) const;

    int32_t step() const { return get(m_step); }
    void setStep(int32_t step) { set(m_step, step); }
    std::shared_ptr<ns::MutableArray> extArray() const { return get(m_extArray); }
    void setExtArray(std::shared_ptr<ns::MutableArray> extArray) { set(m_extArray, std::move(extArray)); }
    std::shared_ptr<OrderObject> order() const { return get(m_order); }
    void setOrder(std::shared_ptr<OrderObject> order) { set(m_order, std::move(order)); }
    // Seconds since the reference date (2001-01-01 UTC).
    double time() const { return get(m_time); }
    void setTime(double time) { set(m_time, time); }
    // Array of SubExpress; the newest number first.
    std::shared_ptr<ns::Array> subExpressArray() const { return get(m_subExpressArray); }
    void setSubExpressArray(std::shared_ptr<ns::Array> subExpressArray) { set(m_subExpressArray, std::move(subExpressArray)); }

private:
    // The courier numbers as typed pointers (a snapshot; nil entries skipped).
    std::vector<std::shared_ptr<SubExpress>> subExpresses() const;

    int32_t m_step = 0;
    std::shared_ptr<ns::MutableArray> m_extArray;
    std::shared_ptr<OrderObject> m_order;
    double m_time = 0;
    std::shared_ptr<ns::Array> m_subExpressArray;
    // "exid\nexnum" of the numbers the person removed in this run; not archived (a relaunch has
    // no answer on its way).
    std::set<std::string> m_removed;
};

} // namespace core
