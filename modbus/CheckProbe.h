#pragma once

// The probes of the slave check and what they share; only the check's own files include this.

#include "modbus/RawRequest.h"
#include "modbus/SlaveCheck.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct TCheckRequest {
    std::uint8_t Address = 0;
    ByteString Pdu;
    // The CRC goes out spoilt.
    bool SpoilCrc = false;
    // Sent once, however it ends: silence is the outcome wanted, or a second attempt would not
    // be the same request (one sent at a set moment).
    bool Once = false;
    // Not written before this moment (by the hooks' NowUs); 0 for at once.
    std::int64_t NotBeforeUs = 0;
};

// What one table (01 to 04, by the function that reads it) turned out to hold.
struct TTableFindings {
    // The function answered its probe as one it knows; false after exception 01 and also while
    // the probe had no valid answer.
    bool Supported = false;
    bool Refused = false; // exception 01
    std::optional<std::int32_t> Readable;
    // The readable items, First..Last, once bisection found them.
    std::optional<std::int32_t> First;
    std::optional<std::int32_t> Last;
};

// One item of a table, by the function that reads it.
struct TTableItem {
    std::int32_t Function = 0;
    std::int32_t Item = 0;
};

struct TCheckState {
    TCheckInputs Inputs;
    TLineTimes Times;
    // Indexed by function - 1.
    std::array<TTableFindings, 4> Tables;
    // Every answer that came, in order: the timing rules judge them all.
    std::vector<TExchange> Answers;
    // Whether the port times its answers (it has AwaitAnswer).
    bool Timed = false;
    // The write functions that were answered with their echo.
    std::set<std::int32_t> WritesWorked;
    std::vector<std::uint16_t> RegistersBefore;
    std::vector<std::uint16_t> CoilsBefore;
    bool RegistersKnown = false;
    bool CoilsKnown = false;
    std::set<std::int32_t> RegistersWritten;
    std::set<std::int32_t> CoilsWritten;

    TTableFindings& Table(std::int32_t function) { return Tables[function - 1]; }
    // An item of a table that answered a read: of 03 first, then 04, 01, 02.
    std::optional<TTableItem> ReadableItem() const;
};

// How an exchange ended, as a probe judges it.
struct TAnswerView {
    enum TKind : std::uint8_t { Normal, Exception, Silent, Faulty } Kind = Silent;
    std::uint8_t ExceptionCode = 0;
    // The PDU's bytes after the function code, for a normal answer.
    ByteString Data;
    // In words: "no answer", "exception 02 (illegal data address)", "a bad CRC".
    std::string Text;
};

TAnswerView ViewOf(const TExchange& exchange);

// Requests built the way every probe builds them.
TCheckRequest RequestTo(const TCheckState& state, ByteString pdu);
TCheckRequest ReadRequest(const TCheckState& state, std::int32_t function, std::int32_t first,
                          std::int32_t count);
// Whether a normal answer to a read of count items from function carries exactly them.
bool ReadIsWhole(const TAnswerView& view, std::int32_t function, std::int32_t count);
// Item index of a whole read's answer (bits as 0 and 1).
std::uint16_t ReadValue(const TAnswerView& view, std::int32_t function, std::size_t index);

std::string FunctionCode(std::int32_t function);
std::string Milliseconds(std::int64_t microseconds);

inline constexpr std::array<std::int32_t, 4> ReadFunctions = {
    ReadCoils, ReadDiscreteInputs, ReadHoldingRegisters, ReadInputRegisters};
// The table a read function reads: "coils", "discrete inputs", ...
const char* TableName(std::int32_t function);
// What a report keeps of an exchange.
TProbeExchange Evidence(const TExchange& exchange);

// The most requests a probe makes: those that may take every attempt, and those sent once.
struct TRequestBound {
    std::int32_t Answered = 0;
    std::int32_t Once = 0;
};

// A probe is a queue of requests, each with what to make of its outcome; a handler may queue
// more, and the probe is done when its queue is empty. Begin queues the first, or judges at once
// a probe that needs no request or cannot run.
class TCheckProbe {
public:
    using THandler = std::function<void(const TExchange& exchange, TCheckState& state)>;

    TCheckProbe(std::string id, std::string title, std::string expected, TRequestBound bound);
    virtual ~TCheckProbe() = default;

    // The next request, or nothing once the probe is done.
    const TCheckRequest* Next(TCheckState& state);
    // The outcome of the request Next gave, after its last attempt.
    void Take(const TExchange& exchange, TCheckState& state);
    // Ends the probe without a verdict of its own.
    void Abandon(const std::string& why);
    // Whether it still runs after the check is stopped: the restore of written values does.
    virtual bool RunsAfterStop() const { return false; }
    // The verdict; a probe judged before its queue is empty sends nothing more.
    void Judge(TVerdict verdict, std::string found);

    TRequestBound Bound;
    TProbeResult Result;

protected:
    virtual void Begin(TCheckState& state) = 0;
    // Why the probe does not apply to the link, or null where it does; it is then not run.
    virtual const char* NotApplicable(TCheckLink) const { return nullptr; }
    // Called once when the queue has run empty without a verdict; a probe that judges from
    // everything its requests found does it here.
    virtual void Conclude(TCheckState& state);
    void Then(TCheckRequest request, THandler handler);

private:
    struct TStep {
        TCheckRequest Request;
        THandler Handler;
    };
    std::deque<TStep> Steps;
    bool Begun = false;
    bool Concluded = false;
    bool IsJudged = false;
};

// What the probes of the serial line's times say over TCP.
const char* NoCharacterTimes(TCheckLink link);

// The battery, in the order the check runs it.
std::vector<std::unique_ptr<TCheckProbe>> FunctionProbes(const TCheckInputs& inputs);
std::vector<std::unique_ptr<TCheckProbe>> ExceptionProbes(const TCheckInputs& inputs);
std::vector<std::unique_ptr<TCheckProbe>> SilenceAndLimitProbes(const TCheckInputs& inputs);
std::vector<std::unique_ptr<TCheckProbe>> TimingProbes(const TCheckInputs& inputs);
std::vector<std::unique_ptr<TCheckProbe>> WriteProbes(const TCheckInputs& inputs);
