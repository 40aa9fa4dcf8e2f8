/*
 * Stores samples as they come and reduces a time range to a few points per pixel column. Append
 * adds one time and one value per line, keeping each block's extremes up to date as it goes. To
 * draw, ColumnBounds turns the range into sample numbers that serve every line; DecimateLine then
 * feeds each column through ForEachPiece into a TColumn, which takes whole blocks from their
 * summaries and the rest value by value. Clear restarts the sample numbers at 0, so earlier bounds
 * no longer apply.
 */
#include "ui/PlotSeries.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// One column of one line: its lowest and highest value, and the gaps at its edges.
class TColumn {
public:
    // Strict comparisons keep the first of equal values. From sample 100, the values gap, 3, 1,
    // gap, 5 give GapBefore, lowest 1 at 102 and highest 5 at 104; the 5 clears the GapAfter that
    // the inner gap had set.
    void Add(std::size_t first, std::span<const double> values)
    {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double value = values[i];
            if (std::isnan(value)) {
                Gap();
                continue;
            }
            if (!Any)
                Begin(first + i, value);
            // The hot loop of a repaint where columns hold single samples or partial blocks.
            if (value < LowestValue) {
                LowestValue = value;
                Lowest = first + i;
            }
            if (value > HighestValue) {
                HighestValue = value;
                Highest = first + i;
            }
            GapAfter = false;
        }
    }

    void AddBlock(std::size_t first, const TPlotBlock& block)
    {
        if (block.Lowest > block.Highest) {
            Gap();
            return;
        }
        // Must come before Begin, or a gap ahead of the column's first value would be marked as
        // one after it.
        if (block.LeadingGap)
            Gap();
        if (!Any)
            Begin(first + block.LowestAt, block.Lowest);
        if (block.Lowest < LowestValue) {
            LowestValue = block.Lowest;
            Lowest = first + block.LowestAt;
        }
        if (block.Highest > HighestValue) {
            HighestValue = block.Highest;
            Highest = first + block.HighestAt;
        }
        GapAfter = block.TrailingGap;
    }

    // first and last: the column's samples.
    void Emit(const TPlotSeries& series, std::size_t first, std::size_t last,
              std::vector<TPlotPoint>& points) const
    {
        const TPlotTime firstTime = series.Time(first);
        const TPlotTime lastTime = series.Time(last);
        if (!Any) {
            points.push_back({firstTime, PlotGap});
            return;
        }
        // Only the column's first and last sample are read for their times: the others' lie
        // where their place puts them, which on a pixel is where they are.
        const auto timeOf = [&](std::size_t sample) {
            // A column of one sample always returns here, which keeps the division below from
            // meeting a zero. With samples 100 to 200 at times 0 to 1000, sample 130 gets time
            // 300.
            if (sample == first || last == first)
                return firstTime;
            if (sample == last)
                return lastTime;
            return firstTime
                   + static_cast<TPlotTime>((lastTime - firstTime) * double(sample - first)
                                            / double(last - first));
        };
        if (GapBefore)
            points.push_back({firstTime, PlotGap});
        const bool lowestFirst = Lowest <= Highest;
        points.push_back(lowestFirst ? TPlotPoint{timeOf(Lowest), LowestValue}
                                     : TPlotPoint{timeOf(Highest), HighestValue});
        if (Lowest != Highest)
            points.push_back(lowestFirst ? TPlotPoint{timeOf(Highest), HighestValue}
                                         : TPlotPoint{timeOf(Lowest), LowestValue});
        if (GapAfter)
            points.push_back({lastTime, PlotGap});
    }

private:
    void Begin(std::size_t sample, double value)
    {
        Any = true;
        Lowest = Highest = sample;
        LowestValue = HighestValue = value;
    }
    void Gap()
    {
        if (Any)
            GapAfter = true;
        else
            GapBefore = true;
    }

    bool Any = false;
    bool GapBefore = false;
    bool GapAfter = false;
    std::size_t Lowest = 0, Highest = 0;
    double LowestValue = 0, HighestValue = 0;
};

} // namespace

TPlotTime PlotClockNow()
{
    return PlotTimeOf(std::chrono::system_clock::now());
}

TPlotTime PlotTimeOf(std::chrono::system_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

std::size_t TPlotSeries::AddLine()
{
    Lines.emplace_back();
    // With 40 samples already stored First is 40: Value answers a gap for samples 0 to 39, and
    // Values[0] belongs to sample 40.
    Lines.back().First = Times.Size();
    return Lines.size() - 1;
}

void TPlotSeries::Append(TPlotTime at, std::span<const double> values)
{
    // LowerBound's search needs the times in order: after 1000, a time of 900 is stored as 1000.
    if (Times.Size() > 0)
        at = std::max(at, Times[Times.Size() - 1]);
    Times.PushBack(at);
    for (std::size_t line = 0; line < Lines.size(); ++line)
        Lines[line].PushBack(Times.Size() - 1, line < values.size() ? values[line] : PlotGap);
}

void TPlotSeries::TLine::PushBack(std::size_t sample, double value)
{
    Values.PushBack(value);
    // A line that begins at sample 40 starts at offset 8 of a block standing for samples 32 to 63;
    // sample 64 opens its next block.
    const auto offset = static_cast<std::uint8_t>(sample % BlockSize);
    const bool gap = std::isnan(value);
    // A first block that begins before the line is never read whole (ForEachPiece reads a
    // line's first samples one by one), but it keeps the blocks in step with the samples.
    if (offset == 0 || sample == First)
        Blocks.PushBack({INFINITY, -INFINITY, offset, offset, false, false});
    TPlotBlock& block = Blocks.Back();
    if (gap) {
        // With no value yet the gap is a leading one; a later gap counts as trailing until a value
        // clears it.
        if (block.Lowest > block.Highest)
            block.LeadingGap = true;
        else
            block.TrailingGap = true;
        return;
    }
    block.TrailingGap = false;
    // A new block's extremes are inverted infinities, so its first number passes both tests and
    // sets both. Until then Lowest lies above Highest, which AddBlock reads as a block without
    // values.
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
    // Samples before low are earlier than at, those from high on are not. Among times 10, 20, 20,
    // 30 a search for 20 gives 1, and for 31 gives 4.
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
    // From 0 to 1000 over 4 columns the starts are 0, 250, 500 and 750. When to equals from, all
    // starts coincide and the last column takes the samples at that time.
    for (int column = 0; column < columns; ++column)
        bounds.push_back(
            series.LowerBound(from + static_cast<TPlotTime>(std::floor(width * column / columns))));
    // The last column holds a sample at `to` itself.
    bounds.push_back(series.LowerBound(to + 1));
    constexpr std::size_t BlocksForEdges = 8;
    // True from an average of 256 samples a column, where rounding moves a bound by at most 16:
    // 1000 becomes 992. Size() caps the result, so the last bound may lie inside a block.
    if (bounds.back() - bounds.front() >= BlocksForEdges * TPlotSeries::BlockSize * columns) {
        constexpr std::size_t Half = TPlotSeries::BlockSize / 2;
        for (std::size_t& bound : bounds)
            bound = std::min(series.Size(),
                             (bound + Half) / TPlotSeries::BlockSize * TPlotSeries::BlockSize);
    }
    return bounds;
}

void DecimateLine(const TPlotSeries& series, std::size_t line, std::span<const std::size_t> bounds,
                  std::vector<TPlotPoint>& points)
{
    points.clear();
    if (bounds.empty())
        return;
    if (bounds.front() > 0)
        points.push_back({series.Time(bounds.front() - 1), series.Value(line, bounds.front() - 1)});
    for (std::size_t column = 0; column + 1 < bounds.size(); ++column) {
        const std::size_t first = bounds[column], end = bounds[column + 1];
        // An empty column adds no break, so the line runs straight across it; Emit needs at least
        // one sample.
        if (first == end)
            continue;
        TColumn summary;
        series.ForEachPiece(
            line, first, end,
            [&summary](std::size_t sample, std::span<const double> values) {
                summary.Add(sample, values);
            },
            [&summary](std::size_t sample, const TPlotBlock& block) {
                summary.AddBlock(sample, block);
            });
        summary.Emit(series, first, end - 1, points);
    }
    // The last bound is one past the last column, so it is itself the nearest sample after the
    // columns.
    if (bounds.back() < series.Size())
        points.push_back({series.Time(bounds.back()), series.Value(line, bounds.back())});
}
