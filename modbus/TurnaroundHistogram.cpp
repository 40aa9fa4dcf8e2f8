/*
 * Counts durations in logarithmic buckets, so a fixed set of counters covers a wide range. Add
 * also keeps the exact minimum and maximum beside the buckets. MedianUs finds the bucket that
 * holds the middle sample and clamps that bucket's middle to those extremes.
 */
#include "modbus/TurnaroundHistogram.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double LowestEdgeUs = 10.0;

} // namespace

void TTurnaroundHistogram::Add(std::int64_t microseconds)
{
    microseconds = std::max<std::int64_t>(microseconds, 0);
    Minimum = Samples == 0 ? microseconds : std::min(Minimum, microseconds);
    Maximum = Samples == 0 ? microseconds : std::max(Maximum, microseconds);
    ++Samples;
    ++Buckets[std::size_t(BucketOf(microseconds))];
}

void TTurnaroundHistogram::Reset()
{
    *this = TTurnaroundHistogram{};
}

// The lower median: the sample of rank ceil(n / 2).
std::int64_t TTurnaroundHistogram::MedianUs() const
{
    // 4 samples give rank 2, 5 give rank 3; the walk stops at the bucket where the running count
    // reaches it.
    const std::int64_t rank = (Samples + 1) / 2;
    std::int64_t seen = 0;
    int bucket = 0;
    while (bucket < BucketCount - 1 && seen + Buckets[std::size_t(bucket)] < rank)
        seen += Buckets[std::size_t(bucket++)];
    const auto middle = std::int64_t(std::llround(BucketMiddleUs(bucket)));
    return std::clamp(middle, Minimum, Maximum);
}

int TTurnaroundHistogram::BucketOf(std::int64_t microseconds)
{
    if (double(microseconds) < LowestEdgeUs)
        return 0;
    // 10 us gives position 0 and so bucket 1; times beyond the scale pile up in the last bucket.
    const double position = std::log10(double(microseconds) / LowestEdgeUs) * BucketsPerDecade;
    return std::min(BucketCount - 1, 1 + int(std::floor(position)));
}

double TTurnaroundHistogram::BucketLowerUs(int bucket)
{
    if (bucket == 0)
        return 0;
    return LowestEdgeUs * std::pow(10.0, double(bucket - 1) / BucketsPerDecade);
}

// The first and last buckets are open; their middles are their edges, and the clamp to the
// exact extremes does the rest.
double TTurnaroundHistogram::BucketMiddleUs(int bucket)
{
    if (bucket == 0)
        return LowestEdgeUs;
    // Half a step in the exponent is the geometric middle; the min holds the last bucket to its
    // lower edge.
    const double lower = double(bucket - 1);
    return LowestEdgeUs
           * std::pow(10.0, std::min(lower + 0.5, double(BucketCount - 2)) / BucketsPerDecade);
}
