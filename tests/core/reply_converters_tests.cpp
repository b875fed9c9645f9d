// Replies of the service, as the JSON reader hands them over, into model objects; and the
// merge of a courier-number query into its order.
#include "tests/core/core_fixture.h"

#include "core/converters/reply_converters.h"
#include "core/stores/order_catalog.h"

#include "base/json/svc_json_parser.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"

#include <functional>

namespace core::testing {
namespace {

// Parses the JSON and insists on a dictionary. On unparsable or non-dictionary text the current
// test fails, but an empty dictionary is still returned, so the converters below always get a
// valid reference.
std::shared_ptr<ns::Dictionary> reply(std::string_view json)
{
    auto value = ns::as<ns::Dictionary>(base::JSONValue(json));
    EXPECT_TRUE(value) << json;
    return value ? value : ns::Dictionary::create();
}

// Maps a null string to "(nil)", so an absent value (null) and an empty one ("") stay apart in the
// expectations.
std::string text(const std::shared_ptr<ns::String>& value)
{
    return value ? value->utf8() : "(nil)";
}

using ConverterTest = CoreTest;

// What a text field makes of every kind of value, through one field of each converter.
TEST_F(ConverterTest, TextFieldsTakeTextAndNumbersOnly)
{
    // Each row is tried on nine fields. The plain column is for fields that leave JSON null as
    // nil. The nullBecomesEmpty column is for price and direct_url, which turn JSON null into
    // empty text.
    struct Case {
        const char* value; // JSON; null: the key is absent
        const char* plain;
        const char* nullBecomesEmpty;
    };
    // Numbers come back as text made from the parsed number, not the raw JSON: "12.50" reads as
    // 12.5 and gives "12.5", and true gives "1". Arrays and objects give nil in every field.
    const Case cases[] = {
        { "\"顺丰\"", "顺丰", "顺丰" },
        { "123", "123", "123" },
        { "12.50", "12.5", "12.5" },
        { "null", "(nil)", "" },
        { "[1]", "(nil)", "(nil)" },
        { "{\"a\":1}", "(nil)", "(nil)" },
        { "true", "1", "1" },
        { nullptr, "(nil)", "(nil)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        // Builds {"key":value} under each converter's own key, or {} when the row's value is
        // nullptr, so the same value is put through every field.
        auto field = [&](const char* key) { return c.value ? reply("{\"" + std::string(key) + "\":" + c.value + "}") : reply("{}"); };
        EXPECT_EQ(text(DataObject::toExpressInfo(*field("name"))->name()), c.plain);
        EXPECT_EQ(text(DataObject::toExpressInfo(*field("price"))->price()), c.nullBecomesEmpty);
        EXPECT_EQ(text(DataObject::toInfoObject(*field("direct_url"))->linkUrl()), c.nullBecomesEmpty);
        EXPECT_EQ(text(DataObject::toInfoObject(*field("sub_id"))->sid()), c.plain);
        EXPECT_EQ(text(DataObject::toProductInfo(*field("id"))->pid()), c.plain);
        EXPECT_EQ(text(DataObject::toSubExpress(*field("exnum"))->exnum()), c.plain);
        EXPECT_EQ(text(DataObject::toExProgress(*field("text"))->text()), c.plain);
        EXPECT_EQ(text(DataObject::toBaseInfo(*field("update_url"))->updateURL()), c.plain);
        // order_id lands in the order object nested inside the bind object, not on the bind object
        // itself.
        EXPECT_EQ(text(DataObject::toOrderBindObject(*field("order_id"))->order()->orderID()), c.plain);
    }
}

TEST_F(ConverterTest, ScalarFieldsReadNumbersAndTextAndNothingElse)
{
    // integer is for int32 fields, flag for fields read as yes/no, and lowByte for isbold, which
    // keeps one signed byte: 256 gives 0 and -1 stays -1.
    struct Case {
        const char* value;
        int32_t integer;
        bool flag;
        signed char lowByte;
    };
    // Text is read like a number where it holds one ("1", "0"), and "2.7" truncates to 2.
    // "\"YES\"" reads as 0 for integers yet true as a flag, while "\"abc\"" is 0 and false in
    // both.
    const Case cases[] = {
        { "1", 1, true, 1 },
        { "\"1\"", 1, true, 1 },
        { "\"0\"", 0, false, 0 },
        { "\"YES\"", 0, true, 0 },
        { "true", 1, true, 1 },
        { "false", 0, false, 0 },
        { "2.7", 2, true, 2 },
        { "256", 256, true, 0 },
        { "-1", -1, true, -1 },
        { "null", 0, false, 0 },
        { "[1]", 0, false, 0 },
        { "{}", 0, false, 0 },
        { "\"abc\"", 0, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto field = [&](const char* key) { return reply("{\"" + std::string(key) + "\":" + c.value + "}"); };
        EXPECT_EQ(DataObject::toExpressInfo(*field("type"))->type(), c.integer);
        EXPECT_EQ(DataObject::toSubExpress(*field("status"))->status(), c.integer);
        EXPECT_EQ(DataObject::toProductInfo(*field("update_time"))->updateTime(), c.integer);
        EXPECT_EQ(DataObject::toExpressInfo(*field("queryable"))->queryable(), c.flag);
        // hasqr and update_flag hold the flag reading as 1 or 0 rather than the integer. For
        // example "256" and "-1" both give 1 there, while type gives 256 and -1.
        EXPECT_EQ(DataObject::toExpressInfo(*field("hasqr"))->hasqr(), c.flag ? 1 : 0);
        EXPECT_EQ(DataObject::toBaseInfo(*field("update_flag"))->updateFlag(), c.flag ? 1 : 0);
        // The bind object's status goes into the order's done flag, so it follows the flag column.
        EXPECT_EQ(DataObject::toOrderBindObject(*field("status"))->order()->done(), c.flag);
        EXPECT_EQ(DataObject::toExpressInfo(*field("isbold"))->isBold(), c.lowByte);
        EXPECT_EQ(DataObject::toInfoObject(*field("isbold"))->isBold(), c.lowByte);
    }
    // A value no int holds is no status, never its low 32 bits (4294967297 would read as 1,
    // delivered). Times come as 64-bit values and are kept in 32 bits.
    const struct {
        // integer is what status and type keep: 0 for anything outside int32. time keeps the low
        // 32 bits. For example, 3000000000.5 truncates to 3000000000, and 3000000000 - 4294967296
        // = -1294967296. -2147483648.5 truncates toward zero into range, so both readings give
        // INT32_MIN.
        const char* value;
        int32_t integer;
        int32_t time;
    } outOfRange[] = {
        { "4294967297", 0, 1 },
        { "\"4294967297\"", 0, 1 },
        { "2147483648", 0, INT32_MIN },
        { "-2147483649", 0, INT32_MAX },
        { "3000000000.5", 0, -1294967296 },
        { "-2147483648.5", INT32_MIN, INT32_MIN },
        { "18446744073709551617", 0, -1 },
        { "2147483647", INT32_MAX, INT32_MAX },
        { "-2147483648", INT32_MIN, INT32_MIN },
    };
    for (const auto& c : outOfRange) {
        SCOPED_TRACE(c.value);
        auto field = [&](const char* key) { return reply("{\"" + std::string(key) + "\":" + c.value + "}"); };
        EXPECT_EQ(DataObject::toSubExpress(*field("status"))->status(), c.integer);
        EXPECT_EQ(DataObject::toExpressInfo(*field("type"))->type(), c.integer);
        EXPECT_EQ(DataObject::toExProgress(*field("time"))->time(), c.time);
        EXPECT_EQ(DataObject::toProductInfo(*field("update_time"))->updateTime(), c.time);
    }
    // A time given as text is read like a number.
    EXPECT_EQ(DataObject::toExProgress(*reply(R"({"time":"1378000000"})"))->time(), 1378000000);
}

TEST_F(ConverterTest, CompanyFromAFullReply)
{
    // channel and hit appear in the reply, but the converter does not read them; the expectations
    // at the end check that.
    auto info = DataObject::toExpressInfo(*reply(R"({"queryable":1,"exid":"shunfeng","name":"顺丰速运","url":"http://sf.invalid",
        "logo_url":"http://sf.invalid/logo.png","desc":"d","tel":"95338","hasqr":"1","extra":"x","subtitle":"SF Express",
        "type":"0","kk":"123","price":"10元","state":"广东","email":"a@sf.invalid","color":"#FF0000","isbold":1,
        "channel":"ignored","hit":99})"));
    EXPECT_EQ(info->queryable(), 1);
    EXPECT_EQ(text(info->exid()), "shunfeng");
    EXPECT_EQ(text(info->name()), "顺丰速运");
    EXPECT_EQ(text(info->url()), "http://sf.invalid");
    EXPECT_EQ(text(info->logoUrl()), "http://sf.invalid/logo.png");
    EXPECT_EQ(text(info->desc()), "d");
    EXPECT_EQ(text(info->tel()), "95338");
    EXPECT_EQ(info->hasqr(), 1);
    EXPECT_EQ(text(info->extra()), "x");
    EXPECT_EQ(text(info->subName()), "SF Express");
    EXPECT_EQ(info->type(), 0);
    EXPECT_EQ(text(info->kk()), "123");
    EXPECT_EQ(text(info->price()), "10元");
    EXPECT_EQ(text(info->state()), "广东");
    EXPECT_EQ(text(info->email()), "a@sf.invalid");
    EXPECT_EQ(text(info->color()), "#FF0000");
    EXPECT_EQ(info->isBold(), 1);
    // Not part of the reply's fields.
    EXPECT_FALSE(info->channel());
    EXPECT_FALSE(info->expressTip());
    EXPECT_EQ(info->hit(), 0);
}

TEST_F(ConverterTest, NewsBaseInformationAndDeals)
{
    // The numeric sub_id 5 becomes the text "5". text fills desc and img fills image. The colour
    // text has no leading '#' and still parses to opaque green.
    auto news = DataObject::toInfoObject(*reply(R"({"sub_id":5,"title":"标题","text":"正文","img":"i.png","color":"00FF00"})"));
    EXPECT_EQ(text(news->sid()), "5");
    EXPECT_EQ(text(news->desc()), "正文");
    EXPECT_EQ(text(news->image()), "i.png");
    ASSERT_TRUE(news->color());
    EXPECT_EQ(news->color()->color(), (cg::Color { 0, 1, 0, 1 }));
    // A null or unparsable colour leaves no colour object at all.
    EXPECT_FALSE(DataObject::toInfoObject(*reply(R"({"color":null})"))->color());
    EXPECT_FALSE(DataObject::toInfoObject(*reply(R"({"color":"zz"})"))->color());

    // The numeric flag 3 is kept as a number object. The array and text values given for the other
    // two flags leave them null. app_ver is text but is read as the number 2.1.
    auto base = DataObject::toBaseInfo(*reply(R"({"app_ver":"2.1","forwardex_flag":3,"infolist_flag":[1],"standardex_flag":"x",
        "update_flag":"1","update_text":"新版本","rate_url":"r","fav_url":"f"})"));
    EXPECT_EQ(base->appVer()->doubleValue(), 2.1);
    EXPECT_EQ(base->forwardex()->intValue(), 3);
    EXPECT_FALSE(base->infolist());
    EXPECT_FALSE(base->standardex());
    EXPECT_EQ(base->updateFlag(), 1);
    EXPECT_EQ(text(base->updateTip()), "新版本");
    EXPECT_EQ(text(base->rateURL()), "r");
    EXPECT_EQ(text(base->favoritesURL()), "f");
    // With appVer 2.1, version 1.9 counts as older, so a new version is reported.
    EXPECT_TRUE(base->hasNewVersion(*ns::str("1.9")));

    // The numeric id 7 becomes the text "7", and update_time is read as a number.
    auto deal = DataObject::toProductInfo(*reply(R"({"gid":"g","id":7,"title":"t","intro":"i","simg":"s","bimg":"b",
        "price":"¥9","update_time":1378000000,"purl":"p","source":"天猫"})"));
    EXPECT_EQ(text(deal->gid()), "g");
    EXPECT_EQ(text(deal->pid()), "7");
    EXPECT_EQ(text(deal->intro()), "i");
    EXPECT_EQ(text(deal->simg()), "s");
    EXPECT_EQ(text(deal->bimg()), "b");
    EXPECT_EQ(text(deal->price()), "¥9");
    EXPECT_EQ(deal->updateTime(), 1378000000);
    EXPECT_EQ(text(deal->purl()), "p");
    EXPECT_EQ(text(deal->source()), "天猫");
}

TEST_F(ConverterTest, OrderRowSortsTheSharedList)
{
    // The shared catalog starts as { "1", "2" }, with order "1" done. That order is deliberately
    // unsorted, so a later sort shows up in the expectations.
    auto catalog = OrderCatalog::sharedOrderCatalog();
    auto finished = makeOrder("1", {}, TestStartTime);
    finished->order()->setDone(1);
    catalog->setOrderList({ finished, makeOrder("2", {}, TestStartTime - 10) });

    // The "junk" string inside express is skipped, and the numeric exnum 456 becomes "456". That
    // is why two numbers come out of three entries.
    auto order = DataObject::toOrderBindObject(*reply(R"({"order_id":123,"status":"1","title":"冬衣",
        "express":[{"exid":"sf","exnum":"SF1","msg":"m","status":"3"},"junk",{"exid":"ems","exnum":456}]})"));
    EXPECT_EQ(text(order->order()->orderID()), "123");
    EXPECT_EQ(order->order()->done(), 1);
    EXPECT_EQ(text(order->order()->title()), "冬衣");
    EXPECT_EQ(order->step(), 0);
    // The reply carries no time; the converted order's time equals TestStartTime.
    EXPECT_EQ(order->time(), TestStartTime);
    ASSERT_EQ(order->subExpressArray()->count(), 2u);
    auto first = order->subExpressArray()->objectAtIndexAs<SubExpress>(0);
    EXPECT_EQ(text(first->exid()), "sf");
    EXPECT_EQ(text(first->msg()), "m");
    EXPECT_EQ(first->status(), 3);
    // With no progress key, a number has no progress array at all, not an empty one.
    EXPECT_FALSE(first->exProgress());
    EXPECT_EQ(text(order->subExpressArray()->objectAtIndexAs<SubExpress>(1)->exnum()), "456");
    // The done flag went through setDone: the shared list is sorted now.
    EXPECT_EQ(orderIDs(catalog->orderList()), (std::vector<std::string> { "2", "1" }));

    // An empty express array still gives an array, empty, never null.
    auto bare = DataObject::toOrderBindObject(*reply(R"({"order_id":"9","express":[]})"));
    ASSERT_TRUE(bare->subExpressArray());
    EXPECT_EQ(bare->subExpressArray()->count(), 0u);
}

// Order "88" holds ems:EE1 then sf:SF1. The second is m_existing, which has one progress line.
// Every SubExpress posted with RequestExpressInfoDidFinish is recorded in m_posted, in order.
class MergeTest : public CoreTest {
protected:
    MergeTest()
    {
        m_order = makeOrder("88");
        m_existing = makeNumber("sf", "SF1", { { "old line", 1 } });
        m_order->setSubExpressArray(ns::Array::create({ makeNumber("ems", "EE1"), m_existing }));
        ns::NotificationCenter::defaultCenter()->addObserver(this, DataObject::RequestExpressInfoDidFinish, nullptr,
            [this](const std::shared_ptr<ns::Notification>& note) { m_posted.push_back(ns::as<SubExpress>(note->object())); });
    }
    // The observer is removed under the same `this` it was added with, so the lambda capturing
    // `this` cannot run after the fixture is destroyed.
    ~MergeTest() override { ns::NotificationCenter::defaultCenter()->removeObserver(this); }

    bool merge(std::string_view json, const std::shared_ptr<OrderBindObject>& order)
    {
        // Every merge passes the time 1378000999, which the known-number test expects to find on
        // the updated number.
        return DataObject::mergeBindInfoObject(*reply(json), order, ns::num(1378000999));
    }
    std::vector<std::string> numbers() const
    {
        std::vector<std::string> list;
        // Lists "exid:exnum" in array order, so the tests check both which numbers are held and
        // their positions.
        for (auto& entry : m_order->subExpressArray()->objects())
            list.push_back(ns::as<SubExpress>(entry)->exid()->utf8() + ":" + ns::as<SubExpress>(entry)->exnum()->utf8());
        return list;
    }

    std::shared_ptr<OrderBindObject> m_order;
    std::shared_ptr<SubExpress> m_existing;
    std::vector<std::shared_ptr<SubExpress>> m_posted;
};

TEST_F(MergeTest, KnownNumberIsUpdatedInPlace)
{
    // updating is set first so that the merge's reset to 0 can be seen.
    m_existing->setUpdating(1);
    auto before = m_order->subExpressArray();
    // A false return means no number was added: the known pair is updated where it stands.
    EXPECT_FALSE(merge(R"({"order_id":88,"exid":"sf","exnum":"SF1","msg":"ok","status":1,"isnew":"1",
        "progress":[{"text":"揽收","time":100},{"text":"签收","time":200}]})", m_order));
    EXPECT_EQ(numbers(), (std::vector<std::string> { "ems:EE1", "sf:SF1" }));
    EXPECT_EQ(m_order->subExpressArray()->objectAtIndexAs<SubExpress>(1), m_existing);
    // The array object is swapped, and the old one still counts 2, so anyone holding the previous
    // array keeps its contents.
    EXPECT_NE(m_order->subExpressArray(), before); // replaced, never changed in place
    EXPECT_EQ(before->count(), 2u);
    EXPECT_EQ(m_existing->updating(), 0);
    EXPECT_EQ(text(m_existing->msg()), "ok");
    EXPECT_EQ(m_existing->status(), 1);
    EXPECT_EQ(m_existing->isnew(), 1);
    EXPECT_EQ(m_existing->time(), 1378000999);
    ASSERT_EQ(m_existing->exProgress()->count(), 2u);
    EXPECT_EQ(text(m_existing->exProgress()->objectAtIndexAs<ExProgress>(1)->text()), "签收");
    // Exactly one notification is posted, and it carries the updated object itself.
    EXPECT_EQ(m_posted, (std::vector<std::shared_ptr<SubExpress>> { m_existing }));
}

TEST_F(MergeTest, NewNumberGoesFirst)
{
    struct Case {
        const char* name;
        const char* json;
        std::vector<std::string> numbers;
    };
    // A number is identified by its exid and exnum together: the same exnum under another courier
    // is new. A numeric exnum is stored as text.
    const Case cases[] = {
        { "new number", R"({"order_id":"88","exid":"yt","exnum":"YT9"})", { "yt:YT9", "ems:EE1", "sf:SF1" } },
        { "same number, other courier", R"({"order_id":"88","exid":"ems","exnum":"SF1"})", { "ems:SF1", "ems:EE1", "sf:SF1" } },
        { "numeric number", R"({"order_id":"88","exid":"yt","exnum":12345})", { "yt:12345", "ems:EE1", "sf:SF1" } },
    };
    for (const auto& c : cases) {
        // Each case resets the array, because each merge puts its new number in front.
        m_order->setSubExpressArray(ns::Array::create({ makeNumber("ems", "EE1"), m_existing }));
        m_posted.clear();
        EXPECT_TRUE(merge(c.json, m_order)) << c.name;
        EXPECT_EQ(numbers(), c.numbers) << c.name;
        ASSERT_EQ(m_posted.size(), 1u);
        EXPECT_EQ(m_posted[0], m_order->subExpressArray()->objectAtIndexAs<SubExpress>(0));
    }
}

TEST_F(MergeTest, ReplyWithoutLinesClearsTheOldOnes)
{
    // A progress value that is not an array leaves an empty array in place of the old line.
    merge(R"({"order_id":"88","exid":"sf","exnum":"SF1","progress":"none"})", m_order);
    ASSERT_TRUE(m_existing->exProgress());
    EXPECT_EQ(m_existing->exProgress()->count(), 0u);
}

TEST_F(MergeTest, MissingFurtherNumbersAreAskedForOnce)
{
    // ems:EE1 and sf:SF1 are already held; the entry without an exnum and "junk" are skipped. That
    // leaves yt:YT1 and yt:YT2, each queried with order id "88".
    merge(R"({"order_id":88,"exid":"sf","exnum":"SF1","exts":[{"exid":"ems","exnum":"EE1"},{"exid":"yt","exnum":"YT1"},
        {"exid":"yt","exnum":"YT2"},{"exid":"yt"},"junk",{"exid":"sf","exnum":"SF1"}]})", m_order);
    EXPECT_EQ(m_requests->queries(), (std::vector<RecordingRequests::Query> { { "88", "yt", "YT1" }, { "88", "yt", "YT2" } }));
}

// An answer on its way when the person removed a number brings back nothing: neither that
// number, nor a query of it named among the answer's further numbers; added again, it counts.
TEST_F(MergeTest, ANumberTheUserRemovedIsNotBroughtBack)
{
    EXPECT_TRUE(m_order->removeSubExpress(ns::str("sf"), ns::str("SF1")));
    EXPECT_TRUE(m_order->removeSubExpress(ns::str("ems"), ns::str("EE1")));
    EXPECT_TRUE(m_order->wasRemoved(ns::str("sf"), ns::str("SF1")));
    // The merge adds and posts nothing. Of the further numbers, only yt:YT1 is queried, because
    // ems:EE1 was removed.
    EXPECT_FALSE(merge(R"({"order_id":"88","exid":"sf","exnum":"SF1","exts":[{"exid":"ems","exnum":"EE1"},{"exid":"yt","exnum":"YT1"}]})", m_order));
    EXPECT_TRUE(m_order->subExpressArray()->count() == 0) << ::testing::PrintToString(numbers());
    EXPECT_TRUE(m_posted.empty());
    EXPECT_EQ(m_requests->queries(), (std::vector<RecordingRequests::Query> { { "88", "yt", "YT1" } }));

    m_order->forgetRemoval(ns::str("sf"), ns::str("SF1"));
    EXPECT_FALSE(m_order->wasRemoved(ns::str("sf"), ns::str("SF1")));
    // Once sf:SF1's removal is forgotten the same reply adds it. A second identical merge returns
    // false, since the pair is now held. ems:EE1 stays marked removed.
    EXPECT_TRUE(merge(R"({"order_id":"88","exid":"sf","exnum":"SF1"})", m_order));
    EXPECT_EQ(numbers(), (std::vector<std::string> { "sf:SF1" }));
    EXPECT_TRUE(m_order->wasRemoved(ns::str("ems"), ns::str("EE1")));
    EXPECT_FALSE(merge(R"({"order_id":"88","exid":"sf","exnum":"SF1"})", m_order));
    EXPECT_EQ(numbers(), (std::vector<std::string> { "sf:SF1" }));
}

TEST_F(MergeTest, ReplyForAnOrderNoLongerHeldDoesNothing)
{
    std::vector<int> asserts;
    // The handler records the line of each assertion that fires and is put back afterwards. The
    // recorded lines must match the list exactly.
    auto previous = ns::setAssertHandler([&](const char*, int line) { asserts.push_back(line); });
    // With no order, the merge posts nothing and queries nothing, not even the further number YT2.
    EXPECT_FALSE(merge(R"({"order_id":"77","exid":"yt","exnum":"YT1","exts":[{"exid":"yt","exnum":"YT2"}]})", nullptr));
    ns::setAssertHandler(previous);
    EXPECT_EQ(asserts, (std::vector<int> { 125, 126 }));
    EXPECT_TRUE(m_posted.empty());
    EXPECT_TRUE(m_requests->queries().empty());
}

TEST_F(MergeTest, MismatchedOrderIDIsReportedButMerged)
{
    std::vector<int> asserts;
    auto previous = ns::setAssertHandler([&](const char*, int line) { asserts.push_back(line); });
    // The order id "77" does not match "88". The mismatch raises one assertion, yet the number is
    // merged, reported as added, and placed first.
    EXPECT_TRUE(merge(R"({"order_id":"77","exid":"yt","exnum":"YT1"})", m_order));
    ns::setAssertHandler(previous);
    EXPECT_EQ(asserts, (std::vector<int> { 125 }));
    EXPECT_EQ(numbers().front(), "yt:YT1");
}

TEST_F(MergeTest, ReplyWithoutANumberAddsNothing)
{
    // Each rejected reply (a null exnum, then a missing exid) logs one message, two in all, and
    // leaves the numbers unchanged.
    ns::testing::LogCapture log;
    EXPECT_FALSE(merge(R"({"order_id":"88","exid":"sf","exnum":null})", m_order));
    EXPECT_FALSE(merge(R"({"order_id":"88","exnum":"SF1"})", m_order));
    EXPECT_EQ(numbers(), (std::vector<std::string> { "ems:EE1", "sf:SF1" }));
    EXPECT_TRUE(m_posted.empty());
    EXPECT_EQ(log.messages().size(), 2u);
}

} // namespace
} // namespace core::testing
