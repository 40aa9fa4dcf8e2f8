/*
 * Judges a device path by its stat() result, its device number and, for a character device, its
 * sysfs class. JudgeDevicePath gathers these facts; KindOfNode then decides from them alone, with
 * the known device numbers taking precedence over the sysfs class.
 */
#include "serial/LineDevice.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Device numbers of the kernel's own terminals (Documentation/admin-guide/devices.txt).
constexpr unsigned VirtualConsoleMajor = 4; // minors 0 to 63; ttyS from 64 on
constexpr unsigned VirtualConsoleMinors = 64;
constexpr unsigned TtyAuxMajor = 5; // 0 /dev/tty, 1 /dev/console, 2 /dev/ptmx, 3 ttyprintk
constexpr unsigned ControllingTerminalMinor = 0;
constexpr unsigned PtyMultiplexerMinor = 2;
constexpr unsigned PtySlaveMajor = 136; // eight majors of 256 pseudo-terminals each
constexpr unsigned PtySlaveMajors = 8;

TSysfsClass SysfsClass(const std::string& sysRoot, unsigned major, unsigned minor)
{
    const fs::path devices = fs::path(sysRoot) / "dev" / "char";
    std::error_code error;
    if (!fs::is_directory(devices, error))
        return TSysfsClass::Unknown;
    // The link's resolved target ends in the class name. A device without an entry here sets error
    // and counts as Other, not Unknown.
    const fs::path subsystem = fs::canonical(
        devices / (std::to_string(major) + ":" + std::to_string(minor)) / "subsystem", error);
    return !error && subsystem.filename() == "tty" ? TSysfsClass::Tty : TSysfsClass::Other;
}

} // namespace

std::optional<unsigned> PseudoTerminalIndex(unsigned major, unsigned minor)
{
    if (major < PtySlaveMajor || major >= PtySlaveMajor + PtySlaveMajors)
        return std::nullopt;
    // Major 137, minor 5 is /dev/pts/261: (137 - 136) * 256 + 5.
    return (major - PtySlaveMajor) * 256 + minor;
}

TDeviceKind KindOfNode(const TDeviceNode& node, TSysfsClass sysfs)
{
    if (!node.CharacterDevice)
        return TDeviceKind::NotADevice;
    // Must precede the sysfs test: without an entry there, a pseudo-terminal arrives as Other and
    // would end as NotATerminal.
    if (PseudoTerminalIndex(node.Major, node.Minor))
        return TDeviceKind::PseudoTerminal;
    if (node.Major == TtyAuxMajor) {
        if (node.Minor == ControllingTerminalMinor)
            return TDeviceKind::ControllingTerminal;
        if (node.Minor == PtyMultiplexerMinor)
            return TDeviceKind::PtyMultiplexer;
        return TDeviceKind::Console;
    }
    // Major 4 is shared: minor 1 is a console, while minor 64, ttyS0, goes on to the sysfs test.
    if (node.Major == VirtualConsoleMajor && node.Minor < VirtualConsoleMinors)
        return TDeviceKind::Console;
    return sysfs == TSysfsClass::Other ? TDeviceKind::NotATerminal : TDeviceKind::Line;
}

TDeviceJudgement JudgeDevicePath(const std::string& path, const std::string& sysRoot)
{
    struct stat node {};
    if (stat(path.c_str(), &node) != 0)
        return {TDeviceKind::Missing, errno};
    // st_rdev is the number of the device itself; st_dev would name the file system holding the
    // node.
    const TDeviceNode device{S_ISCHR(node.st_mode), major(node.st_rdev), minor(node.st_rdev)};
    const TSysfsClass sysfs = device.CharacterDevice
                                  ? SysfsClass(sysRoot, device.Major, device.Minor)
                                  : TSysfsClass::Unknown;
    return {KindOfNode(device, sysfs), 0};
}
