#pragma once

#include "modbus/PollCycle.h"

#include <cstdint>
#include <utility>
#include <vector>

// What polls showed the windows, kept by a test or a benchmark that polls as the window does.
struct TPollRecord {
    // Whether a report's Sleep sleeps: for real where the response delays are part of what is
    // measured or tested, not at all where only the frames count.
    enum class TSleep { Real, None };

    // The last request written and the last response.
    TMBFrame Sent;
    TMBFrame Shown;
    // Every row a good read filled, in order: register or bit, value.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Rows;
    // Whether the last poll's response was good.
    bool Answered = false;
    // Each attempt's answer timing.
    std::vector<TReadTiming> Timings;

    // Reports that keep into this record, which must outlive them.
    TPollReports Reports(TSleep sleep);
    // Forgets what the polls so far showed.
    void Clear() { *this = TPollRecord{}; }
};
