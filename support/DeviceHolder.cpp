/*
 * Forks a child that inherits an open device, then keeps it waiting on a pipe until the parent
 * closes the other end. Two pipes carry the handshake: one byte on the first says the child is set
 * up, and end of file on the second tells it to leave. The constructor cleans up by hand on each
 * failure, as no destructor runs for an object whose constructor throws.
 */
#include "support/DeviceHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace {

[[noreturn]] void Fail(const char* what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

// In the child: every descriptor but those kept, whatever their close-on-exec flag, since the
// child never executes another program. System calls only: the test's other threads are gone.
void CloseAllBut(std::array<int, 4> kept)
{
    // Sorting lets the gaps between kept descriptors be closed as ranges: for 5, -1, 9 and 7 these
    // are 0 to 4, 6, 8, and 10 upwards.
    std::sort(kept.begin(), kept.end());
    unsigned first = 0;
    for (const int fd : kept) {
        if (fd < 0)
            continue;
        // Without a gap there is nothing to close, and for descriptor 0 the upper bound would wrap
        // round to the largest number.
        if (unsigned(fd) > first)
            close_range(first, unsigned(fd) - 1, 0);
        first = unsigned(fd) + 1;
    }
    close_range(first, ~0U, 0);
}

} // namespace

TDeviceHolder::TDeviceHolder(const std::string& path, const TOptions& options)
    : Name(options.Name.substr(0, 15))
{
    const int device = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device < 0)
        Fail("cannot open the device to hold", errno);
    if (options.Locked && flock(device, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(device);
        Fail("cannot lock the device to hold", error);
    }
    int held[2], release[2];
    if (pipe2(held, O_CLOEXEC) != 0) {
        const int error = errno;
        close(device);
        Fail("pipe2", error);
    }
    if (pipe2(release, O_CLOEXEC) != 0) {
        const int error = errno;
        close(device);
        close(held[0]);
        close(held[1]);
        Fail("pipe2", error);
    }
    Child = fork();
    if (Child == 0) {
        // This also closes the child's copy of release[1]; with it open, the read below would
        // never see end of file.
        CloseAllBut({device, options.CreatorFd, held[1], release[0]});
        prctl(PR_SET_NAME, Name.c_str());
        char byte = 0;
        if (write(held[1], &byte, 1) != 1)
            _exit(1);
        // Until the test lets go, or ends: either closes the other end.
        while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    const int forkError = errno;
    // The child's copy of the open device keeps its lock.
    close(device);
    // With the parent's copy closed, a child that ends before writing its byte makes the read
    // below return 0 instead of blocking.
    close(held[1]);
    close(release[0]);
    Release = release[1];
    if (Child < 0) {
        close(held[0]);
        close(Release);
        Fail("fork", forkError);
    }
    char byte = 0;
    ssize_t got = 0;
    while ((got = read(held[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    close(held[0]);
    if (got != 1) {
        close(Release);
        while (waitpid(Child, nullptr, 0) < 0 && errno == EINTR) {
        }
        Fail("the holder did not start", EIO);
    }
}

TDeviceHolder::~TDeviceHolder()
{
    // Must come before the wait: the child ends only once this end of the pipe is closed.
    close(Release);
    while (waitpid(Child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string TDeviceHolder::Named() const
{
    return Name + " (pid " + std::to_string(Child) + ")";
}
