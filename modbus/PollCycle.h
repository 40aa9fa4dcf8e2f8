#pragma once

#include "modbus/MB_Variables.h"
#include "modbus/RtuFrames.h"
#include "serial/ComPorts.h"

#include <cstdint>
#include <functional>

// The port as the poll sees it; TComPort adapts to it (PollPortOf), tests script it.
struct TPollPort {
    std::function<bool(const ByteString&)> WriteBytes;
    std::function<bool(ByteString&)> ReadBytes;
    // Optional: the response wait and the read in one, taking each answer whole and timing it,
    // as TComPort::AwaitAnswer. The poll uses it when set; otherwise it sleeps through the
    // report and reads through ReadBytes, untimed.
    std::function<bool(std::int32_t waitMs, ByteString&, const TAnswerLength&, TReadTiming&)>
        AwaitAnswer;
};

// The serial port behind a poll or a scan; port must outlive the result.
TPollPort PollPortOf(TComPort& port);

// Waits delay ms for the answer to the request just written and reads it into frame: through
// the port's AwaitAnswer when it has one, otherwise by sleep, then ReadBytes.
void AwaitResponse(TPollPort& port, std::int32_t delay,
                   const std::function<void(std::int32_t milliseconds)>& sleep,
                   std::uint8_t address, std::uint8_t function, TMBFrame& frame);

enum TFrameDirection : std::uint8_t { TX = 0, RX = 1 };

// What one poll reads from the window and the settings, converted before it starts.
struct TPollInputs {
    std::int32_t Address = 1;
    std::int32_t Function = 3;
    std::int32_t First = 0;
    std::int32_t Second = 0;
    std::int32_t RespondDelay = 0;
    std::int32_t FailTryCount = 1;
};

// The caller's report operations, its way to sleep and its say over further attempts.
struct TPollReports {
    std::function<void(TFrameDirection direction, TMBFrame frame)> AddFrame;
    std::function<void(std::uint16_t reg, std::uint16_t value)> SetRegisterValue;
    std::function<void()> ShowStatistics;
    // number: Requests before this attempt for a request, NoAnswer for a failed response, 0 for
    // a successful one; success is true for every request written.
    std::function<void(bool isRequest, bool success, std::int32_t number)> ShowProcess;
    std::function<void(std::int32_t milliseconds)> Sleep;
    // Asked before each attempt, when set: true ends the attempts there, as when the program
    // closes during a poll. The poll still reports its statistics and its last response.
    std::function<bool()> ShouldStop;
    // Each attempt's answer timing, when set: once per attempt that reached the read.
    std::function<void(const TReadTiming& timing)> AttemptTimed;
};

void PollOnce(TPollPort& port, const TPollInputs& inputs, const TPollReports& reports,
              TMBStatistics& statistics, std::int32_t& attemptIndex);

// Timer period for a "Request delay (s)" value; 0 means no ticks (negative or too large too).
std::int32_t PollPeriodMs(std::int32_t seconds);
