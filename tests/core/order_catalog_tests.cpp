// The order store: its list operations, its archive "orderlist.info", and its file read back
// by a property-list reader that knows nothing of our code.
#include "tests/core/core_fixture.h"

#include "core/stores/order_catalog.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace core::testing {
namespace {

using OrderCatalogTest = CoreTest;

TEST_F(OrderCatalogTest, AddingKeepsOneOrderPerID)
{
    auto catalog = OrderCatalog::sharedOrderCatalog();
    EXPECT_TRUE(catalog->orderList().empty());
    // Each order added goes to the front of the list, so the list reads from the last one added to
    // the first.
    catalog->addBindObject(makeOrder("1"));
    catalog->addBindObject(makeOrder("2"));
    auto duplicate = makeOrder("1", "again");
    // A second order with id 1 is not added and does not displace the first one.
    catalog->addBindObject(duplicate);
    // A null order is ignored and does not appear in the list.
    catalog->addBindObject(nullptr);
    // Orders without an id yet never match one another.
    catalog->addBindObject(makeOrder({}));
    catalog->addBindObject(makeOrder({}));
    EXPECT_EQ(orderIDs(catalog->orderList()), (std::vector<std::string> { "(nil)", "(nil)", "2", "1" }));
    // The order with id 1 that is kept is the first one: the duplicate's title "again" never
    // reached the list.
    EXPECT_FALSE(catalog->objectForOrderID(ns::str("1"))->order()->title());
    EXPECT_FALSE(std::filesystem::exists(OrderCatalog::archivePath())); // adding does not save
}

TEST_F(OrderCatalogTest, LookUps)
{
    auto catalog = OrderCatalog::sharedOrderCatalog();
    auto first = makeOrder("123");
    auto second = makeOrder("456");
    catalog->setOrderList({ first, second });
    EXPECT_EQ(catalog->objectForOrderID(ns::str("456")), second);
    // The number 123 finds the order whose id is the text "123".
    EXPECT_EQ(catalog->objectForOrderID(ns::num(123)), first);
    EXPECT_FALSE(catalog->objectForOrderID(ns::str("789")));
    EXPECT_FALSE(catalog->objectForOrderID(nullptr));

    // The marker is recognised by its address, so a literal with the same text would not count as
    // a missing header.
    static const char NoHeader[] = "(no header)";
    struct Case {
        std::vector<const char*> ids; // null: no id; NoHeader: no order header at all
        int illegal;                  // index of the answer, -1: none
    };
    // peekIlegalBindObj answers the first order that has no header, or whose id is missing, empty
    // or begins with $ as in these cases; with none of these, the answer is nullptr.
    const Case cases[] = {
        { {}, -1 },
        { { "1", "2", "$3" }, 2 },
        { { "1", nullptr, "$3" }, 1 },
        { { "$1", "" }, 0 },
        { { "1", "2" }, -1 },
        { { "1", NoHeader, "$3" }, 1 },
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<OrderBindObject>> list;
        for (auto id : c.ids) {
            list.push_back(makeOrder(id && id != NoHeader ? std::string_view(id) : std::string_view()));
            if (id == NoHeader)
                list.back()->setOrder(nullptr);
        }
        catalog->setOrderList(list);
        // The case's size labels a failure, since the cases carry no names.
        EXPECT_EQ(catalog->peekIlegalBindObj(), c.illegal < 0 ? nullptr : list[size_t(c.illegal)]) << c.ids.size();
    }
}

TEST_F(OrderCatalogTest, RemovingSavesInTheBackground)
{
    auto catalog = OrderCatalog::sharedOrderCatalog();
    auto kept = makeOrder("1");
    auto removed = makeOrder("2");
    catalog->setOrderList({ kept, removed });

    catalog->removeBindObject(makeOrder("2")); // equal id, other object: not held
    waitForBackgroundWork();
    // Removing an order that is not held changes nothing and starts no save, so no archive
    // appears.
    EXPECT_FALSE(std::filesystem::exists(OrderCatalog::archivePath()));

    // Removing the held object updates the list at once; the save runs in the background and must
    // be waited for before the file is read back.
    catalog->removeBindObject(removed);
    EXPECT_EQ(catalog->orderList(), (std::vector<std::shared_ptr<OrderBindObject>> { kept }));
    waitForBackgroundWork();
    // Dropping the shared instance makes the next sharedOrderCatalog load the list from the
    // archive.
    OrderCatalog::resetSharedOrderCatalog();
    EXPECT_EQ(orderIDs(OrderCatalog::sharedOrderCatalog()->orderList()), (std::vector<std::string> { "1" }));
}

TEST_F(OrderCatalogTest, SavedListIsReadByTheNextStart)
{
    auto catalog = OrderCatalog::sharedOrderCatalog();
    // An id beginning with $ is still saved and loaded; being illegal does not keep it out of the
    // archive.
    auto first = makeOrder("$1378000000", "本地订单", TestStartTime + 5);
    first->setStep(1);
    first->setSubExpressArray(ns::Array::create({ makeNumber("yt", "YT1", { { "已揽件", 10 }, { "运输中", 20 } }) }));
    auto second = makeOrder("2013", "代购的包", TestStartTime);
    second->order()->setDone(1);
    second->setStep(3);
    catalog->setOrderList({ second, first }); // not in sorted order: loading must not sort
    // saveList reports success, and the archive it wrote is what the next load reads.
    ASSERT_TRUE(catalog->saveList());

    OrderCatalog::resetSharedOrderCatalog();
    auto loaded = OrderCatalog::sharedOrderCatalog()->orderList();
    ASSERT_EQ(orderIDs(loaded), (std::vector<std::string> { "2013", "$1378000000" }));
    EXPECT_EQ(loaded[0]->order()->title()->utf8(), "代购的包");
    EXPECT_EQ(loaded[0]->order()->done(), 1);
    EXPECT_EQ(loaded[0]->step(), 3);
    EXPECT_EQ(loaded[1]->time(), TestStartTime + 5);
    EXPECT_EQ(loaded[1]->step(), 1);
    EXPECT_FALSE(loaded[1]->extArray());
    auto number = loaded[1]->subExpressArray()->objectAtIndexAs<SubExpress>(0);
    EXPECT_EQ(number->exnum()->utf8(), "YT1");
    EXPECT_EQ(number->exProgress()->objectAtIndexAs<ExProgress>(1)->text()->utf8(), "运输中");
}

TEST_F(OrderCatalogTest, UnreadableArchiveIsSetAsideAndTheListStartsEmpty)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        { "not an archive", "这不是一个归档文件" },
        { "truncated archive", "bplist00\xd4\x01\x02" },
        { "archive of something else", std::string(ns::KeyedArchiver::archivedDataWithRootObject(ns::str("hello"))->view()) },
        { "list of something else",
            std::string(ns::KeyedArchiver::archivedDataWithRootObject(ns::Array::create({ makeOrder("1"), ns::str("x") }))->view()) },
    };
    std::string path = OrderCatalog::archivePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ns::writeFileAtomically(path, c.content));
        OrderCatalog::resetSharedOrderCatalog();
        // Captures log messages from here on, so loading the bad file can be counted.
        ns::testing::LogCapture log;
        EXPECT_TRUE(OrderCatalog::sharedOrderCatalog()->orderList().empty());
        // Loading logs exactly once and moves the file aside to path + ".corrupt" with its bytes
        // unchanged, leaving nothing at the original path.
        EXPECT_EQ(log.messages().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(path));
        auto aside = ns::readFile(path + ".corrupt");
        ASSERT_TRUE(aside);
        EXPECT_EQ(std::string(aside->begin(), aside->end()), c.content);
    }
}

TEST_F(OrderCatalogTest, FailedSaveIsLoggedAndChangesNothing)
{
    // A folder in the archive's place cannot be replaced by a file.
    auto catalog = OrderCatalog::sharedOrderCatalog();
    std::string path = OrderCatalog::archivePath();
    // The folder has a child, so it is not empty where the archive file should be.
    std::filesystem::create_directories(path + "/in-the-way");
    catalog->setOrderList({ makeOrder("2") });
    ns::testing::LogCapture log;
    // The save fails and logs once.
    EXPECT_FALSE(catalog->saveList());
    EXPECT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(path + "/in-the-way"));
    // The folder is the only entry left in the documents directory, so the failed save leaves no
    // other file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ns::sandbox::documentsDirectory()), {}), 1);
    // The list in memory is unchanged by the failed save.
    EXPECT_EQ(orderIDs(catalog->orderList()), (std::vector<std::string> { "2" }));
}

// The archive in the platform's keyed-archive layout, as Python's plistlib reads it.
TEST_F(OrderCatalogTest, ArchiveIsReadableByPlistlib)
{
    // Skips rather than fails when python3 or plistlib is absent.
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with plistlib is not available";
    auto order = makeOrder("2013", "冬天的外套", TestStartTime + 0.25);
    order->order()->setDone(1);
    order->setStep(4);
    order->setSubExpressArray(ns::Array::create({ makeNumber("sf", "SF1", { { "签收", 7 } }) }));
    auto catalog = OrderCatalog::sharedOrderCatalog();
    catalog->setOrderList({ order, makeOrder("$5") });
    ASSERT_TRUE(catalog->saveList());

    std::string script = m_sandbox.path() + "/read.py";
    // The script follows UID references into $objects, treating UID 0 as none, and prints each
    // object's class chain and fields.
    std::ofstream(script) << R"(import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    archive = plistlib.load(f)
objects = archive['$objects']
def get(ref):
    return None if ref.data == 0 else objects[ref.data]
def cls(entry):
    return get(entry['$class'])['$classes']
assert archive['$archiver'] == 'NSKeyedArchiver'
root = get(archive['$top']['root'])
print(cls(root))
for ref in root['NS.objects']:
    order = get(ref)
    header = get(order['_order'])
    numbers = get(order['_subExpressArray'])
    print(cls(order)[0], cls(header)[0], get(header['_orderID']), get(header.get('_title', plistlib.UID(0))),
          get(header['_done']), get(order['_step']), get(order['_time']), '_extArray' in order, len(numbers['NS.objects']))
    for n in numbers['NS.objects']:
        number = get(n)
        line = get(get(number['_exProgress'])['NS.objects'][0])
        print(cls(number)[0], get(number['_exnum']), cls(line)[0], get(line['_text']), get(line['_time']))
)";
    std::string command = "python3 " + script + " " + OrderCatalog::archivePath();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[256];
    // Reads the script's standard output until end of file.
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose returns 0 only if the script exited cleanly, which includes its assert on the
    // archiver name.
    EXPECT_EQ(::pclose(pipe), 0) << output;
    // The times print as 399686400.25 and 399686400.0, the start time plus each offset. Zero done
    // and step are still written as keys, while the second order's missing title is left out, so
    // the script prints None. _extArray is absent from both orders.
    EXPECT_EQ(output, "['NSMutableArray', 'NSArray', 'NSObject']\n"
                      "OrderBindObject OrderObject 2013 冬天的外套 1 4 399686400.25 False 1\n"
                      "SubExpress SF1 ExProgress 签收 7\n"
                      "OrderBindObject OrderObject $5 None 0 0 399686400.0 False 0\n");
}

} // namespace
} // namespace core::testing
