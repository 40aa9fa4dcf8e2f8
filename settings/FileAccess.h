#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

// A file-access failure of "MB.ini"; the message names the file and the system's reason.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EFileError with the text `what "path". reason`.
[[noreturn]] void FileError(const char* what, const std::string& path, const std::string& reason);
[[noreturn]] void FileError(const char* what, const std::string& path, int error);

class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : Fd(fd) {}
    ~TDescriptor() { Close(); }
    TDescriptor(TDescriptor&& other) noexcept;
    TDescriptor& operator=(TDescriptor&& other) noexcept;

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    // Returns false when the close reports an error; the descriptor is released either way.
    bool Close();

private:
    int Fd;
};

// Where a path ends once its symbolic links are followed: the folder holding the last entry (an
// O_PATH descriptor), the entry's name in it and what stands there, the entry itself and not
// what it might point to. Status.st_mode is 0 when nothing stands there yet, and Folder is
// invalid when a folder on the way is missing too; a path that ends in a folder ("data/", "..")
// has an empty name and the folder's status.
struct TFileEntry {
    TDescriptor Folder;
    std::string Name;
    struct stat Status {};
};

// Walks path one name at a time, through descriptors, so no name is judged in one place and
// used in another. A link is followed only where the kernel's rule for sticky folders would
// follow it (in a sticky, world-writable folder, only a link of this user or of the folder's
// owner), whether or not that rule is switched on. Throws EFileError(what, path, ...) when the
// walk fails or is refused.
TFileEntry FindFileEntry(const std::string& path, const char* what);

// Why an entry may not be written over, or nothing when it may: the tool writes only over a
// regular file of its own user, never a folder, a named pipe, a device or a socket.
std::optional<std::string> WhyNotReplaceable(const struct stat& status);
