/*
 * Gives a test its own working directory. The constructor remembers the current folder, creates a
 * uniquely named one and enters it; the destructor goes back and then deletes it. The file helpers
 * build their paths from the stored folder, not from the current one.
 */
#include "support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

TTempDir::TTempDir() : Previous(fs::current_path())
{
    std::string pattern = (fs::temp_directory_path() / "mbtest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    Folder = pattern;
    fs::current_path(Folder);
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    fs::current_path(Previous, ignored);
    fs::remove_all(Folder, ignored);
}

void TTempDir::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::ofstream file(fs::path(Folder) / name, std::ios::binary | std::ios::trunc);
    file << bytes;
    // The stream buffers, so a failed open or write is certain to show only after the flush.
    if (!file.flush())
        throw std::runtime_error("cannot write " + name);
}

std::string TTempDir::ReadFile(const std::string& name) const
{
    std::ifstream file(fs::path(Folder) / name, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool TTempDir::Exists(const std::string& name) const
{
    return fs::exists(fs::path(Folder) / name);
}
