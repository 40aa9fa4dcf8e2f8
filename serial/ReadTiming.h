#pragma once

#include <chrono>
#include <cstdint>

// How one answer came off the line, in microseconds, as the port saw its bytes arrive.
struct TReadTiming {
    // From the request's last byte leaving the port to the answer's first byte; -1 when no
    // byte came.
    std::int64_t TurnaroundUs = -1;
    // From the answer's first byte to its last.
    std::int64_t DurationUs = 0;
    // The longest silence between two pieces of the answer.
    std::int64_t LargestGapUs = 0;
    // The silence a frame may hold: 1.5 character times at the line's speed plus the adapter's
    // delivery latency.
    std::int64_t GapLimitUs = 0;

    bool HasAnswer() const { return TurnaroundUs >= 0; }
    bool GapInsideFrame() const { return HasAnswer() && LargestGapUs > GapLimitUs; }
};

// Notes when the pieces of an answer come, into its timing, as a port reads them.
class TArrivals {
public:
    using TClock = std::chrono::steady_clock;

    // sent: when the request's last byte left the port.
    TArrivals(TReadTiming& timing, TClock::time_point sent) : Timing(timing), Sent(sent) {}

    void Note(TClock::time_point at);
    // Forgets the pieces noted so far, keeping the gap limit: they were dropped.
    void Restart();
    TClock::time_point LastAt() const { return Last; }
    bool Any() const { return Timing.HasAnswer(); }

private:
    TReadTiming& Timing;
    TClock::time_point Sent;
    TClock::time_point First;
    TClock::time_point Last;
};
