/*
 * Checks the plot's data side without a window: how a series stores samples, how it is thinned to
 * pixel columns, how it is written as CSV and how poll attempts become a series. Most comparisons
 * go through Bits, which makes gaps equal and other doubles exact. Decimated chains ColumnBounds,
 * which splits a time range into sample index ranges, and DecimateLine, which turns these into
 * points. The CSV tests write with TPlotCsvWriter and read back with ReadPlotCsv under a fixed
 * time zone that the fixture sets and restores.
 */
#include "ui/PlotSeries.h"
#include "tests/ui/PlotCsvReader.h"
#include "ui/AttemptTimeline.h"
#include "ui/PlotCsv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double Gap = PlotGap;

// A double's bits, so a test compares values exactly and a gap equals a gap.
std::uint64_t Bits(double value)
{
    // NaN has many bit patterns, so all of them map to one here. Other values keep their bits,
    // which also tells -0.0 from 0.0.
    return std::isnan(value) ? 0x7FF8000000000000 : std::bit_cast<std::uint64_t>(value);
}

std::vector<std::uint64_t> LineBits(const TPlotSeries& series, std::size_t line)
{
    std::vector<std::uint64_t> bits;
    for (std::size_t sample = 0; sample < series.Size(); ++sample)
        bits.push_back(Bits(series.Value(line, sample)));
    return bits;
}

std::vector<std::uint64_t> Bits(const std::vector<double>& values)
{
    std::vector<std::uint64_t> bits;
    for (double value : values)
        bits.push_back(Bits(value));
    return bits;
}

std::vector<TPlotTime> Times(const TPlotSeries& series)
{
    std::vector<TPlotTime> times;
    for (std::size_t sample = 0; sample < series.Size(); ++sample)
        times.push_back(series.Time(sample));
    return times;
}

// One line sampled once a second from second 0 on.
TPlotSeries OneLine(const std::vector<double>& values)
{
    TPlotSeries series;
    // The line has to exist before the first Append; a line added later would read as gaps for the
    // samples already stored.
    series.AddLine();
    for (std::size_t i = 0; i < values.size(); ++i)
        series.Append(TPlotTime(i) * 1'000'000, std::vector<double>{values[i]});
    return series;
}

std::vector<TPlotPoint> Decimated(const TPlotSeries& series, TPlotTime from, TPlotTime to,
                                  int columns, std::size_t line = 0)
{
    // A fresh list for each call, so the points of one view cannot mix with those of another.
    std::vector<TPlotPoint> points;
    DecimateLine(series, line, ColumnBounds(series, from, to, columns), points);
    return points;
}

std::vector<double> Values(const std::vector<TPlotPoint>& points)
{
    std::vector<double> values;
    for (const TPlotPoint& point : points)
        values.push_back(point.Value);
    return values;
}

} // namespace

TEST(PlotSeriesTest, SamplesKeepTheirOrderTimesAndGaps)
{
    TPlotSeries series;
    EXPECT_EQ(series.AddLine(), 0u);
    series.Append(1'000, std::vector<double>{10});
    series.Append(2'000, std::vector<double>{Gap});
    EXPECT_EQ(series.AddLine(), 1u);
    series.Append(3'000, std::vector<double>{30, -1.5});
    // Fewer values than lines: the rest are gaps.
    series.Append(4'000, std::vector<double>{40});
    // A wall clock set back: the sample takes the last time, so times never go backwards.
    series.Append(3'500, std::vector<double>{50, 7});

    EXPECT_EQ(Times(series), (std::vector<TPlotTime>{1'000, 2'000, 3'000, 4'000, 4'000}));
    EXPECT_EQ(LineBits(series, 0), Bits({10, Gap, 30, 40, 50}));
    // The line added later reads as gaps before it began.
    EXPECT_EQ(LineBits(series, 1), Bits({Gap, Gap, -1.5, Gap, 7}));
    // LowerBound gives the first sample at or after a time. 2,500 falls between samples 1 and 2
    // and gives 2; 4,000 is held by samples 3 and 4 and gives the first; a time past the end gives
    // the size.
    EXPECT_EQ(series.LowerBound(2'500), 2u);
    EXPECT_EQ(series.LowerBound(4'000), 3u);
    EXPECT_EQ(series.LowerBound(9'000), 5u);

    series.Clear();
    EXPECT_EQ(series.Size(), 0u);
    // Clearing drops the lines as well as the samples, so lines must be added again before the
    // series is reused.
    EXPECT_EQ(series.LineCount(), 0u);
}

TEST(PlotSeriesTest, ValuesAcrossChunksReadBackInOrder)
{
    // Fills three chunks and 17 samples of a fourth, so reading crosses chunk borders and ends in
    // a partly filled chunk.
    constexpr std::size_t Samples = 3 * TChunkedValues<double>::ChunkSize + 17;
    TPlotSeries series;
    series.AddLine();
    for (std::size_t i = 0; i < 100; ++i)
        series.Append(TPlotTime(i), std::vector<double>{double(i)});
    series.AddLine();
    for (std::size_t i = 100; i < Samples; ++i)
        series.Append(TPlotTime(i), std::vector<double>{double(i), -double(i)});

    // Line 1 holds -i from sample 100 on; blocks count from sample 0, so its first one, which
    // begins before the line, comes as values.
    std::size_t next = 37;
    bool ordered = true;
    int blocks = 0;
    // ForEachPiece hands out single values through the first callback and whole blocks, as
    // summaries, through the second. Together they must cover samples 37 up to Samples.
    series.ForEachPiece(
        1, 37, Samples,
        [&](std::size_t first, std::span<const double> values) {
            ordered = ordered && first == next;
            for (std::size_t k = 0; k < values.size(); ++k)
                ordered =
                    ordered
                    && (first + k < 100 ? std::isnan(values[k]) : values[k] == -double(first + k));
            // The gaps before the line began come as one.
            next = first < 100 ? 100 : first + values.size();
        },
        [&](std::size_t first, const TPlotBlock& block) {
            // The line falls steadily, so a block's highest value is its first and its lowest is
            // its last. HighestAt and LowestAt count from the start of the block, not of the
            // series.
            constexpr std::size_t Last = TPlotSeries::BlockSize - 1;
            ordered = ordered && first == next && first % TPlotSeries::BlockSize == 0
                      && block.Highest == -double(first) && block.HighestAt == 0
                      && block.Lowest == -double(first + Last) && block.LowestAt == Last;
            next = first + TPlotSeries::BlockSize;
            ++blocks;
        });
    EXPECT_TRUE(ordered);
    EXPECT_EQ(next, Samples);
    // Blocks beginning before sample 128 are subtracted, since the line starts at 100 and its
    // samples up to there come as values. The division drops the unfinished block at the end.
    EXPECT_EQ(blocks, int(Samples / TPlotSeries::BlockSize - 128 / TPlotSeries::BlockSize));
    EXPECT_EQ(series.Value(0, Samples - 1), double(Samples - 1));
    EXPECT_EQ(series.Time(Samples - 1), TPlotTime(Samples - 1));
}

TEST(PlotSeriesTest, AFailedPollBreaksTheLine)
{
    const TPlotSeries series = OneLine({1, 2, Gap, 3, 4});
    // More columns than samples: every sample is drawn as it is, and the gap as a break.
    const std::vector<TPlotPoint> points = Decimated(series, 0, 4'000'000, 400);
    EXPECT_EQ(Bits(Values(points)), Bits({1, 2, Gap, 3, 4}));
    // The gap keeps the time of its own sample, so the break is drawn where the poll failed.
    EXPECT_EQ(points[2].Time, 2'000'000);
}

// All samples in one pixel column: a gap breaks the line where a pixel can show it, at the
// column's edges.
TEST(PlotSeriesTest, GapsWithinAColumnBreakOnlyAtItsEdges)
{
    struct TCase {
        const char* Name;
        std::vector<double> Samples;
        std::vector<double> Drawn;
    };
    // In the third case 2 and 5 are the lowest and highest, so the 4 is dropped, yet the gap after
    // it is still drawn. A gap in the middle leaves no mark, as one pixel column cannot show it.
    const std::vector<TCase> cases{
        {"a gap between values draws as values", {1, Gap, 3}, {1, 3}},
        {"a gap first breaks before", {Gap, 5, 2}, {Gap, 5, 2}},
        {"a gap last breaks after", {2, 5, 4, Gap}, {2, 5, Gap}},
        {"gaps only are one break", {Gap, Gap}, {Gap}},
        {"one value is one point", {7}, {7}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const TPlotSeries series = OneLine(test.Samples);
        // The view ends on the last sample. For a single sample it starts and ends at 0, and the
        // point must still be drawn.
        const auto last = TPlotTime(test.Samples.size() - 1) * 1'000'000;
        EXPECT_EQ(Bits(Values(Decimated(series, 0, last, 1))), Bits(test.Drawn));
    }
}

TEST(PlotSeriesTest, TheLineRunsOnToTheSamplesJustOutsideTheView)
{
    const TPlotSeries series = OneLine({5, 6, 7, 8, 9, 10});
    const std::vector<TPlotPoint> points = Decimated(series, 2'000'000, 3'000'000, 100);
    // The view from 2 to 3 seconds holds 7 and 8. The neighbours 6 and 9 are added so that the
    // line reaches both edges of the picture.
    EXPECT_EQ(Values(points), (std::vector<double>{6, 7, 8, 9}));
    EXPECT_EQ(points.front().Time, 1'000'000);
    EXPECT_EQ(points.back().Time, 4'000'000);

    // A series without lines and a view without columns both give no points.
    EXPECT_TRUE(Decimated(TPlotSeries{}, 0, 10, 100).empty());
    EXPECT_TRUE(Decimated(series, 0, 5'000'000, 0).empty());
}

// Random lines with random gaps at many zooms, sampled regularly or not: every column keeps its
// lowest and highest value, the points are the column's values in time order and at most four,
// and a column breaks where a gap comes before its first value or after its last.
TEST(PlotSeriesTest, DecimationKeepsEveryColumnsLowestAndHighest)
{
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 random(20261221);
    for (int round = 0; round < 60; ++round) {
        const std::size_t samples = 1 + random() % 40'000;
        // Every fourth round has no gaps. In the others the share runs from 1 in 50 up to 1, where
        // the whole line is gaps.
        const double gapShare = round % 4 == 0 ? 0.0 : 1.0 / double(1 + random() % 50);
        const bool regular = round % 3 != 0;
        std::uniform_real_distribution<double> uniform(-1000, 1000);
        std::bernoulli_distribution gap(gapShare);
        TPlotSeries series;
        series.AddLine();
        std::vector<double> values(samples);
        TPlotTime at = 0;
        for (double& value : values) {
            value = gap(random) ? Gap : uniform(random);
            series.Append(at, std::vector<double>{value});
            // A step is at least one microsecond, so no two samples share a time and a point's
            // time names its sample.
            at += regular ? 1'000'000 : TPlotTime(1 + random() % 3'000'000);
        }
        const TPlotTime last = series.Time(samples - 1);
        // Half the rounds over everything in a few columns, of many blocks each, which are read
        // whole; the others over any part in up to 1200 columns.
        const bool whole = round % 2 == 0;
        // A partial view may begin up to half a second before the first sample and usually falls
        // between two samples.
        const TPlotTime from = whole ? 0 : TPlotTime(random() % (last + 2)) - 500'000;
        const TPlotTime to = whole ? last : std::min(last, from + TPlotTime(random() % (last + 1)));
        if (to < from)
            continue;
        const int columns = 1 + int(random() % (whole ? 40 : 1200));
        const std::vector<std::size_t> bounds = ColumnBounds(series, from, to, columns);
        std::vector<TPlotPoint> points;
        DecimateLine(series, 0, bounds, points);

        SCOPED_TRACE(testing::Message() << "round " << round << ", " << samples << " samples, "
                                        << columns << " columns");
        // Column c covers the samples from bounds[c] up to, but not including, bounds[c + 1], so
        // there is one bound more than there are columns.
        ASSERT_EQ(bounds.size(), std::size_t(columns) + 1);
        EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                                   [](auto& a, auto& b) { return a.Time < b.Time; }));
        // Walks the points alongside the columns. Each column takes its own, so a point left over
        // or belonging elsewhere fails a check.
        std::size_t next = 0;
        if (bounds.front() > 0) {
            // With samples before the view, the first point is the one just outside it and belongs
            // to no column.
            ASSERT_EQ(points[0].Time, series.Time(bounds.front() - 1));
            next = 1;
        }
        for (int column = 0; column < columns; ++column) {
            const std::size_t first = bounds[column], end = bounds[column + 1];
            if (first == end)
                continue;
            double lowest = INFINITY, highest = -INFINITY;
            // Here end means that no value was found, since no sample of the column has that
            // index.
            std::size_t firstValue = end, lastValue = end;
            for (std::size_t s = first; s < end; ++s) {
                if (std::isnan(values[s]))
                    continue;
                lowest = std::min(lowest, values[s]);
                highest = std::max(highest, values[s]);
                lastValue = s;
                if (firstValue == end)
                    firstValue = s;
            }
            // In a column of gaps firstValue stays at end, so gapBefore holds and gapAfter does
            // not; such a column is checked on its own below.
            const bool gapBefore = firstValue != first;
            const bool gapAfter = lastValue != end && lastValue + 1 != end;
            std::vector<double> drawn;
            while (next < points.size() && points[next].Time <= series.Time(end - 1)) {
                // A point earlier than the column's first sample was not taken by the column
                // before it, so it is out of place.
                ASSERT_GE(points[next].Time, series.Time(first)) << "column " << column;
                drawn.push_back(points[next++].Value);
            }
            // Four points are a gap before, the lowest, the highest and a gap after.
            ASSERT_LE(drawn.size(), 4u) << "column " << column;
            ASSERT_FALSE(drawn.empty()) << "column " << column;
            if (firstValue == end) {
                ASSERT_EQ(Bits(drawn), Bits(std::vector<double>{Gap})) << "column " << column;
                continue;
            }
            ASSERT_EQ(std::isnan(drawn.front()), gapBefore) << "column " << column;
            ASSERT_EQ(std::isnan(drawn.back()), gapAfter) << "column " << column;
            // Comparisons with NaN are false, which would upset the search for the lowest and
            // highest, so the gaps go first.
            std::erase_if(drawn, [](double value) { return std::isnan(value); });
            ASSERT_EQ(*std::min_element(drawn.begin(), drawn.end()), lowest) << "column " << column;
            ASSERT_EQ(*std::max_element(drawn.begin(), drawn.end()), highest)
                << "column " << column;
        }
        // One more point remains if samples follow the view: the neighbour just past its right
        // edge.
        ASSERT_EQ(next + (bounds.back() < samples ? 1 : 0), points.size());
    }
}

TEST(PlotSeriesTest, SixteenLinesCostAtMostSixteenBytesAPoint)
{
    constexpr std::size_t Samples = 100'000;
    TPlotSeries series;
    for (std::size_t line = 0; line < TPlotSeries::MaxLines; ++line)
        series.AddLine();
    std::vector<double> values(TPlotSeries::MaxLines, 1.0);
    for (std::size_t sample = 0; sample < Samples; ++sample)
        series.Append(TPlotTime(sample), values);
    // The value itself takes 8 bytes. The other 8 have to cover its share of the times, the block
    // summaries and the unfilled ends of chunks.
    EXPECT_LE(double(series.Bytes()) / double(Samples * TPlotSeries::MaxLines), 16.0);
}

// Runs each test in one known time zone, because the exported times are local and carry that
// zone's offset. TZ belongs to the whole process, so TearDown puts it back for the tests that
// follow.
class PlotCsvTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        // Copied before setenv, which may overwrite the text getenv points to. HadZone keeps an
        // unset TZ apart from one set to an empty text.
        SavedZone = zone ? zone : "";
        HadZone = zone != nullptr;
        // A zone with a summer time, so rows on either side of the change carry other offsets.
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library read TZ again; TearDown needs the same after restoring it.
        tzset();
    }
    void TearDown() override
    {
        if (HadZone)
            setenv("TZ", SavedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    static std::string Csv(const TPlotSeries& series, const std::vector<std::string>& names)
    {
        TPlotCsvWriter writer(series);
        std::string text;
        writer.AppendHeader(text, names);
        for (std::size_t sample = 0; sample < series.Size(); ++sample)
            writer.AppendRow(text, sample);
        return text;
    }

    std::string SavedZone;
    bool HadZone = false;
};

TEST_F(PlotCsvTest, ExportedPointsReadBackTheSame)
{
    // 2026-03-29 01:59:59.999999 UTC+1, just before summer time begins, and after it.
    constexpr TPlotTime BeforeSummer = 1'774'745'999'999'999;
    // Covers a time before the epoch, the epoch itself, single microseconds and both sides of the
    // clock change. BeforeSummer + 1 is the first moment of summer time.
    const std::vector<TPlotTime> times = {
        -1'500'000, 0, 1, 999'999, BeforeSummer, BeforeSummer + 1, BeforeSummer + 7'200'000'001};
    // Values that are easily lost in text: the lowest finite float, a number too small for a
    // normal double, negative zero, and whole numbers at the 32-bit limits. The second line begins
    // with two gaps because it is added after two samples.
    const std::vector<std::vector<double>> values = {
        {0.1, -32768, std::bit_cast<float>(0xFF7FFFFFu), 4294967295.0, Gap, 1e-310, -0.0},
        {Gap, Gap, 65535, 3.14159274101257324, 2147483647, Gap, 6.02e23},
    };
    TPlotSeries series;
    series.AddLine();
    for (std::size_t i = 0; i < 2; ++i)
        series.Append(times[i], std::vector<double>{values[0][i]});
    series.AddLine();
    for (std::size_t i = 2; i < times.size(); ++i)
        series.Append(times[i], std::vector<double>{values[0][i], values[1][i]});

    const std::string text = Csv(series, {"1000 signed", "1002:1003 float, \"ABCD\""});
    // The second name holds a comma and quotes, so it is quoted and its own quotes are doubled.
    // The first needs neither.
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "Time,1000 signed,\"1002:1003 float, \"\"ABCD\"\"\"");
    EXPECT_NE(text.find("\r\n2026-03-29T01:59:59.999999+01:00,"), std::string::npos) << text;
    // One microsecond after 01:59:59.999999+01:00 the clock shows 03:00 with +02:00, so the offset
    // must be found for each row.
    EXPECT_NE(text.find("\r\n2026-03-29T03:00:00.000000+02:00,"), std::string::npos) << text;
    // -1.5 seconds is 23:59:58.5 UTC on the day before. The fraction is written as .5 counted
    // forward from second 58.
    EXPECT_NE(text.find("\r\n1970-01-01T00:59:58.500000+01:00,"), std::string::npos) << text;

    const TPlotCsv read = ReadPlotCsv(text);
    EXPECT_EQ(read.Names, (std::vector<std::string>{"1000 signed", "1002:1003 float, \"ABCD\""}));
    EXPECT_EQ(read.Times, Times(series));
    ASSERT_EQ(read.Values.size(), 2u);
    // Comparing bits means that the text must carry enough digits to give back the very same
    // double.
    EXPECT_EQ(Bits(read.Values[0]), LineBits(series, 0));
    EXPECT_EQ(Bits(read.Values[1]), LineBits(series, 1));
}

TEST_F(PlotCsvTest, AnEmptyPlotIsItsHeader)
{
    TPlotSeries series;
    // The header ends in CR LF even when no name and no row follows.
    EXPECT_EQ(Csv(series, {}), "Time\r\n");
    series.AddLine();
    EXPECT_EQ(Csv(series, {"1000"}), "Time,1000\r\n");
}

TEST(AttemptTimelineTest, EveryAttemptButTheAnsweredLastIsMarkedFailed)
{
    // Attempts are held until PollEnded tells how the poll went, since an attempt's line depends
    // on that. Each attempt drawn becomes one sample with a value on one of three lines and gaps
    // on the others.
    TAttemptTimeline timeline;
    // A poll answered at once.
    timeline.AttemptTimed(1'000, 7'500);
    timeline.PollEnded(true);
    // Silent, then a bad answer, then answered.
    timeline.AttemptTimed(2'000, -1);
    timeline.AttemptTimed(3'000, 12'250);
    timeline.AttemptTimed(4'000, 9'000);
    timeline.PollEnded(true);
    // Two bad answers: the poll gave up.
    timeline.AttemptTimed(5'000, 30'000);
    timeline.AttemptTimed(6'000, -1);
    timeline.PollEnded(false);
    // A poll without a timed read (a port that does not time answers) draws nothing.
    timeline.AttemptTimed(7'000, -1);
    timeline.PollEnded(true);

    const TPlotSeries& series = timeline.Series();
    EXPECT_EQ(Times(series), (std::vector<TPlotTime>{1'000, 2'000, 3'000, 4'000, 5'000, 6'000}));
    EXPECT_EQ(LineBits(series, TAttemptTimeline::Answered), Bits({7.5, Gap, Gap, 9, Gap, Gap}));
    EXPECT_EQ(LineBits(series, TAttemptTimeline::FailedAnswer),
              Bits({Gap, Gap, 12.25, Gap, 30, Gap}));
    // A silent attempt has no duration, so it is marked at 0.
    EXPECT_EQ(LineBits(series, TAttemptTimeline::FailedSilent), Bits({Gap, 0, Gap, Gap, Gap, 0}));

    timeline.AttemptTimed(8'000, 1'000);
    // Reset also drops the attempt still waiting for its poll to end, so the PollEnded after it
    // adds nothing. Unlike clearing a series, it leaves the three lines in place.
    timeline.Reset();
    timeline.PollEnded(true);
    EXPECT_EQ(timeline.Series().Size(), 0u);
    EXPECT_EQ(timeline.Series().LineCount(), 3u);
}
