/*
 * Resolves a path to the folder and name of its last entry, and judges whether that entry may be
 * overwritten. The walk keeps a queue of names and opens each one relative to a descriptor of the
 * folder reached so far; a symbolic link puts its target's names back at the front of the queue.
 * The last folder's descriptor is handed to the caller, who can open the entry from there without
 * resolving the path again.
 */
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

// Splits at every slash and keeps empty names: "/a//b/" gives "", "a", "", "b", "". The result is
// never empty, and a trailing slash leaves a last empty name, which Run relies on.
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

// In a sticky, world-writable folder anyone may plant a link; the kernel then follows only one
// of the follower or of the folder's owner (fs.protected_symlinks), and so does this walk.
bool MayFollow(const struct stat& folder, const struct stat& link)
{
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

class TWalk {
public:
    TWalk(const std::string& path, const char* what) : Path(path), What(what)
    {
        if (path.empty())
            FileError(What, Path, ENOENT);
        Names = NamesOf(path);
        Folder = OpenFolder(AT_FDCWD, path.front() == '/' ? "/" : ".");
    }

    TFileEntry Run()
    {
        while (!Names.empty()) {
            const std::string name = std::move(Names.front());
            Names.pop_front();
            if (name.empty() || name == ".")
                continue;
            if (name == "..") {
                // The parent comes from the open folder, not from the text, so after a link it is
                // the parent of the link's target.
                Folder = OpenFolder(Folder.Get(), "..");
                continue;
            }
            TDescriptor entry(openat(Folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            // With "data" missing, "data/" still has its empty name queued, so it too comes back
            // without a folder.
            if (!entry.Valid()) {
                // Nothing there yet; with a folder on the way missing, no folder to create it in.
                if (errno == ENOENT)
                    return {Names.empty() ? std::move(Folder) : TDescriptor(), name, {}};
                FileError(What, Path, errno);
            }
            const struct stat status = StatusOf(entry);
            if (S_ISLNK(status.st_mode)) {
                Follow(entry, status);
                continue;
            }
            if (Names.empty())
                return {std::move(Folder), name, status};
            if (!S_ISDIR(status.st_mode))
                FileError(What, Path, ENOTDIR);
            Folder = std::move(entry);
        }
        // Reached when the path ends in a folder, as with "/" or "data/". The status is read
        // first, since the move below empties Folder.
        TFileEntry folder;
        folder.Status = StatusOf(Folder);
        folder.Folder = std::move(Folder);
        return folder;
    }

private:
    // The link's target takes its place among the names still to walk.
    void Follow(const TDescriptor& link, const struct stat& status)
    {
        // Counted over the whole walk, so two links that point at each other end here: the 40th is
        // followed, the 41st throws ELOOP.
        if (++Links > MaxLinks)
            FileError(What, Path, ELOOP);
        // Folder must still be the one holding the link, so this comes before the jump to "/"
        // below.
        if (!MayFollow(StatusOf(Folder), status))
            FileError(What, Path, "A link that another user made in a shared folder");
        char text[PATH_MAX];
        // The empty name reads the very link that was opened and judged. No terminator is added,
        // hence the explicit length.
        const ssize_t length = readlinkat(link.Get(), "", text, sizeof text);
        if (length < 0)
            FileError(What, Path, errno);
        const std::string target(text, static_cast<std::size_t>(length));
        const std::deque<std::string> names = NamesOf(target);
        // With "y" left to walk, a target "v2/x" makes the queue "v2", "x", "y". A relative target
        // goes on from Folder, which holds the link.
        Names.insert(Names.begin(), names.begin(), names.end());
        if (!target.empty() && target.front() == '/')
            Folder = OpenFolder(AT_FDCWD, "/");
    }

    TDescriptor OpenFolder(int at, const char* name) const
    {
        TDescriptor folder(openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.Valid())
            FileError(What, Path, errno);
        return folder;
    }

    struct stat StatusOf(const TDescriptor& fd) const
    {
        struct stat status {};
        if (fstat(fd.Get(), &status) != 0)
            FileError(What, Path, errno);
        return status;
    }

    const std::string& Path;
    const char* const What;
    std::deque<std::string> Names;
    TDescriptor Folder;
    int Links = 0;
};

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
    // Cleared before the close, so a second call or the destructor can't close a number the system
    // has since given to another file.
    const int fd = std::exchange(Fd, -1);
    return close(fd) == 0;
}

TFileEntry FindFileEntry(const std::string& path, const char* what)
{
    return TWalk(path, what).Run();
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
    // Root gets no exception: with effective uid 0, a file of uid 1000 is refused.
    if (status.st_uid != geteuid())
        return "Belongs to another user";
    return std::nullopt;
}
