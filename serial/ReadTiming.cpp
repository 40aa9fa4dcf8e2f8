/*
 * Builds an answer's timing piece by piece: the first sets the turnaround, later ones widen the
 * largest gap and the duration.
 */
#include "serial/ReadTiming.h"

#include <algorithm>

namespace {

std::int64_t Microseconds(TArrivals::TClock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

} // namespace

void TArrivals::Note(TClock::time_point at)
{
    if (!Timing.HasAnswer()) {
        Timing.TurnaroundUs = Microseconds(at - Sent);
        First = at;
    } else {
        Timing.LargestGapUs = std::max(Timing.LargestGapUs, Microseconds(at - Last));
    }
    Last = at;
    Timing.DurationUs = Microseconds(Last - First);
}

void TArrivals::Restart()
{
    const std::int64_t gapLimit = Timing.GapLimitUs;
    // HasAnswer turns false again, so the next piece counts as the first, still measured from
    // Sent.
    Timing = TReadTiming{};
    Timing.GapLimitUs = gapLimit;
    Last = TClock::time_point();
}
