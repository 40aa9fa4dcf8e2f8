#pragma once

#include <optional>
#include <string>

// What a device path stands for, judged by stat() and sysfs without opening it: opening some
// devices acts by itself (a watchdog starts counting, a terminal's line settings change).
enum class TDeviceKind {
    Line,                // a tty line: a UART, a USB or on-board serial adapter
    PseudoTerminal,      // a pseudo-terminal's device side, /dev/pts/N
    Missing,             // stat() failed: Error tells why
    NotADevice,          // a regular file, a folder, a FIFO, a socket, a block device
    NotATerminal,        // a character device of another kind, such as /dev/null
    ControllingTerminal, // /dev/tty, the terminal the program was started from
    Console,             // /dev/console, a virtual console (/dev/tty1), the kernel's log tty
    PtyMultiplexer,      // /dev/ptmx, whose every open makes a new pseudo-terminal
};

// Which class sysfs puts a character device in: /sys/dev/char/MAJOR:MINOR/subsystem.
enum class TSysfsClass {
    Tty,
    Other,
    Unknown, // no sysfs to ask (not mounted): the device is given the benefit of the doubt
};

struct TDeviceNode {
    bool CharacterDevice = false;
    unsigned Major = 0;
    unsigned Minor = 0;
};

// The judgement of a node alone; pseudo-terminals have no sysfs entry.
TDeviceKind KindOfNode(const TDeviceNode& node, TSysfsClass sysfs);

struct TDeviceJudgement {
    TDeviceKind Kind = TDeviceKind::Missing;
    int Error = 0; // Missing: the errno of stat()
};

// Follows symbolic links (a /dev/serial/by-id name), as opening would.
TDeviceJudgement JudgeDevicePath(const std::string& path, const std::string& sysRoot = "/sys");

// Whether a kind may be opened as a port.
inline bool IsSerialLine(TDeviceKind kind)
{
    return kind == TDeviceKind::Line || kind == TDeviceKind::PseudoTerminal;
}

// N of a pseudo-terminal's device side /dev/pts/N, by its device number; nothing for any other.
std::optional<unsigned> PseudoTerminalIndex(unsigned major, unsigned minor);
