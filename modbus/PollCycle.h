#pragma once

#include "modbus/Framing.h"
#include "modbus/MB_Variables.h"
#include "modbus/RtuFrames.h"
#include "serial/ComPorts.h"
#include "tcp/AnswerScan.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The port as the poll sees it; TMBPort and TComPort adapt to it (PollPortOf), tests script it.
struct TPollPort {
    std::function<bool(const ByteString&)> WriteBytes;
    std::function<bool(ByteString&)> ReadBytes;
    // Optional: the response wait and the read in one, taking each answer whole and timing it,
    // as TComPort::AwaitAnswer. The poll uses it when set; otherwise it sleeps through the
    // report and reads through ReadBytes, untimed.
    std::function<bool(std::int32_t waitMs, ByteString&, const TAnswerScan&, TReadTiming&)>
        AwaitAnswer;
    // How the link frames requests and answers, kept by the port; RTU's when null.
    TFraming* Framing = nullptr;
};

// The serial port behind a poll or a scan, framed as RTU; port must outlive the result.
TPollPort PollPortOf(TComPort& port);
// A serial read's answer length, from an answer scan: a serial line has no foreign answers.
TAnswerLength AnswerLengthOf(const TAnswerScan& scan);

// The request (BuildRequest's bytes) framed for the port, as it is written.
ByteString FrameRequest(TPollPort& port, const ByteString& request);
// A request just written, as the monitor shows it: its bytes and the time it went out.
TMBFrame SentFrame(const ByteString& bytes);
// Waits delay ms for the answer to the request just framed and written, and reads it into
// frame: through the port's AwaitAnswer when it has one, otherwise by sleep, then ReadBytes.
// The frame carries the time the read ended.
void AwaitResponse(TPollPort& port, std::int32_t delay,
                   const std::function<void(std::int32_t milliseconds)>& sleep,
                   std::uint8_t address, std::uint8_t function, TMBFrame& frame);

enum TFrameDirection : std::uint8_t { TX = 0, RX = 1 };

// What one poll reads from the window and the settings, converted before it starts.
struct TPollInputs {
    std::int32_t Address = 1;
    std::int32_t Function = ReadHoldingRegisters;
    // The start (01 to 04, 15, 16) or the one coil or register written (05, 06).
    std::int32_t First = 0;
    // The count of the reads, or the value of 05 (1 for on, 0 for off) and 06; not used by 15
    // and 16.
    std::int32_t Second = 0;
    std::int32_t RespondDelay = 0;
    std::int32_t FailTryCount = 1;
    // 15 and 16: the values written, one per coil or register; their count is the quantity.
    std::vector<std::int32_t> Values;
};

// The request a poll sends, before its framing. An 05 value of 1 goes out as FF 00; every other
// value, and every quantity, goes out as asked.
ByteString PollRequest(const TPollInputs& inputs);

// Writes are sent in a single poll, after which the run stops by itself; reads poll until OFF.
constexpr bool SinglePoll(std::int32_t function)
{
    return IsWrite(function);
}

// The status line's word when the poll's request asks for a quantity outside the protocol's 1
// to ProtocolLimit, as the request carries it on the wire; empty when it is within. Such a
// request is still sent: a tester provokes exception 03 with it.
std::string LimitWarning(const TPollInputs& inputs);

// The caller's report operations, its way to sleep and its say over further attempts.
struct TPollReports {
    std::function<void(TFrameDirection direction, TMBFrame frame)> AddFrame;
    // One row of the table for each register (03, 04) or bit (01, 02, value 0 or 1) of a good
    // read's answer.
    std::function<void(std::uint16_t reg, std::uint16_t value)> SetRegisterValue;
    std::function<void()> ShowStatistics;
    // number: Requests before this attempt for a request, NoAnswer for a failed response, 0 for
    // a successful one; success is true for every request written.
    std::function<void(bool isRequest, bool success, std::int32_t number)> ShowProcess;
    std::function<void(std::int32_t milliseconds)> Sleep;
    // Asked before each attempt, when set: true ends the attempts there, as when the program
    // closes during a poll. The poll still reports its statistics and its last response.
    std::function<bool()> ShouldStop;
    // Each attempt's answer timing, when set: once per attempt that reached the read, with the
    // time its read ended.
    std::function<void(const TReadTiming& timing, std::chrono::system_clock::time_point at)>
        AttemptTimed;
};

void PollOnce(TPollPort& port, const TPollInputs& inputs, const TPollReports& reports,
              TMBStatistics& statistics, std::int32_t& attemptIndex);

// Timer period for a "Request delay (s)" value; 0 means no ticks (negative or too large too).
std::int32_t PollPeriodMs(std::int32_t seconds);
