#pragma once

#include "ui/PlotSeries.h"

#include <cstdint>
#include <vector>

// The attempts of the polls since ON, for the picture of the turnaround over time. An attempt
// failed when its poll went on to another one, or gave up after it; only the poll's end tells
// that of its last attempt, so a poll's attempts join the picture when it ends.
class TAttemptTimeline {
public:
    // The lines of Series(), in milliseconds of turnaround; a gap where an attempt is not of
    // that kind.
    enum TLine : std::size_t {
        Answered,     // the attempt whose answer the poll took
        FailedAnswer, // a failed attempt that got bytes back (bad CRC, wrong address, ...)
        FailedSilent, // a failed attempt that got nothing; its value is 0
    };

    TAttemptTimeline();

    // turnaroundUs is -1 when no byte came.
    void AttemptTimed(TPlotTime at, std::int64_t turnaroundUs);
    void PollEnded(bool answered);
    void Reset();

    const TPlotSeries& Series() const { return Attempts; }

private:
    struct TPending {
        TPlotTime At;
        std::int64_t TurnaroundUs;
    };

    void Add(const TPending& attempt, bool failed);

    TPlotSeries Attempts;
    std::vector<TPending> Pending;
};
