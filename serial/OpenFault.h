#pragma once

#include <string>
#include <vector>

// Why a port did not open, as far as the system tells.
enum class TOpenFailure {
    None,
    NoName,           // the port name is empty
    NameIsNoDevice,   // a name such as "COM0" that designates no device
    PermissionDenied, // EACCES: the user may not use the device
    HeldByOther,      // EBUSY (exclusive flag) or EWOULDBLOCK (lock): another opener holds it
    NoSuchDevice,     // ENOENT, ENXIO, ENODEV, EIO: absent, or unplugged
    NotSerial,        // no line settings to be had (ENOTTY), or no device file at all
    Other,
};

struct TOpenFault {
    TOpenFailure Kind = TOpenFailure::None;
    std::string PortName;
    std::string Path;                 // the device path the name designates
    int Error = 0;                    // the errno of the failed call
    std::string Group;                // PermissionDenied: the device's group, when stat tells
    bool GroupMayUse = false;         // PermissionDenied: the group may read and write the device
    std::vector<std::string> Holders; // HeldByOther: "name (pid N)" of each holder /proc shows
};

// The fault of a port name that designates no device.
TOpenFault FaultOfName(const std::string& portName);
// The fault a failed open() or flock() gives for path, with what the system tells about it.
TOpenFault FaultOfOpen(const std::string& portName, const std::string& path, int error);

// The other processes that hold the device at path open, as "name (pid N)". Every path to the
// device counts: /proc shows the holders' descriptors as links to the node they opened. Only
// the processes whose /proc entries may be read are seen (one's own; root sees all).
std::vector<std::string> DeviceHolders(const std::string& path);

// One plain English sentence for the operator.
std::string DescribeOpenFault(const TOpenFault& fault);
