#pragma once

#include "modbus/PollCycle.h"
#include "modbus/SlaveCheck.h"
#include "tools/slave/SimSlave.h"

#include <algorithm>
#include <set>
#include <vector>

// 1200 baud, 8N1: a character of 8.33 ms, far from any scheduler's jitter.
inline const std::int64_t Character = CharacterTimeUs(1200, 8, OneStopBit, NoParity);

// The simulated slave behind a port that takes no time but on its own clock: a write takes its
// bytes' wire time, an answer comes TurnaroundUs after the request and holds GapUs of silence, and
// a read that nothing answers ends after the port's bound.
class TDirectLine {
public:
    explicit TDirectLine(TSimSlaveOptions options) : Slave(std::move(options)) {}

    TPollPort Port(bool timed = true)
    {
        TPollPort port;
        port.WriteBytes = [this](const ByteString& frame) {
            Written.push_back(frame);
            NowUs += static_cast<std::int64_t>(frame.size()) * Character;
            WrittenAt = NowUs;
            Pending = Refused.count(frame[1]) != 0 && CrcMatches(frame) && frame[0] != 0
                          ? WithModbusCRC({frame[0], static_cast<std::uint8_t>(frame[1] | 0x80), 1})
                          : Slave.Answer(frame);
            return true;
        };
        port.ReadBytes = [this](ByteString& bytes) {
            TReadTiming timing;
            return Read(bytes, timing);
        };
        if (timed)
            port.AwaitAnswer = [this](std::int32_t waitMs, ByteString& bytes, const TAnswerScan&,
                                      TReadTiming& timing) {
                NowUs += 1000 * std::int64_t{waitMs};
                return Read(bytes, timing);
            };
        return port;
    }

    TLineHooks Hooks()
    {
        TLineHooks hooks;
        hooks.AddFrame = [this](TFrameDirection direction, TMBFrame) { ++Rows[direction]; };
        hooks.Sleep = [this](std::int64_t microseconds) { NowUs += microseconds; };
        hooks.NowUs = [this] { return NowUs; };
        return hooks;
    }

    TSimSlave Slave;
    std::int64_t NowUs = 1'000'000;
    std::int64_t TurnaroundUs = 40'000;
    std::int64_t GapUs = 0;
    // Functions answered with exception 01 before the slave sees them.
    std::set<std::uint8_t> Refused;
    std::vector<ByteString> Written;
    int Rows[2] = {0, 0};

private:
    bool Read(ByteString& bytes, TReadTiming& timing)
    {
        bytes = std::move(Pending);
        Pending.clear();
        timing = TReadTiming{};
        timing.GapLimitUs = Character * 3 / 2;
        if (bytes.empty()) {
            NowUs += 1'000'000;
            return true;
        }
        timing.TurnaroundUs = TurnaroundUs;
        timing.DurationUs = static_cast<std::int64_t>(bytes.size() - 1) * Character + GapUs;
        timing.LargestGapUs = GapUs;
        NowUs = std::max(NowUs, WrittenAt + timing.TurnaroundUs + timing.DurationUs);
        return true;
    }

    ByteString Pending;
    std::int64_t WrittenAt = 0;
};
