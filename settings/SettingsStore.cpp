#include "settings/SettingsStore.h"

#include "serial/ComPorts.h"
#include "settings/IntegerText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t MAXDWORD = TComPort::MAXDWORD;

[[noreturn]] void FileError(const char* what, const std::string& path, int error)
{
    throw EFileError(std::string(what) + " \"" + path + "\". " + std::strerror(error));
}

class TDescriptor {
public:
    explicit TDescriptor(int fd) : Fd(fd) {}
    ~TDescriptor() { Close(); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    // Returns false when the close reports an error; the descriptor is released either way.
    bool Close()
    {
        if (Fd < 0) return true;
        const int fd = Fd;
        Fd = -1;
        return close(fd) == 0;
    }

private:
    int Fd;
};

// The whole file, or nothing when there is no such file.
std::optional<std::string> ReadFileBytes(const std::string& path)
{
    TDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) {
        if (errno == ENOENT) return std::nullopt;
        FileError("Cannot open file", path, errno);
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(file.Get(), buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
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
        if (end == std::string_view::npos) break;
        const bool crlf = text.substr(end, 2) == "\r\n";
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return joined;
}

std::optional<std::string> FindValue(const std::string& joined, const std::string& key)
{
    const std::string marker = key + "=";
    const std::size_t found = joined.find(marker);
    if (found == std::string::npos) return std::nullopt;
    const std::size_t start = found + marker.size();
    return joined.substr(start, joined.find(';', start) - start);
}

void ReadText(const std::string& joined, const std::string& key, std::string& field)
{
    if (auto value = FindValue(joined, key)) field = *value;
}

void ReadNumber(const std::string& joined, const std::string& key, std::int32_t& field)
{
    if (auto value = FindValue(joined, key)) field = StrToInt(*value);
}

void ReadInterval(const std::string& joined, std::uint32_t& field)
{
    if (auto value = FindValue(joined, "ReadIntervalTimeout"))
        field = *value == "MAXDWORD" ? MAXDWORD : StrToReadInterval(*value);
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

// The mode of the file a save replaces, or nothing when there is none yet. Opening the old file
// for writing asks the kernel for the very verdict a truncate-and-write would get: permission
// bits, root's override of them, a read-only mount, a folder in the way. access() would judge by
// the real user instead of the effective one, and reading mode bits would miss root and mounts.
std::optional<mode_t> ReplacedFileMode(const std::string& path)
{
    TDescriptor old(open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!old.Valid()) {
        if (errno == ENOENT) return std::nullopt;
        FileError("Cannot create file", path, errno);
    }
    struct stat status {};
    if (fstat(old.Get(), &status) != 0) FileError("Cannot create file", path, errno);
    return status.st_mode & 07777;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RandomSuffix()
{
    static std::random_device source;
    std::uniform_int_distribution<std::uint64_t> any;
    static constexpr char Hex[] = "0123456789abcdef";
    std::uint64_t bits = any(source);
    std::string suffix;
    for (int digit = 0; digit < 12; ++digit, bits >>= 4) suffix += Hex[bits & 15];
    return suffix;
}

// The new settings, written beside the file they replace and renamed over it only once they are
// on the disk, so a crash or a power loss mid-save leaves the old file or the new one, never a
// torn one. Until then the destructor removes it.
class TPendingFile {
public:
    explicit TPendingFile(const std::string& path) : Path(path), File(CreateUnique(path, Name)) {}
    ~TPendingFile()
    {
        File.Close();
        if (!Name.empty()) unlink(Name.c_str());
    }
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    // The created file got 0666 less the umask, as a missing file would; one that replaces an
    // old file takes over its permissions.
    void Write(std::string_view bytes, std::optional<mode_t> mode)
    {
        if (mode && fchmod(File.Get(), *mode) != 0) FileError("Cannot create file", Path, errno);
        while (!bytes.empty()) {
            const ssize_t count = write(File.Get(), bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) FileError("Cannot write file", Path, errno);
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        if (fsync(File.Get()) != 0) FileError("Cannot write file", Path, errno);
        if (!File.Close()) FileError("Cannot write file", Path, errno);
    }

    void Replace()
    {
        if (rename(Name.c_str(), Path.c_str()) != 0) FileError("Cannot write file", Path, errno);
        Name.clear();
        SyncFolder();
    }

private:
    // A random name, created exclusively, so two instances saving at once never share one.
    static int CreateUnique(const std::string& path, std::string& name)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = path + "." + RandomSuffix();
            const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                name = candidate;
                return fd;
            }
            if (errno != EEXIST) FileError("Cannot create file", path, errno);
        }
        FileError("Cannot create file", path, EEXIST);
    }

    // Makes the rename itself durable. The new file is already in place, so a folder that
    // cannot be opened or synced only weakens that and is no failure of the save.
    void SyncFolder() const
    {
        TDescriptor folder(open(FolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Valid()) fsync(folder.Get());
    }

    const std::string& Path;
    std::string Name;
    TDescriptor File;
};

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
    if (const auto bytes = ReadFileBytes(path)) ReadFields(JoinedLines(*bytes), settings);
}

std::string SettingsFileText(const TMBSettings& settings)
{
    const std::string interval = settings.ReadIntervalTimeout == MAXDWORD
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
    const std::optional<mode_t> mode = ReplacedFileMode(path);
    TPendingFile file(path);
    file.Write(SettingsFileText(settings), mode);
    file.Replace();
}

void TSettingsStore::NumericEditChanged(const std::string& text, std::int32_t& field)
{
    if (text.empty()) return;
    field = StrToInt(text);
    Save();
}

std::optional<bool> TSettingsStore::ReadIntervalEditChanged(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    Settings.ReadIntervalTimeout = StrToReadInterval(text);
    return Settings.ReadIntervalTimeout == MAXDWORD;
}

void TSettingsStore::ReadAllAction()
{
    Settings.ReadIntervalTimeout = MAXDWORD;
    Save();
}
