/*
 * Tests the path-text helpers with table rows, and the FileManager calls and file_io helpers
 * against a fresh temporary folder. Each table row pairs a helper's function pointer with its
 * input and expected text, so one loop checks every row. The FileManagerTest fixture owns the
 * folder and the default manager. Its helpers map names into that folder, write files atomically,
 * read them back as text, and check the two-level error that a failing call gives: a Cocoa-domain
 * error holding the path, wrapping a POSIX error. The last tests kill a forked writer mid-write,
 * probe bounded reads, and check the permission modes of folders and files made for their owner.
 */
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/number.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ns::FileManager;
namespace path = ns::path;

// One row of the single-argument table: apply is the helper under test and function only labels
// the failure message, so several rows can share one helper.
struct OneArgumentCase {
    const char* function;
    std::string (*apply)(const std::string&);
    std::string input;
    std::string expected;
};

// The rows pin down edge cases. Trailing slashes are dropped before the last component is taken
// ("scratch///" gives "scratch"), the root stays "/", and only the final dot counts, so
// "/tmp/archive.tar.gz/" has extension "gz". A dot that opens the name (".tiff", "/home/.profile")
// or ends it ("name.") makes no extension, and neither does a dot in a folder name
// ("/tmp.d/scratch").
TEST(PathText, SingleArgumentHelpers)
{
    const OneArgumentCase cases[] = {
        { "last", path::lastPathComponent, "/tmp/scratch.tiff", "scratch.tiff" },
        { "last", path::lastPathComponent, "/tmp/scratch", "scratch" },
        { "last", path::lastPathComponent, "/tmp/", "tmp" },
        { "last", path::lastPathComponent, "scratch///", "scratch" },
        { "last", path::lastPathComponent, "/", "/" },
        { "last", path::lastPathComponent, "", "" },
        { "extension", path::pathExtension, "/tmp/scratch.tiff", "tiff" },
        { "extension", path::pathExtension, ".scratch.tiff", "tiff" },
        { "extension", path::pathExtension, "/tmp/scratch..tiff", "tiff" },
        { "extension", path::pathExtension, "/tmp/archive.tar.gz/", "gz" },
        { "extension", path::pathExtension, "/tmp/scratch", "" },
        { "extension", path::pathExtension, "/tmp.d/scratch", "" },
        { "extension", path::pathExtension, "/home/.profile", "" },
        { "extension", path::pathExtension, "name.", "" },
        { "deleting last", path::deletingLastPathComponent, "/tmp/scratch.tiff", "/tmp" },
        { "deleting last", path::deletingLastPathComponent, "/tmp/lock/", "/tmp" },
        { "deleting last", path::deletingLastPathComponent, "/tmp/", "/" },
        { "deleting last", path::deletingLastPathComponent, "/tmp", "/" },
        { "deleting last", path::deletingLastPathComponent, "/", "/" },
        { "deleting last", path::deletingLastPathComponent, "scratch.tiff", "" },
        { "deleting last", path::deletingLastPathComponent, "a//b", "a" },
        { "deleting extension", path::deletingPathExtension, "/tmp/scratch.tiff", "/tmp/scratch" },
        { "deleting extension", path::deletingPathExtension, "/tmp/", "/tmp" },
        { "deleting extension", path::deletingPathExtension, "scratch.bundle/", "scratch" },
        { "deleting extension", path::deletingPathExtension, "scratch..tiff", "scratch." },
        { "deleting extension", path::deletingPathExtension, ".tiff", ".tiff" },
        { "deleting extension", path::deletingPathExtension, "/", "/" },
    };
    // The message names the helper and quotes its input, which tells apart failing rows that share
    // a helper.
    for (const auto& c : cases)
        EXPECT_EQ(c.apply(c.input), c.expected) << c.function << "(\"" << c.input << "\")";
}

// Same shape as OneArgumentCase with a second argument: path is the base and argument the
// component or extension to add.
struct TwoArgumentCase {
    const char* function;
    std::string (*apply)(const std::string&, const std::string&);
    std::string path;
    std::string argument;
    std::string expected;
};

// appendingPathComponent collapses doubled and trailing slashes on both sides: "/tmp" with
// "/sub//file/" gives "/tmp/sub/file", and an empty component only cleans the base ("a//b/" gives
// "a/b"). appendingPathExtension first drops a trailing slash ("/tmp/" gives "/tmp.tiff"). It
// returns the path unchanged for "/", for "" and for an extension that holds a slash.
TEST(PathText, AppendingHelpers)
{
    const TwoArgumentCase cases[] = {
        { "component", path::appendingPathComponent, "/tmp", "scratch.tiff", "/tmp/scratch.tiff" },
        { "component", path::appendingPathComponent, "/tmp/", "scratch.tiff", "/tmp/scratch.tiff" },
        { "component", path::appendingPathComponent, "/", "scratch.tiff", "/scratch.tiff" },
        { "component", path::appendingPathComponent, "", "scratch.tiff", "scratch.tiff" },
        { "component", path::appendingPathComponent, "/tmp", "/sub//file/", "/tmp/sub/file" },
        { "component", path::appendingPathComponent, "a//b/", "", "a/b" },
        { "component", path::appendingPathComponent, "/", "", "/" },
        { "extension", path::appendingPathExtension, "/tmp/scratch.old", "tiff", "/tmp/scratch.old.tiff" },
        { "extension", path::appendingPathExtension, "/tmp/scratch.", "tiff", "/tmp/scratch..tiff" },
        { "extension", path::appendingPathExtension, "/tmp/", "tiff", "/tmp.tiff" },
        { "extension", path::appendingPathExtension, "scratch", "tiff", "scratch.tiff" },
        { "extension", path::appendingPathExtension, "/", "tiff", "/" },
        { "extension", path::appendingPathExtension, "", "tiff", "" },
        { "extension", path::appendingPathExtension, "scratch", "a/b", "scratch" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.apply(c.path, c.argument), c.expected) << c.function << "(\"" << c.path << "\", \"" << c.argument << "\")";
}

// Each test gets a fresh temporary folder, and file() turns a relative name, subfolders included,
// into a path inside it.
class FileManagerTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return m_folder.file(name); }
    // When the write fails, the ASSERT stops only this helper, so the calling test goes on and
    // reports its own later failures.
    void write(const std::string& name, std::string_view content) { ASSERT_TRUE(ns::writeFileAtomically(file(name), content)); }
    std::string read(const std::string& name) const
    {
        auto bytes = ns::readFile(file(name));
        // A missing file reads as "<missing>", so a content comparison fails with a readable value
        // instead of dereferencing an empty result.
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
    }
    // Checks the error a failing FileManager call is expected to give: a Cocoa-domain error with
    // the given code and the path under NSFilePathErrorKey, wrapping a POSIX-domain error with the
    // errno value. The ASSERTs return before a null error or a null underlying error is
    // dereferenced.
    static void expectError(const std::shared_ptr<ns::Error>& error, long code, const std::string& path, int posixCode)
    {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), ns::NSCocoaErrorDomain);
        EXPECT_EQ(error->code(), code);
        EXPECT_EQ(ns::describe(error->userInfo()->objectForKey(ns::NSFilePathErrorKey)), path);
        auto underlying = error->underlyingError();
        ASSERT_TRUE(underlying);
        EXPECT_EQ(underlying->domain(), ns::NSPOSIXErrorDomain);
        EXPECT_EQ(underlying->code(), posixCode);
    }

    std::shared_ptr<FileManager> m_manager = FileManager::defaultManager();
    diru::testing::TemporaryDirectory m_folder;
};

// Without intermediates, a missing parent fails with NSFileNoSuchFileError and ENOENT; with them,
// the whole chain a/b/c is made. A regular file at the target gives EEXIST even with
// intermediates. A path below a file gives ENOTDIR under NSFileWriteUnknownError.
TEST_F(FileManagerTest, CreatesFoldersWithAndWithoutIntermediates)
{
    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(m_manager->createDirectoryAtPath(file("a/b/c"), false, &error));
    expectError(error, ns::NSFileNoSuchFileError, file("a/b/c"), ENOENT);

    // Cleared so the check below shows that a successful call leaves error unset, rather than
    // finding the failure left over from above.
    error = nullptr;
    EXPECT_TRUE(m_manager->createDirectoryAtPath(file("a/b/c"), true, &error));
    EXPECT_FALSE(error);
    bool isDirectory = false;
    EXPECT_TRUE(m_manager->fileExistsAtPath(file("a/b/c"), isDirectory));
    EXPECT_TRUE(isDirectory);

    // An existing folder is fine only when intermediates are asked for.
    EXPECT_TRUE(m_manager->createDirectoryAtPath(file("a/b"), true, &error));
    EXPECT_FALSE(m_manager->createDirectoryAtPath(file("a/b"), false, &error));
    expectError(error, ns::NSFileWriteFileExistsError, file("a/b"), EEXIST);

    write("plain", "x");
    error = nullptr;
    EXPECT_FALSE(m_manager->createDirectoryAtPath(file("plain"), true, &error));
    expectError(error, ns::NSFileWriteFileExistsError, file("plain"), EEXIST);
    EXPECT_FALSE(m_manager->createDirectoryAtPath(file("plain/below"), true, &error));
    expectError(error, ns::NSFileWriteUnknownError, file("plain/below"), ENOTDIR);
    // The failed calls on and below "plain" leave its content as it was written.
    EXPECT_EQ(read("plain"), "x");
}

// The expected order puts '.' before uppercase and uppercase before lowercase, as their byte
// values do, so "A" comes ahead of "a". Hidden entries and folders are listed along with the
// files.
TEST_F(FileManagerTest, ListsNamesSortedAndFailsOnMissingFolder)
{
    for (const char* name : { "b.txt", ".hidden", "A", "a" })
        write(name, name);
    ASSERT_TRUE(m_manager->createDirectoryAtPath(file("dir"), false));
    auto names = m_manager->contentsOfDirectoryAtPath(m_folder.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(names->componentsJoinedByString(",")->utf8(), ".hidden,A,a,b.txt,dir");

    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(m_manager->contentsOfDirectoryAtPath(file("missing"), &error));
    expectError(error, ns::NSFileReadNoSuchFileError, file("missing"), ENOENT);
    // Listing a regular file fails as well, with ENOTDIR underneath; only the POSIX code is
    // checked here.
    EXPECT_FALSE(m_manager->contentsOfDirectoryAtPath(file("a"), &error));
    EXPECT_EQ(error->underlyingError()->code(), ENOTDIR);
}

TEST_F(FileManagerTest, AttributesGiveSizeDateAndType)
{
    write("five", "12345");
    ASSERT_TRUE(m_manager->createDirectoryAtPath(file("dir"), false));
    ASSERT_EQ(::symlink("five", file("link").c_str()), 0);
    // utimensat takes the access time first and the modification time second. The modification
    // time is 1700000000 s plus 250000000 ns, which the attributes must report as 1700000000.25
    // seconds since 1970.
    timespec times[2] = { { 1700000000, 0 }, { 1700000000, 250000000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, file("five").c_str(), times, 0), 0);

    auto attributes = m_manager->attributesOfItemAtPath(file("five"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->objectForKeyAs<ns::Number>(ns::NSFileSize)->unsignedLongLongValue(), 5u);
    EXPECT_DOUBLE_EQ(attributes->objectForKeyAs<ns::Date>(ns::NSFileModificationDate)->timeIntervalSince1970(), 1700000000.25);
    EXPECT_EQ(ns::describe(attributes->objectForKey(ns::NSFileType)), ns::NSFileTypeRegular);
    EXPECT_EQ(ns::describe(m_manager->attributesOfItemAtPath(file("dir"))->objectForKey(ns::NSFileType)), ns::NSFileTypeDirectory);
    // The link points at a regular file, yet its type is reported as a symbolic link, so the
    // attributes describe the link itself and not its target.
    EXPECT_EQ(ns::describe(m_manager->attributesOfItemAtPath(file("link"))->objectForKey(ns::NSFileType)), ns::NSFileTypeSymbolicLink);

    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(m_manager->attributesOfItemAtPath(file("missing"), &error));
    expectError(error, ns::NSFileReadNoSuchFileError, file("missing"), ENOENT);
}

// copyItemAtPath copies a whole tree. Copy and move refuse an existing destination with EEXIST and
// leave both sides unchanged. A missing source is reported differently: NSFileReadNoSuchFileError
// for copy, NSFileNoSuchFileError for move and remove.
TEST_F(FileManagerTest, CopyMoveAndRemoveNeverOverwrite)
{
    write("tree/one", "1");
    write("tree/sub/two", "2");
    write("other", "keep");
    std::shared_ptr<ns::Error> error;

    EXPECT_TRUE(m_manager->copyItemAtPath(file("tree"), file("copy"), &error));
    EXPECT_EQ(read("copy/sub/two"), "2");
    EXPECT_FALSE(m_manager->copyItemAtPath(file("tree/one"), file("other"), &error));
    expectError(error, ns::NSFileWriteFileExistsError, file("other"), EEXIST);
    EXPECT_FALSE(m_manager->copyItemAtPath(file("missing"), file("x"), &error));
    expectError(error, ns::NSFileReadNoSuchFileError, file("missing"), ENOENT);

    EXPECT_TRUE(m_manager->moveItemAtPath(file("copy"), file("moved"), &error));
    EXPECT_FALSE(m_manager->fileExistsAtPath(file("copy")));
    EXPECT_EQ(read("moved/one"), "1");
    EXPECT_FALSE(m_manager->moveItemAtPath(file("moved/one"), file("other"), &error));
    expectError(error, ns::NSFileWriteFileExistsError, file("other"), EEXIST);
    EXPECT_EQ(read("other"), "keep");
    EXPECT_EQ(read("moved/one"), "1");
    EXPECT_FALSE(m_manager->moveItemAtPath(file("missing"), file("x"), &error));
    expectError(error, ns::NSFileNoSuchFileError, file("missing"), ENOENT);

    // "moved" still holds files here, so removal has to be recursive to succeed.
    EXPECT_TRUE(m_manager->removeItemAtPath(file("moved"), &error));
    EXPECT_FALSE(m_manager->fileExistsAtPath(file("moved")));
    // Removing the same path a second time fails, because nothing is left to remove.
    EXPECT_FALSE(m_manager->removeItemAtPath(file("moved"), &error));
    expectError(error, ns::NSFileNoSuchFileError, file("moved"), ENOENT);
}

// createFileAtPath replaces existing content and writes an empty file for null data. It fails
// rather than create missing folders, and leaves none behind. A folder at the path is not
// replaced.
TEST_F(FileManagerTest, CreateFileReplacesContentButNeedsItsFolder)
{
    EXPECT_TRUE(m_manager->createFileAtPath(file("f"), ns::Data::withString("first")));
    EXPECT_TRUE(m_manager->createFileAtPath(file("f"), ns::Data::withString("second")));
    EXPECT_EQ(read("f"), "second");
    EXPECT_TRUE(m_manager->createFileAtPath(file("empty"), nullptr));
    EXPECT_EQ(read("empty"), "");
    EXPECT_FALSE(m_manager->createFileAtPath(file("no/such/folder/f"), ns::Data::withString("x")));
    EXPECT_FALSE(m_manager->fileExistsAtPath(file("no")));
    ASSERT_TRUE(m_manager->createDirectoryAtPath(file("dir"), false));
    EXPECT_FALSE(m_manager->createFileAtPath(file("dir"), ns::Data::withString("x")));
}

// Busy-waits a given number of loop steps; the test turns time into a step count so each kill
// delay can be chosen and repeated as a number.
void spin(unsigned steps)
{
    for (unsigned step = 0; step < steps; ++step)
        asm volatile("" ::: "memory"); // keeps the counting loop
}

// A child process replaces the file over and over, telling the parent over a pipe as each write
// begins; the parent kills it a counted (random) number of steps after the second one began,
// anywhere from inside that write to after its rename. Whatever the moment, the file holds one
// complete version, never a mix or a truncation.
TEST(AtomicWrite, SurvivesAKillAtAnyMoment)
{
    diru::testing::TemporaryDirectory folder;
    const std::string target = folder.file("state");
    const size_t size = 256 * 1024;
    // The versions differ in length (262144 and 196608 bytes) and in content, so a truncated,
    // empty or mixed file equals neither.
    const std::string versions[2] = { std::string(size, 'a'), std::string(size / 2, 'b') + std::string(size / 4, 'c') };

    // How many spin steps one (warm) write lasts, so that the kills spread over a whole write.
    using Clock = std::chrono::steady_clock;
    // Writing once first makes the timed write a warm one, and leaves the target holding a
    // complete version before any child touches it.
    ASSERT_TRUE(ns::writeFileAtomically(target, versions[1]));
    auto start = Clock::now();
    ASSERT_TRUE(ns::writeFileAtomically(target, versions[0]));
    auto writeTime = Clock::now() - start;
    const unsigned calibrationSteps = 1u << 20;
    start = Clock::now();
    spin(calibrationSteps);
    // Clamped to one tick so the ratio below never divides by zero when the spin ends within the
    // clock's resolution.
    auto spinTime = std::max(Clock::now() - start, Clock::duration(1));
    // Steps per write, scaled by 1.5 so that some kills land after the rename, capped at 1e9, plus
    // one so the modulo below never divides by zero. Example: a 2 ms write and a 1 ms calibration
    // spin give 1.5 × 1048576 × 2 = 3145728, so maximumDelay is 3145729.
    const auto maximumDelay = static_cast<unsigned>(std::min<double>(1.5 * calibrationSteps * writeTime.count() / spinTime.count(), 1e9)) + 1;

    // A fixed seed gives the same delays on every run, so a failing round repeats.
    std::mt19937 random(12345);
    for (int round = 0; round < 60; ++round) {
        const unsigned delay = random() % maximumDelay;
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // After fork, the child writes forever in alternation; round + 1 shifts which version
        // comes first from one round to the next.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            for (int i = 0;; ++i) {
                char beginning = 'w';
                // The byte goes out before each write begins. Once the parent has closed its end,
                // this write fails and the child leaves through _exit, which skips the exit
                // handlers it inherited through fork.
                if (::write(pipeFds[1], &beginning, 1) != 1)
                    ::_exit(1);
                ns::writeFileAtomically(target, versions[(round + i + 1) % 2]);
            }
        }
        ::close(pipeFds[1]);
        // The second write begins once the first is done: the child is past its slow start.
        char beginning[2];
        // These reads block until the child has begun its first and its second write; the second
        // byte also shows that the first write returned.
        ASSERT_EQ(::read(pipeFds[0], &beginning[0], 1), 1);
        ASSERT_EQ(::read(pipeFds[0], &beginning[1], 1), 1);
        // After the counted spin the child is sent SIGKILL, which it can neither catch nor outlast
        // to finish its write.
        spin(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeFds[0]);
        // Checks that the child died of that kill and not by its own _exit.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;

        // Whatever point of the write the kill hit, the file must still exist and equal exactly
        // one version.
        auto bytes = ns::readFile(target);
        ASSERT_TRUE(bytes) << "round " << round;
        std::string content(bytes->begin(), bytes->end());
        ASSERT_TRUE(content == versions[0] || content == versions[1])
            << "round " << round << ": " << content.size() << " bytes, neither version";
    }
}

// Files other programs write are read only whole and within their bound; the size found says why.
TEST(BoundedRead, ReadsOnlyARegularFileWithinItsLimit)
{
    // readFile takes an optional byte limit. Through refusedSize it reports the size of a regular
    // file refused for being over the limit; every other row expects zero.
    diru::testing::TemporaryDirectory folder;
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("ten"), std::string(10, 'x')));
    struct Case {
        std::string path;
        std::optional<size_t> limit;
        std::optional<size_t> read;
        uint64_t refusedSize;
    } cases[] = {
        { folder.file("ten"), std::nullopt, 10, 0 },
        { folder.file("ten"), 10, 10, 0 },
        { folder.file("ten"), 9, std::nullopt, 10 },
        { folder.file("missing"), 9, std::nullopt, 0 },
        { folder.path(), 9, std::nullopt, 0 },
        { folder.path(), std::nullopt, std::nullopt, 0 },
        // A device is read only when no bound is asked for: it could go on for ever.
        { "/dev/null", std::nullopt, 0, 0 },
        { "/dev/zero", 9, std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " within " + (c.limit ? std::to_string(*c.limit) : "no limit"));
        // Seeded with a nonzero value so that each row proves readFile writes refusedSize, zero
        // included.
        uint64_t refusedSize = 12345;
        auto bytes = ns::readFile(c.path, c.limit, &refusedSize);
        // Compared as optional sizes, so a failed read and a read of zero bytes stay distinct, as
        // /dev/null shows.
        EXPECT_EQ(bytes ? std::optional<size_t>(bytes->size()) : std::nullopt, c.read);
        EXPECT_EQ(refusedSize, c.refusedSize);
    }
}

// createPrivateFolder makes missing intermediates and leaves the final folder at mode 0700. It
// tightens an existing open folder to 0700, and fails on a file or on a path below one.
TEST(PrivateFolder, IsMadeForItsOwnerAloneAlsoWhenAnOlderVersionMadeItOpen)
{
    diru::testing::TemporaryDirectory folder;
    // Returns the permission bits, or 0 when stat fails, so a missing path never matches an
    // expected mode.
    auto mode = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 0777) : 0u;
    };
    const std::string made = folder.file("a/b/private");
    EXPECT_TRUE(ns::createPrivateFolder(made));
    EXPECT_EQ(mode(made), 0700u);
    // The intermediate folders only have to exist; their mode is not fixed here.
    EXPECT_NE(mode(folder.file("a/b")), 0u);

    // An upgraded install ends with the modes of a new one.
    const std::string open = folder.file("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    // The umask reduces the mode that mkdir gives, so chmod sets 0755 exactly.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    EXPECT_TRUE(ns::createPrivateFolder(open));
    EXPECT_EQ(mode(open), 0700u);

    ASSERT_TRUE(ns::writeFileAtomically(folder.file("plain"), "x"));
    EXPECT_FALSE(ns::createPrivateFolder(folder.file("plain")));
    EXPECT_FALSE(ns::createPrivateFolder(folder.file("plain/under")));

    // A folder someone else made first (in a shared place) is not taken for ours, nor changed.
    if (::geteuid() == 0) {
        const std::string planted = folder.file("planted");
        ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(ns::createPrivateFolder(planted));
        EXPECT_EQ(mode(planted), 0777u);
    }
}

// Folders made on the way to a file come out 0700 and the files 0600, for writeFileAtomically and
// writeFile alike. createDirectoryAtPath makes 0700 folders with and without intermediates. An
// explicit mode argument is applied as given.
TEST(PrivateFolder, FilesAndTheFoldersMadeForThemAreTheOwnersAloneUnlessAskedOtherwise)
{
    diru::testing::TemporaryDirectory folder;
    auto mode = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 0777) : 0u;
    };
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("new/inner/atomic"), "x"));
    EXPECT_EQ(mode(folder.file("new/inner/atomic")), 0600u);
    EXPECT_EQ(mode(folder.file("new/inner")), 0700u);
    EXPECT_EQ(mode(folder.file("new")), 0700u);
    const std::string bytes = "y";
    // writeFile takes a span of uint8_t, so the string's characters are viewed as bytes.
    ASSERT_TRUE(ns::writeFile(folder.file("other/plain"), std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
    EXPECT_EQ(mode(folder.file("other/plain")), 0600u);
    EXPECT_EQ(mode(folder.file("other")), 0700u);
    ASSERT_TRUE(ns::FileManager::defaultManager()->createDirectoryAtPath(folder.file("managed/one"), true));
    ASSERT_TRUE(ns::FileManager::defaultManager()->createDirectoryAtPath(folder.file("managed/two"), false));
    for (const char* made : { "managed", "managed/one", "managed/two" })
        EXPECT_EQ(mode(folder.file(made)), 0700u) << made;
    // What is meant for everyone says so.
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("public"), "z", 0644));
    EXPECT_EQ(mode(folder.file("public")), 0644u);
}

} // namespace
