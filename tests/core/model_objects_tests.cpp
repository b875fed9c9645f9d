// The model objects: their reflective archiving and restoring, and their own operations.
#include "tests/core/core_fixture.h"

#include "core/model/catalog_objects.h"
#include "core/model/order_objects.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/user_defaults.h"

#include <cstdio>
#include <functional>

namespace core::testing {
namespace {

// Archives the object into keyed-archive data and reads it straight back, so each test works on a
// freshly built object rather than the one it made; the archived data is dereferenced without a
// check, so archiving has to succeed.
ns::Id roundTrip(const ns::Id& object)
{
    return ns::KeyedUnarchiver::unarchiveObjectWithData(*ns::KeyedArchiver::archivedDataWithRootObject(object));
}

// Stands in for an archive written by another build: a class name with whatever values.
class ForeignObject final : public ns::Object, public ns::Coding {
public:
    // Only the archiving side exists here: className() gives the name the archive records, so
    // unarchiving builds that model class and reads these loose values through its own decoding.
    ForeignObject(std::string className, std::vector<std::pair<std::string, ns::Id>> values)
        : m_class_name(std::move(className)), m_values(std::move(values)) { }
    std::string_view className() const override { return m_class_name; }
    void encodeWithCoder(ns::KeyedArchiver& coder) const override
    {
        // Each pair becomes one keyed entry, in vector order, and nothing else is encoded, so
        // every other field of the named class is absent from the archive.
        for (auto& [key, value] : m_values)
            coder.encodeObject(value, key);
    }

private:
    std::string m_class_name;
    std::vector<std::pair<std::string, ns::Id>> m_values;
};

using ModelTest = CoreTest;

TEST_F(ModelTest, OrderSurvivesArchivingWithEveryField)
{
    // The time sits half a second off a whole day before the fixture's start, so the round trip
    // must keep the fraction.
    auto order = makeOrder("2013090112", "给妈妈的生日礼物", TestStartTime - 86400.5);
    order->order()->setDone(1);
    order->setStep(3);
    auto number = makeNumber("shunfeng", "SF1000200030", { { "已签收，签收人：本人", 1378000000 }, { "派送中", 1378000500 } });
    number->setMsg(ns::str("正常"));
    number->setStatus(1);
    number->setTime(1378000600);
    number->setUpdating(1);
    number->setRead(1);
    number->setIsnew(1);
    // Only the first number carries progress lines and flags; the second shows that a bare number
    // also comes back in its place.
    order->setSubExpressArray(ns::Array::create({ number, makeNumber("ems", "EE123456789CN") }));

    auto restored = ns::as<OrderBindObject>(roundTrip(order));
    ASSERT_TRUE(restored);
    // This compares pointers: restoring must yield a new object, not hand back the original.
    EXPECT_NE(restored, order);
    EXPECT_EQ(restored->order()->orderID()->utf8(), "2013090112");
    EXPECT_EQ(restored->order()->title()->utf8(), "给妈妈的生日礼物");
    EXPECT_EQ(restored->order()->done(), 1);
    EXPECT_EQ(restored->step(), 3);
    EXPECT_EQ(restored->time(), TestStartTime - 86400.5);
    // extArray was never set, and restoring must leave it unset rather than create an empty array.
    EXPECT_FALSE(restored->extArray());
    ASSERT_EQ(restored->subExpressArray()->count(), 2u);
    auto first = restored->subExpressArray()->objectAtIndexAs<SubExpress>(0);
    EXPECT_EQ(first->exid()->utf8(), "shunfeng");
    EXPECT_EQ(first->exnum()->utf8(), "SF1000200030");
    EXPECT_EQ(first->msg()->utf8(), "正常");
    EXPECT_EQ(first->status(), 1);
    EXPECT_EQ(first->time(), 1378000600);
    EXPECT_EQ(first->updating(), 1);
    EXPECT_EQ(first->read(), 1);
    EXPECT_EQ(first->isnew(), 1);
    ASSERT_EQ(first->exProgress()->count(), 2u);
    auto line = first->exProgress()->objectAtIndexAs<ExProgress>(0);
    EXPECT_EQ(line->text()->utf8(), "已签收，签收人：本人");
    EXPECT_EQ(line->time(), 1378000000);
    EXPECT_EQ(restored->subExpressArray()->objectAtIndexAs<SubExpress>(1)->exnum()->utf8(), "EE123456789CN");
}

TEST_F(ModelTest, CatalogObjectsSurviveArchiving)
{
    auto info = InfoObject::create();
    info->setTitle(ns::str("海淘攻略"));
    info->setSid(ns::str("7"));
    // An empty link is set on purpose: it must come back as an empty string, unlike the unset
    // image, which stays nil.
    info->setLinkUrl(ns::str(""));
    info->setColor(ColorObject::colorWithColor({ 1, 0.5, 0, 1 }));
    info->setIsBold(1);
    auto restoredInfo = ns::as<InfoObject>(roundTrip(info));
    ASSERT_TRUE(restoredInfo);
    EXPECT_EQ(restoredInfo->title()->utf8(), "海淘攻略");
    EXPECT_EQ(restoredInfo->linkUrl()->utf8(), "");
    EXPECT_FALSE(restoredInfo->image());
    ASSERT_TRUE(restoredInfo->color());
    EXPECT_EQ(restoredInfo->color()->color(), (cg::Color { 1, 0.5, 0, 1 }));
    EXPECT_EQ(restoredInfo->isBold(), 1);

    auto base = BaseInfoObject::create();
    base->setAppVer(ns::DecimalNumber::decimalNumberWithString("1.10"));
    base->setUpdateFlag(1);
    base->setRateURL(ns::str("http://example.invalid/rate"));
    auto restoredBase = ns::as<BaseInfoObject>(roundTrip(base));
    ASSERT_TRUE(restoredBase);
    // The decimal "1.10" prints back as "1.1", so the trailing zero is not kept, only the value.
    EXPECT_EQ(restoredBase->appVer()->stringValue(), "1.1");
    EXPECT_EQ(restoredBase->updateFlag(), 1);
    EXPECT_EQ(restoredBase->rateURL()->utf8(), "http://example.invalid/rate");
    // forwardex was never set and must stay nil after restoring.
    EXPECT_FALSE(restoredBase->forwardex());

    auto product = ProductObject::create();
    product->setGid(ns::str("g1"));
    product->setUpdateTime(1378000000);
    auto restoredProduct = ns::as<ProductObject>(roundTrip(product));
    ASSERT_TRUE(restoredProduct);
    EXPECT_EQ(restoredProduct->gid()->utf8(), "g1");
    EXPECT_EQ(restoredProduct->updateTime(), 1378000000);
}

TEST_F(ModelTest, RestoringSkipsInitialiserDefaultsAndSetterSideEffects)
{
    // A blank order archives without header or list; restoring must not invent them.
    auto blank = ns::as<OrderBindObject>(roundTrip(std::make_shared<OrderBindObject>(KKModel::Blank {})));
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->order());
    EXPECT_FALSE(blank->subExpressArray());
    // The blank order's time also stays 0 after restoring.
    EXPECT_EQ(blank->time(), 0);

    // The shared list holds a done order ahead of an open one: restoring a done header must
    // leave that order alone, where setDone would sort it.
    auto catalog = OrderCatalog::sharedOrderCatalog();
    auto finished = makeOrder("1", "done", TestStartTime);
    finished->order()->setDone(1);
    catalog->setOrderList({ finished, makeOrder("2", "open", TestStartTime) });
    auto header = ns::as<OrderObject>(roundTrip(finished->order()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->done(), 1);
    // Restoring the done flag stores the field without going through setDone, so the shared list
    // keeps the order it was given.
    EXPECT_EQ(orderIDs(catalog->orderList()), (std::vector<std::string> { "1", "2" }));
    // Calling setDone on the restored copy does re-sort the shared list, moving the done order
    // behind the open one, even though this header is not the object held in the list.
    header->setDone(1);
    EXPECT_EQ(orderIDs(catalog->orderList()), (std::vector<std::string> { "2", "1" }));
}

TEST_F(ModelTest, RestoringReadsLooseValuesAndRefusesWrongKinds)
{
    // Each case writes a single key under the named model class and leaves every other field out
    // of the archive.
    struct Case {
        const char* name;
        std::string className;
        std::string key;
        ns::Id stored;
        std::function<void(const ns::Id&)> check; // empty: restoring must raise
    };
    // 257 is 0x101, so a char field keeps the low byte 1. The number 123 reads back as the text
    // "123", and the text "1" reads as the flag 1. Text that does not parse leaves appVer nil
    // without raising. Containers, null or text in typed slots make unarchiving raise.
    const Case cases[] = {
        { "numeric id reads as text", "OrderObject", "_orderID", ns::num(123),
            [](const ns::Id& o) { EXPECT_EQ(ns::as<OrderObject>(o)->orderID()->utf8(), "123"); } },
        { "flag stored as text", "OrderObject", "_done", ns::str("1"),
            [](const ns::Id& o) { EXPECT_EQ(ns::as<OrderObject>(o)->done(), 1); } },
        { "char keeps its low byte", "SubExpress", "_read", ns::num(257),
            [](const ns::Id& o) { EXPECT_EQ(ns::as<SubExpress>(o)->read(), 1); } },
        { "version stored as text", "BaseInfoObject", "_appVer", ns::str("2.5"),
            [](const ns::Id& o) { EXPECT_EQ(ns::as<BaseInfoObject>(o)->appVer()->doubleValue(), 2.5); } },
        { "text that is no number leaves a number field nil", "BaseInfoObject", "_appVer", ns::str("beta"),
            [](const ns::Id& o) { EXPECT_FALSE(ns::as<BaseInfoObject>(o)->appVer()); } },
        { "array where text belongs", "OrderObject", "_title", ns::Array::create(), nullptr },
        { "null where a number belongs", "SubExpress", "_status", ns::Null::null(), nullptr },
        { "text where the header belongs", "OrderBindObject", "_order", ns::str("x"), nullptr },
        { "lines that are not tracking lines", "SubExpress", "_exProgress", ns::Array::create({ ns::str("x") }), nullptr },
        { "courier list that is no array", "OrderBindObject", "_subExpressArray", ns::Dictionary::create(), nullptr },
    };
    for (const auto& c : cases) {
        // Labels any failure in this iteration with the case name, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.name);
        auto data = ns::KeyedArchiver::archivedDataWithRootObject(
            std::make_shared<ForeignObject>(c.className, std::vector<std::pair<std::string, ns::Id>> { { c.key, c.stored } }));
        // Cases with a check must restore an object of exactly the named class before the check
        // looks inside it.
        if (c.check) {
            auto object = ns::KeyedUnarchiver::unarchiveObjectWithData(*data);
            ASSERT_TRUE(object);
            EXPECT_EQ(object->className(), c.className);
            c.check(object);
        } else {
            EXPECT_THROW(ns::KeyedUnarchiver::unarchiveObjectWithData(*data), ns::Exception);
        }
    }
}

TEST_F(ModelTest, ArchiveRecordsTheClassLineOfEveryModelClass)
{
    // The hierarchy recorded for OrderBindObject runs from itself through KKModel to NSObject; the
    // loop below only checks that each other model class can be found by name, which unarchiving
    // needs.
    EXPECT_EQ(ns::ClassRegistry::shared().classHierarchy("OrderBindObject"),
        (std::vector<std::string> { "OrderBindObject", "KKModel", "NSObject" }));
    for (auto name : { "OrderObject", "SubExpress", "ExProgress", "ExpressInfo", "InfoObject", "ProductObject", "BaseInfoObject" })
        EXPECT_TRUE(ns::ClassRegistry::shared().classNamed(name)) << name;
}

TEST_F(ModelTest, DescriptionsFollowTheDeclaredFields)
{
    auto order = makeOrder("42", "鞋子");
    order->setStep(2);
    // The two spaces after the title and the space before the comma belong to the expected format;
    // done prints 0 because it was never set here.
    EXPECT_EQ(order->description(), "title:鞋子  orderid 42 , done 0 step 2");

    auto info = InfoObject::create();
    info->setTitle(ns::str("t"));
    info->setSid(ns::str("s"));
    // Unset fields print as (null), and the uneven spacing around the bars must be matched
    // exactly.
    EXPECT_EQ(info->description(), "nextNode: (null) | title: t | desc: (null) |link: (null)|sid: s | image (null)");

    auto line = ExProgress::create();
    line->setText(ns::str("到达"));
    line->setTime(5);
    // Field names keep their leading underscores in this format.
    EXPECT_EQ(line->description(), "<ExProgress: _text = 到达; _time = 5>");
}

TEST_F(ModelTest, LegalOrderIDs)
{
    struct Case {
        const char* id; // null: no id
        bool legal;
    };
    // A missing or empty id is illegal, and so are "$" and "$1378000000", which begin with $. A $
    // placed later, even after a leading space, leaves the id legal.
    const Case cases[] = { { nullptr, false }, { "", false }, { "$", false }, { "$1378000000", false },
        { "1$", true }, { "2013090112", true }, { " $", true } };
    for (const auto& c : cases) {
        auto header = OrderObject::create();
        if (c.id)
            header->setOrderID(ns::str(c.id));
        EXPECT_EQ(header->isLegal(), c.legal) << (c.id ? c.id : "(nil)");
    }
}

TEST_F(ModelTest, RemarksAreSharedByNumberAndKeptInDefaults)
{
    auto first = makeNumber("sf", "SF1");
    auto second = makeNumber("ems", "SF1");
    auto nameless = SubExpress::create();

    // nameless has neither courier nor number, so its remark has nothing to be stored under.
    // Clearing first's remark while none is stored writes nothing, so the ExpressRemark key stays
    // absent.
    nameless->setRemark(ns::str("lost"));
    first->setRemark(nullptr);
    EXPECT_FALSE(ns::UserDefaults::standardUserDefaults()->objectForKey("ExpressRemark"));

    first->setRemark(ns::str("给爸爸"));
    // second has another courier but the same number SF1 and reads the remark set on first, so
    // remarks are keyed by the number alone.
    EXPECT_EQ(second->remark()->utf8(), "给爸爸");
    // The "lost" remark set on the nameless number was never kept.
    EXPECT_FALSE(nameless->remark());
    EXPECT_FALSE(makeNumber("sf", "SF2")->remark());

    // Written through at once: a fresh read of the defaults file still has it.
    ns::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(first->remark()->utf8(), "给爸爸");
    // Storing a remark for SF2 after the reload must leave SF1's entry in place, not replace the
    // whole stored collection.
    makeNumber("sf", "SF2")->setRemark(ns::str("second"));
    EXPECT_EQ(first->remark()->utf8(), "给爸爸");
}

TEST_F(ModelTest, RowHeightsMeasureTheirText)
{
    // FixedMetrics: 14-point lines are 17 high with 16 characters; 12-point lines 15 high with 19.
    auto line = [](const char* text) {
        auto progress = ExProgress::create();
        if (text)
            progress->setText(ns::str(text));
        return progress;
    };
    // calcHeight is 15 plus the text height plus 5; with no text the text height is 0.
    EXPECT_EQ(line(nullptr)->calcHeight(), 15 + 0 + 5);
    // The text is 19 characters, which fits one 12-point line of 19, so it is 15 high.
    EXPECT_EQ(line("一二三四五六七八九十一二三四五六七八九")->calcHeight(), 15 + 15 + 5);
    // 400 characters would need 22 lines of 19, but only ten lines are measured: 10 × 15 = 150.
    EXPECT_EQ(line(std::string(400, 'x').c_str())->calcHeight(), 15 + 150 + 5); // ten lines at most

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int32_t>> lines;
        bool expanded;
        double height;
    };
    // calRowHeight takes 17 per 14-point line of the latest progress line, at least one line and
    // at most two, plus 60. Expanded adds 10, then each line's calcHeight plus 10. Twenty x's at
    // 16 per line wrap to two lines (34). In the expanded case that same text takes two 12-point
    // lines (30).
    const Case cases[] = {
        { "no lines measures one line", {}, false, 17 + 60 },
        { "no lines, expanded", {}, true, 17 + 60 + 10 },
        { "the latest line wraps to two", { { "short", 1 }, { std::string(20, 'x'), 2 } }, false, 34 + 60 },
        { "a long latest line stops at two", { { std::string(100, 'x'), 1 } }, false, 34 + 60 },
        { "expanded adds every line", { { "a", 1 }, { std::string(20, 'x'), 2 } }, true, 34 + 60 + 10 + (15 + 15 + 5 + 10) + (15 + 30 + 5 + 10) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeNumber("sf", "1", c.lines)->calRowHeight(c.expanded), c.height) << c.name;

    auto order = makeOrder("1");
    // An order with no numbers measures 30; each bare number adds 77, which is 17 + 60.
    EXPECT_EQ(order->calRowHeight(), 30);
    order->setSubExpressArray(ns::Array::create({ makeNumber("sf", "1"), makeNumber("sf", "2") }));
    EXPECT_EQ(order->calRowHeight(), 30 + 77 + 77);
}

TEST_F(ModelTest, MeasuringWithoutAMeasurerIsAnError)
{
    // Removing the measurer makes measuring raise ns::Exception instead of returning a height.
    TextMeasure::install(nullptr);
    EXPECT_THROW(ExProgress::create()->calcHeight(), ns::Exception);
}

TEST_F(ModelTest, CourierNumberStatesOfAnOrder)
{
    auto order = makeOrder("1");
    auto a = makeNumber("sf", "1");
    auto b = makeNumber("ems", "1");
    for (auto& number : { a, b }) {
        number->setUpdating(1);
        number->setIsnew(1);
        number->setRead(1);
    }
    order->setSubExpressArray(ns::Array::create({ a, b }));

    std::vector<std::pair<std::string, int>> asserts;
    // Assertion reports are collected rather than allowed to stop the run, so the call with nil
    // arguments below can go ahead; the previous handler is put back right after.
    auto previous = ns::setAssertHandler([&](const char* method, int line) { asserts.emplace_back(method, line); });
    // Only the number matching both courier ems and number 1 is reset; a shares the number 1 but
    // not the courier.
    order->resetUpdateState(ns::str("ems"), ns::str("1"));
    EXPECT_EQ(a->updating(), 1);
    EXPECT_EQ(b->updating(), 0);
    order->resetUpdateState(nullptr, nullptr);
    ns::setAssertHandler(previous);
    // With a nil courier and a nil number, the method reports two assertions, one per argument,
    // each giving the method signature and its line.
    EXPECT_EQ(asserts, (std::vector<std::pair<std::string, int>> {
                           { "-[OrderBindObject resetUpdateState:num:]", 158 }, { "-[OrderBindObject resetUpdateState:num:]", 159 } }));

    // The form with no arguments clears the updating flag on a as well.
    order->resetUpdateState();
    EXPECT_EQ(a->updating(), 0);
    EXPECT_TRUE(order->isExistedOrderID(ns::str("sf"), ns::str("1")));
    EXPECT_FALSE(order->isExistedOrderID(ns::str("yt"), ns::str("1")));
    // A nil courier matches no number, even though the number itself is held.
    EXPECT_FALSE(order->isExistedOrderID(nullptr, ns::str("1")));
    order->doRead();
    // doRead clears isnew and read on both numbers, so the sum of the four 0/1 flags is 0 only if
    // all four were cleared.
    EXPECT_EQ(a->isnew() + a->read() + b->isnew() + b->read(), 0);
}

TEST_F(ModelTest, Comparisons)
{
    using R = ns::ComparisonResult;
    struct Case {
        bool doneA;
        double timeA;
        bool doneB;
        double timeB;
        R result;
    };
    // An open order comes ahead of a done one whatever the times. Within the same state the
    // earlier time comes first. Equal times give Descending, so the result is never Same.
    const Case cases[] = {
        { false, 1, true, 0, R::Ascending },
        { true, 0, false, 1, R::Descending },
        { false, 1, false, 2, R::Ascending },
        { true, 2, true, 1, R::Descending },
        { false, 1, false, 1, R::Descending }, // never Same
    };
    for (const auto& c : cases) {
        auto a = makeOrder("a", {}, c.timeA);
        auto b = makeOrder("b", {}, c.timeB);
        a->order()->setDone(c.doneA);
        b->order()->setDone(c.doneB);
        EXPECT_EQ(a->compareByDone(*b), c.result) << c.doneA << c.timeA << c.doneB << c.timeB;
    }

    auto recent = ExpressInfo::create();
    auto older = ExpressInfo::create();
    recent->setHit(200);
    older->setHit(100);
    // compareByHit puts the higher hit first: 100 against 200 is Descending, and comparing equal
    // hits gives Ascending, not Same.
    EXPECT_EQ(older->compareByHit(*recent), R::Descending);
    EXPECT_EQ(recent->compareByHit(*older), R::Ascending);
    EXPECT_EQ(recent->compareByHit(*recent), R::Ascending);
}

TEST_F(ModelTest, NewVersionComparesFloatValues)
{
    struct Case {
        const char* offered; // null: none
        int32_t flag;
        const char* build;
        bool newer;
    };
    // Versions compare as floating values: 1.10 is 1.1, which is below 1.9, so it is not newer.
    // 2.0 beats 1.9 only when the update flag is 1. With no offered version the answer is false.
    // Against an empty build string, 0.1 counts as newer.
    const Case cases[] = {
        { "1.10", 1, "1.9", false },
        { "2.0", 1, "1.9", true },
        { "2.0", 0, "1.9", false },
        { nullptr, 1, "0", false },
        { "0.1", 1, "", true },
    };
    for (const auto& c : cases) {
        auto info = BaseInfoObject::create();
        if (c.offered)
            info->setAppVer(ns::DecimalNumber::decimalNumberWithString(c.offered));
        info->setUpdateFlag(c.flag);
        EXPECT_EQ(info->hasNewVersion(*ns::str(c.build)), c.newer) << (c.offered ? c.offered : "(nil)") << " vs " << c.build;
    }
}

} // namespace
} // namespace core::testing
