#pragma once

#include "modbus/Exchange.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The line's times that the serial-line rules are measured in.
struct TLineTimes {
    std::int64_t CharacterUs = 0;
    // The longest silence an answer may hold: 1.5 character times, 750 us at least as the
    // serial line takes it above 19200 baud, plus the adapter's delivery latency, since an
    // adapter that hands bytes over in packets makes silences of its own.
    std::int64_t GapLimitUs = 0;
    // The silence that separates frames: 3.5 character times, 1750 us at least.
    std::int64_t FrameSilenceUs = 0;
};

TLineTimes LineTimesOf(std::int64_t characterUs, std::int64_t adapterLatencyUs = 0);

// One character's time on a line with these settings (stopBits a TStopBitsCode, parity a
// TParityCode), counting start, data, parity and stop bits; 0 for settings no port takes.
std::int64_t CharacterTimeUs(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                             std::uint8_t parity);

// Items First to First + Count - 1 of a table.
struct TItemRange {
    std::int32_t First = 0;
    std::int32_t Count = 0;
};

// The link a check runs over. Over TCP the line's character times are out of the master's sight;
// Modbus TCP also has no CRC, and its unit identifier addresses no shared line.
enum class TCheckLink : std::uint8_t { Serial, RtuOverTcp, ModbusTcp };

// "serial line", "RTU over TCP", "Modbus TCP".
const char* LinkName(TCheckLink link);

struct TCheckInputs {
    // The slave checked, 1 to 247.
    std::int32_t Address = 1;
    std::int32_t RespondDelay = 0;
    // Attempts for each request that expects an answer; silence is awaited once.
    std::int32_t FailTryCount = 1;
    // As the port frames its requests: Modbus TCP for a port whose framing is Modbus TCP.
    TCheckLink Link = TCheckLink::Serial;
    // The line's real character time, for the timing rules; see CharacterTimeUs. Only a serial
    // line needs one.
    std::int64_t CharacterTimeUs = 0;
    std::int64_t AdapterLatencyUs = 0;
    // Where the check first looks for items that can be read, in each table.
    std::int32_t Register = 0;
    // Reads whose turnaround gives the minimum, median and maximum.
    std::int32_t TimingRequests = 10;
    // Writes run only when enabled, and only to these items, which are restored afterwards.
    bool Writes = false;
    TItemRange WritableRegisters;
    TItemRange WritableCoils;
};

enum class TVerdict : std::uint8_t {
    Pass,
    Fail,
    NotSupported,
    // Not run: writes are off, the check was stopped, what the probe needs was not found, or
    // the probe does not apply to the link.
    NotRun,
};

// "pass", "fail", "not supported", "not run".
const char* VerdictName(TVerdict verdict);

// One request written and what came back.
struct TProbeExchange {
    ByteString Sent;
    bool Written = true;
    ByteString Received;
    TReadTiming Timing;
};

struct TProbeResult {
    // Stable, for the report's readers: "function-03", "map-01", "timing-gap".
    std::string Id;
    std::string Title;
    // The outcome the protocol expects.
    std::string Expected;
    TVerdict Verdict = TVerdict::NotRun;
    // What the slave did, in words; the identification where the slave offers one.
    std::string Found;
    std::vector<TProbeExchange> Exchanges;
};

class TCheckProbe;
struct TCheckState;

// The conformance check of one slave: a battery of probes, each judged pass, fail or not
// supported, advanced one request at a time by its caller so that the caller stays in control
// between requests. It counts nothing in the statistics; every frame goes to the hooks' AddFrame.
// Requests are built as PDUs and framed only here, by the port's framing.
class TSlaveCheck {
public:
    // Throws std::invalid_argument naming an input that cannot be checked.
    explicit TSlaveCheck(const TCheckInputs& inputs);
    ~TSlaveCheck();
    TSlaveCheck(const TSlaveCheck&) = delete;
    TSlaveCheck& operator=(const TSlaveCheck&) = delete;

    // One attempt of one request; only while !Finished().
    void Step(TPollPort& port, const TLineHooks& hooks);
    // The probes not yet begun are not run and the one under way ends; values written so far
    // are still restored, by the steps that follow.
    void Stop();

    bool Finished() const;
    std::int32_t ProbesDone() const;
    std::int32_t ProbeCount() const;
    // Attempts made so far, and the most the check can make with its inputs.
    std::int32_t Requests() const { return RequestCount; }
    std::int32_t RequestBound() const { return Bound; }
    // The longest the check can take: every request, its attempts and waits, at the port's
    // bounds of a write and of a read that nothing answers, and the longest frame on the wire.
    std::int64_t WorstCaseMs(std::int32_t writeBoundMs, std::int32_t readBoundMs) const;

    // Every probe's result so far, in the check's order; probes not yet run are "not run".
    std::vector<TProbeResult> Results() const;

private:
    bool NextRequest();

    TCheckInputs Inputs;
    std::unique_ptr<TCheckState> State;
    std::vector<std::unique_ptr<TCheckProbe>> Probes;
    std::size_t Current = 0;
    bool HasRequest = false;
    std::int32_t Attempt = 0;
    bool Stopping = false;
    std::int32_t RequestCount = 0;
    std::int32_t Bound = 0;
};
