#pragma once

#include "modbus/PollCycle.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// What the engines that work the line one request at a time (the check, the raw send) are given
// by their caller.
struct TLineHooks {
    // Every frame written and every read's result, for the monitor; may be left empty.
    std::function<void(TFrameDirection direction, TMBFrame frame)> AddFrame;
    std::function<void(std::int64_t microseconds)> Sleep;
    // A steady clock in microseconds.
    std::function<std::int64_t()> NowUs;
};

// Sleeps and reads the steady clock for real; AddFrame stays empty.
TLineHooks RealLineHooks();

// The port frames its requests behind an MBAP header, as Modbus TCP does.
bool IsModbusTcp(const TPollPort& port);

// One frame written and what came back.
struct TExchange {
    // As written, CRC (or MBAP header) included.
    ByteString Sent;
    // Where the address stands in Sent and in Answer.Raw, the function after it: past the
    // MBAP header's first six bytes over Modbus TCP, where the unit identifier stands for it.
    std::size_t AddressAt = 0;
    bool Written = false;
    // When the write began, and when it returned, by NowUs: the request's last byte had left the
    // port.
    std::int64_t StartedAtUs = 0;
    std::int64_t WrittenAtUs = 0;
    // What the read returned, classified against the address and function the request named.
    TMBFrame Answer;

    bool Answered() const { return !Answer.Raw.empty(); }
    // When the answer's last byte came, by NowUs; only for an answer timed by the port.
    std::int64_t AnswerEndUs() const
    {
        return WrittenAtUs + Answer.Timing.TurnaroundUs + Answer.Timing.DurationUs;
    }
};

// Writes frame as it stands, waits delayMs and reads what comes back, an answer whole by its
// length (through the port's AwaitAnswer when it has one, otherwise by Sleep, then ReadBytes).
// The frame and the answer go to AddFrame as the poll's rows do; nothing is read after a write
// that failed. The answer is classified against the frame's address and function.
TExchange Exchange(TPollPort& port, const ByteString& frame, std::int32_t delayMs,
                   const TLineHooks& hooks);
