#pragma once

#include <array>
#include <cstdint>

// Turnaround times since the counters were last zeroed, in a fixed number of log-spaced
// buckets, so a run of any length costs the same memory. Minimum and maximum are exact. The
// median is known only to its bucket: it is reported as the bucket's geometric middle (kept
// within the exact minimum and maximum), within about 7 % of the true median.
class TTurnaroundHistogram {
public:
    static constexpr int BucketsPerDecade = 16;
    // Buckets start at 10 us; the first holds everything below, the last everything from
    // 100 s on.
    static constexpr int Decades = 7;
    static constexpr int BucketCount = BucketsPerDecade * Decades + 2;

    void Add(std::int64_t microseconds);
    void Reset();

    std::int64_t Count() const { return Samples; }
    // Meaningful only when Count() > 0.
    std::int64_t MinUs() const { return Minimum; }
    std::int64_t MaxUs() const { return Maximum; }
    std::int64_t MedianUs() const;

    // What the buckets hold, for a picture of them. A bucket ends where the next begins; the
    // first begins at 0, the last never ends.
    std::int64_t BucketSamples(int bucket) const { return Buckets[std::size_t(bucket)]; }
    static double BucketLowerUs(int bucket);

private:
    static int BucketOf(std::int64_t microseconds);
    static double BucketMiddleUs(int bucket);

    std::array<std::int64_t, BucketCount> Buckets{};
    std::int64_t Samples = 0;
    std::int64_t Minimum = 0;
    std::int64_t Maximum = 0;
};
