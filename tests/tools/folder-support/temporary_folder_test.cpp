/*
 * Checks TemporaryFolder against a sandbox parent directory. Each instance makes a new, empty
 * folder directly under the given parent, named with the owner string and a dash. Leaving scope
 * deletes that folder and everything inside it, and a link inside is removed without being
 * followed. A parent that does not exist makes construction throw std::system_error, carrying the
 * errno condition and a fixed message, and leaves the parent empty.
 */
#include "tests/support/sandbox.h"
#include "tools/folder-support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace {

using folder_support::TemporaryFolder;

TEST(TemporaryFolder, IsFreshAndGoesWithAllItHolds)
{
    diru::testing::TemporaryDirectory parent;
    // A file beside the folders, which must survive their removal.
    std::ofstream(parent.file("beside")) << "not the owner's";
    std::string first, second;
    {
        TemporaryFolder one("owner", parent.path());
        // A second folder for the same owner under the same parent must get its own path.
        TemporaryFolder two("owner", parent.path());
        first = one.path();
        second = two.path();
        EXPECT_NE(first, second);
        for (const auto& path : { first, second }) {
            EXPECT_EQ(std::filesystem::path(path).parent_path(), parent.path());
            // The folder's name starts with the owner string followed by a dash.
            EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("owner-")) << path;
            EXPECT_TRUE(std::filesystem::is_empty(path)) << path;
        }
        std::filesystem::create_directories(first + "/deep/er");
        std::ofstream(first + "/deep/er/file") << "kept until the owner goes";
        // A link out to the parent. Removal must delete the link itself, which the surviving
        // "beside" file shows.
        std::filesystem::create_symlink(parent.path(), first + "/link-out");
    }
    // Both folders are gone once their owners leave scope, nested files included.
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    // A link inside is removed, never followed.
    EXPECT_TRUE(std::filesystem::exists(parent.file("beside")));
}

TEST(TemporaryFolder, ThatCannotBeMadeSaysWhy)
{
    diru::testing::TemporaryDirectory parent;
    std::optional<TemporaryFolder> folder;
    try {
        // A parent that does not exist makes construction throw, so the optional stays empty.
        folder.emplace("owner", parent.file("missing"));
        FAIL() << "made " << folder->path();
    } catch (const std::system_error& error) {
        // The error carries the errno condition, and its message joins a fixed prefix with the
        // system text.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_STREQ(error.what(), "cannot create a temporary folder: No such file or directory");
    }
    // A failed construction leaves nothing behind in the parent.
    EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}

} // namespace
