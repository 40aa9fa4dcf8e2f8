#pragma once

#include "ui/PlotSeries.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// A plot's samples as CSV (RFC 4180, CR LF line ends): a header row of "Time" and the lines'
// names, then one row per sample: its local time to the microsecond with the UTC offset
// (ISO 8601, 2026-12-21T09:05:03.042125+01:00), then each line's value in the shortest text
// that reads back as the same number, empty for a gap.
class TPlotCsvWriter {
public:
    explicit TPlotCsvWriter(const TPlotSeries& series) : Series(series) {}

    void AppendHeader(std::string& out, std::span<const std::string> names) const;
    void AppendRow(std::string& out, std::size_t sample);

private:
    void AppendTime(std::string& out, TPlotTime at);

    const TPlotSeries& Series;
    // Rows come many to a second, and the local time of a second is the dearest part of a row.
    std::int64_t CachedSecond = INT64_MIN;
    std::string CachedDateTime;
    std::string CachedOffset;
};
