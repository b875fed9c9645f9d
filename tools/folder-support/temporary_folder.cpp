/*
 * Makes the folder with mkdtemp, which fills in the six X's of PARENT/PREFIX-XXXXXX in place, and
 * keeps that path; the destructor removes the folder and everything in it, ignoring any error.
 */
#include "tools/folder-support/temporary_folder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace folder_support {

TemporaryFolder::TemporaryFolder(const std::string& prefix, const std::filesystem::path& parent)
{
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot create a temporary folder");
    m_path = std::move(pattern);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace folder_support
