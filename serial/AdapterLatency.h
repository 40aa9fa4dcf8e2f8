#pragma once

#include <cstdint>
#include <string>

// How long the adapter behind a device path holds received bytes before handing them over, in
// microseconds: a USB serial adapter's latency timer where the kernel exposes one
// (<sysRoot>/bus/usb-serial/devices/<ttyUSBn>/latency_timer, milliseconds), found through any
// symbolic links such as /dev/serial/by-id/...; 0 for a device without one (on-board UARTs,
// pseudo-terminals, CDC-ACM).
std::int64_t AdapterLatencyUs(const std::string& devicePath, const std::string& sysRoot = "/sys");
