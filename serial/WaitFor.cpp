/*
 * Sleeps in ppoll on up to two descriptors until one reports something or the deadline passes.
 */
#include "serial/WaitFor.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

TWait WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline, int stopFd)
{
    for (;;) {
        // Worked out anew each round, so a signal does not lengthen the whole wait.
        const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining <= std::chrono::nanoseconds::zero())
            return TWait::TimedOut;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>((remaining - seconds).count())};
        // A negative descriptor is left out by ppoll itself.
        pollfd ends[2] = {{stopFd, POLLIN, 0}, {fd, events, 0}};
        const int ready = ppoll(ends, 2, &timeout, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return TWait::Gone;
        // Looked at first, so a stop wins over events that came with it.
        if (ends[0].revents)
            return TWait::Stopped;
        // A hang-up outranks bytes still readable beside it.
        if (ends[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            return TWait::Gone;
        if (ready > 0)
            return TWait::Ready;
    }
}
