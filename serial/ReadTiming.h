#pragma once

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
