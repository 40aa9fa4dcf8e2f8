/*
 * Holds back the attempts of a poll until the poll ends, then appends each to the plot series as
 * answered, failed with bytes or failed in silence. AttemptTimed collects, PollEnded judges and
 * empties the list, Reset starts over.
 */
#include "ui/AttemptTimeline.h"

#include <array>

TAttemptTimeline::TAttemptTimeline()
{
    Reset();
}

void TAttemptTimeline::AttemptTimed(TPlotTime at, std::int64_t turnaroundUs)
{
    Pending.push_back({at, turnaroundUs});
}

void TAttemptTimeline::PollEnded(bool answered)
{
    // With three attempts and answered true, the first two join as failed and the third as
    // answered.
    for (std::size_t attempt = 0; attempt < Pending.size(); ++attempt)
        Add(Pending[attempt], attempt + 1 < Pending.size() || !answered);
    Pending.clear();
}

void TAttemptTimeline::Reset()
{
    Attempts.Clear();
    // One line for each value of TLine, which Add uses as index.
    for (int line = 0; line < 3; ++line)
        Attempts.AddLine();
    Pending.clear();
}

void TAttemptTimeline::Add(const TPending& attempt, bool failed)
{
    std::array<double, 3> values{PlotGap, PlotGap, PlotGap};
    const double milliseconds = double(attempt.TurnaroundUs) / 1000.0;
    if (!failed) {
        // An answer the port did not time has no place in the picture.
        if (attempt.TurnaroundUs < 0)
            return;
        values[Answered] = milliseconds;
    } else if (attempt.TurnaroundUs >= 0)
        values[FailedAnswer] = milliseconds;
    else
        values[FailedSilent] = 0;
    Attempts.Append(attempt.At, values);
}
