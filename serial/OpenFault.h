#pragma once

#include "serial/LineDevice.h"

#include <string>
#include <vector>

// Why a port did not open, as far as the system tells.
enum class TOpenFailure {
    None,
    NoName,           // the port name is empty
    NameIsNoDevice,   // a name such as "COM0" that designates no device
    PermissionDenied, // EACCES: the user may not use the device
    // Another program holds it: open, with or without the exclusive flag (EBUSY) or a lock
    // (EWOULDBLOCK)
    HeldByOther,
    NoSuchDevice,        // ENOENT, ENXIO, ENODEV, EIO: absent, or unplugged
    NotSerial,           // no device file, a device that is no terminal, or no line settings
    ControllingTerminal, // /dev/tty
    Console,             // the system console or a virtual console
    PtyMultiplexer,      // /dev/ptmx
    Other,
};

struct TOpenFault {
    TOpenFailure Kind = TOpenFailure::None;
    std::string PortName;
    std::string Path;         // the device path the name designates
    int Error = 0;            // the errno of the failed call
    std::string Group;        // PermissionDenied: the device's group (its number without a name)
    bool GroupMayUse = false; // PermissionDenied: a group other than root's may use the device
    std::vector<std::string> Holders; // HeldByOther: "name (pid N)" of each holder /proc shows
};

// The fault of a port name that designates no device.
TOpenFault FaultOfName(const std::string& portName);
// The fault a failed open() or flock() gives for path, with what the system tells about it.
TOpenFault FaultOfOpen(const std::string& portName, const std::string& path, int error);
// The fault of a path judged no serial line before opening it; kind is not a line.
TOpenFault FaultOfDevice(const std::string& portName, const std::string& path,
                         const TDeviceJudgement& judgement);
// The fault of a device that other programs hold open.
TOpenFault FaultOfHolders(const std::string& portName, const std::string& path,
                          std::vector<std::string> holders);

// The other processes that hold the device at path open, as "name (pid N)". Every path to the
// device counts: /proc shows the holders' descriptors as links to the node they opened. Only
// the processes whose /proc entries may be read are seen (one's own; root sees all). A
// pseudo-terminal's creator, which holds its master side (socat, the simulated slave), is no
// holder: it is the far end of the line.
std::vector<std::string> DeviceHolders(const std::string& path);

// One plain English sentence for the operator.
std::string DescribeOpenFault(const TOpenFault& fault);
