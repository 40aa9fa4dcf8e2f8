#include "settings/FileAccess.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// The kernel's own limit on the links of one path.
constexpr int MaxLinks = 40;

std::deque<std::string> NamesOf(const std::string& path)
{
    std::deque<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        names.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return names;
        start = slash + 1;
    }
}

struct stat StatusOf(const TDescriptor& fd, const char* what, const std::string& path)
{
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0)
        FileError(what, path, errno);
    return status;
}

TDescriptor OpenFolder(int at, const char* name, const char* what, const std::string& path)
{
    TDescriptor folder(openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid())
        FileError(what, path, errno);
    return folder;
}

// In a sticky, world-writable folder anyone may plant a link; the kernel then follows only one
// of the follower or of the folder's owner (fs.protected_symlinks), and so does this walk.
bool MayFollow(const struct stat& folder, const struct stat& link)
{
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

std::string LinkText(const TDescriptor& link, const char* what, const std::string& path)
{
    char text[PATH_MAX];
    const ssize_t length = readlinkat(link.Get(), "", text, sizeof text);
    if (length < 0)
        FileError(what, path, errno);
    return std::string(text, static_cast<std::size_t>(length));
}

TFileEntry FolderEntry(TDescriptor folder, const char* what, const std::string& path)
{
    TFileEntry entry;
    entry.Status = StatusOf(folder, what, path);
    entry.Folder = std::move(folder);
    return entry;
}

} // namespace

void FileError(const char* what, const std::string& path, const std::string& reason)
{
    throw EFileError(std::string(what) + " \"" + path + "\". " + reason);
}

void FileError(const char* what, const std::string& path, int error)
{
    FileError(what, path, std::string(std::strerror(error)));
}

TDescriptor::TDescriptor(TDescriptor&& other) noexcept : Fd(std::exchange(other.Fd, -1))
{
}

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept
{
    Close();
    Fd = std::exchange(other.Fd, -1);
    return *this;
}

bool TDescriptor::Close()
{
    if (Fd < 0)
        return true;
    const int fd = std::exchange(Fd, -1);
    return close(fd) == 0;
}

TFileEntry FindFileEntry(const std::string& path, const char* what)
{
    if (path.empty())
        FileError(what, path, ENOENT);
    std::deque<std::string> names = NamesOf(path);
    TDescriptor folder = OpenFolder(AT_FDCWD, path.front() == '/' ? "/" : ".", what, path);
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name.empty() || name == ".") {
            if (names.empty())
                return FolderEntry(std::move(folder), what, path);
            continue;
        }
        if (name == "..") {
            folder = OpenFolder(folder.Get(), "..", what, path);
            if (names.empty())
                return FolderEntry(std::move(folder), what, path);
            continue;
        }
        TDescriptor entry(openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.Valid()) {
            // Nothing there yet; when a folder on the way is missing, no folder to create it in.
            if (errno == ENOENT)
                return {names.empty() ? std::move(folder) : TDescriptor(), name, {}};
            FileError(what, path, errno);
        }
        const struct stat status = StatusOf(entry, what, path);
        if (S_ISLNK(status.st_mode)) {
            if (++links > MaxLinks)
                FileError(what, path, ELOOP);
            if (!MayFollow(StatusOf(folder, what, path), status))
                FileError(what, path, "A link that another user made in a shared folder");
            const std::string target = LinkText(entry, what, path);
            std::deque<std::string> more = NamesOf(target);
            names.insert(names.begin(), more.begin(), more.end());
            if (!target.empty() && target.front() == '/')
                folder = OpenFolder(AT_FDCWD, "/", what, path);
            continue;
        }
        if (names.empty())
            return {std::move(folder), name, status};
        if (!S_ISDIR(status.st_mode))
            FileError(what, path, ENOTDIR);
        folder = std::move(entry);
    }
    return FolderEntry(std::move(folder), what, path);
}

std::optional<std::string> WhyNotReplaceable(const struct stat& status)
{
    const mode_t type = status.st_mode & S_IFMT;
    if (type == 0)
        return std::nullopt;
    if (type == S_IFDIR)
        return std::string(std::strerror(EISDIR));
    if (type == S_IFIFO)
        return "Is a named pipe, not a regular file";
    if (type == S_IFCHR || type == S_IFBLK)
        return "Is a device, not a regular file";
    if (type == S_IFSOCK)
        return "Is a socket, not a regular file";
    if (type != S_IFREG)
        return "Not a regular file";
    if (status.st_uid != geteuid())
        return "Belongs to another user";
    return std::nullopt;
}
