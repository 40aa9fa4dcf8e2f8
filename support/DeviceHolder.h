#pragma once

#include <sys/types.h>

#include <string>

// Another program holding a device, as a terminal program or `cat` does: a child process with
// the device open under a name of the test's choosing, with the device's lock when asked, and
// with the pseudo-terminal's master side too when it stands for the line's creator (socat, the
// simulated slave), which is no holder. The child holds nothing else of the test: every other
// descriptor is closed in it, so it cannot pass for the holder of the test's own lines. It lets
// go when this goes away, or when the test process ends.
class TDeviceHolder {
public:
    struct TOptions {
        bool Locked = false;
        // The pseudo-terminal's master side, or -1.
        int CreatorFd = -1;
        // As /proc/PID/comm shows it: at most 15 bytes are kept.
        std::string Name = "holder";
    };

    // Returns once the child holds the device; throws std::system_error when the device cannot
    // be opened or locked, or no child can be had.
    TDeviceHolder(const std::string& path, const TOptions& options);
    ~TDeviceHolder();
    TDeviceHolder(const TDeviceHolder&) = delete;
    TDeviceHolder& operator=(const TDeviceHolder&) = delete;

    // As the open fault names a holder: "NAME (pid N)".
    std::string Named() const;

private:
    pid_t Child = -1;
    int Release = -1;
    std::string Name;
};
