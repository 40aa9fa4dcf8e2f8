/*
 * Runs one poll: builds a request, sends it, waits for the answer, judges it and reports the
 * outcome, trying again after a failure. PollOnce builds the request once, then for each attempt
 * frames and writes it, has AwaitResponse read and classify the answer, and counts the result.
 * When the attempts end, the last frame goes to ShowResponse, which fills the table from a good
 * read. The port is reached only through TPollPort's functions and the display only through
 * TPollReports, so neither a real line nor a window is needed.
 */
#include "modbus/PollCycle.h"

#include "serial/ComPorts.h"

#include <algorithm>
#include <cstdio>

namespace {

// Stamped here, on the poll's thread: the reports may reach the windows much later.
void ShowRequest(const TPollReports& reports, const ByteString& sent,
                 const TMBStatistics& statistics)
{
    reports.AddFrame(TX, SentFrame(sent));
    reports.ShowProcess(true, true, statistics.Requests);
}

void CountErrorCode(const TMBFrame& frame, TMBStatistics& statistics)
{
    // Tested first, because a failed read leaves a frame without bytes that carries LengthError
    // too; it counts as no answer, not as a length error.
    if (frame.Raw.empty()) {
        Increment(statistics.NoAnswer);
        return;
    }
    switch (frame.ErrorCode) {
    case LengthError: Increment(statistics.LengthErrors); break;
    case AddressError: Increment(statistics.AddressErrors); break;
    case FunctionError: Increment(statistics.CommandErrors); break;
    case DataLengthError: Increment(statistics.DataLengthErrors); break;
    case CrcError: Increment(statistics.CrcErrors); break;
    }
}

// The byte count of a read's answer that carries exactly count items; -1 for a count no answer
// can carry, which then matches no byte count.
std::int32_t ByteCountFor(std::int32_t function, std::int32_t count)
{
    if (count < 0)
        return -1;
    // Ten bits need (10 + 7) / 8 = 2 bytes, ten registers 20. In 64 bits a count near INT32_MAX
    // cannot overflow; 128 registers give 256, more than the byte count can hold, hence -1.
    const std::int64_t bytes = ReadsBits(function) ? (std::int64_t{count} + 7) / 8
                                                   : 2 * std::int64_t{count};
    return bytes <= 255 ? static_cast<std::int32_t>(bytes) : -1;
}

// Only an answer with exactly the items asked for fills the table: a slave that answers more or
// fewer would put values into rows they do not belong to.
void UpdateRegisters(const TPollInputs& inputs, const TMBFrame& frame, const TPollReports& reports)
{
    const std::int32_t count = inputs.Second;
    // Data begins with the answer's byte count, and the caller has made sure it is not empty. The
    // match also bounds the loop below, since count can no longer be larger than that byte count
    // covers.
    if (ByteCountFor(inputs.Function, count) != frame.Data[0])
        return;
    const auto value = ReadsBits(inputs.Function) ? BitValue : RegisterValue;
    for (std::int32_t i = 0; i < count; ++i) {
        // Register numbers wrap at 65536: a start of 65535 puts the second item in row 0. The
        // unsigned sum avoids signed overflow for extreme starts.
        const auto reg = static_cast<std::uint16_t>(static_cast<std::uint32_t>(inputs.First)
                                                    + static_cast<std::uint32_t>(i));
        reports.SetRegisterValue(reg, value(frame.Data, static_cast<std::size_t>(i)));
    }
}

void ShowResponse(const TPollInputs& inputs, const TMBFrame& frame, const TPollReports& reports,
                  const TMBStatistics& statistics)
{
    reports.AddFrame(RX, frame);
    if (frame.ErrorCode != NoFrameError) {
        reports.ShowProcess(false, false, statistics.NoAnswer);
        return;
    }
    const bool read = ReadsBits(inputs.Function) || ReadsRegisters(inputs.Function);
    // An exception answer can be free of frame errors and still have no Data, so the emptiness
    // test has to come before Data[0] is read.
    if (read && !frame.Data.empty())
        UpdateRegisters(inputs, frame, reports);
    reports.ShowProcess(false, true, 0);
}

// The framing of a port that brings none.
const TFraming RtuFraming;

} // namespace

// Framing stays null, which makes FrameRequest append a CRC and AwaitResponse judge by RtuFraming.
TPollPort PollPortOf(TComPort& port)
{
    TPollPort poll;
    poll.WriteBytes = [&port](const ByteString& bytes) { return port.WriteBytes(bytes); };
    poll.ReadBytes = [&port](ByteString& bytes) { return port.ReadBytes(bytes); };
    poll.AwaitAnswer = [&port](std::int32_t waitMs, ByteString& bytes, const TAnswerScan& scan,
                               TReadTiming& timing) {
        return port.AwaitAnswer(waitMs, bytes, AnswerLengthOf(scan), timing);
    };
    return poll;
}

TAnswerLength AnswerLengthOf(const TAnswerScan& scan)
{
    // An empty scan must give an empty length function: wrapped in the lambda it would look set,
    // and throw when called.
    if (!scan)
        return {};
    // Holds a copy of the scan, so the result may outlive the argument.
    return [scan](const ByteString& soFar) { return scan(soFar).Length; };
}

TMBFrame SentFrame(const ByteString& bytes)
{
    TMBFrame frame;
    frame.At = std::chrono::system_clock::now();
    frame.Raw = bytes;
    return frame;
}

ByteString FrameRequest(TPollPort& port, const ByteString& request)
{
    // Call it once per frame written, as the port's framing may number its requests.
    return port.Framing ? port.Framing->Frame(request) : WithModbusCRC(request);
}

void AwaitResponse(TPollPort& port, std::int32_t delay,
                   const std::function<void(std::int32_t milliseconds)>& sleep,
                   std::uint8_t address, std::uint8_t function, TMBFrame& frame)
{
    const TFraming& framing = port.Framing ? *port.Framing : RtuFraming;
    ByteString bytes;
    TReadTiming timing;
    bool read = false;
    if (port.AwaitAnswer) {
        read = port.AwaitAnswer(
            delay, bytes, [&framing](const ByteString& soFar) { return framing.Scan(soFar); },
            timing);
    } else {
        sleep(delay);
        read = port.ReadBytes(bytes);
    }
    // Taken before the answer is classified, so that work does not count as part of the read.
    const auto readEnd = std::chrono::system_clock::now();
    framing.Classify(read, bytes, address, function, frame);
    // Set after Classify, which may start the frame afresh, as ClassifyResponse does, and would
    // wipe both fields.
    frame.Timing = timing;
    frame.At = readEnd;
}

ByteString PollRequest(const TPollInputs& inputs)
{
    if (WritesBlock(inputs.Function))
        return BuildBlockRequest(inputs.Address, inputs.Function, inputs.First, inputs.Values);
    const bool coilOn = inputs.Function == WriteSingleCoil && inputs.Second == 1;
    return BuildRequest(inputs.Address, inputs.Function, inputs.First,
                        coilOn ? CoilOn : inputs.Second);
}

std::string LimitWarning(const TPollInputs& inputs)
{
    const std::int32_t limit = ProtocolLimit(inputs.Function);
    if (limit == 0)
        return {};
    const ByteString request = PollRequest(inputs);
    // Bytes 4 and 5 follow address, function and the two bytes of the start. Reading them back
    // judges what is really sent: a count of 65537 goes out as 00 01 and is therefore within the
    // limit.
    const std::int32_t quantity = request[4] * 256 + request[5];
    if (quantity >= 1 && quantity <= limit)
        return {};
    char code[3];
    std::snprintf(code, sizeof code, "%02d", static_cast<int>(inputs.Function));
    return std::string("Beyond the protocol's limit: function ") + code
           + (IsWrite(inputs.Function) ? " writes 1 to " : " reads 1 to ") + std::to_string(limit)
           + " " + ItemsName(inputs.Function) + ", this request asks for "
           + std::to_string(quantity);
}

void PollOnce(TPollPort& port, const TPollInputs& inputs, const TPollReports& reports,
              TMBStatistics& statistics, std::int32_t& attemptIndex)
{
    const ByteString request = PollRequest(inputs);
    const auto address = static_cast<std::uint8_t>(inputs.Address);
    const auto function = static_cast<std::uint8_t>(inputs.Function);
    // A negative delay would make the wait unbounded; it counts as none.
    const std::int32_t delay = std::max<std::int32_t>(0, inputs.RespondDelay);

    // Without any read there is no answer to accept, so the poll must not end as a success.
    TMBFrame frame;
    frame.ErrorCode = LengthError;
    bool answered = false;
    // Counts failed attempts only. With a FailTryCount of 3 the loop ends at the first good answer
    // or the third failure; with 0 nothing is sent and the LengthError set above is reported.
    attemptIndex = 0;
    const auto stopped = [&reports] { return reports.ShouldStop && reports.ShouldStop(); };
    while (attemptIndex < inputs.FailTryCount && !answered && !stopped()) {
        // Each attempt is a request of its own: over Modbus TCP it has an identifier of its own.
        const ByteString sent = FrameRequest(port, request);
        // A failed write uses up an attempt but is not counted in Requests, shown or followed by a
        // pause.
        if (!port.WriteBytes(sent)) {
            ++attemptIndex;
            continue;
        }
        ShowRequest(reports, sent, statistics);
        AwaitResponse(port, delay, reports.Sleep, address, function, frame);
        if (reports.AttemptTimed)
            reports.AttemptTimed(frame.Timing, *frame.At);
        // Counted apart from the frame errors: an exception answer with a bad CRC raises both
        // counters. An intact one ends the attempts, since the device did answer.
        if (frame.ExceptionCode > 0)
            Increment(statistics.DeviceErrors);
        if (frame.ErrorCode != NoFrameError) {
            CountErrorCode(frame, statistics);
            ++attemptIndex;
            reports.Sleep(delay);
        } else {
            answered = true;
        }
        Increment(statistics.Requests);
    }
    reports.ShowStatistics();
    ShowResponse(inputs, frame, reports, statistics);
}

std::int32_t PollPeriodMs(std::int32_t seconds)
{
    // Multiplied in 64 bits so that the range test sees the true product: 2147483 s still fits as
    // 2147483000 ms, 2147484 s does not and gives 0.
    const std::int64_t milliseconds = std::int64_t{1000} * seconds;
    if (milliseconds <= 0 || milliseconds > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(milliseconds);
}
