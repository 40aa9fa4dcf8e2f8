/*
 * Turns a refused or failed open into a record, and that record into one sentence for the
 * operator. The FaultOf functions fill a TOpenFault from a name, an errno, a judgement or a list
 * of holders, and DescribeOpenFault words it without asking the device again. Further facts are
 * looked up only for the kinds that show them: the group for a denied permission, the holders for
 * a busy device. Those lookups run after the failed call, so they tell how things stand then, and
 * a lookup that fails leaves its field empty.
 */
#include "serial/OpenFault.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

TOpenFailure FailureOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return TOpenFailure::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK: return TOpenFailure::HeldByOther;
    // A UART named by the system but not fitted answers EIO.
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO: return TOpenFailure::NoSuchDevice;
    case ENOTTY:
    case EISDIR: return TOpenFailure::NotSerial;
    default: return TOpenFailure::Other;
    }
}

void AddGroup(TOpenFault& fault)
{
    struct stat device {};
    if (stat(fault.Path.c_str(), &device) != 0)
        return;
    group entry{};
    group* found = nullptr;
    char buffer[4096];
    // A group without an entry gives 0 and a null result, so both are checked; its number then
    // stands in for the name. The name found lies in buffer and is copied into Group before buffer
    // goes.
    const bool named = getgrgid_r(device.st_gid, &entry, buffer, sizeof buffer, &found) == 0
                       && found;
    fault.Group = named ? std::string(found->gr_name) : std::to_string(device.st_gid);
    // Joining root's group is no advice to give.
    const mode_t readWrite = S_IRGRP | S_IWGRP;
    // Both bits are needed, since a serial line is read and written: mode 0660 passes, while 0620
    // lets the group only write, and joining it would not help.
    fault.GroupMayUse = device.st_gid != 0 && (device.st_mode & readWrite) == readWrite;
}

// Tells the process folders of /proc from its other entries. The empty name is ruled out first,
// because all_of holds for an empty range.
bool AllDigits(const std::string& name)
{
    return !name.empty()
           && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool SameDevice(const struct stat& a, const struct stat& b)
{
    // Character devices are compared by device number, so two nodes in different folders that
    // stand for one device match. Anything else is the same only as the same inode on the same
    // file system.
    if (S_ISCHR(a.st_mode))
        return S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Judges by node type and device number alone; the sysfs class is passed as unknown.
bool IsPtyMultiplexer(const struct stat& node)
{
    const TDeviceNode device{S_ISCHR(node.st_mode), major(node.st_rdev), minor(node.st_rdev)};
    return KindOfNode(device, TSysfsClass::Unknown) == TDeviceKind::PtyMultiplexer;
}

// The pseudo-terminal a master descriptor stands for: its fdinfo's "tty-index:" line.
std::optional<unsigned> MasterIndex(const fs::path& process, const std::string& fd)
{
    std::ifstream info(process / "fdinfo" / fd);
    const std::string key = "tty-index:";
    for (std::string line; std::getline(info, line);) {
        if (!line.starts_with(key))
            continue;
        // from_chars takes no leading blanks, so they are skipped first: a key followed by a tab
        // and "3" gives 3. A line with no number gives no index, which matches no pseudo-terminal.
        const std::size_t digits = line.find_first_not_of(" \t", key.size());
        unsigned index = 0;
        if (digits == std::string::npos
            || std::from_chars(line.data() + digits, line.data() + line.size(), index).ec
                   != std::errc())
            return std::nullopt;
        return index;
    }
    return std::nullopt;
}

// A process holds a device when a descriptor of it leads there, but not when it holds that
// pseudo-terminal's master side too.
bool HoldsDevice(const fs::path& process, const struct stat& device)
{
    const std::optional<unsigned> pty =
        PseudoTerminalIndex(major(device.st_rdev), minor(device.st_rdev));
    bool holds = false;
    std::error_code error;
    // The error_code forms keep the walk from throwing when a process ends meanwhile or its folder
    // may not be read; the walk then just stops.
    for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
         fd.increment(error)) {
        struct stat target {};
        // stat follows the link to the open node. A descriptor closed since the folder was listed
        // fails here and is passed over.
        if (stat(fd->path().c_str(), &target) != 0)
            continue;
        // Returns at once, overriding a match already found: a process with both the slave and the
        // master of index 4 open is the far end of that line. The loop therefore goes on after a
        // match, as the master's descriptor may come later.
        if (pty && S_ISCHR(device.st_mode) && IsPtyMultiplexer(target)
            && MasterIndex(process, fd->path().filename().string()) == pty)
            return false;
        holds = holds || SameDevice(device, target);
    }
    return holds;
}

std::string ProcessName(const fs::path& process)
{
    // The process may have ended since it was found, which leaves the name empty; "?" keeps its
    // pid in the list.
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("?") : name;
}

// "COM3 (/dev/ttyS2)" for a COM name, the path alone for a path.
std::string Subject(const TOpenFault& fault)
{
    if (fault.Path.empty() || fault.Path == fault.PortName)
        return fault.PortName;
    return fault.PortName + " (" + fault.Path + ")";
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

TOpenFault FaultOfName(const std::string& portName)
{
    TOpenFault fault;
    fault.Kind = portName.empty() ? TOpenFailure::NoName : TOpenFailure::NameIsNoDevice;
    fault.PortName = portName;
    return fault;
}

// The errno comes in as a value, so the system calls made while looking up the group or holders
// cannot change what is recorded.
TOpenFault FaultOfOpen(const std::string& portName, const std::string& path, int error)
{
    TOpenFault fault;
    fault.Kind = FailureOf(error);
    fault.PortName = portName;
    fault.Path = path;
    fault.Error = error;
    if (fault.Kind == TOpenFailure::PermissionDenied)
        AddGroup(fault);
    if (fault.Kind == TOpenFailure::HeldByOther)
        fault.Holders = DeviceHolders(path);
    return fault;
}

TOpenFault FaultOfDevice(const std::string& portName, const std::string& path,
                         const TDeviceJudgement& judgement)
{
    // A missing node brings the errno of its own check, so it takes the same way as a failed open:
    // ENOENT becomes NoSuchDevice, EACCES becomes PermissionDenied with its group.
    if (judgement.Kind == TDeviceKind::Missing)
        return FaultOfOpen(portName, path, judgement.Error);
    TOpenFault fault;
    fault.PortName = portName;
    fault.Path = path;
    switch (judgement.Kind) {
    case TDeviceKind::ControllingTerminal: fault.Kind = TOpenFailure::ControllingTerminal; break;
    case TDeviceKind::Console: fault.Kind = TOpenFailure::Console; break;
    case TDeviceKind::PtyMultiplexer: fault.Kind = TOpenFailure::PtyMultiplexer; break;
    default: fault.Kind = TOpenFailure::NotSerial; break;
    }
    return fault;
}

// The caller has already found the holders, so /proc is not walked a second time.
TOpenFault FaultOfHolders(const std::string& portName, const std::string& path,
                          std::vector<std::string> holders)
{
    TOpenFault fault;
    fault.Kind = TOpenFailure::HeldByOther;
    fault.PortName = portName;
    fault.Path = path;
    fault.Holders = std::move(holders);
    return fault;
}

std::vector<std::string> DeviceHolders(const std::string& path)
{
    struct stat device {};
    if (stat(path.c_str(), &device) != 0)
        return {};
    // This process may have the device open itself, so its own pid is left out.
    const std::string self = std::to_string(getpid());
    std::vector<std::string> holders;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string pid = entry->path().filename().string();
        // A process is listed once, however many of its descriptors lead to the device, for
        // example as "cat (pid 812)".
        if (AllDigits(pid) && pid != self && HoldsDevice(entry->path(), device))
            holders.push_back(ProcessName(entry->path()) + " (pid " + pid + ")");
    }
    return holders;
}

std::string DescribeOpenFault(const TOpenFault& fault)
{
    const std::string subject = Subject(fault);
    switch (fault.Kind) {
    case TOpenFailure::None: return {};
    case TOpenFailure::NoName: return "No port is chosen: choose one in the list.";
    case TOpenFailure::NameIsNoDevice:
        return "\"" + fault.PortName
               + "\" designates no serial port: choose COM1 to COM30 or a device path such as "
                 "/dev/ttyUSB0.";
    case TOpenFailure::PermissionDenied: {
        const std::string owner = fault.Group.empty() ? "" : " (group " + fault.Group + ")";
        // GroupMayUse turns true only after AddGroup has filled Group, so the command below has a
        // group to name.
        if (!fault.GroupMayUse)
            return "Permission denied for " + subject + owner + ": only root can open it.";
        return "Permission denied for " + subject + owner + ": run sudo usermod -aG " + fault.Group
               + " $USER, then log in again.";
    }
    case TOpenFailure::HeldByOther:
        if (fault.Holders.empty())
            return subject + " is held by another program.";
        return subject + " is held by another program: " + Joined(fault.Holders) + ".";
    case TOpenFailure::NoSuchDevice:
        return "There is no device at " + subject + ": is it unplugged?";
    case TOpenFailure::NotSerial: return subject + " is not a serial device.";
    case TOpenFailure::ControllingTerminal:
        return subject + " is the terminal this program was started from, not a serial line.";
    case TOpenFailure::Console: return subject + " is a console, not a serial line.";
    case TOpenFailure::PtyMultiplexer:
        return subject
               + " makes a new pseudo-terminal on every open and is no serial line: choose the "
                 "pseudo-terminal's /dev/pts/N.";
    // Leaves the switch to be told by its errno text. With no default label, a compiler can warn
    // about a kind added to the enum but not handled here.
    case TOpenFailure::Other: break;
    }
    return subject + " could not be opened: " + std::strerror(fault.Error) + ".";
}
