#include "ui/PlotSeries.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Consecutive values without a gap, summed up as a decimated column needs them.
struct TRun {
    bool Any = false;
    std::size_t First = 0, Last = 0, Lowest = 0, Highest = 0;
    double FirstValue = 0, LastValue = 0, LowestValue = 0, HighestValue = 0;

    void Merge(const TRun& later)
    {
        if (!later.Any)
            return;
        if (!Any) {
            *this = later;
            return;
        }
        Last = later.Last;
        LastValue = later.LastValue;
        if (later.LowestValue < LowestValue) {
            Lowest = later.Lowest;
            LowestValue = later.LowestValue;
        }
        if (later.HighestValue > HighestValue) {
            Highest = later.Highest;
            HighestValue = later.HighestValue;
        }
    }
};

// One column of one line: the run before its first gap, the runs between its first and last
// gap merged into one (within a pixel column they draw alike), and the run after its last gap.
class TColumn {
public:
    void Add(std::size_t first, std::span<const double> values)
    {
        std::size_t i = 0;
        while (i < values.size()) {
            if (std::isnan(values[i])) {
                Gap(first + i++);
                continue;
            }
            if (!Current.Any) {
                Current = {true, first + i, first + i, first + i, first + i, values[i], values[i],
                           values[i], values[i]};
                ++i;
            }
            double lowest = Current.LowestValue, highest = Current.HighestValue;
            std::size_t lowestAt = Current.Lowest, highestAt = Current.Highest;
            // The hot loop of a repaint: every sample in view passes here once per line.
            for (; i < values.size(); ++i) {
                const double value = values[i];
                if (std::isnan(value))
                    break;
                if (value < lowest) {
                    lowest = value;
                    lowestAt = first + i;
                }
                if (value > highest) {
                    highest = value;
                    highestAt = first + i;
                }
            }
            Current.LowestValue = lowest;
            Current.Lowest = lowestAt;
            Current.HighestValue = highest;
            Current.Highest = highestAt;
            Current.Last = first + i - 1;
            Current.LastValue = values[i - 1];
        }
    }

    void AddBlock(std::size_t first, const TPlotBlock& block)
    {
        Current.Merge({true, first, first + TPlotSeries::BlockSize - 1, first + block.LowestAt,
                       first + block.HighestAt, block.First, block.Last, block.Lowest,
                       block.Highest});
    }

    void Emit(const TPlotSeries& series, std::vector<TPlotPoint>& points) const
    {
        if (!GapSeen) {
            EmitRun(series, Current, points);
            return;
        }
        EmitRun(series, Before, points);
        points.push_back({series.Time(FirstGap), PlotGap});
        if (Middle.Any) {
            EmitRun(series, Middle, points);
            points.push_back({series.Time(LastGap), PlotGap});
        }
        EmitRun(series, Current, points);
    }

private:
    void Gap(std::size_t sample)
    {
        if (!GapSeen) {
            Before = Current;
            FirstGap = sample;
            GapSeen = true;
        } else {
            Middle.Merge(Current);
        }
        LastGap = sample;
        Current = {};
    }

    static void EmitRun(const TPlotSeries& series, const TRun& run, std::vector<TPlotPoint>& points)
    {
        if (!run.Any)
            return;
        const bool lowestFirst = run.Lowest <= run.Highest;
        const std::pair<std::size_t, double> inOrder[] = {
            {run.First, run.FirstValue},
            lowestFirst ? std::pair{run.Lowest, run.LowestValue}
                        : std::pair{run.Highest, run.HighestValue},
            lowestFirst ? std::pair{run.Highest, run.HighestValue}
                        : std::pair{run.Lowest, run.LowestValue},
            {run.Last, run.LastValue}};
        std::size_t previous = SIZE_MAX;
        for (const auto& [sample, value] : inOrder) {
            if (sample == previous)
                continue;
            points.push_back({series.Time(sample), value});
            previous = sample;
        }
    }

    TRun Before, Middle, Current;
    bool GapSeen = false;
    std::size_t FirstGap = 0, LastGap = 0;
};

} // namespace

TPlotTime PlotClockNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::size_t TPlotSeries::AddLine()
{
    Lines.emplace_back();
    Lines.back().First = Times.Size();
    return Lines.size() - 1;
}

void TPlotSeries::Append(TPlotTime at, std::span<const double> values)
{
    if (Times.Size() > 0)
        at = std::max(at, Times[Times.Size() - 1]);
    Times.PushBack(at);
    for (std::size_t line = 0; line < Lines.size(); ++line)
        Lines[line].PushBack(line < values.size() ? values[line] : PlotGap);
}

void TPlotSeries::TLine::PushBack(double value)
{
    const std::size_t at = Values.Size();
    Values.PushBack(value);
    const auto offset = static_cast<std::uint16_t>(at % BlockSize);
    const bool gap = std::isnan(value);
    if (offset == 0) {
        Blocks.PushBack({value, value, gap ? INFINITY : value, gap ? -INFINITY : value, 0, 0, gap});
        return;
    }
    TPlotBlock& block = Blocks.Back();
    block.Last = value;
    if (gap)
        block.HasGap = true;
    if (value < block.Lowest) {
        block.Lowest = value;
        block.LowestAt = offset;
    }
    if (value > block.Highest) {
        block.Highest = value;
        block.HighestAt = offset;
    }
}

double TPlotSeries::Value(std::size_t line, std::size_t sample) const
{
    const TLine& values = Lines[line];
    return sample < values.First ? PlotGap : values.Values[sample - values.First];
}

std::size_t TPlotSeries::LowerBound(TPlotTime at) const
{
    std::size_t low = 0, high = Times.Size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Times[middle] < at)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void TPlotSeries::Clear()
{
    Times = {};
    Lines.clear();
}

std::size_t TPlotSeries::Bytes() const
{
    std::size_t bytes = Times.Bytes() + Lines.capacity() * sizeof(TLine);
    for (const TLine& line : Lines)
        bytes += line.Values.Bytes() + line.Blocks.Bytes();
    return bytes;
}

std::vector<std::size_t> ColumnBounds(const TPlotSeries& series, TPlotTime from, TPlotTime to,
                                      int columns)
{
    std::vector<std::size_t> bounds;
    if (columns <= 0 || to < from)
        return bounds;
    bounds.reserve(std::size_t(columns) + 1);
    const double width = double(to - from);
    for (int column = 0; column < columns; ++column)
        bounds.push_back(series.LowerBound(
            from + static_cast<TPlotTime>(std::floor(width * column / columns))));
    // The last column holds a sample at `to` itself.
    bounds.push_back(series.LowerBound(to + 1));
    return bounds;
}

void DecimateLine(const TPlotSeries& series, std::size_t line,
                  std::span<const std::size_t> bounds, std::vector<TPlotPoint>& points)
{
    points.clear();
    if (bounds.empty())
        return;
    if (bounds.front() > 0)
        points.push_back(
            {series.Time(bounds.front() - 1), series.Value(line, bounds.front() - 1)});
    for (std::size_t column = 0; column + 1 < bounds.size(); ++column) {
        if (bounds[column] == bounds[column + 1])
            continue;
        TColumn summary;
        series.ForEachPiece(
            line, bounds[column], bounds[column + 1],
            [&summary](std::size_t first, std::span<const double> values) {
                summary.Add(first, values);
            },
            [&summary](std::size_t first, const TPlotBlock& block) {
                summary.AddBlock(first, block);
            });
        summary.Emit(series, points);
    }
    if (bounds.back() < series.Size())
        points.push_back({series.Time(bounds.back()), series.Value(line, bounds.back())});
}
