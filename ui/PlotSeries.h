#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

// Microseconds since the Unix epoch, by the wall clock, so the plot reads in the time of day.
using TPlotTime = std::int64_t;

TPlotTime PlotClockNow();
TPlotTime PlotTimeOf(std::chrono::system_clock::time_point at);

// A value where a line has none: a poll that failed, or one that did not bring that register.
// The line breaks there.
inline constexpr double PlotGap = std::numeric_limits<double>::quiet_NaN();

// Values in fixed-size chunks: growing never copies the values nor keeps a doubled store, so a
// long run costs its values and no more.
template <class T, std::size_t ChunkLength = std::size_t{1} << 14>
class TChunkedValues {
public:
    static constexpr std::size_t ChunkSize = ChunkLength;

    void PushBack(T value)
    {
        if (Count % ChunkSize == 0)
            Chunks.push_back(std::make_unique_for_overwrite<T[]>(ChunkSize));
        Chunks.back()[Count % ChunkSize] = value;
        ++Count;
    }
    T operator[](std::size_t index) const { return Chunks[index / ChunkSize][index % ChunkSize]; }
    T& Back() { return Chunks.back()[(Count - 1) % ChunkSize]; }
    std::size_t Size() const { return Count; }
    // The values from first on that lie in one chunk: at least one, while first < Size().
    std::span<const T> RunFrom(std::size_t first, std::size_t last) const
    {
        const std::size_t offset = first % ChunkSize;
        const std::size_t length = std::min(last - first, ChunkSize - offset);
        return {Chunks[first / ChunkSize].get() + offset, length};
    }
    std::size_t Bytes() const
    {
        return Chunks.size() * ChunkSize * sizeof(T) + Chunks.capacity() * sizeof(Chunks[0]);
    }

private:
    std::vector<std::unique_ptr<T[]>> Chunks;
    std::size_t Count = 0;
};

// What a block of BlockSize samples of one line holds, all a decimation needs of it: the
// lowest and highest of its values, and whether gaps come before its first value or after its
// last. Gaps between its values lie within a pixel column wherever a block is read whole.
struct TPlotBlock {
    // Infinite while the block holds no value.
    double Lowest;
    double Highest;
    // Offsets within the block.
    std::uint8_t LowestAt;
    std::uint8_t HighestAt;
    bool LeadingGap;
    bool TrailingGap;
};

// The samples of up to MaxLines lines at shared times, in the order they came: one time a poll
// and a value per line, a gap where a line has none. A line added later reads as gaps before,
// and costs nothing for them. So a point costs 8 bytes, its share of the time's 8 and of its
// block's 24.
class TPlotSeries {
public:
    static constexpr std::size_t MaxLines = 16;
    static constexpr std::size_t BlockSize = 32;

    // The new line's index; the caller keeps within MaxLines.
    std::size_t AddLine();
    std::size_t LineCount() const { return Lines.size(); }

    // One sample time, values[line] for each line (fewer values leave the rest as gaps). A time
    // before the last one, a wall clock set back, is taken as the last one, so times never go
    // backwards.
    void Append(TPlotTime at, std::span<const double> values);

    std::size_t Size() const { return Times.Size(); }
    TPlotTime Time(std::size_t sample) const { return Times[sample]; }
    double Value(std::size_t line, std::size_t sample) const;
    // The first sample at or after at (Size() when none).
    std::size_t LowerBound(TPlotTime at) const;

    // Every sample and every line.
    void Clear();
    std::size_t Bytes() const;

    // The line's samples [first, last) in order, as values(firstSample, values) for runs of
    // values and block(firstSample, summary) for whole blocks without a gap. The gaps before the
    // line began come as one.
    template <class Values, class Block>
    void ForEachPiece(std::size_t line, std::size_t first, std::size_t last, Values&& values,
                      Block&& block) const;

private:
    struct TLine {
        // The sample at which the line began.
        std::size_t First = 0;
        TChunkedValues<double> Values;
        // Blocks of the samples' numbers, not of the line's own count: the same samples form
        // a block on every line, and a line's first block may hold samples from before it.
        TChunkedValues<TPlotBlock, 1024> Blocks;

        std::size_t BlockOf(std::size_t sample) const
        {
            return sample / BlockSize - First / BlockSize;
        }
        void PushBack(std::size_t sample, double value);
    };

    TChunkedValues<TPlotTime> Times;
    std::vector<TLine> Lines;
};

template <class Values, class Block>
void TPlotSeries::ForEachPiece(std::size_t line, std::size_t first, std::size_t last,
                               Values&& values, Block&& block) const
{
    const TLine& samples = Lines[line];
    if (first < samples.First) {
        static constexpr double Gaps[] = {PlotGap};
        values(first, std::span<const double>(Gaps));
        first = std::min(last, samples.First);
    }
    for (std::size_t at = first; at < last;) {
        if (at % BlockSize == 0 && at + BlockSize <= last) {
            block(at, samples.Blocks[samples.BlockOf(at)]);
            at += BlockSize;
            continue;
        }
        const std::size_t blockEnd = (at / BlockSize + 1) * BlockSize;
        const auto run =
            samples.Values.RunFrom(at - samples.First, std::min(last, blockEnd) - samples.First);
        values(at, run);
        at += run.size();
    }
}

// One point of a line to draw, or a break (Value is a gap).
struct TPlotPoint {
    TPlotTime Time;
    double Value;
};

// The samples falling into each of columns pixel columns from `from` to `to`: column c holds
// samples [bounds[c], bounds[c + 1]). Beyond them lie the samples before `from` and after `to`.
// Where a column holds many blocks, its bounds move to the nearest block's edge, a small part
// of a pixel, so that a decimation reads whole blocks only.
std::vector<std::size_t> ColumnBounds(const TPlotSeries& series, TPlotTime from, TPlotTime to,
                                      int columns);

// A line's points worth drawing over the columns: in each column its lowest and highest value
// in time order, a break before them where a gap comes before the column's first value, and
// one after them where a gap follows its last value (or a lone break for a column of gaps);
// before and after the columns the nearest sample outside, so the line runs on to the edges.
// A gap narrower than a column, between two of its values, breaks nothing a pixel could show.
// So at most four points a column, however many samples it holds. A point's time is its
// sample's, or, in a column of more than two samples, where the point's place among them puts
// it between the column's first and last sample.
void DecimateLine(const TPlotSeries& series, std::size_t line, std::span<const std::size_t> bounds,
                  std::vector<TPlotPoint>& points);
