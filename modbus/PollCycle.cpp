#include "modbus/PollCycle.h"

#include "serial/ComPorts.h"

#include <algorithm>

namespace {

void ShowRequest(const TPollReports& reports, const ByteString& sent,
                 const TMBStatistics& statistics)
{
    TMBFrame frame;
    frame.Raw = sent;
    reports.AddFrame(TX, frame);
    reports.ShowProcess(true, true, statistics.Requests);
}

void CountErrorCode(const TMBFrame& frame, TMBStatistics& statistics)
{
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

void UpdateRegisters(const TPollInputs& inputs, const TMBFrame& frame, const TPollReports& reports)
{
    const std::int32_t count = inputs.Second;
    if (count < 0 || count > 127 || 2 * count != frame.Data[0])
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto reg = static_cast<std::uint16_t>(static_cast<std::uint32_t>(inputs.First)
                                                    + static_cast<std::uint32_t>(i));
        reports.SetRegisterValue(reg, RegisterValue(frame.Data, static_cast<std::size_t>(i)));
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
    if (inputs.Function == 3 && !frame.Data.empty())
        UpdateRegisters(inputs, frame, reports);
    reports.ShowProcess(false, true, 0);
}

// The port as ReceiveFrame reads it, with the response wait of delay ms before each read.
struct TAwaitingPort {
    TPollPort& Port;
    const std::function<void(std::int32_t milliseconds)>& Sleep;
    std::int32_t Delay;

    bool ReadAnswer(ByteString& bytes, const TAnswerLength& answerLength, TReadTiming& timing)
    {
        if (Port.AwaitAnswer)
            return Port.AwaitAnswer(Delay, bytes, answerLength, timing);
        Sleep(Delay);
        timing = TReadTiming{};
        return Port.ReadBytes(bytes);
    }
};

} // namespace

TPollPort PollPortOf(TComPort& port)
{
    return {[&port](const ByteString& bytes) { return port.WriteBytes(bytes); },
            [&port](ByteString& bytes) { return port.ReadBytes(bytes); },
            [&port](std::int32_t waitMs, ByteString& bytes, const TAnswerLength& answerLength,
                    TReadTiming& timing) {
                return port.AwaitAnswer(waitMs, bytes, answerLength, timing);
            }};
}

void AwaitResponse(TPollPort& port, std::int32_t delay,
                   const std::function<void(std::int32_t milliseconds)>& sleep,
                   std::uint8_t address, std::uint8_t function, TMBFrame& frame)
{
    TAwaitingPort awaiting{port, sleep, delay};
    ReceiveFrame(awaiting, address, function, frame);
}

void PollOnce(TPollPort& port, const TPollInputs& inputs, const TPollReports& reports,
              TMBStatistics& statistics, std::int32_t& attemptIndex)
{
    const ByteString sent =
        WithModbusCRC(BuildRequest(inputs.Address, inputs.Function, inputs.First, inputs.Second));
    const auto address = static_cast<std::uint8_t>(inputs.Address);
    const auto function = static_cast<std::uint8_t>(inputs.Function);
    // A negative delay would make the wait unbounded; it counts as none.
    const std::int32_t delay = std::max<std::int32_t>(0, inputs.RespondDelay);

    // Without any read there is no answer to accept, so the poll must not end as a success.
    TMBFrame frame;
    frame.ErrorCode = LengthError;
    bool answered = false;
    attemptIndex = 0;
    const auto stopped = [&reports] { return reports.ShouldStop && reports.ShouldStop(); };
    while (attemptIndex < inputs.FailTryCount && !answered && !stopped()) {
        if (!port.WriteBytes(sent)) {
            ++attemptIndex;
            continue;
        }
        ShowRequest(reports, sent, statistics);
        AwaitResponse(port, delay, reports.Sleep, address, function, frame);
        if (reports.AttemptTimed)
            reports.AttemptTimed(frame.Timing);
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
    const std::int64_t milliseconds = std::int64_t{1000} * seconds;
    if (milliseconds <= 0 || milliseconds > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(milliseconds);
}
