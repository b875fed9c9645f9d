// URLs between programs on the device: inbox entries, the scheme registry's records, the
// application's state around opening and receiving, and a real partner process (echo-partner)
// answering both when it runs already and when the device has to start it.
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_lock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/device_store.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/platform/ui/stretched_plist.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using ui::Application;
using ui::InboxEntry;
using ui::URLInbox;

// Shorthand for building a URL from literal text, used throughout the tests.
std::shared_ptr<ns::URL> url(std::string_view text)
{
    return ns::URL::URLWithString(text);
}

// Returns the bare names of every entry in `folder`, hidden ones such as .lock included, so a test
// can compare the folder against a fixed vector.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration order is unspecified, so the names are sorted to make the comparison
    // independent of it.
    std::sort(names.begin(), names.end());
    return names;
}

using diru::testing::runToEnd;

// Waits, bounded, for a process that is not our child to end.
bool waitForEnd(pid_t pid, int timeoutMs)
{
    // pidfd_open is used because waitpid only works on our own children, and the partners here are
    // started by the device, not by this process. ESRCH means no such process is left, which
    // counts as having ended; any other failure reports false.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    // A pidfd becomes readable when its process exits, so poll returns 1 only then. It returns 0
    // on timeout and -1 on error, and both give false. A timeout of 0 turns this into an immediate
    // check.
    pollfd ready { fd, POLLIN, 0 };
    bool ended = ::poll(&ready, 1, timeoutMs) == 1;
    ::close(fd);
    return ended;
}

// The pid of the program that took the URLs waiting in `inbox`, once it has; 0 if none did.
pid_t partnerAtWork(const URLInbox& inbox)
{
    // True while any entry still waits. A set-aside file such as
    // "00000000000000000002.url.corrupt" has extension ".corrupt", so damaged entries never keep
    // this true.
    auto waiting = [&] {
        for (auto& entry : std::filesystem::directory_iterator(inbox.folder()))
            if (entry.path().extension() == ".url")
                return true;
        return false;
    };
    // Waits until the owner has taken every waiting entry. If the inbox never empties within the
    // bound, there is no pid to report.
    if (!ns::RunLoop::main()->runUntil([&] { return !waiting(); }, 60))
        return 0;
    // The owner names itself in its running mark before it takes anything.
    std::ifstream mark(inbox.folder() + "/.running");
    // If the mark is missing or holds no number, extraction fails and pid stays 0, which callers
    // catch with ASSERT_GT.
    long pid = 0;
    mark >> pid;
    return static_cast<pid_t>(pid);
}

// Formats an entry as "<url> from <source>". An empty source leaves the trailing "from ", as some
// expectations rely on.
std::string entryText(const InboxEntry& entry)
{
    return entry.url->absoluteString() + " from " + entry.sourceApplication;
}

// Covers posting, numbering, a single take in name order, and renaming an unreadable entry to
// .corrupt instead of failing the whole take.
TEST(URLInboxTest, EntriesArriveOnceInOrderAndDamagedOnesAreSetAside)
{
    diru::testing::TemporarySandbox sandbox;
    // The slash in the program name is percent-escaped, so the inbox stays a single folder under
    // inboxes.
    URLInbox inbox = URLInbox::forProgram("org.example/partner");
    EXPECT_EQ(inbox.folder(), ns::sandbox::deviceDirectory() + "/inboxes/org.example%2Fpartner") << "a name cannot climb out";

    auto annotation = ns::Dictionary::create({ { "count", ns::Number::numberWithInt(2) } });
    // Starts as true so that the false checked next shows post actually wrote it: nothing owns
    // this inbox in a fresh sandbox.
    bool running = true;
    ASSERT_TRUE(inbox.post({ url("p://one"), "com.a", annotation }, std::nullopt, &running));
    EXPECT_FALSE(running);
    // A damaged entry between good ones, as a crashed writer or a hostile one might leave.
    ASSERT_TRUE(ns::writeFileAtomically(inbox.folder() + "/00000000000000000002.url", std::string_view("bplist00\xff")));
    // A null object is no property list, so this annotation is expected back as nullptr.
    ASSERT_TRUE(inbox.post({ url("p://three"), "com.b", ns::Null::null() }));
    // A percent-escaped query and an empty source must come back byte for byte.
    ASSERT_TRUE(inbox.post({ url("p://four?x=%E5%BF%AB"), "", nullptr }));

    // Returns the three readable entries in number order and removes them. The damaged one is
    // renamed with .corrupt and skipped.
    auto entries = inbox.take();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entryText(entries[0]), "p://one from com.a");
    EXPECT_TRUE(ns::isEqual(entries[0].annotation, annotation));
    EXPECT_EQ(entryText(entries[1]), "p://three from com.b");
    EXPECT_EQ(entries[1].annotation, nullptr) << "what is no property list travels as nothing";
    EXPECT_EQ(entryText(entries[2]), "p://four?x=%E5%BF%AB from ");
    EXPECT_TRUE(inbox.take().empty()) << "each entry is handed on once";
    // .running is still present although post reported no owner, so the mark's mere existence does
    // not mean an owner is running.
    EXPECT_EQ(filesIn(inbox.folder()), (std::vector<std::string> { ".lock", ".running", "00000000000000000002.url.corrupt" }));

    // Only the set-aside 2 remains. The new entry gets 3, not 5, so numbering follows the files
    // left in the folder, set-aside ones included.
    ASSERT_TRUE(inbox.post({ url("p://five"), "", nullptr }));
    EXPECT_TRUE(std::filesystem::exists(inbox.folder() + "/00000000000000000003.url")) << "numbers go on past what was set aside";
}

// The inbox is its owner's alone, and an entry larger than any exchange is set aside unread.
TEST(URLInboxTest, EntriesAreTheOwnersAloneAndNoneLargerThanAnyExchangeIsRead)
{
    diru::testing::TemporarySandbox sandbox;
    // The permission bits cast to unsigned compare directly with octal literals such as 0700.
    auto mode = [](const std::string& path) { return static_cast<unsigned>(std::filesystem::status(path).permissions()); };
    URLInbox inbox = URLInbox::forProgram("org.example.partner");
    ASSERT_TRUE(inbox.post({ url("p://one"), "com.a", nullptr }));
    // The folder allows only its owner, and each file in it, lock and mark included, is owner
    // read/write only.
    EXPECT_EQ(mode(inbox.folder()), 0700u);
    for (const auto& name : filesIn(inbox.folder()))
        EXPECT_EQ(mode(inbox.folder() + "/" + name), 0600u) << name;

    const std::string huge = inbox.folder() + "/00000000000000000002.url";
    // Stretched by the helper against ui::detail::DeviceFileLimit so that take refuses it on size
    // before parsing. Its number 2 places it between the two posted entries.
    ASSERT_TRUE(ui::testing::writeStretchedPropertyList(huge, ns::Dictionary::create({ { "url", ns::str("p://huge") } }), ui::detail::DeviceFileLimit));
    ASSERT_TRUE(inbox.post({ url("p://three"), "com.b", nullptr }));
    // Started after the posts, so the single expected message comes from take's refusal alone.
    ns::testing::LogCapture log;
    auto entries = inbox.take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entryText(entries[0]), "p://one from com.a");
    EXPECT_EQ(entryText(entries[1]), "p://three from com.b");
    EXPECT_TRUE(std::filesystem::exists(huge + ".corrupt"));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("a device file may hold; not read"), std::string::npos) << log.messages()[0];
}

// A program whose device folder went while it ran (its test ended, its user removed it) ends at
// its idle time without making the folder again for its last look into the inbox.
TEST(URLInboxTest, AWatcherWhoseInboxIsGoneStopsWithoutMakingItAgain)
{
    // The watcher is started on an empty inbox with a handler that does nothing; only its stopping
    // is checked.
    diru::testing::TemporarySandbox sandbox;
    const std::string device = ns::sandbox::deviceDirectory();
    auto watcher = ui::InboxWatcher::start(URLInbox::forProgram("org.example.partner"), [](InboxEntry) { });
    ASSERT_TRUE(watcher);
    std::filesystem::remove_all(device);
    // stopIfIdle reports true for having stopped, even though its folder has gone.
    EXPECT_TRUE(watcher->stopIfIdle());
    EXPECT_FALSE(std::filesystem::exists(device));
}

// An owner leaving when idle and a poster, in each order: the URL is taken by the owner that
// runs, or its poster finds no owner (and starts one); it never waits for an owner that has gone.
TEST(URLInboxTest, AnOwnerLeavingWhenIdleTakesAPostedURLOrLetsItsPosterStartAnother)
{
    // The three orderings between a poster and an owner's last look, each paired with whether the
    // running owner should take the URL.
    enum class Post { BeforeTheLastLook, DuringTheLastLook, AfterTheOwnerLeft };
    const struct Case {
        const char* what;
        Post when;
        bool ownerTakesIt;
    } cases[] = {
        { "posted before the owner's last look", Post::BeforeTheLastLook, true },
        { "posted while the owner leaves", Post::DuringTheLastLook, false },
        { "posted after the owner left", Post::AfterTheOwnerLeft, false },
    };
    // Clears the static hook even when an ASSERT leaves the loop early. Otherwise a hook capturing
    // this loop's locals would outlive them and fire in later tests.
    struct NoHookAfter {
        ~NoHookAfter() { ui::InboxWatcher::setLastLookHookForTesting(nullptr); }
    } noHookAfter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new sandbox, inbox and watcher, so no state from an earlier case
        // carries over.
        diru::testing::TemporarySandbox sandbox;
        URLInbox inbox = URLInbox::forProgram("org.example.partner");
        std::vector<std::string> taken;
        auto watcher = ui::InboxWatcher::start(inbox, [&](InboxEntry entry) { taken.push_back(entryText(entry)); });
        ASSERT_TRUE(watcher);
        std::optional<bool> posterFoundOwner;
        // posterFoundOwner is set only when post succeeds, so the later ASSERT also proves the
        // post went through.
        auto post = [&] {
            bool running = false;
            if (inbox.post({ url("p://answer"), "com.a", nullptr }, std::nullopt, &running))
                posterFoundOwner = running;
        };
        std::thread waitingPoster;
        // Posted before stopIfIdle runs, so the owner's last look must find and hand on this URL.
        if (c.when == Post::BeforeTheLastLook)
            post();
        if (c.when == Post::DuringTheLastLook) {
            ui::InboxWatcher::setLastLookHookForTesting([&] {
                // A poster that comes now gets in at once if the inbox's lock is free, else it
                // waits for the lock.
                bool free = ns::FolderLock(inbox.folder(), ".lock", LOCK_EX | LOCK_NB).isLocked();
                if (free)
                    post();
                else
                    waitingPoster = std::thread(post);
            });
        }
        // True when the watcher stopped. It is expected exactly when the owner does not take the
        // URL.
        bool left = watcher->stopIfIdle();
        // Cleared before the after-the-owner-left post, so that post meets no hook.
        ui::InboxWatcher::setLastLookHookForTesting(nullptr);
        // Joined before any check, so the waiting poster's result is already recorded.
        if (waitingPoster.joinable())
            waitingPoster.join();
        if (c.when == Post::AfterTheOwnerLeft)
            post();

        ASSERT_TRUE(posterFoundOwner) << "posted";
        EXPECT_EQ(*posterFoundOwner, c.ownerTakesIt);
        // When the poster was told an owner runs, that owner must have delivered the URL.
        // Otherwise the URL would wait with nobody to start a reader.
        if (*posterFoundOwner)
            EXPECT_EQ(taken.size(), 1u) << "the owner its poster found takes the URL; nobody else will";
        EXPECT_EQ(left, !c.ownerTakesIt);
        EXPECT_EQ(taken, c.ownerTakesIt ? std::vector<std::string> { "p://answer from com.a" } : std::vector<std::string> {});
        // Once the owner has left, the inbox must not still report an owner.
        EXPECT_FALSE(inbox.isOwnerRunning() && !c.ownerTakesIt);
    }
}

// InboxEntry::fromData must return nothing for any bytes that do not hold a dictionary with a
// usable url string.
TEST(URLInboxTest, EntryReaderRefusesWhatIsNoEntry)
{
    auto plist = [](const ns::Id& value) {
        auto data = ns::PropertyListSerialization::dataWithPropertyList(value, ns::PropertyListFormat::Binary);
        return std::vector<uint8_t>(data->span().begin(), data->span().end());
    };
    // Refused in turn: no bytes, a short byte string, a top level that is an array, a dictionary
    // without url, a url that is a number, a url without a scheme, and an empty url.
    const std::vector<std::vector<uint8_t>> refused = {
        {},
        { 'b', 'p', 'l', 'i', 's', 't', '0', '0' },
        plist(ns::Array::create({ ns::str("p://x") })),
        plist(ns::Dictionary::create({ { "sourceApplication", ns::str("a") } })),
        plist(ns::Dictionary::create({ { "url", ns::Number::numberWithInt(3) } })),
        plist(ns::Dictionary::create({ { "url", ns::str("no scheme here") } })),
        plist(ns::Dictionary::create({ { "url", ns::str("") } })),
    };
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_FALSE(InboxEntry::fromData(refused[i])) << "case " << i;
    // A numeric sourceApplication does not refuse the entry; only the source is dropped.
    auto kept = InboxEntry::fromData(plist(ns::Dictionary::create({ { "url", ns::str("p://x") }, { "sourceApplication", ns::Number::numberWithInt(1) } })));
    ASSERT_TRUE(kept);
    EXPECT_EQ(entryText(*kept), "p://x from ") << "a source that is no string is left empty";
}

TEST(URLSchemeRegistryTest, RecordsLaunchCommandsAndSurvivesDamagedFiles)
{
    diru::testing::TemporarySandbox sandbox;
    auto& registry = ui::URLSchemeRegistry::shared();
    // The registry is a process-wide singleton, so its cached state from earlier tests is cleared
    // before it reads this sandbox's file.
    registry.reset();
    const std::string path = ns::sandbox::deviceDirectory() + "/url-schemes.plist";

    // The earlier form, {scheme: program}, with one damaged entry.
    ASSERT_TRUE(ns::writeFileAtomically(path,
        ns::PropertyListSerialization::dataWithPropertyList(
            ns::Dictionary::create({ { "old", ns::str("com.old") }, { "broken", ns::Number::numberWithInt(7) } }), ns::PropertyListFormat::Binary)
            ->span()));
    // The lookup ignores case: "OLD" finds the scheme stored as "old".
    EXPECT_EQ(registry.programForScheme("OLD"), "com.old");
    // The one entry whose program is no string is skipped, while the rest of the file still loads.
    EXPECT_EQ(registry.programForScheme("broken"), std::nullopt);

    // Executable, arguments and environment are all expected back unchanged from the registry.
    ui::LaunchCommand launch { "/opt/partner", { "--idle-exit", "5" }, { { "DIRU_HOME", "/tmp/p" } } };
    // No in-process handler is given, only the launch command used to start the program.
    ASSERT_TRUE(registry.registerProgram("com.partner", { "Partner" }, nullptr, launch));
    EXPECT_EQ(registry.programForScheme("old"), "com.old") << "others keep their schemes";
    auto recorded = registry.launchCommandForProgram("com.partner");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->executable, "/opt/partner");
    EXPECT_EQ(recorded->arguments, launch.arguments);
    EXPECT_EQ(recorded->environment, launch.environment);
    // Entries from the earlier {scheme: program} form carry no launch command.
    EXPECT_FALSE(registry.launchCommandForProgram("com.old"));

    registry.unregisterProgram("com.partner");
    // After unregistering, the scheme registered with the program no longer opens.
    EXPECT_FALSE(registry.canOpenURL(url("partner://x"))) << "a program counts as installed while its schemes are registered";
    EXPECT_FALSE(registry.launchCommandForProgram("com.partner"));

    // Replaces the file with bytes that are no property list at all.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "damaged";
    // The whole damaged file is set aside as .corrupt, so even the earlier "old" scheme is gone.
    EXPECT_FALSE(registry.canOpenURL(url("old://x")));
    EXPECT_TRUE(std::filesystem::exists(path + ".corrupt"));
    // Registering again still succeeds after the damaged file was moved away.
    ASSERT_TRUE(registry.registerProgram("com.partner", { "partner" }, nullptr));
    EXPECT_TRUE(registry.canOpenURL(url("partner://x")));

    // Any program may write the registry: one larger than any device file is set aside unread.
    ASSERT_TRUE(ui::testing::writeStretchedPropertyList(path, ns::Dictionary::create({ { "huge", ns::str("com.huge") } }), ui::detail::DeviceFileLimit));
    // Started after the write, so the one expected message is the refusal of the stretched
    // registry.
    ns::testing::LogCapture log;
    EXPECT_EQ(registry.programForScheme("huge"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(path + ".corrupt"));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("a device file may hold; not read"), std::string::npos) << log.messages()[0];
}

// Records each delegate call in order. Every delivered URL is kept as an InboxEntry, and openURL
// always reports it handled.
class Recorder : public ui::ApplicationDelegate {
public:
    void willResignActive(Application&) override { calls.push_back("willResignActive"); }
    void didEnterBackground(Application&) override { calls.push_back("didEnterBackground"); }
    void willEnterForeground(Application&) override { calls.push_back("willEnterForeground"); }
    void didBecomeActive(Application&) override { calls.push_back("didBecomeActive"); }
    bool openURL(Application& application, const std::shared_ptr<ns::URL>& opened, const std::string& source, const ns::Id& annotation) override
    {
        // " (active)" shows whether the application was still in front when the URL reached it,
        // which the ordering expectations depend on.
        calls.push_back("openURL " + opened->absoluteString() + (application.applicationState() == ui::ApplicationState::Active ? " (active)" : ""));
        entries.push_back({ opened, source, annotation });
        // Terminating from inside delivery lets a test check what happens to URLs queued after
        // this one.
        if (opened->absoluteString() == terminateOn)
            application.terminate();
        return true;
    }

    // Left empty in tests that do not end the program.
    std::string terminateOn;
    std::vector<std::string> calls;
    std::vector<InboxEntry> entries;
};

// An application with its own scheme; on the real clock, since other processes take part.
class ProgramTest : public ::testing::Test {
protected:
    // Members are built first, in declaration order, so the sandbox exists before the bundle and
    // the Info.plist written here. The shared application is reset before it is given this bundle,
    // declaring com.diru.test with scheme diru-test, and the delegate.
    ProgramTest()
    {
        m_app.reset();
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.diru.test</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>diru-test</string></array></dict></array>
</dict></plist>
)";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
        m_app.setDelegate(m_delegate);
    }
    // The body runs before members are destroyed, so the application is reset while the sandbox
    // and bundle folders still exist.
    ~ProgramTest() override { m_app.reset(); }

    // Bounded wait on the main loop. It returns false on timeout, so ASSERT_TRUE fails instead of
    // hanging.
    bool runUntil(const std::function<bool()>& predicate) { return ns::RunLoop::main()->runUntil(predicate, 60); }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle;
    Application& m_app = Application::sharedApplication();
    std::shared_ptr<Recorder> m_delegate = std::make_shared<Recorder>();
};

// The same in this process alone, on the test clock.
class URLDeliveryTest : public ProgramTest {
protected:
    // Built after ProgramTest's constructor and destroyed before its destructor, so it spans only
    // the configured application.
    ui::testing::Session m_session;
};

TEST_F(URLDeliveryTest, OpeningAnotherProgramSendsUsToTheBackAndItsAnswerBringsUsBack)
{
    std::vector<std::string> posted;
    // The local's address serves only as the observer token, so the same pointer can remove the
    // observer later.
    int observer = 0;
    ns::NotificationCenter::defaultCenter()->addObserver(&observer, std::nullopt, nullptr, [&](auto& note) {
        // rfind with start position 0 is a prefix test, keeping only the application's lifecycle
        // notifications.
        if (note->name().rfind("UIApplication", 0) == 0)
            posted.push_back(note->name());
    });
    // An in-process partner records that it got the URL, then answers at once with our own scheme
    // as com.partner.
    ui::URLSchemeRegistry::shared().registerProgram("com.partner", { "partner" },
        [&](const std::shared_ptr<ns::URL>&, const std::string&, const ns::Id&) {
            m_delegate->calls.push_back("partner gets the URL");
            ui::URLSchemeRegistry::shared().openURL(url("diru-test://answer"), "com.partner");
        });
    m_app.launchWithOptions();
    // The launch's own calls and notifications are cleared, so only those caused by the openURLs
    // below are compared.
    m_delegate->calls.clear();
    posted.clear();

    ASSERT_TRUE(m_app.openURL(url("diru-test://self")));
    ASSERT_TRUE(runUntil([&] { return !m_delegate->entries.empty(); }));
    EXPECT_EQ(m_delegate->calls, std::vector<std::string> { "openURL diru-test://self (active)" }) << "our own scheme keeps us in front";

    m_delegate->calls.clear();
    ASSERT_TRUE(m_app.openURL(url("partner://ask")));
    // openURL does not change state itself; the turn to the back waits for the next loop pass.
    EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Active) << "the change comes on the next pass";
    ASSERT_TRUE(runUntil([&] { return m_delegate->entries.size() == 2; }));
    // Removed before the captured locals go out of scope, so no later notification reaches them.
    ns::NotificationCenter::defaultCenter()->removeObserver(&observer);
    // Delivery to the partner comes between our going back and coming forward, and the answer
    // arrives only after didBecomeActive.
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "willResignActive", "didEnterBackground", "partner gets the URL",
                                     "willEnterForeground", "didBecomeActive", "openURL diru-test://answer (active)" }));
    EXPECT_EQ(posted, (std::vector<std::string> { "UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
                          "UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification" }));
    EXPECT_EQ(m_delegate->entries[1].sourceApplication, "com.partner");
}

TEST_F(URLDeliveryTest, URLsWaitingInOurInboxArriveAfterLaunchInOrder)
{
    // Opened by another program before we ran (it found nobody to start).
    auto inbox = URLInbox::forProgram("com.diru.test");
    // Posted before launch, so nothing yet owns our inbox and the URLs wait there.
    for (const char* text : { "diru-test://1", "diru-test://2" })
        ASSERT_TRUE(inbox.post({ url(text), "com.other", nullptr }));
    m_app.launchWithOptions();
    // launchWithOptions makes this application the inbox's owner.
    EXPECT_TRUE(inbox.isOwnerRunning());
    // Posted after launch, so it arrives through the running owner rather than the start-up take.
    ASSERT_TRUE(inbox.post({ url("diru-test://3"), "com.other", nullptr }));
    ASSERT_TRUE(runUntil([&] { return m_delegate->entries.size() == 3; }));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(entryText(m_delegate->entries[i]), "diru-test://" + std::to_string(i + 1) + " from com.other");

    m_app.terminate();
    EXPECT_FALSE(inbox.isOwnerRunning()) << "a terminated program no longer receives";
}

// Entries after the one that ends the program must stay in the inbox for a later owner.
TEST_F(URLDeliveryTest, AProgramEndingOnAURLLeavesThoseAfterItWaiting)
{
    auto inbox = URLInbox::forProgram("com.diru.test");
    for (const char* text : { "diru-test://1", "diru-test://quit", "diru-test://3" })
        ASSERT_TRUE(inbox.post({ url(text), "com.other", nullptr }));
    m_delegate->terminateOn = "diru-test://quit";
    m_app.launchWithOptions();
    // Two arrive: the first URL and the quit URL, whose delivery terminates the application.
    ASSERT_TRUE(runUntil([&] { return m_delegate->entries.size() == 2; }));
    EXPECT_FALSE(inbox.isOwnerRunning());
    // The third URL was never delivered and is still waiting.
    auto left = inbox.take();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(entryText(left[0]), "diru-test://3 from com.other");
}

TEST_F(ProgramTest, PartnerProgramAnswersWhenStartedOnDemandAndWhenRunning)
{
    const std::string device = ns::sandbox::deviceDirectory();
    const std::string partnerHome = m_sandbox.path() + "/partner";
    // Registers the echo partner with its launch command, running it in partnerHome with this
    // sandbox's device folder. Registration must exit with status 0.
    ASSERT_EQ(runToEnd({ ECHO_PARTNER_PATH, "--register", "--idle-exit", "60" }, { "DIRU_HOME=" + partnerHome, "DIRU_DEVICE_DIR=" + device }), 0);
    m_app.launchWithOptions();
    auto partnerInbox = URLInbox::forProgram("org.diru.echo-partner");
    EXPECT_TRUE(m_app.canOpenURL(url("diru-echo://x")));
    // Registered means openable, but nothing runs until a URL needs it.
    EXPECT_FALSE(partnerInbox.isOwnerRunning());

    // Reads the pid the partner put in its answer's annotation. It gives 0 when the annotation is
    // no dictionary or has no pid, so the ASSERT_GT below catches a missing one.
    auto pidOf = [](const InboxEntry& entry) {
        auto annotation = ns::as<ns::Dictionary>(entry.annotation);
        auto pid = annotation ? annotation->objectForKeyAs<ns::Number>("pid") : nullptr;
        return pid ? static_cast<pid_t>(pid->longLongValue()) : 0;
    };
    // Reads the partner's count of URLs received so far, taken from the answer's annotation.
    auto received = [](const InboxEntry& entry) {
        auto annotation = ns::as<ns::Dictionary>(entry.annotation);
        return annotation->objectForKeyAs<ns::Number>("received")->longLongValue();
    };

    // Not running: the device starts it from its launch command, and the URL waits for it. A
    // second URL opened before it is up starts no second copy.
    ASSERT_TRUE(m_app.openURL(url("diru-echo://hello/path?reply=diru-test&n=%E5%BF%AB")));
    EXPECT_TRUE(partnerInbox.isOwnerRunning()) << "the mark is held for the program from its start";
    // Opened while the first start is still under way. Only one partner process may answer both,
    // which the equal pids below check.
    ASSERT_TRUE(m_app.openURL(url("diru-echo://second?reply=diru-test")));
    ASSERT_TRUE(runUntil([&] { return m_delegate->entries.size() == 2; }));
    EXPECT_EQ(entryText(m_delegate->entries[0]), "diru-test://hello/path?reply=diru-test&n=%E5%BF%AB from org.diru.echo-partner");
    EXPECT_EQ(entryText(m_delegate->entries[1]), "diru-test://second?reply=diru-test from org.diru.echo-partner");
    // Both answers came from one process, and the EXPECT_NE below requires that process to differ
    // from the test's parent.
    pid_t partner = pidOf(m_delegate->entries[0]);
    ASSERT_GT(partner, 0);
    EXPECT_EQ(pidOf(m_delegate->entries[1]), partner);
    EXPECT_NE(::getppid(), partner);
    EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Active);
    EXPECT_TRUE(partnerInbox.isOwnerRunning());
    EXPECT_EQ(ns::as<ns::Dictionary>(m_delegate->entries[0].annotation)->objectForKeyAs<ns::String>("home")->utf8(), partnerHome)
        << "it runs in the sandbox its launch command names";

    // Running: the same process answers each URL once, in order.
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(m_app.openURL(url("diru-echo://again?reply=diru-test&n=" + std::to_string(n))));
    ASSERT_TRUE(runUntil([&] { return m_delegate->entries.size() == 5; }));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(m_delegate->entries[n + 1].url->absoluteString(), "diru-test://again?reply=diru-test&n=" + std::to_string(n));
        EXPECT_EQ(pidOf(m_delegate->entries[n + 1]), partner);
        // The first two URLs were counts 1 and 2, so the n-th URL of this loop is the partner's
        // n+2-th: n=1 gives 3.
        EXPECT_EQ(received(m_delegate->entries[n + 1]), n + 2);
    }

    ASSERT_TRUE(m_app.openURL(url("diru-echo://quit")));
    // The partner ends on the quit URL. It is not our child, so waitForEnd's pidfd wait is used.
    ASSERT_TRUE(waitForEnd(partner, 60000));
    EXPECT_FALSE(partnerInbox.isOwnerRunning()) << "and no second copy started for the URL it ended on";
    EXPECT_TRUE(m_app.canOpenURL(url("diru-echo://x"))) << "still installed";
}

TEST_F(ProgramTest, AnAnswerSoonerThanOurTurnToTheBackStillFindsUsGoneAndBringsUsBack)
{
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.elsewhere", { "elsewhere" }, nullptr));
    m_app.launchWithOptions();
    m_delegate->calls.clear();
    // com.elsewhere has neither a handler nor a launch command, so this URL only waits in that
    // program's inbox.
    ASSERT_TRUE(m_app.openURL(url("elsewhere://ask")));
    // The other program answers before this application's loop has turned once.
    ASSERT_TRUE(URLInbox::forProgram("com.diru.test").post({ url("diru-test://answer"), "com.elsewhere", nullptr }));
    ASSERT_TRUE(runUntil([&] { return !m_delegate->entries.empty(); }));
    // The turn to the back that was still queued finds it done.
    ns::RunLoop::main()->runMode(ns::DefaultRunLoopMode, *ns::Date::now());
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "willResignActive", "didEnterBackground", "willEnterForeground",
                                     "didBecomeActive", "openURL diru-test://answer (active)" }));
    // After all the queued work, the application must end up in front.
    EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Active);
}

TEST_F(ProgramTest, PartnerProgramEndsWhenIdle)
{
    // An idle time of 0.5 lets the partner end soon after its single answer.
    ASSERT_EQ(runToEnd({ ECHO_PARTNER_PATH, "--register", "--idle-exit", "0.5" },
                  { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() }),
        0);
    m_app.launchWithOptions();
    ASSERT_TRUE(m_app.openURL(url("diru-echo://once?reply=diru-test")));
    ASSERT_TRUE(runUntil([&] { return !m_delegate->entries.empty(); }));
    auto pid = ns::as<ns::Dictionary>(m_delegate->entries[0].annotation)->objectForKeyAs<ns::Number>("pid");
    ASSERT_TRUE(pid);
    // Ending on its own, with no quit URL, must also free its running mark.
    ASSERT_TRUE(waitForEnd(static_cast<pid_t>(pid->longLongValue()), 60000));
    EXPECT_FALSE(URLInbox::forProgram("org.diru.echo-partner").isOwnerRunning());
}

// The partner itself, started by the device as a test's partners are: its folder removed under
// it, it ends at its idle time and leaves nothing.
TEST(PartnerHomeTest, APartnerWhoseDeviceFolderIsGoneEndsWithoutMakingItAgain)
{
    diru::testing::TemporarySandbox sandbox;
    const std::string device = ns::sandbox::deviceDirectory();
    auto inbox = URLInbox::forProgram("org.diru.echo-partner");
    // Passed to post, the launch command starts the partner because no owner runs.
    ui::LaunchCommand launch { ECHO_PARTNER_PATH, { "--idle-exit", "1" }, { { "DIRU_HOME", sandbox.path() + "/partner" }, { "DIRU_DEVICE_DIR", device } } };
    ASSERT_TRUE(inbox.post({ url("diru-echo://hello"), "com.diru.test", nullptr }, launch));
    // Waits until the partner has emptied the inbox, so it has named itself in .running before the
    // folder is removed.
    pid_t partner = partnerAtWork(inbox);
    ASSERT_GT(partner, 0);
    std::filesystem::remove_all(device);
    bool ended = waitForEnd(partner, 60000);
    // A partner still running after the bound is stopped, so it does not outlive the test.
    if (!ended)
        ::kill(partner, SIGTERM);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(std::filesystem::exists(device));
}

// A test's sandbox ends the programs the device started in it, and waits for them, before its
// folder goes: one left running would go on writing into the folder after it was removed.
TEST(PartnerHomeTest, ATestSandboxEndsThePartnersStartedInItBeforeItsFolderGoes)
{
    // Kept outside the block so they can be checked after the sandbox is destroyed.
    std::string root;
    pid_t partner = 0;
    {
        diru::testing::TemporarySandbox sandbox;
        root = sandbox.path();
        auto inbox = URLInbox::forProgram("org.diru.echo-partner");
        // An idle time of 600 keeps the partner running well past the end of this scope, so only
        // the sandbox can end it.
        ui::LaunchCommand launch { ECHO_PARTNER_PATH, { "--idle-exit", "600" }, { { "DIRU_HOME", root + "/partner" }, { "DIRU_DEVICE_DIR", ns::sandbox::deviceDirectory() } } };
        ASSERT_TRUE(inbox.post({ url("diru-echo://hello"), "com.diru.test", nullptr }, launch));
        partner = partnerAtWork(inbox);
        ASSERT_GT(partner, 0);
    }
    // A timeout of 0 makes this an immediate check: the sandbox's destruction must already have
    // waited for the partner to end.
    bool ended = waitForEnd(partner, 0);
    if (!ended)
        ::kill(partner, SIGTERM);
    EXPECT_TRUE(ended) << "still running after its test's sandbox went";
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST_F(URLDeliveryTest, AProgramThatCannotBeStartedKeepsItsURLWaiting)
{
    m_app.launchWithOptions();
    // The launch command names an executable that does not exist in the sandbox.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.gone", { "gone" }, nullptr,
        ui::LaunchCommand { m_sandbox.path() + "/no-such-program", {}, {} }));
    // openURL still reports success even though the program cannot be started.
    EXPECT_TRUE(m_app.openURL(url("gone://x")));
    auto inbox = URLInbox::forProgram("com.gone");
    EXPECT_FALSE(inbox.isOwnerRunning()) << "the mark it would have inherited is free again";
    // The URL stays waiting, with our bundle identifier as its source.
    auto waiting = inbox.take();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(entryText(waiting[0]), "gone://x from com.diru.test");
}

} // namespace
