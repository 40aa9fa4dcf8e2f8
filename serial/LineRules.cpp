/*
 * Turns the byte counts and times gathered by the caller into one step: finished, or wait until a
 * given moment. Nothing is kept between calls, so the caller asks again with fresh values after
 * each piece or wait. Both rules settle a deadline first and compare it with now last; reaching it
 * exactly counts as finished.
 */
#include "serial/LineRules.h"

#include <algorithm>

using std::chrono::nanoseconds;

nanoseconds FrameSilence(nanoseconds characterTime)
{
    // Multiplying before dividing keeps the half character: 1,041,667 ns gives 3,645,834 ns, while
    // 86,806 ns gives 303,821 ns and is raised to the floor.
    return std::max<nanoseconds>(characterTime * 7 / 2, std::chrono::microseconds(1750));
}

std::size_t TReadRule::Expected(const TReadSoFar& soFar) const
{
    return Answer ? std::max(soFar.Told, ShortestAnswer) : soFar.Told;
}

// The read interval runs from the last byte; until the first one, only the bound counts. An
// answer not yet whole may outlast both, for as long as its missing bytes need.
TLineStep TReadRule::Next(const TReadSoFar& soFar, TLineClock::time_point now) const
{
    if (soFar.Received >= ReadSize)
        return TLineStep::Finished();
    auto deadline = soFar.Start + Bound;
    if (ReadInterval == ReadAll)
        deadline = soFar.Start;
    else if (soFar.Received > 0 && ReadInterval != 0)
        deadline = std::min(deadline, soFar.Last + std::chrono::milliseconds(ReadInterval));
    const std::size_t expected = Expected(soFar);
    if (soFar.Received > 0 && expected > soFar.Received) {
        const auto missing = static_cast<std::int64_t>(expected - soFar.Received);
        const auto allowance = std::chrono::duration_cast<TLineClock::duration>(
            CharacterTime * missing + AdapterLatency + AnswerMargin);
        // Taking the later moment means this step can only lengthen a read: with 3 of 8 bytes in,
        // five character times plus latency and margin count from the last byte.
        deadline = std::max(deadline, soFar.Last + allowance);
    }
    return now >= deadline ? TLineStep::Finished() : TLineStep::WaitUntil(deadline);
}

bool TReadRule::EndedShort(const TReadSoFar& soFar) const
{
    // Capped at ReadSize, so a read that filled its buffer is not short, however long the answer.
    return soFar.Received > 0 && soFar.Received < std::min(Expected(soFar), ReadSize);
}

TLineStep TRequestRule::Next(const TLineSinceRequest& line, TLineClock::time_point now) const
{
    if (!line.LastReceived)
        return TLineStep::Finished();
    auto silence = FrameSilence(CharacterTime);
    if (line.Unsettled)
        silence += AdapterLatency;
    const auto until =
        std::min(*line.LastReceived + std::chrono::duration_cast<TLineClock::duration>(silence),
                 line.Asked + Bound);
    return now >= until ? TLineStep::Finished() : TLineStep::WaitUntil(until);
}
