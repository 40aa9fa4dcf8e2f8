/*
 * Manages the folder and the symbolic link through which a slave's device is found under a stable
 * path. MakePrivateFolder vets the folder, PlaceLink swaps the link in by rename, and RemoveLink
 * takes it away if it still names the given target. Failures come back as text, except in
 * RemoveLink, which stays silent.
 */
#include "tools/slave/SlaveLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

std::string MakePrivateFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + folder + ": " + std::strerror(errno);
    struct stat made {};
    // Examined even when mkdir has just succeeded, and without following links, so a link to a
    // folder fails the next test.
    if (lstat(folder.c_str(), &made) != 0)
        return "cannot examine " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(made.st_mode))
        return folder + " exists and is not a folder";
    if (made.st_uid != getuid())
        return folder + " belongs to another user";
    if ((made.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return folder + " is open to other users";
    return {};
}

std::string PlaceLink(const std::string& path, const std::string& target)
{
    std::error_code error;
    // Looks at the link itself, so one whose target has vanished still counts as a link and can be
    // replaced.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::exists(status) && !fs::is_symlink(status))
        return path + " exists and is not a symbolic link";
    // Made beside it and renamed over it, so a tool scanning meanwhile never sees it missing.
    const std::string temporary = path + ".new-" + std::to_string(getpid());
    if (symlink(target.c_str(), temporary.c_str()) != 0)
        return "cannot create " + temporary + ": " + std::strerror(errno);
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        // Kept before unlink, which may change errno.
        const std::string reason = std::strerror(errno);
        unlink(temporary.c_str());
        return "cannot create " + path + ": " + reason;
    }
    return {};
}

void RemoveLink(const std::string& path, const std::string& target)
{
    std::error_code error;
    if (fs::read_symlink(path, error) == fs::path(target))
        unlink(path.c_str());
}
