/*
 * Tests KKApiDatastore and KKPasteboardMgr over named pasteboards inside a temporary sandbox.
 * Registration records are kept as one KKDataArray archive whose elements are each a separate
 * archive, while messages, large data and ad items are archived under their own pasteboard names.
 * Peer-written archives stand in for other programs, to check three things: elements this process
 * cannot read keep their bytes and their place, values of the wrong type read as missing, and no
 * foreign class is ever made. The manager is reset before and after each test, and two tests run
 * python3 to check the stored format.
 */
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "tests/support/counted_archive_class.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kk;

namespace {

class KKPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override { KKPasteboardMgr::instance().resetForTesting(); }
    void TearDown() override { KKPasteboardMgr::instance().resetForTesting(); }

    diru::testing::TemporarySandbox m_sandbox;
};

// Builds a record in which only the bundle identifier and the name vary; the icon holds 8 bytes,
// which description reports as iconsize 8.
std::shared_ptr<KKPluginMetadata> record(std::string bundle, std::string name)
{
    auto metadata = std::make_shared<KKPluginMetadata>();
    metadata->scheme = "KK0000A1B2";
    metadata->displayName = std::move(name);
    metadata->bundleIdentifier = std::move(bundle);
    metadata->version = "2.1";
    metadata->iconFiles = ns::Dictionary::create({ { "icon.png", ns::Data::withString("PNGBYTES") } });
    return metadata;
}

// Opens the registration pasteboard by name; its payload is stored under that same name as the
// type.
std::shared_ptr<ui::Pasteboard> registration()
{
    return ui::Pasteboard::pasteboardWithName(KKRegisterPasteboardName, false);
}

// Reads the stored registration list back as a KKDataArray.
std::shared_ptr<KKDataArray> storedRegistration()
{
    return unarchiveAs<KKDataArray>(registration()->dataForPasteboardType(KKRegisterPasteboardName));
}

// A list as another program writes it: whatever elements it likes under "array".
class PeerList final : public ns::Object, public ns::Coding {
public:
    // Claims the KKDataArray class name, so the reader takes this as a real registration list.
    std::string_view className() const override { return "KKDataArray"; }
    // Writes the elements without any checks, so tests can put in nulls and values that are not
    // data.
    void encodeWithCoder(ns::KeyedArchiver& coder) const override { coder.encodeObject(elements, "array"); }
    std::shared_ptr<ns::Array> elements;
};

} // namespace

TEST_F(KKPasteboardTest, RegistrationReplacesTheSameApplicationInPlace)
{
    auto& store = KKApiDatastore::instance();
    // A null record is refused with -1, and each valid registration returns 0.
    EXPECT_EQ(store.registerWithMetadata(nullptr), -1);
    EXPECT_EQ(store.registerWithMetadata(record("com.parcels.a", "A")), 0);
    EXPECT_EQ(store.registerWithMetadata(record("com.parcels.b", "B")), 0);
    // Same bundle as the first record, so it replaces that entry in place: the list stays two
    // long, with A2 first.
    EXPECT_EQ(store.registerWithMetadata(record("com.parcels.a", "A2")), 0);

    ASSERT_TRUE(registration());
    auto records = storedRegistration()->objectArray();
    ASSERT_EQ(records.size(), 2u);
    auto first = ns::as<KKPluginMetadata>(records[0]);
    ASSERT_TRUE(first);
    // description prints one field per line, then each icon by its name and byte size.
    EXPECT_EQ(first->description(), "ApiVersion: 1\nscheme: KK0000A1B2\ndisplayName: A2\nbundleIdentifier: com.parcels.a\nversion: 2.1\n"
                                    "iconFiles:\n{\niconname: icon.png\niconsize: 8\n}");
    EXPECT_EQ(ns::as<KKPluginMetadata>(records[1])->displayName, "B");
}

TEST_F(KKPasteboardTest, ElementsThisProcessCannotReadKeepTheirPlaceAndBytes)
{
    auto foreign = ns::Data::withString("not an archive at all");
    auto other = archiveOf(record("com.other.app", "Other"));
    // A record from a later version that adds a class we do not know.
    struct Unknown final : ns::Object, ns::Coding {
        // A class name this process never registers, so its element cannot be decoded.
        std::string_view className() const override { return "KKPluginMetadataV9"; }
        void encodeWithCoder(ns::KeyedArchiver& coder) const override { coder.encodeObject(ns::str("com.parcels.a"), "bundleIdentifier"); }
    };
    auto unknown = archiveOf(std::make_shared<Unknown>());
    auto peer = std::make_shared<PeerList>();
    // Five elements: a readable record, plain bytes, a null, an archive of an unknown class, and a
    // string where data belongs.
    peer->elements = ns::Array::create({ other, foreign, ns::Null::null(), unknown, ns::str("not data") });
    ASSERT_TRUE(ui::Pasteboard::pasteboardWithName(KKRegisterPasteboardName, true)->setData(archiveOf(peer), KKRegisterPasteboardName));

    // The first bundle is not yet in the list, so it is appended as the sixth element; the next
    // call replaces it there, and the third matches element 0 and replaces that one.
    EXPECT_EQ(KKApiDatastore::instance().registerWithMetadata(record("com.parcels.a", "A")), 0);
    EXPECT_EQ(KKApiDatastore::instance().registerWithMetadata(record("com.parcels.a", "A again")), 0);
    EXPECT_EQ(KKApiDatastore::instance().registerWithMetadata(record("com.other.app", "Other 2")), 0);

    auto after = storedRegistration();
    ASSERT_TRUE(after);
    // Six elements: the five already present plus the one appended.
    ASSERT_EQ(after->count(), 6u);
    const auto& raw = after->elements();
    // The foreign bytes and the unknown archive are kept unchanged; the null stays null, and the
    // string becomes null.
    EXPECT_TRUE(raw[1]->isEqual(*foreign));
    EXPECT_TRUE(ns::isKind<ns::Null>(raw[2]));
    EXPECT_TRUE(raw[3]->isEqual(*unknown));
    EXPECT_TRUE(ns::isKind<ns::Null>(raw[4]));  // a value of the wrong type is a missing element
    // objectArray decodes each element and gives null for any it cannot read as a record, so its
    // indices line up with the raw elements.
    auto objects = after->objectArray();
    EXPECT_EQ(ns::as<KKPluginMetadata>(objects[0])->displayName, "Other 2");
    for (size_t i : { 1, 2, 3, 4 })
        EXPECT_TRUE(ns::isKind<ns::Null>(objects[i])) << i;
    EXPECT_EQ(ns::as<KKPluginMetadata>(objects[5])->displayName, "A again");
}

TEST_F(KKPasteboardTest, ListsRefuseIndicesPastTheEndAndTheManagerKeepsOneKindPerName)
{
    auto& manager = KKPasteboardMgr::instance();
    // An empty name gives no pasteboard.
    EXPECT_FALSE(manager.getArrayPasteboardByName(""));
    auto list = manager.getArrayPasteboardByName("com.parcels.test.list");
    ASSERT_TRUE(list);
    // The same name returns the same list, and asking for that name as an object pasteboard then
    // fails.
    EXPECT_EQ(manager.getArrayPasteboardByName("com.parcels.test.list"), list);
    EXPECT_FALSE(manager.getObjectPasteboardByName("com.parcels.test.list"));

    // A list that was never written has no array at all, and any index into it is refused.
    EXPECT_FALSE(list->objectArray());
    EXPECT_FALSE(list->replaceObjectAtIndex(0, ns::str("x")));
    EXPECT_FALSE(list->removeObjectAtIndex(0));
    list->addObject(ns::str("one"));
    // The null append is ignored: the list holds two elements, so index 2 is already past the end.
    list->addObject(nullptr);
    list->addObject(ns::str("two"));
    // 1 << 40 checks that a huge index is refused as well.
    for (size_t index : { size_t(2), size_t(3), size_t(1) << 40 }) {
        EXPECT_FALSE(list->replaceObjectAtIndex(index, ns::str("x"))) << index;
        EXPECT_FALSE(list->removeObjectAtIndex(index)) << index;
    }
    // Replacing with null is refused even at a valid index.
    EXPECT_FALSE(list->replaceObjectAtIndex(0, nullptr));
    EXPECT_TRUE(list->replaceObjectAtIndex(1, ns::str("zwei")));
    EXPECT_TRUE(list->removeObjectAtIndex(0));
    auto objects = list->objectArray();
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 1u);
    EXPECT_EQ(ns::as<ns::String>((*objects)[0])->utf8(), "zwei");

    // A list whose archive is garbage starts afresh on the next append.
    ui::Pasteboard::pasteboardWithName("com.parcels.test.list", false)->setData(ns::Data::withString("garbage"), "com.parcels.test.list");
    // Writing garbage straight over the list's bytes makes the read give no array.
    EXPECT_FALSE(list->objectArray());
    // The next append drops the garbage and starts again from an empty list.
    list->addObject(ns::str("fresh"));
    EXPECT_EQ(list->objectArray()->size(), 1u);
    // After clear the list reads as never used: no array at all.
    list->clear();
    EXPECT_FALSE(list->objectArray());
}

TEST_F(KKPasteboardTest, MessageLargeDataAndAdItemsReadBackAndWrongTypesAreMissing)
{
    auto& store = KKApiDatastore::instance();
    // The reset in SetUp leaves no stored message.
    EXPECT_FALSE(store.getApiMessage());
    auto text = KKApiTextObject::objectWithText("到了");
    EXPECT_EQ(store.setApiMessage(KKApiMessage::messageWithObject(text, 4)), 0);
    auto message = store.getApiMessage();
    ASSERT_TRUE(message && message->object);
    EXPECT_EQ(message->type, 4u);
    EXPECT_EQ(std::dynamic_pointer_cast<KKApiTextObject>(message->object)->text, "到了");
    // The pasteboard keeps its payload under its own name as the type.
    EXPECT_TRUE(ui::Pasteboard::pasteboardWithName(KKMessagePasteboardName, false)->dataForPasteboardType(KKMessagePasteboardName));
    store.clearApiMessage();
    EXPECT_FALSE(store.getApiMessage());

    auto large = ns::Dictionary::create({ { "file_data", ns::Data::withString("big") }, { "previewimagedata", ns::Data::withString("p") } });
    EXPECT_EQ(store.setApiLargeData(large), 0);
    ASSERT_TRUE(store.getApiLargeData());
    EXPECT_TRUE(store.getApiLargeData()->isEqual(*large));
    // Storing null clears the large data, and the next read gives null.
    EXPECT_EQ(store.setApiLargeData(nullptr), 0);
    EXPECT_FALSE(store.getApiLargeData());

    // A peer's value of another type on either pasteboard counts as missing.
    KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKMessagePasteboardName))->setObject(ns::str("not a message"));
    EXPECT_FALSE(store.getApiMessage());
    // An array where a dictionary belongs reads as no large data.
    KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKLargeDataPasteboardName))->setObject(ns::Array::create());
    EXPECT_FALSE(store.getApiLargeData());

    auto item = std::make_shared<KKApiAdItem>();
    item->title = "ad";
    // The same item twice stays two entries, and a later set replaces the whole list rather than
    // adding to it.
    EXPECT_EQ(store.setAdItemArray({ item, item }), 0);
    EXPECT_EQ(store.getAdItemArray().size(), 2u);
    EXPECT_EQ(store.setAdItemArray({ item }), 0);
    ASSERT_EQ(store.getAdItemArray().size(), 1u);
    EXPECT_EQ(store.getAdItemArray()[0]->title, "ad");
}

// Any program writes these pasteboards: their archives make only the classes KK records are made
// of, and nothing of another registered class, wherever it hides.
TEST_F(KKPasteboardTest, ArchivesMakeOnlyTheClassesOfKKRecords)
{
    // The counted class is registered for archiving and counts the instances made; made() must
    // still be 0 at the end.
    diru::testing::CountedArchiveClass intruder("KKTestIntruder");
    auto& store = KKApiDatastore::instance();
    // The intruder nested inside the dictionary makes the whole large data read as missing, not
    // just its key.
    KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKLargeDataPasteboardName))->setObject(
        ns::Dictionary::create({ { "file_data", ns::Data::withString("big") }, { "x", intruder.object() } }));
    EXPECT_FALSE(store.getApiLargeData());
    KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKMessagePasteboardName))->setObject(intruder.object());
    EXPECT_FALSE(store.getApiMessage());

    auto peer = std::make_shared<PeerList>();
    // Inside the list, the intruder's element reads as null while the record beside it still
    // reads.
    peer->elements = ns::Array::create({ archiveOf(record("com.other.app", "Other")), archiveOf(intruder.object()) });
    ASSERT_TRUE(ui::Pasteboard::pasteboardWithName(KKRegisterPasteboardName, true)->setData(archiveOf(peer), KKRegisterPasteboardName));
    auto objects = storedRegistration()->objectArray();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(ns::as<KKPluginMetadata>(objects[0])->displayName, "Other");
    EXPECT_TRUE(ns::isKind<ns::Null>(objects[1]));
    EXPECT_EQ(intruder.made(), 0);
}

TEST_F(KKPasteboardTest, ARecordBelowVersionOneKeepsOnlyItsVersion)
{
    struct Old final : ns::Object, ns::Coding {
        std::string_view className() const override { return "KKPluginMetadata"; }
        void encodeWithCoder(ns::KeyedArchiver& coder) const override
        {
            coder.encodeInt64(0, "ApiVersion");
            coder.encodeObject(ns::str("com.old"), "bundleIdentifier");
        }
    };
    // The record class is registered by this call, and the unarchive below needs it.
    KKPasteboardMgr::instance().getArrayPasteboardByName("x");  // registers the record class
    // ApiVersion 0 is below 1, so the record reads with its version and nothing else.
    auto old = unarchiveAs<KKPluginMetadata>(archiveOf(std::make_shared<Old>()));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->ApiVersion, 0);
    EXPECT_FALSE(old->bundleIdentifier);
}

TEST_F(KKPasteboardTest, PythonReadsTheRegistrationAndItsOwnRecordSurvivesReRegistration)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    diru::testing::TemporaryDirectory folder;
    // The non-ASCII name checks that UTF-8 survives in the stored archive.
    ASSERT_EQ(KKApiDatastore::instance().registerWithMetadata(record("com.parcels.a", "包裹")), 0);
    // In read mode the script finds the pasteboard file holding the registration and checks our
    // record. It then puts a hand-built record of another application first, saves that record's
    // bytes and writes the file back. In check mode it expects those bytes unchanged in first
    // place and our renamed record second.
    const char* script = R"(
import glob, os, plistlib, sys
mode, folder = sys.argv[1], sys.argv[2]
NAME = 'com.corvo.mkk.api.registerAppPlugin'
path = [p for p in glob.glob(os.path.join(folder, 'pasteboards', '*')) if any(NAME in item for item in plistlib.load(open(p, 'rb')))][0]
items = plistlib.load(open(path, 'rb'))
archive = plistlib.loads(items[0][NAME])
objects = archive['$objects']
root = objects[archive['$top']['root'].data]
assert objects[root['$class'].data]['$classname'] == 'KKDataArray'
elements = [objects[uid.data] for uid in objects[root['array'].data]['NS.objects']]
def record(raw):
    a = plistlib.loads(raw)
    o = a['$objects']
    r = o[a['$top']['root'].data]
    fields = {k: (o[v.data] if isinstance(v, plistlib.UID) else v) for k, v in r.items() if k != '$class'}
    return o[r['$class'].data]['$classname'], fields, o
if mode == 'read':
    name, fields, o = record(elements[0])
    assert name == 'KKPluginMetadata', name
    assert fields['ApiVersion'] == 1 and fields['bundleIdentifier'] == 'com.parcels.a' and fields['displayName'] == '包裹', fields
    icons = fields['iconFiles']
    keys = [o[u.data] for u in icons['NS.keys']]
    values = [o[u.data] for u in icons['NS.objects']]
    assert dict(zip(keys, values)) == {'icon.png': b'PNGBYTES'}
    # Another application's record, written here, goes first in the list.
    theirs = plistlib.dumps({'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': plistlib.UID(1)},
        '$objects': ['$null', {'$class': plistlib.UID(4), 'ApiVersion': 1, 'bundleIdentifier': plistlib.UID(2), 'displayName': plistlib.UID(3)},
                     'org.python.app', 'Py', {'$classname': 'KKPluginMetadata', '$classes': ['KKPluginMetadata', 'NSObject']}]},
        fmt=plistlib.FMT_BINARY)
    objects.append(theirs)
    objects[root['array'].data]['NS.objects'].insert(0, plistlib.UID(len(objects) - 1))
    open(os.path.join(sys.argv[3], 'theirs'), 'wb').write(theirs)
    items[0][NAME] = plistlib.dumps(archive, fmt=plistlib.FMT_BINARY)
    plistlib.dump(items, open(path, 'wb'), fmt=plistlib.FMT_BINARY)
else:
    assert len(elements) == 2, len(elements)
    assert elements[0] == open(os.path.join(sys.argv[3], 'theirs'), 'rb').read()
    name, fields, o = record(elements[1])
    assert fields['displayName'] == 'again', fields
)";
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("check.py"), std::string_view(script)));
    // %s is replaced with the mode; the device directory holds the pasteboard files, and the
    // folder keeps the saved bytes between the two runs.
    std::string command = "python3 " + folder.file("check.py") + " %s " + ns::sandbox::deviceDirectory() + " " + folder.path();
    auto run = [&](const char* mode) {
        std::string line = command;
        line.replace(line.find("%s"), 2, mode);
        return std::system(line.c_str());
    };
    ASSERT_EQ(run("read"), 0);
    // Our reading sees their record first and ours second, replaced in place.
    auto records = storedRegistration()->objectArray();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(ns::as<KKPluginMetadata>(records[0])->bundleIdentifier, "org.python.app");
    // Re-registering replaces our record at index 1, and the first element must keep the exact
    // bytes the script wrote.
    ASSERT_EQ(KKApiDatastore::instance().registerWithMetadata(record("com.parcels.a", "again")), 0);
    EXPECT_EQ(run("check"), 0);
}
