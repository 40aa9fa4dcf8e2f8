/*
 * Feeds turnaround samples in microseconds to a histogram and compares its count, extremes and
 * median with values worked out from the samples themselves. The count, minimum and maximum must
 * be exact, while the median may be off by half a bucket because it is read from bucket counts.
 * ExpectNearMedian holds that tolerance for the tests that compare against a sorted copy. The last
 * test checks the bucket edges directly, by finding which bucket a sample was counted in.
 */
#include "modbus/TurnaroundHistogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// One bucket is a factor of 10^(1/16) wide; its middle is within half of that of any sample.
constexpr double BucketHalfWidth = 1.0746;

void ExpectNearMedian(const TTurnaroundHistogram& histogram, std::vector<std::int64_t> samples)
{
    // The samples come by value, so sorting leaves the caller's order alone. The index picks the
    // lower middle: 4 samples give (4 + 1) / 2 - 1 = 1, the second smallest, and 7 give 3, the
    // true middle.
    std::sort(samples.begin(), samples.end());
    const double exact = double(samples[(samples.size() + 1) / 2 - 1]);
    const double reported = double(histogram.MedianUs());
    // The extra 1 on both sides leaves room for rounding to whole microseconds, which matters for
    // small medians. An exact median of 2000 accepts about 1860 to 2150.
    EXPECT_LE(reported, exact * BucketHalfWidth + 1) << "exact median " << exact;
    EXPECT_GE(reported, exact / BucketHalfWidth - 1) << "exact median " << exact;
}

} // namespace

TEST(TurnaroundHistogram, OneSampleIsItsOwnMinimumMedianAndMaximum)
{
    TTurnaroundHistogram histogram;
    histogram.Add(12'345);
    EXPECT_EQ(histogram.Count(), 1);
    EXPECT_EQ(histogram.MinUs(), 12'345);
    EXPECT_EQ(histogram.MedianUs(), 12'345);
    EXPECT_EQ(histogram.MaxUs(), 12'345);
}

TEST(TurnaroundHistogram, ExtremesAreExactAndTheMedianIsWithinItsBucket)
{
    struct TCase {
        const char* Name;
        std::vector<std::int64_t> Samples;
    };
    const std::vector<TCase> cases{
        {"even count takes the lower middle", {1000, 2000, 400'000, 500'000}},
        {"slow outliers leave the median", {9000, 9100, 9050, 8990, 3'000'000, 2'900'000, 9020}},
        {"below the lowest edge", {0, 3, 7, 9, 1}},
        {"beyond the highest edge", {200'000'000, 150'000'000, 900'000'000}},
        {"both open ends", {0, 5, 50'000, 999'000'000, 400'000'000}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TTurnaroundHistogram histogram;
        for (std::int64_t sample : test.Samples)
            histogram.Add(sample);
        EXPECT_EQ(histogram.Count(), std::int64_t(test.Samples.size()));
        EXPECT_EQ(histogram.MinUs(), *std::min_element(test.Samples.begin(), test.Samples.end()));
        EXPECT_EQ(histogram.MaxUs(), *std::max_element(test.Samples.begin(), test.Samples.end()));
        EXPECT_GE(histogram.MedianUs(), histogram.MinUs());
        EXPECT_LE(histogram.MedianUs(), histogram.MaxUs());
        // The tolerance holds only for buckets bounded on both sides, so a case whose first sample
        // is below 10 or from 100'000'000 up gets the exact checks and the range check alone. The
        // first sample decides for the whole case, so its place in the list matters.
        if (test.Samples.front() >= 10 && test.Samples.front() < 100'000'000)
            ExpectNearMedian(histogram, test.Samples);
    }
}

TEST(TurnaroundHistogram, MedianOfManySpreadSamples)
{
    // The fixed seed makes the engine give the same sequence on every run.
    std::mt19937 random(7);
    std::lognormal_distribution<double> turnaround(std::log(20'000.0), 1.0);
    TTurnaroundHistogram histogram;
    std::vector<std::int64_t> samples;
    for (int i = 0; i < 100'001; ++i) {
        // Adding 10 keeps each sample out of the open bucket below the lowest edge. The odd count
        // of 100'001 makes the median one real sample, at index 50'000 after sorting.
        samples.push_back(std::int64_t(turnaround(random)) + 10);
        histogram.Add(samples.back());
    }
    ExpectNearMedian(histogram, samples);
}

TEST(TurnaroundHistogram, ResetForgetsEverySample)
{
    TTurnaroundHistogram histogram;
    histogram.Add(5);
    histogram.Add(700'000);
    histogram.Reset();
    EXPECT_EQ(histogram.Count(), 0);
    // The new sample lies between the two forgotten ones, so a leftover 5 would show in the
    // minimum and a leftover 700'000 in the maximum.
    histogram.Add(40'000);
    EXPECT_EQ(histogram.MinUs(), 40'000);
    EXPECT_EQ(histogram.MedianUs(), 40'000);
    EXPECT_EQ(histogram.MaxUs(), 40'000);
}

TEST(TurnaroundHistogram, EverySampleLiesInItsBucketsRange)
{
    TTurnaroundHistogram histogram;
    const std::vector<std::int64_t> samples{
        0, 9, 10, 11, 999, 1000, 1001, 123'456, 99'999'999, 100'000'000, 3'000'000'000};
    for (std::int64_t sample : samples) {
        // The histogram does not say where a sample went, so a copy taken before Add is compared
        // bucket by bucket with the state after it.
        const TTurnaroundHistogram before = histogram;
        histogram.Add(sample);
        int filled = -1;
        for (int bucket = 0; bucket < TTurnaroundHistogram::BucketCount; ++bucket)
            if (histogram.BucketSamples(bucket) != before.BucketSamples(bucket))
                filled = bucket;
        // This must stop the test, since filled is used as a bucket number below and -1 is none.
        ASSERT_GE(filled, 0) << sample;
        // Edges computed in floating point may round a sample on an edge either way.
        EXPECT_GE(double(sample), TTurnaroundHistogram::BucketLowerUs(filled) * (1 - 1e-12))
            << sample;
        // The last bucket has no upper edge to compare with.
        if (filled + 1 < TTurnaroundHistogram::BucketCount) {
            EXPECT_LT(double(sample), TTurnaroundHistogram::BucketLowerUs(filled + 1) * (1 + 1e-12))
                << sample;
        }
    }
    EXPECT_EQ(TTurnaroundHistogram::BucketLowerUs(0), 0);
    EXPECT_DOUBLE_EQ(TTurnaroundHistogram::BucketLowerUs(1), 10);
    // Sixteen buckets span one factor of ten, so sixteen buckets above the edge at 10 the edge is
    // at 100.
    EXPECT_DOUBLE_EQ(TTurnaroundHistogram::BucketLowerUs(1 + 16), 100);
}
