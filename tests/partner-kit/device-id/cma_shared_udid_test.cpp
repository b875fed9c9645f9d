/*
 * Runs the helper application as separate processes, each with its own sandbox under a temporary
 * folder, and checks the identifiers they print and the records they leave in named pasteboard
 * slots. The fixture launches the app with a command string and parses its output: each "value=
 * code= description=" line becomes an Answer, and the final slot line becomes Launch::slot. Other
 * fixture helpers write raw bytes or archived dictionaries into the slots "org.SharedUDID.slot.N".
 * They read slots back through the foundation's own decoder, so each test sees a record the way
 * the library would.
 */
#include "base/device-identity/shared_udid.h"

#include "tests/base/device-identity/device_launch.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/number.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/sandbox.h"
#include "platform/ui/pasteboard.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One parsed answer line; code keeps the -1 the app prints when its call returned no error.
struct Answer {
    std::string value;
    long code = -1;
    std::string description;
};

// Answers come in the order of the value commands. The raw output is kept so failed assertions can
// show it.
struct Launch {
    std::vector<Answer> answers;
    std::string slot;
    std::string output;
};

// These are compared verbatim with what the app prints, so they must match the library's text byte
// for byte.
const std::string Retrieved = "SharedUDID succesfully retrieved";
const std::string Cached = "SharedUDID in cache from first call";
const std::string Discrepancy
    = "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; one of the apps on the device is most likely corrupting the SharedUDID protocol";
// The 40-character value the tests expect from an opted-out application.
const std::string Zeros(40, '0');

// Applications on one device, each launch a process of its own: their sandboxes, one device folder.
class CMASharedUDIDTest : public ::testing::Test {
protected:
    // The sandbox path is derived from the application name, so later launches of "A" see what
    // earlier launches of "A" stored, while "N" starts with nothing of its own.
    Launch launch(const std::string& application, const std::string& commands)
    {
        Launch result;
        result.output = diru::testing::launchOnDevice(CMA_SHARED_UDID_APP, m_sandbox.path() + "/" + application, commands);
        // \S+ also matches "(nil)", and the description takes the rest of the line; lines that
        // don't match are ignored.
        static const std::regex answerLine("value=(\\S+) code=(-?\\d+) description=(.*)");
        result.slot = diru::testing::readLaunchLines(result.output, [&](const std::string& line) {
            std::smatch match;
            if (std::regex_match(line, match, answerLine))
                result.answers.push_back({ match[1], std::stol(match[2]), match[3] });
        });
        return result;
    }

    // For example, slotName(3) is "org.SharedUDID.slot.3".
    static std::string slotName(int number) { return "org.SharedUDID.slot." + std::to_string(number); }

    void writeSlot(int number, const std::shared_ptr<ns::Data>& data)
    {
        auto slot = ui::Pasteboard::pasteboardWithName(slotName(number), true);
        ASSERT_TRUE(slot);
        ASSERT_TRUE(slot->setData(data, "org.SharedUDID"));
    }
    void writeSlotRecord(int number, std::initializer_list<std::pair<std::string_view, ns::Id>> record)
    {
        // Slots hold keyed archives of dictionaries, so records are archived before being written.
        writeSlot(number, ns::KeyedArchiver::archivedDataWithRootObject(ns::Dictionary::create(record)));
    }
    std::shared_ptr<ns::Dictionary> slotRecord(int number)
    {
        // false does not create the pasteboard, so an absent slot gives nullptr rather than an
        // empty record.
        auto slot = ui::Pasteboard::pasteboardWithName(slotName(number), false);
        return slot ? base::SharedUDID::getDictFromPasteboard(slot) : nullptr;
    }

    diru::testing::TemporarySandbox m_sandbox;
};

// With no slots yet, the first call makes a 40-digit lowercase hex value with code 0. A second
// call in the same process reports it as cached. The record lands in slot 0.
TEST_F(CMASharedUDIDTest, FirstRunMakesAnIdentifierBothFrontsAnswer)
{
    auto first = launch("A", "value value basevalue");
    ASSERT_EQ(first.answers.size(), 3u) << first.output;
    const std::string value = first.answers[0].value;
    EXPECT_TRUE(std::regex_match(value, std::regex("[0-9a-f]{40}"))) << value;
    EXPECT_EQ(first.answers[0].code, 0);
    EXPECT_EQ(first.answers[0].description, Retrieved);
    EXPECT_EQ(first.answers[1].description, Cached);
    EXPECT_EQ(first.answers[2].value, value) << "the foundation's front agrees";
    EXPECT_EQ(first.slot, slotName(0));
    auto record = slotRecord(0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->objectForKeyAs<ns::String>("SharedUDID")->utf8(), value);
    EXPECT_EQ(record->objectForKeyAs<ns::String>("SharedUDID_slot")->utf8(), slotName(0));
}

TEST_F(CMASharedUDIDTest, ANewcomerAdoptsTheMajorityAndTakesTheNextSlot)
{
    // Two slots hold a and one holds b, so a is the majority a newcomer adopts; slots 0 to 2 are
    // taken, so it writes slot 3.
    const std::string a(40, 'a'), b(40, 'b');
    writeSlotRecord(0, { { "SharedUDID", ns::str(a) } });
    writeSlotRecord(1, { { "SharedUDID", ns::str(a) } });
    writeSlotRecord(2, { { "SharedUDID", ns::str(b) } });
    auto newcomer = launch("N", "value basevalue");
    ASSERT_EQ(newcomer.answers.size(), 2u) << newcomer.output;
    EXPECT_EQ(newcomer.answers[0].value, a);
    EXPECT_EQ(newcomer.answers[1].value, a);
    EXPECT_EQ(newcomer.slot, slotName(3));
    EXPECT_EQ(slotRecord(3)->objectForKeyAs<ns::String>("SharedUDID")->utf8(), a);

    // Its own value wins over copies that disagree, with the discrepancy reported.
    writeSlotRecord(4, { { "SharedUDID", ns::str(b) } });
    writeSlotRecord(5, { { "SharedUDID", ns::str(b) } });
    writeSlotRecord(6, { { "SharedUDID", ns::str(b) } });
    // b now fills slots 2, 4, 5 and 6 against a's 0, 1 and 3, so a majority count alone would pick
    // b; N's stored a is returned with code 2 instead.
    auto checked = launch("N", "value");
    EXPECT_EQ(checked.answers.at(0).value, a);
    EXPECT_EQ(checked.answers.at(0).code, 2);
    EXPECT_EQ(checked.answers.at(0).description, Discrepancy);
}

TEST_F(CMASharedUDIDTest, TheReporterKeepsAnOptedOutAnswerAndItsSlotDecides)
{
    const std::string value = launch("A", "value").answers.at(0).value;
    // Opted out: zeros, kept for the process by the reporter; the foundation's front asks again.
    auto optedOut = launch("A", "optout value value basevalue basevalue");
    // optout prints nothing, so the four answers are the four value and basevalue commands.
    ASSERT_EQ(optedOut.answers.size(), 4u) << optedOut.output;
    EXPECT_EQ(optedOut.answers[0].value, Zeros);
    EXPECT_EQ(optedOut.answers[0].code, 1);
    // The id is an uppercase hyphenated UUID, and the date is printed in UTC.
    EXPECT_TRUE(std::regex_match(optedOut.answers[0].description,
        std::regex("Application with unique id [0-9A-F-]{36} is opted-out from SharedUDID as of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000")))
        << optedOut.answers[0].description;
    EXPECT_EQ(optedOut.answers[1].value, Zeros);
    EXPECT_EQ(optedOut.answers[1].description, Cached);
    EXPECT_EQ(optedOut.answers[2].code, 1);
    EXPECT_EQ(optedOut.answers[3].code, 1);

    // Without the top-level uid each launch is a stranger to its slot: the local date stands.
    EXPECT_EQ(launch("A", "value").answers.at(0).value, Zeros);

    // With it, the slot carrying that uid decides, and it was never dated: the value comes back
    // for the reporter, while the foundation's front keeps the local opt-out.
    auto record = slotRecord(0);
    ASSERT_TRUE(record);
    // The uid the reporter stored in its slot record is passed back to the app through the uid=
    // command.
    const std::string uid = record->objectForKeyAs<ns::String>("SharedUDID_appUID")->utf8();
    auto known = launch("A", "uid=" + uid + " value basevalue");
    ASSERT_EQ(known.answers.size(), 2u) << known.output;
    EXPECT_EQ(known.answers[0].value, value);
    EXPECT_EQ(known.answers[0].code, 0);
    EXPECT_EQ(known.answers[1].value, Zeros);

    // Dated in the slot as well: opted out for both.
    auto dated = ns::as<ns::MutableDictionary>(record->mutableCopy());
    // The opt-out date is added to a copy of the record, and slot 0 is overwritten with it.
    dated->setObject(ns::Date::now(), ns::str("SharedUDID_optOutTS"));
    writeSlot(0, ns::KeyedArchiver::archivedDataWithRootObject(dated));
    EXPECT_EQ(launch("A", "value").answers.at(0).value, Zeros);

    // Opting in again restores the original value with code 0.
    auto optedIn = launch("A", "optin value");
    EXPECT_EQ(optedIn.answers.at(0).value, value);
    EXPECT_EQ(optedIn.answers.at(0).code, 0);
}

// A keyed archive of a record whose "x" nests arrays `levels` deep, written by python's plistlib
// (our archiver refuses to write one that deep).
std::shared_ptr<ns::Data> deepArchive(int levels)
{
    // The directory holds both the generated script and the plist it writes.
    diru::testing::TemporaryDirectory folder;
    const std::string path = folder.file("deep.plist");
    // 0 $null, 1 the record, 2 and 3 its keys, 4 the identifier, 5 and 6 the classes, 7 on the arrays.
    const std::string script = "import plistlib,sys\n"
                               "n=int(sys.argv[2])\n"
                               "U=plistlib.UID\n"
                               "objs=['$null',{'NS.keys':[U(2),U(3)],'NS.objects':[U(4),U(7)],'$class':U(5)},'SharedUDID','x','" + std::string(40, 'd') + "',"
                               "{'$classname':'NSDictionary','$classes':['NSDictionary','NSObject']},{'$classname':'NSArray','$classes':['NSArray','NSObject']}]\n"
                               "objs+=[{'NS.objects':[U(8+i if i+1<n else 4)],'$class':U(6)} for i in range(n)]\n"
                               "plistlib.dump({'$archiver':'NSKeyedArchiver','$version':100000,'$top':{'root':U(1)},'$objects':objs},"
                               "open(sys.argv[1],'wb'),fmt=plistlib.FMT_BINARY)\n";
    const std::string scriptPath = folder.file("deep.py");
    FILE* file = std::fopen(scriptPath.c_str(), "w");
    std::fputs(script.c_str(), file);
    std::fclose(file);
    // For levels 3, the objects 7, 8 and 9 point to 8, 9 and then 4, so "x" is an array in an
    // array in an array of the identifier. The exit status is only checked with EXPECT, so a
    // failed run yields whatever bytes exist.
    EXPECT_EQ(std::system(("python3 '" + scriptPath + "' '" + path + "' " + std::to_string(levels)).c_str()), 0);
    std::vector<uint8_t> bytes;
    // A missing output file gives empty Data.
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(in)) != EOF)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(in);
    }
    return ns::Data::create(std::move(bytes));
}

// Encodes nothing; it exists so that a registered, decodable-looking class can be placed inside a
// record.
class ForeignSlotObject final : public ns::Object, public ns::Coding {
public:
    std::string_view className() const override { return "ForeignSlotObject"; }
    void encodeWithCoder(ns::KeyedArchiver&) const override { }
};

TEST_F(CMASharedUDIDTest, HostileSlotsCountAsFree)
{
    // A static counter, because the create lambda captures nothing; it counts every instance the
    // registry builds.
    static int made = 0;
    ns::ClassRegistry::shared().registerClass({
        .name = "ForeignSlotObject",
        .parent = "NSObject",
        .create = [] { ++made; return std::make_shared<ForeignSlotObject>(); },
        .decode = nullptr,
    });
    // A registered class inside a record, nesting past the archive's limit, 10 MB of noise, an
    // array, a record whose id is not a string.
    writeSlotRecord(0, { { "SharedUDID", ns::str(std::string(40, 'c')) }, { "x", std::make_shared<ForeignSlotObject>() } });
    // The same archive, shallow, is a readable record: only the depth makes it hostile.
    writeSlot(1, deepArchive(3));
    ASSERT_TRUE(slotRecord(1));
    EXPECT_EQ(slotRecord(1)->objectForKeyAs<ns::String>("SharedUDID")->utf8(), std::string(40, 'd'));
    // The same archive nested 5000 deep replaces the readable one in slot 1.
    writeSlot(1, deepArchive(5000));
    // 10 MiB of 0x5a bytes is not an archive at all.
    writeSlot(2, ns::Data::create(std::vector<uint8_t>(10 * 1024 * 1024, 0x5a)));
    // The root here is an array, not a dictionary.
    writeSlot(3, ns::KeyedArchiver::archivedDataWithRootObject(ns::Array::create({ ns::str(std::string(40, 'e')) })));
    // Here the identifier is a number, not a string.
    writeSlotRecord(4, { { "SharedUDID", ns::Number::numberWithInt(7) } });
    // Each slot must give either no record or no string under "SharedUDID".
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(slotRecord(slot) && slotRecord(slot)->objectForKeyAs<ns::String>("SharedUDID"), false) << slot;
    EXPECT_EQ(made, 0) << "nothing of a foreign class is made";

    // None of the forged identifiers is adopted, so the newcomer makes a fresh one.
    auto newcomer = launch("N", "value basevalue");
    ASSERT_EQ(newcomer.answers.size(), 2u) << newcomer.output;
    EXPECT_TRUE(std::regex_match(newcomer.answers[0].value, std::regex("[0-9a-f]{40}")));
    for (char forged : { 'c', 'd', 'e' })
        EXPECT_NE(newcomer.answers[0].value, std::string(40, forged));
    EXPECT_EQ(newcomer.answers[1].value, newcomer.answers[0].value);
    // Slot 0 holds a record, yet it counts as free and is overwritten.
    EXPECT_EQ(newcomer.slot, slotName(0)) << "the first hostile slot is the first free one";
}

} // namespace
