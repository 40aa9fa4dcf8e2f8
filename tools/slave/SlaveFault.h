#pragma once

#include "serial/ByteString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// What a simulated slave can do to an answer instead of sending it as made: the faults a master
// must read and classify.
enum class TFaultKind : std::uint8_t {
    BadCrc,       // the last byte changed
    WrongAddress, // another slave's address, with a CRC that fits it
    Truncated,    // only the first TruncatedLength bytes, too few for any answer
    // Random bytes of the answer's length, CRC not fitting; the function byte names no function
    // the master knows and no exception, so nothing tells the master its length.
    Garbage,
    Silence,   // nothing at all
    Exception, // exception FaultException, well formed
};
inline constexpr std::size_t FaultKinds = 6;

inline constexpr std::size_t TruncatedLength = 3;
// The code of the Exception fault: slave device failure.
inline constexpr std::uint8_t FaultException = 4;

// Every Nth reply (counted from the first) goes wrong in this way.
struct TScheduledFault {
    TFaultKind Kind = TFaultKind::Silence;
    int Every = 1;
};

// The faults of one simulated slave and when each falls: shared by every slave a test or the
// operator can start, so that each fault means the same bytes on the line wherever it comes
// from. Not safe to use from several threads at once.
class TFaultModel {
public:
    explicit TFaultModel(std::vector<TScheduledFault> schedule = {});

    // Sets how often kind falls, 0 for never; a kind scheduled before keeps its place in the
    // order.
    void Schedule(TFaultKind kind, int every);
    const std::vector<TScheduledFault>& Schedule() const { return Faults; }

    // The answer to reply number reply (from 1) as the schedule makes it: the first fault in the
    // schedule's order whose turn it is wins.
    ByteString Apply(int reply, ByteString answer);
    // Answers that received the fault so far.
    int Injected(TFaultKind kind) const { return Count[static_cast<std::size_t>(kind)]; }

private:
    ByteString Falsify(TFaultKind kind, ByteString answer);

    std::vector<TScheduledFault> Faults;
    std::array<int, FaultKinds> Count{};
    // Fixed, so that a run's garbage is the same every time.
    std::mt19937 Random{20261221};
};
