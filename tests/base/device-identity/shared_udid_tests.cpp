/*
 * Runs the shared-identifier test application as separate processes to check how applications on
 * one device share, opt out of and defend one identifier. Each launch gets a sandbox named after
 * its application letter under the fixture's temporary sandbox, while the device folder is common
 * to every launch in a test. launch parses each "value=" line into an Answer, in print order, and
 * takes the slot from the "slot=" line. writeSlot and writeSlotValue put data in a numbered slot
 * as another application would. The order of launches matters, because the first one creates the
 * value that later ones must find.
 */
#include "tests/base/device-identity/device_launch.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/sandbox.h"
#include "platform/ui/pasteboard.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fields hold the printed text, so an absent value, domain or description reads as "(nil)".
struct Answer {
    std::string value;
    long code = -1;
    std::string domain;
    std::string description;
};

// answers keeps print order, slot comes from the "slot=" line, and output is the whole text, used
// in failure messages.
struct Launch {
    std::vector<Answer> answers;
    std::string slot;
    std::string output;
};

// Two applications on one device: their own sandboxes, one device folder.
class SharedUDIDTest : public ::testing::Test {
protected:
    Launch launch(const std::string& application, const std::string& commands)
    {
        Launch result;
        result.output = diru::testing::launchOnDevice(SHARED_UDID_APP, m_sandbox.path() + "/" + application, commands);
        // Value and domain contain no spaces, so \S+ fits them, including "(nil)". The description
        // has spaces and takes the rest of the line. Lines that do not match, such as merged
        // stderr, are skipped.
        static const std::regex answerLine("value=(\\S+) code=(-?\\d+) domain=(\\S+) description=(.*)");
        result.slot = diru::testing::readLaunchLines(result.output, [&](const std::string& line) {
            std::smatch match;
            if (std::regex_match(line, match, answerLine))
                result.answers.push_back({ match[1], std::stol(match[2]), match[3], match[4] });
        });
        return result;
    }

    // What another application on the device might leave in a slot.
    void writeSlot(int number, const std::shared_ptr<ns::Data>& data)
    {
        // Slots are named "org.SharedUDID.slot." followed by the number, the same names the
        // launches report back.
        auto slot = ui::Pasteboard::pasteboardWithName("org.SharedUDID.slot." + std::to_string(number), true);
        ASSERT_TRUE(slot);
        ASSERT_TRUE(slot->setData(data, "org.SharedUDID"));
    }
    void writeSlotValue(int number, const std::string& value)
    {
        // Builds a record in the form the test writes it: a keyed archive of a dictionary whose
        // "SharedUDID" key holds the value text.
        writeSlot(number, ns::KeyedArchiver::archivedDataWithRootObject(ns::Dictionary::create({ { "SharedUDID", ns::str(value) } })));
    }

    diru::testing::TemporarySandbox m_sandbox;
};

// Compared character for character with the printed description, so the spelling must match
// exactly.
const std::string Retrieved = "SharedUDID succesfully retrieved";
const std::string Cached = "SharedUDID in cache from first call";
// An opted-out application is handed 40 zeros, the same length as a real value.
const std::string Zeros(40, '0');

TEST_F(SharedUDIDTest, ApplicationsOnOneDeviceShareTheIdentifier)
{
    // Slot 0 holds something that is not a record: it counts as free.
    writeSlot(0, ns::Data::withString("not an archive"));

    // With two value commands in one launch, the second answer must come from the process's cache,
    // as its description says.
    auto first = launch("A", "value value");
    ASSERT_EQ(first.answers.size(), 2u) << first.output;
    const std::string value = first.answers[0].value;
    EXPECT_TRUE(std::regex_match(value, std::regex("[0-9a-f]{40}"))) << value;
    EXPECT_EQ(first.answers[0].code, 0);
    EXPECT_EQ(first.answers[0].domain, "org.SharedUDID");
    EXPECT_EQ(first.answers[0].description, Retrieved);
    EXPECT_EQ(first.answers[1].value, value);
    EXPECT_EQ(first.answers[1].description, Cached);
    // Slot 0 held data that is not an archive, so it counted as free and A took it.
    EXPECT_EQ(first.slot, "org.SharedUDID.slot.0");

    // A later launch keeps its value and its slot.
    auto again = launch("A", "value");
    ASSERT_EQ(again.answers.size(), 1u) << again.output;
    EXPECT_EQ(again.answers[0].value, value);
    EXPECT_EQ(again.answers[0].description, Retrieved);
    EXPECT_EQ(again.slot, "org.SharedUDID.slot.0");

    // A second application finds the same value and takes the next slot.
    auto second = launch("B", "value");
    ASSERT_EQ(second.answers.size(), 1u) << second.output;
    EXPECT_EQ(second.answers[0].value, value);
    EXPECT_EQ(second.answers[0].code, 0);
    // Slots are taken in order: A holds 0, so B gets 1.
    EXPECT_EQ(second.slot, "org.SharedUDID.slot.1");
}

TEST_F(SharedUDIDTest, OptedOutApplicationGetsZerosUntilItOptsIn)
{
    const std::string value = launch("A", "value").answers.at(0).value;
    auto optedOut = launch("B", "optout value value");
    ASSERT_EQ(optedOut.answers.size(), 2u) << optedOut.output;
    // The application id is 36 upper-case hex digits and hyphens, and the time is printed to the
    // second at offset +0000.
    static const std::regex optOutText("Application with unique id ([0-9A-F-]{36}) is opted-out from SharedUDID as of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000");
    std::smatch match;
    for (const auto& answer : optedOut.answers) {
        EXPECT_EQ(answer.value, Zeros);
        EXPECT_EQ(answer.code, 1);
        EXPECT_TRUE(std::regex_match(answer.description, match, optOutText)) << answer.description;
    }
    // match holds the groups of the last answer checked; both answers must have matched the
    // pattern.
    const std::string applicationId = match[1];

    // The opt-out and the application's id outlast the launch.
    auto later = launch("B", "value");
    ASSERT_EQ(later.answers.size(), 1u) << later.output;
    EXPECT_EQ(later.answers[0].value, Zeros);
    ASSERT_TRUE(std::regex_match(later.answers[0].description, match, optOutText)) << later.answers[0].description;
    // The id is the same in a new process, which shows it is stored rather than made anew.
    EXPECT_EQ(match[1], applicationId);

    // Other applications are unaffected; opting in gives the value back.
    EXPECT_EQ(launch("A", "value").answers.at(0).value, value);
    auto optedIn = launch("B", "optin value");
    ASSERT_EQ(optedIn.answers.size(), 1u) << optedIn.output;
    EXPECT_EQ(optedIn.answers[0].value, value);
    EXPECT_EQ(optedIn.answers[0].code, 0);
}

TEST_F(SharedUDIDTest, TamperedSlotsAreReportedAndTheOwnValueKept)
{
    const std::string value = launch("A", "value").answers.at(0).value;
    ASSERT_EQ(launch("B", "value").answers.at(0).value, value);
    // Three slots now disagree with the two that hold the real value.
    const std::string forged(40, 'f');
    // Three forged slots outnumber the two real ones, slots 0 and 1.
    for (int slot : { 7, 8, 9 })
        writeSlotValue(slot, forged);

    auto checked = launch("A", "value");
    ASSERT_EQ(checked.answers.size(), 1u) << checked.output;
    EXPECT_EQ(checked.answers[0].value, value);
    // Code 2 reports the disagreement, but A keeps the value in its own record.
    EXPECT_EQ(checked.answers[0].code, 2);
    EXPECT_EQ(checked.answers[0].description,
        "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; one of the apps on the device is most likely corrupting the SharedUDID protocol");

    // A newcomer goes by the majority: that is what the redundant copies are for.
    EXPECT_EQ(launch("C", "value").answers.at(0).value, forged);
}

} // namespace
