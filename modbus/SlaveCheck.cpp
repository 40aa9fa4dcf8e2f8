/*
 * Checks one Modbus slave by running a list of probes in a fixed order, one attempt of one request
 * per Step. NextRequest moves Current to the first probe that still offers a request. Step frames
 * and exchanges it, then either keeps it for another attempt or gives the outcome to the probe's
 * Take and looks for the next request. Probes share State, which carries the line times and the
 * answers collected so far. After Stop, the probes that still have to run go through Step as
 * before.
 */
#include "modbus/SlaveCheck.h"

#include "modbus/CheckProbe.h"
#include "serial/BaudRate.h"
#include "serial/ComPorts.h"
#include "serial/LineRules.h"
#include "serial/LineSettings.h"

#include <termios.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

void Require(bool condition, const char* message)
{
    if (!condition)
        throw std::invalid_argument(message);
}

void CheckInputs(const TCheckInputs& inputs)
{
    Require(inputs.Address >= 1 && inputs.Address <= 247,
            "A check needs a unicast address, 1 to 247");
    Require(inputs.FailTryCount >= 1, "A check needs a Fail Try Count of at least 1");
    Require(inputs.CharacterTimeUs > 0 || inputs.Link != TCheckLink::Serial,
            "A check needs the line's character time");
    Require(inputs.CharacterTimeUs >= 0, "The character time cannot be negative");
    Require(inputs.AdapterLatencyUs >= 0, "The adapter's latency cannot be negative");
    Require(inputs.Register >= 0 && inputs.Register <= 65535, "Registers go from 0 to 65535");
    Require(inputs.TimingRequests >= 1 && inputs.TimingRequests <= 1000,
            "The timing takes 1 to 1000 requests");
    if (!inputs.Writes)
        return;
    // An empty range still needs a valid First, hence the max: First 65535 passes with Count 0 or
    // 1 and fails with Count 2, which would end at 65536.
    const auto fits = [](const TItemRange& range, std::int32_t limit) {
        return range.Count >= 0 && range.Count <= limit && range.First >= 0
               && range.First + std::max(range.Count, 1) - 1 <= 65535;
    };
    Require(fits(inputs.WritableRegisters, MaxWriteRegisters),
            "Writable registers: up to 123 from a register 0 to 65535");
    Require(fits(inputs.WritableCoils, MaxWriteCoils),
            "Writable coils: up to 1968 from a coil 0 to 65535");
    Require(inputs.WritableRegisters.Count > 0 || inputs.WritableCoils.Count > 0,
            "Writes need a register range or a coil range");
}

// The answer was well formed, normal or an exception, so it is not tried again, as in a poll.
bool Accepted(const TExchange& exchange)
{
    return exchange.Written && exchange.Answered() && exchange.Answer.ErrorCode == NoFrameError;
}

} // namespace

TLineTimes LineTimesOf(std::int64_t characterUs, std::int64_t adapterLatencyUs)
{
    TLineTimes times;
    times.CharacterUs = characterUs;
    // The port's frame silence, by which it holds back each request, is the check's too.
    const auto silence = FrameSilence(std::chrono::microseconds(characterUs));
    times.FrameSilenceUs = std::chrono::duration_cast<std::chrono::microseconds>(silence).count();
    // The latency is added after the floor: a character of 1042 us gives 1563 plus the latency,
    // one of 100 us gives 750 plus the latency.
    times.GapLimitUs = std::max<std::int64_t>(characterUs * 3 / 2, 750) + adapterLatencyUs;
    return times;
}

std::int64_t CharacterTimeUs(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                             std::uint8_t parity)
{
    termios record{};
    if (baudRate == 0 || !SetDataBits(record, dataBits) || !SetStopBits(record, stopBits)
        || !SetParity(record, parity))
        return 0;
    const std::chrono::nanoseconds character = CharacterTime(baudRate, CharacterBits(record));
    // Rounds to the nearest microsecond: 1041667 ns becomes 1042, where plain division would give
    // 1041.
    return (character.count() + 500) / 1000;
}

const char* LinkName(TCheckLink link)
{
    switch (link) {
    case TCheckLink::Serial: return "serial line";
    case TCheckLink::RtuOverTcp: return "RTU over TCP";
    case TCheckLink::ModbusTcp: return "Modbus TCP";
    }
    return "serial line";
}

const char* VerdictName(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Pass: return "pass";
    case TVerdict::Fail: return "fail";
    case TVerdict::NotSupported: return "not supported";
    case TVerdict::NotRun: return "not run";
    }
    return "not run";
}

TSlaveCheck::TSlaveCheck(const TCheckInputs& inputs)
    : Inputs(inputs), State(std::make_unique<TCheckState>())
{
    // Validation comes before the probes are built from the inputs, and the delay is clamped
    // before State copies them, so both copies agree.
    CheckInputs(Inputs);
    Inputs.RespondDelay = std::max<std::int32_t>(0, Inputs.RespondDelay);
    State->Inputs = Inputs;
    State->Times = LineTimesOf(Inputs.CharacterTimeUs, Inputs.AdapterLatencyUs);
    for (auto* group :
         {FunctionProbes, ExceptionProbes, SilenceAndLimitProbes, TimingProbes, WriteProbes})
        for (auto& probe : group(Inputs))
            Probes.push_back(std::move(probe));
    // Requests sent once count once, the others as often as they may be tried: Answered 2 and Once
    // 1 with 3 tries add 7.
    for (const auto& probe : Probes)
        Bound += probe->Bound.Answered * Inputs.FailTryCount + probe->Bound.Once;
}

// Defined here because the header only declares TCheckState and TCheckProbe, and unique_ptr needs
// their complete types to delete them.
TSlaveCheck::~TSlaveCheck() = default;

// Leaves Current at the probe whose request comes next, or at Probes.size() when none is left,
// which is what Finished tests.
bool TSlaveCheck::NextRequest()
{
    while (Current < Probes.size()) {
        TCheckProbe& probe = *Probes[Current];
        if (Stopping && !probe.RunsAfterStop()) {
            probe.Abandon("stopped");
            ++Current;
            continue;
        }
        if (probe.Next(*State))
            return true;
        ++Current;
    }
    return false;
}

void TSlaveCheck::Step(TPollPort& port, const TLineHooks& hooks)
{
    if (!HasRequest)
        HasRequest = NextRequest();
    if (!HasRequest)
        return;
    TCheckProbe& probe = *Probes[Current];
    // NextRequest has already seen this request, and Next is asked again here, on a retry too, so
    // a probe has to go on offering it until Take.
    const TCheckRequest request = *probe.Next(*State);
    if (request.NotBeforeUs > 0) {
        const std::int64_t wait = request.NotBeforeUs - hooks.NowUs();
        if (wait > 0)
            hooks.Sleep(wait);
    }
    ByteString frame = FrameRequest(port, AddressedPdu(request.Address, request.Pdu));
    // Flipping the last CRC byte after framing guarantees a mismatch, 0x3A becoming 0xC5; a Modbus
    // TCP frame ends in PDU bytes, which must stay intact.
    if (request.SpoilCrc && !IsModbusTcp(port))
        frame.back() ^= 0xFF;
    State->Timed = static_cast<bool>(port.AwaitAnswer);
    const TExchange exchange = Exchange(port, frame, Inputs.RespondDelay, hooks);
    ++RequestCount;
    ++Attempt;
    probe.Result.Exchanges.push_back(Evidence(exchange));
    if (exchange.Answered())
        State->Answers.push_back(exchange);
    // With 3 tries, failed attempts 1 and 2 return here with HasRequest still set, and the third
    // goes to Take whatever its outcome.
    if (!request.Once && !Accepted(exchange) && Attempt < Inputs.FailTryCount) {
        hooks.Sleep(std::int64_t{1000} * Inputs.RespondDelay);
        return;
    }
    Attempt = 0;
    probe.Take(exchange, *State);
    // Looked up now rather than in the next Step, so that Finished turns true right after the last
    // exchange.
    HasRequest = NextRequest();
}

void TSlaveCheck::Stop()
{
    if (Stopping)
        return;
    Stopping = true;
    Attempt = 0;
    // NextRequest below passes over the abandoned probe; one that runs after a stop stays current
    // and may still offer requests.
    if (Current < Probes.size() && !Probes[Current]->RunsAfterStop())
        Probes[Current]->Abandon("stopped");
    HasRequest = NextRequest();
}

bool TSlaveCheck::Finished() const
{
    return Current >= Probes.size();
}

std::int32_t TSlaveCheck::ProbesDone() const
{
    return static_cast<std::int32_t>(Current);
}

std::int32_t TSlaveCheck::ProbeCount() const
{
    return static_cast<std::int32_t>(Probes.size());
}

std::int64_t TSlaveCheck::WorstCaseMs(std::int32_t writeBoundMs, std::int32_t readBoundMs) const
{
    // An attempt that fails waits the response delay twice, and a read goes on past its bound
    // while an answer of the longest RTU frame, 256 bytes, is still coming.
    const std::int64_t longestFrameMs =
        (256 * Inputs.CharacterTimeUs + Inputs.AdapterLatencyUs) / 1000 + 1;
    const std::int64_t attempt = writeBoundMs + 2 * std::int64_t{Inputs.RespondDelay} + readBoundMs
                                 + longestFrameMs + TComPort::AnswerMarginMs;
    // The one request held back after an answer waits a frame's silence first.
    const std::int64_t held = (State->Times.FrameSilenceUs + 999) / 1000;
    // Both frame terms are rounded up: at 1042 us a character and no latency the longest frame
    // counts as 267 ms, and a silence of 1750 us as 2.
    return Bound * attempt + held;
}

std::vector<TProbeResult> TSlaveCheck::Results() const
{
    std::vector<TProbeResult> results;
    for (const auto& probe : Probes)
        results.push_back(probe->Result);
    return results;
}
