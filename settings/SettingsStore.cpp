#include "settings/SettingsStore.h"

#include "settings/IntegerText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The tool writes well under a kilobyte; a bound keeps a huge file or an endless one from
// costing memory and time at every start.
constexpr std::size_t MaxFileBytes = std::size_t(1) << 20;
constexpr int ReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int WriteFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool SameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::size_t ReadUpTo(int fd, char* into, std::size_t bound, const std::string& path)
{
    std::size_t done = 0;
    while (done < bound) {
        const ssize_t count = read(fd, into + done, bound - done);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            FileError("Cannot open file", path, errno);
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

// The file's bytes up to one past the bound. Read in growing steps from its size, since a file
// can grow while it is read and some (those in /proc) give no size at all.
std::string ReadBounded(int fd, std::size_t size, const std::string& path)
{
    std::string bytes(std::clamp(size + 1, std::size_t(4096), MaxFileBytes + 1), '\0');
    std::size_t done = 0;
    for (;;) {
        done += ReadUpTo(fd, bytes.data() + done, bytes.size() - done, path);
        if (done < bytes.size() || bytes.size() > MaxFileBytes)
            break;
        bytes.resize(std::min(2 * bytes.size(), MaxFileBytes + 1));
    }
    bytes.resize(done);
    return bytes;
}

// The whole file, or nothing when there is no such file. Only a regular file holds settings:
// a folder, a named pipe, a device or a socket of that name reads as no file, and is never
// opened, since opening a pipe waits for a writer and opening a device may set it going. A
// file over the bound is refused whole rather than cut mid-line.
std::optional<std::string> ReadFileBytes(const std::string& path)
{
    const TFileEntry entry = FindFileEntry(path, "Cannot open file");
    if (!S_ISREG(entry.Status.st_mode))
        return std::nullopt;
    TDescriptor file(openat(entry.Folder.Get(), entry.Name.c_str(), ReadFlags));
    if (!file.Valid()) {
        if (errno == ENOENT)
            return std::nullopt;
        FileError("Cannot open file", path, errno);
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0)
        FileError("Cannot open file", path, errno);
    // Swapped for something else since it was judged.
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    if (std::uintmax_t(status.st_size) > MaxFileBytes)
        FileError("Cannot open file", path, EFBIG);
    std::string bytes = ReadBounded(file.Get(), std::size_t(status.st_size), path);
    if (bytes.size() > MaxFileBytes)
        FileError("Cannot open file", path, EFBIG);
    return bytes;
}

// The text lines of the file, each followed by ";", as one text.
std::string JoinedLines(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::string joined;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        joined.append(text.substr(0, end));
        joined += ';';
        if (end == std::string_view::npos)
            break;
        const bool crlf = text.substr(end, 2) == "\r\n";
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return joined;
}

std::optional<std::string> FindValue(const std::string& joined, const std::string& key)
{
    const std::string marker = key + "=";
    const std::size_t found = joined.find(marker);
    if (found == std::string::npos)
        return std::nullopt;
    const std::size_t start = found + marker.size();
    return joined.substr(start, joined.find(';', start) - start);
}

void ReadText(const std::string& joined, const std::string& key, std::string& field)
{
    if (auto value = FindValue(joined, key))
        field = *value;
}

void ReadNumber(const std::string& joined, const std::string& key, std::int32_t& field)
{
    if (auto value = FindValue(joined, key))
        field = StrToInt(*value);
}

void ReadInterval(const std::string& joined, std::uint32_t& field)
{
    if (auto value = FindValue(joined, "ReadIntervalTimeout"))
        field = *value == "MAXDWORD" ? ReadAllInterval : StrToReadInterval(*value);
}

void ReadFields(const std::string& joined, TMBSettings& settings)
{
    ReadText(joined, "PORT", settings.Port);
    ReadText(joined, "BR", settings.BR);
    ReadText(joined, "DataBits", settings.DataBits);
    ReadText(joined, "StopBits", settings.StopBits);
    ReadText(joined, "Parity", settings.Parity);
    // The first bad number ends the reading silently: it and every later key keep the default.
    try {
        ReadInterval(joined, settings.ReadIntervalTimeout);
        ReadNumber(joined, "RespondDelay", settings.RespondDelay);
        ReadNumber(joined, "FailTryCount", settings.FailTryCount);
        ReadNumber(joined, "RequestDelay", settings.RequestDelay);
    } catch (const EConvertError&) {
    }
}

// The entry a save writes over, judged before anything is opened.
TFileEntry ReplacedEntry(const std::string& path)
{
    TFileEntry entry = FindFileEntry(path, "Cannot create file");
    if (!entry.Folder.Valid())
        FileError("Cannot create file", path, ENOENT);
    if (const auto why = WhyNotReplaceable(entry.Status))
        FileError("Cannot create file", path, *why);
    return entry;
}

// Whatever a name was judged to be, what is opened under it is judged again: the name may
// have been swapped in between.
void RefuseUnlessReplaceable(const TDescriptor& file, const std::string& name)
{
    struct stat status {};
    if (fstat(file.Get(), &status) != 0)
        FileError("Cannot create file", name, errno);
    if (const auto why = WhyNotReplaceable(status))
        FileError("Cannot create file", name, *why);
}

// The file a save replaces, open for writing, or no descriptor when there is none yet. Opening
// it for writing asks the kernel for the very verdict a truncate-and-write would get: permission
// bits, root's override of them, a read-only mount. access() would judge by the real user
// instead of the effective one, and reading mode bits would miss root and mounts.
TDescriptor OpenReplacedFile(const TFileEntry& entry, const std::string& path)
{
    if (entry.Status.st_mode == 0)
        return TDescriptor();
    TDescriptor old(openat(entry.Folder.Get(), entry.Name.c_str(), WriteFlags));
    if (!old.Valid()) {
        if (errno == ENOENT)
            return old;
        FileError("Cannot create file", path, errno);
    }
    RefuseUnlessReplaceable(old, path);
    return old;
}

void WriteAll(int fd, std::string_view bytes, const std::string& path)
{
    while (!bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            FileError("Cannot write file", path, errno);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (fsync(fd) != 0)
        FileError("Cannot write file", path, errno);
}

// The new settings, written beside the file they replace and renamed over it only once they are
// on the disk, so a crash or a power loss mid-save leaves the old file or the new one, never a
// torn one. The temporary file has one fixed name, so a save killed midway leaves at most that
// one file behind, and the next save takes it over. Its lock keeps two instances that save at
// once out of each other's file. Until the rename the destructor removes it.
class TPendingFile {
public:
    TPendingFile(const TFileEntry& target, const std::string& path)
        : Folder(target.Folder.Get()), Target(target.Name), Name(target.Name + ".tmp"), Path(path)
    {
        while (!OpenLocked()) {
        }
    }
    ~TPendingFile()
    {
        // Unlinked while still locked, so a save waiting for the lock sees that it lost the file.
        if (File.Valid() && !Replaced)
            unlinkat(Folder, Name.c_str(), 0);
        File.Close();
    }
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    // The error with which the folder refused the file, or 0.
    int Refusal() const { return RefusalError; }

    // A file taken over from a killed save keeps its own permissions unless an old file's
    // replace them; a new one gets 0666 less the umask, as a missing settings file would.
    void Write(std::string_view bytes, const std::optional<mode_t>& mode)
    {
        if (ftruncate(File.Get(), 0) != 0)
            FileError("Cannot write file", Path, errno);
        if (mode && fchmod(File.Get(), *mode) != 0)
            FileError("Cannot create file", Path, errno);
        WriteAll(File.Get(), bytes, Path);
    }

    void Replace()
    {
        if (renameat(Folder, Name.c_str(), Folder, Target.c_str()) != 0)
            FileError("Cannot write file", Path, errno);
        Replaced = true;
        SyncFolder();
        if (!File.Close())
            FileError("Cannot write file", Path, errno);
    }

private:
    // False when another save renamed or removed the file while this one waited for its lock.
    bool OpenLocked()
    {
        if (!OpenTemporary())
            return false;
        if (!File.Valid())
            return true;
        while (flock(File.Get(), LOCK_EX) != 0)
            if (errno != EINTR)
                FileError("Cannot create file", Path, errno);
        struct stat locked {
        }, named{};
        if (fstat(File.Get(), &locked) != 0)
            FileError("Cannot create file", Path, errno);
        return fstatat(Folder, Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
               && SameFile(locked, named);
    }

    // False when a temporary file seen a moment ago was gone before it could be opened.
    bool OpenTemporary()
    {
        File = TDescriptor(openat(Folder, Name.c_str(), WriteFlags | O_CREAT | O_EXCL, 0666));
        if (!File.Valid() && errno == EEXIST) {
            // Left by a killed save, or another instance's save under way: taken over only when
            // it is a regular file of this user, and never opened otherwise.
            struct stat status {};
            if (fstatat(Folder, Name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    return false;
                FileError("Cannot create file", Name, errno);
            }
            if (const auto why = WhyNotReplaceable(status))
                FileError("Cannot create file", Name, *why);
            File = TDescriptor(openat(Folder, Name.c_str(), WriteFlags));
            if (!File.Valid() && errno == ENOENT)
                return false;
        }
        if (!File.Valid()) {
            if (errno != EACCES && errno != EPERM && errno != EROFS)
                FileError("Cannot create file", Path, errno);
            RefusalError = errno;
            return true;
        }
        RefuseUnlessReplaceable(File, Name);
        return true;
    }

    // Makes the rename itself durable. The new file is already in place, so a folder that
    // cannot be opened or synced only weakens that and is no failure of the save.
    void SyncFolder() const
    {
        TDescriptor folder(openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Valid())
            fsync(folder.Get());
    }

    const int Folder;
    const std::string Target;
    const std::string Name;
    const std::string& Path;
    TDescriptor File;
    int RefusalError = 0;
    bool Replaced = false;
};

std::optional<mode_t> ModeOf(const TDescriptor& file, const std::string& path)
{
    if (!file.Valid())
        return std::nullopt;
    struct stat status {};
    if (fstat(file.Get(), &status) != 0)
        FileError("Cannot create file", path, errno);
    return status.st_mode & 07777;
}

// A folder that refuses new files may still hold a writable settings file. It is then rewritten
// where it stands, as a truncate-and-write does; only here can a crash mid-save tear it.
void RewriteInPlace(TDescriptor& file, std::string_view bytes, const std::string& path)
{
    if (ftruncate(file.Get(), 0) != 0)
        FileError("Cannot write file", path, errno);
    WriteAll(file.Get(), bytes, path);
    if (!file.Close())
        FileError("Cannot write file", path, errno);
}

} // namespace

void SetDefaults(TMBSettings& settings)
{
    settings.Port = "COM1";
    settings.BR = "9600";
    settings.DataBits = "8";
    settings.StopBits = "1";
    settings.Parity = "None";
    settings.ReadIntervalTimeout = 1;
    settings.RespondDelay = 100;
    settings.FailTryCount = 1;
    settings.RequestDelay = 2;
}

void LoadSettings(TMBSettings& settings, const std::string& path)
{
    SetDefaults(settings);
    if (const auto bytes = ReadFileBytes(path))
        ReadFields(JoinedLines(*bytes), settings);
}

std::string SettingsFileText(const TMBSettings& settings)
{
    const std::string interval = settings.ReadIntervalTimeout == ReadAllInterval
                                     ? "MAXDWORD"
                                     : std::to_string(settings.ReadIntervalTimeout);
    std::string text;
    for (const std::string& line : {
             "PORT=" + settings.Port,
             "BR=" + settings.BR,
             "DataBits=" + settings.DataBits,
             "StopBits=" + settings.StopBits,
             "Parity=" + settings.Parity,
             "ReadIntervalTimeout=" + interval,
             "RespondDelay=" + std::to_string(settings.RespondDelay),
             "FailTryCount=" + std::to_string(settings.FailTryCount),
             "RequestDelay=" + std::to_string(settings.RequestDelay),
         })
        text += line + "\r\n";
    return text;
}

void SaveSettings(const TMBSettings& settings, const std::string& path)
{
    const TFileEntry target = ReplacedEntry(path);
    TDescriptor old = OpenReplacedFile(target, path);
    const std::string text = SettingsFileText(settings);
    TPendingFile pending(target, path);
    if (const int refusal = pending.Refusal()) {
        if (!old.Valid())
            FileError("Cannot create file", path, refusal);
        RewriteInPlace(old, text, path);
        return;
    }
    pending.Write(text, ModeOf(old, path));
    pending.Replace();
}

void TSettingsStore::NumericEditChanged(const std::string& text, std::int32_t& field)
{
    if (text.empty())
        return;
    field = StrToInt(text);
    Save();
}

std::optional<bool> TSettingsStore::ReadIntervalEditChanged(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    Settings.ReadIntervalTimeout = StrToReadInterval(text);
    return Settings.ReadIntervalTimeout == ReadAllInterval;
}

void TSettingsStore::ReadAllAction()
{
    Settings.ReadIntervalTimeout = ReadAllInterval;
    Save();
}
