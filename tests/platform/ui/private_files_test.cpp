// What the platform keeps in the sandbox and the device folder (the push token, pasteboards,
// inboxes, stored credentials, cookies, defaults, the application's own files) is its owner's
// alone: nobody else on the machine reads, lists or replaces it, also where an older version
// left the folders open to everyone.
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/net/url_credential_storage.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/push_service.h"
#include "platform/ui/url_inbox.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Every entry at or below `folder` that others may read, write or enter, with its mode.
std::vector<std::string> openToOthers(const std::string& folder)
{
    // Each entry is a path followed by its permission bits in octal, for example "/x/Documents
    // 0755".
    std::vector<std::string> found;
    auto check = [&](const std::filesystem::path& path) {
        struct stat info {};
        // lstat looks at the entry itself, symbolic links are skipped, and any group or other bit
        // (mask 077) counts as open.
        if (::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && (info.st_mode & 077) != 0) {
            char mode[8];
            // The buffer holds four octal digits and the terminator; masking with 07777 keeps the
            // setuid, setgid and sticky bits along with the permissions.
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            found.push_back(path.string() + " " + mode);
        }
    };
    // The folder itself is checked first, because the iterator only yields what lies below it.
    check(folder);
    std::error_code ec;
    // The error_code overloads end the walk on the first error instead of throwing, so a missing
    // or unreadable folder yields whatever was collected up to that point.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        check(it->path());
    return found;
}

std::string joined(const std::vector<std::string>& lines)
{
    // Joined with newlines so a failing EXPECT_EQ prints each open path on its own line; with no
    // paths the text is empty.
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TEST(PrivateFilesTest, WhatThePlatformKeepsIsTheOwnersAloneAlsoInFoldersOnceOpenToEveryone)
{
    diru::testing::TemporarySandbox sandbox;
    const std::string root = ns::sandbox::root();
    const std::string device = sandbox.path() + "/device";
    // The inbox folder comes from the inbox type itself, so it is the same folder the post below
    // writes into.
    const std::string inbox = ui::URLInbox::forProgram("org.example.partner").folder();
    // The folders as an older version made them, readable and listable by everyone.
    for (const std::string& folder : { root, root + "/Documents", root + "/Library", root + "/Library/Caches", root + "/Library/Preferences",
             root + "/Library/Keychain", root + "/Library/Cookies", root + "/tmp", device, device + "/pasteboards", inbox }) {
        std::filesystem::create_directories(folder);
        // Every folder starts at 0755, readable and listable by group and others, so the empty
        // results at the end require the platform to have tightened each one.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
    }

    // Reset first so the token is produced in this sandbox and not carried over from an earlier
    // test.
    ui::PushService::shared().reset();
    ASSERT_TRUE(ui::PushService::shared().deviceToken());
    auto board = ui::Pasteboard::pasteboardWithName("org.example.board", true);
    ASSERT_TRUE(board && board->setString("a sign-in token"));
    ASSERT_TRUE(ui::URLInbox(inbox).post({ ns::URL::URLWithString("partner://answer?token=1"), "com.example", nullptr }));
    net::URLProtectionSpace space;
    space.host = "shop.test";
    space.port = 443;
    space.protocol = "https";
    net::URLCredentialStorage::sharedCredentialStorage().setDefaultCredential({ "ann", "password" }, space);
    net::HTTPCookieStorage::sharedHTTPCookieStorage().setCookie({ .name = "sid", .value = "1", .domain = "shop.test", .expiresDate = 4e9 });
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject(ns::str("a token"), "token");
    ASSERT_TRUE(defaults->synchronize());
    auto files = ns::FileManager::defaultManager();
    // Nested directories, an archive, plists written with and without the trailing false argument,
    // and a scratch file in tmp cover the file layer's separate ways of writing.
    ASSERT_TRUE(files->createDirectoryAtPath(ns::sandbox::cachesDirectory() + "/Store/Inner", true));
    ASSERT_TRUE(files->createFileAtPath(ns::sandbox::cachesDirectory() + "/Store/Inner/entry", ns::Data::withString("cached")));
    ASSERT_TRUE(ns::KeyedArchiver::archiveRootObject(ns::str("orders"), ns::sandbox::documentsDirectory() + "/orders.archive"));
    auto list = ns::Array::create({ ns::str("one") });
    ASSERT_TRUE(list->writeToFile(ns::sandbox::documentsDirectory() + "/list.plist"));
    ASSERT_TRUE(list->writeToFile(ns::sandbox::documentsDirectory() + "/plain.plist", false));
    ASSERT_TRUE(ns::Data::withString("x")->writeToFile(ns::sandbox::temporaryDirectory() + "/scratch", false));

    // An empty text means no entry under the home or the device folder still has a group or other
    // bit, whether it was made above or written since.
    EXPECT_EQ(joined(openToOthers(root)), "");
    EXPECT_EQ(joined(openToOthers(device)), "");
}

// A home or device folder another user made is refused, and then nothing the platform keeps is
// written into it: every way in raises (or fails) and the folder stays as it was.
TEST(PrivateFilesTest, AFolderAnotherUserMadeIsNeitherUsedNorWrittenInto)
{
    // Only root can chown a folder to another user, so other runs skip instead of failing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes a folder another user owns";
    struct Case {
        const char* name;
        // True plants the home folder; false plants the device folder.
        bool home_refused;
    };
    const Case cases[] = { { "the device folder", false }, { "the home", true } };
    using Step = std::pair<const char*, std::function<void()>>;
    // Each step is one way the platform writes something it keeps; they all run in order against
    // the same planted folder.
    const std::vector<Step> steps = {
        { "push token", [] { ui::PushService::shared().reset(); ui::PushService::shared().deviceToken(); } },
        { "pasteboard", [] { if (auto board = ui::Pasteboard::pasteboardWithName("org.example.board", true)) board->setString("a token"); } },
        { "inbox", [] { ui::URLInbox::forProgram("org.example.partner").post({ ns::URL::URLWithString("partner://answer?token=1"), "com.example", nullptr }); } },
        { "inbox watcher", [] { ui::InboxWatcher::start(ui::URLInbox::forProgram("org.example.partner"), [](ui::InboxEntry) { }); } },
        { "documents", [] { ns::Data::withString("x")->writeToFile(ns::sandbox::documentsDirectory() + "/file", true); } },
        { "defaults", [] { auto defaults = ns::UserDefaults::standardUserDefaults(); defaults->setObject(ns::str("v"), "k"); defaults->synchronize(); } },
        { "cookies", [] { net::HTTPCookieStorage::sharedHTTPCookieStorage().setCookie({ .name = "sid", .value = "1", .domain = "shop.test", .expiresDate = 4e9 }); } },
        { "credentials", [] {
             net::URLProtectionSpace space;
             space.host = "shop.test";
             space.port = 443;
             space.protocol = "https";
             net::URLCredentialStorage::sharedCredentialStorage().setDefaultCredential({ "ann", "password" }, space);
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        diru::testing::TemporarySandbox sandbox;
        // The planted folder is the sandbox root in the home case, and device under the sandbox
        // path otherwise.
        const std::string refused = c.home_refused ? ns::sandbox::root() : sandbox.path() + "/device";
        ASSERT_EQ(::mkdir(refused.c_str(), 0777), 0);
        // chmod follows mkdir because mkdir's mode is reduced by the umask, and the folder must
        // really be 0777.
        ASSERT_EQ(::chmod(refused.c_str(), 0777), 0);
        // Owner and group become 65534, a user other than the root running the test.
        ASSERT_EQ(::chown(refused.c_str(), 65534, 65534), 0);
        // The directory accessor for the planted folder throws before any step runs.
        if (c.home_refused)
            EXPECT_THROW(ns::sandbox::documentsDirectory(), ns::Exception);
        else
            EXPECT_THROW(ns::sandbox::deviceDirectory(), ns::Exception);
        for (const auto& [name, step] : steps) {
            // A throwing step is acceptable; only what reaches the disk, and the folder's mode and
            // owner, are checked.
            try {
                step();
            } catch (const ns::Exception&) {
                // Refused loudly: what a program that did not check at start meets.
            }
            std::vector<std::string> written;
            // The planted folder must still be empty after every step, so a write by an earlier
            // step also fails each later check.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(refused))
                written.push_back(entry.path().string());
            EXPECT_EQ(written, std::vector<std::string> {}) << "after " << name;
            struct stat info {};
            ASSERT_EQ(::stat(refused.c_str(), &info), 0);
            // The mode must still be 0777 and the owner 65534: the platform neither tightened nor
            // took over the folder.
            EXPECT_EQ(info.st_mode & 07777, 0777u) << "after " << name;
            EXPECT_EQ(info.st_uid, 65534u) << "after " << name;
        }
    }
}

} // namespace
