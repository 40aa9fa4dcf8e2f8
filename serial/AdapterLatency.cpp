/*
 * Turns a device path into its kernel name and reads that name's latency timer from sysfs; each
 * failed step gives 0.
 */
#include "serial/AdapterLatency.h"

#include <cstdlib>
#include <fstream>

std::int64_t AdapterLatencyUs(const std::string& devicePath, const std::string& sysRoot)
{
    char* resolved = realpath(devicePath.c_str(), nullptr);
    if (!resolved)
        return 0;
    const std::string device(resolved);
    std::free(resolved);
    // A link resolving to /dev/ttyUSB0 leaves ttyUSB0.
    const std::string name = device.substr(device.rfind('/') + 1);
    std::ifstream timer(sysRoot + "/bus/usb-serial/devices/" + name + "/latency_timer");
    long milliseconds = 0;
    if (!(timer >> milliseconds) || milliseconds < 0 || milliseconds > 255)
        return 0;
    return std::int64_t{milliseconds} * 1000;
}
