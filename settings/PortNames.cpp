/*
 * Builds the list of ports to offer: fixed COM names, serial adapters found under the device
 * folder, and the simulated slave's link. Adapters are gathered in two passes, and the first
 * records the real device behind each by-id link so that the second doesn't list it again. Folders
 * that can't be opened simply add nothing.
 */
#include "settings/PortNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> SortedEntries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool IsAdapterName(const std::string& name)
{
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyAMA"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// ttyUSB2 before ttyUSB10.
bool NaturalLess(const fs::path& left, const fs::path& right)
{
    const std::string a = left.filename().string();
    const std::string b = right.filename().string();
    const auto digits = [](const std::string& s) { return s.find_first_of("0123456789"); };
    const std::string stemA = a.substr(0, digits(a));
    const std::string stemB = b.substr(0, digits(b));
    // With equal stems the shorter name has the smaller number: "ttyUSB2" has 7 characters,
    // "ttyUSB10" has 8. At equal length, plain order already sorts the digits.
    if (stemA != stemB || a.size() == b.size())
        return a < b;
    return a.size() < b.size();
}

std::string RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset.
    return runtime != nullptr ? runtime : "";
}

bool OwnLinkToOwnNode(const std::string& path)
{
    // lstat judges the link itself and stat what it leads to; stat fails on a dangling link, which
    // is then left out.
    struct stat link {};
    struct stat target {};
    return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid == getuid()
           && stat(path.c_str(), &target) == 0 && target.st_uid == getuid();
}

} // namespace

std::vector<std::string> SerialDevicesPresent(const std::string& deviceRoot)
{
    std::vector<std::string> devices;
    std::set<fs::path> named;
    for (const fs::path& link : SortedEntries(fs::path(deviceRoot) / "serial" / "by-id")) {
        std::error_code error;
        // Fails for a link whose device is gone, and that link is skipped.
        const fs::path target = fs::canonical(link, error);
        if (error)
            continue;
        devices.push_back(link.string());
        named.insert(target);
    }
    std::vector<fs::path> adapters;
    for (const fs::path& device : SortedEntries(deviceRoot))
        if (IsAdapterName(device.filename().string())) {
            std::error_code error;
            // Resolved like the by-id links, so both sides compare as real paths: a link to
            // ttyUSB0 keeps ttyUSB0 out of the adapters.
            const fs::path target = fs::canonical(device, error);
            if (!error && !named.count(target))
                adapters.push_back(device);
        }
    // The entries arrive in plain order, with ttyUSB10 before ttyUSB2.
    std::sort(adapters.begin(), adapters.end(), NaturalLess);
    for (const fs::path& device : adapters)
        devices.push_back(device.string());
    return devices;
}

std::string SimulatedSlaveFolder()
{
    if (!RuntimeFolder().empty())
        return {};
    return "/tmp/mbtester-" + std::to_string(getuid());
}

std::string SimulatedSlaveLink()
{
    const std::string runtime = RuntimeFolder();
    return (runtime.empty() ? SimulatedSlaveFolder() : runtime) + "/mbtester-slave";
}

std::vector<std::string> PortListEntries(const std::string& deviceRoot)
{
    std::vector<std::string> entries;
    // COM1 stands at index 0 and COM30 at 29, so found devices start at index 30.
    for (int number = 1; number <= 30; ++number)
        entries.push_back("COM" + std::to_string(number));
    const std::vector<std::string> devices = SerialDevicesPresent(deviceRoot);
    entries.insert(entries.end(), devices.begin(), devices.end());
    const std::string simulated = SimulatedSlaveLink();
    if (OwnLinkToOwnNode(simulated))
        entries.push_back(simulated);
    return entries;
}
