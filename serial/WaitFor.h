#pragma once

#include <chrono>

// How a wait on a descriptor ended.
enum class TWait {
    Ready,    // the events came
    TimedOut, // the deadline passed first
    Gone,     // the descriptor hung up or failed, or the wait itself failed
    Stopped,  // stopFd became readable first
};

// Waits for events on fd until deadline, never busily: each wait sleeps in the kernel for the
// time that remains, to the nanosecond, so rounding to whole milliseconds does not stretch a
// short read interval, and a signal does not end it early. fd -1 waits for the deadline or
// stopFd alone; stopFd -1 waits for fd alone.
TWait WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline,
              int stopFd = -1);
