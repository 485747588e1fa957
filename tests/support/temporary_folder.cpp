/*
 * Ties a uniquely named folder to an object's lifetime: the constructor creates it, and the other
 * methods work beneath path_.
 */
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

TemporaryFolder::TemporaryFolder()
{
    const std::string pattern = ::testing::TempDir() + "quellbrook_test_XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder " + pattern);
    path_ = name.data();
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which would terminate the
    // program from a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::PathOf(const std::string& name) const
{
    return path_ + "/" + name;
}

std::string TemporaryFolder::Write(const std::string& name, const std::string& content) const
{
    const std::string path = PathOf(name);
    // The unnamed stream closes at the end of this statement, so the content is flushed before the
    // caller gets the path.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}
