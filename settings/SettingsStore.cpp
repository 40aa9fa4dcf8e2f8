#include "settings/SettingsStore.h"

#include "settings/IntegerText.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int MaxLinkHops = 40;

[[noreturn]] void FileError(const char* what, const std::string& path, int error)
{
    throw EFileError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : Fd(fd) {}
    ~TDescriptor() { Close(); }
    TDescriptor(TDescriptor&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept
    {
        Close();
        Fd = std::exchange(other.Fd, -1);
        return *this;
    }

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    // Returns false when the close reports an error; the descriptor is released either way.
    bool Close()
    {
        if (Fd < 0)
            return true;
        const int fd = Fd;
        Fd = -1;
        return close(fd) == 0;
    }

private:
    int Fd;
};

// The whole file, or nothing when there is no such file. A folder of that name holds no
// settings either, and is reported only when a save tries to replace it.
std::optional<std::string> ReadFileBytes(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return std::nullopt;
    TDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) {
        if (errno == ENOENT)
            return std::nullopt;
        FileError("Cannot open file", path, errno);
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(file.Get(), buffer, sizeof buffer);
        if (count == 0)
            return bytes;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            FileError("Cannot open file", path, errno);
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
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

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file at the end of the chain of symbolic links named path; it need not exist yet. A save
// writes there, because replacing the link itself would turn it into a plain file.
std::string LinkTarget(const std::string& path)
{
    std::string target = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        char link[PATH_MAX];
        const ssize_t length = readlink(target.c_str(), link, sizeof link);
        if (length < 0) {
            if (errno == EINVAL || errno == ENOENT)
                return target;
            FileError("Cannot create file", path, errno);
        }
        const std::string next(link, static_cast<std::size_t>(length));
        target = next.front() == '/' ? next : FolderOf(target) + "/" + next;
    }
    FileError("Cannot create file", path, ELOOP);
}

// The file a save replaces, open for writing, or no descriptor when there is none yet. Opening
// it for writing asks the kernel for the very verdict a truncate-and-write would get: permission
// bits, root's override of them, a read-only mount, a folder in the way. access() would judge by
// the real user instead of the effective one, and reading mode bits would miss root and mounts.
TDescriptor OpenReplacedFile(const std::string& target, const std::string& path)
{
    TDescriptor old(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!old.Valid() && errno != ENOENT)
        FileError("Cannot create file", path, errno);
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

bool SameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The new settings, written beside the file they replace and renamed over it only once they are
// on the disk, so a crash or a power loss mid-save leaves the old file or the new one, never a
// torn one. The temporary file has one fixed name, so a save killed midway leaves at most that
// one file behind, and the next save takes it over. Its lock keeps two instances that save at
// once out of each other's file. Until the rename the destructor removes it.
class TPendingFile {
public:
    TPendingFile(const std::string& target, const std::string& path)
        : Target(target), Name(target + ".tmp"), Path(path)
    {
        while (!OpenLocked()) {
        }
    }
    ~TPendingFile()
    {
        // Unlinked while still locked, so a save waiting for the lock sees that it lost the file.
        if (File.Valid() && !Replaced)
            unlink(Name.c_str());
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
        if (rename(Name.c_str(), Target.c_str()) != 0)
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
        File = TDescriptor(open(Name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!File.Valid()) {
            if (errno != EACCES && errno != EPERM && errno != EROFS)
                FileError("Cannot create file", Path, errno);
            RefusalError = errno;
            return true;
        }
        while (flock(File.Get(), LOCK_EX) != 0)
            if (errno != EINTR)
                FileError("Cannot create file", Path, errno);
        struct stat locked {
        }, named{};
        if (fstat(File.Get(), &locked) != 0)
            FileError("Cannot create file", Path, errno);
        return stat(Name.c_str(), &named) == 0 && SameFile(locked, named);
    }

    // Makes the rename itself durable. The new file is already in place, so a folder that
    // cannot be opened or synced only weakens that and is no failure of the save.
    void SyncFolder() const
    {
        TDescriptor folder(open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Valid())
            fsync(folder.Get());
    }

    const std::string& Target;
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
    const std::string target = LinkTarget(path);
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
