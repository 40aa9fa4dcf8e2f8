// Input: address, function, first field (4 bytes), second field (2 bytes, signed), response
// delay and attempts (1 signed byte each), flags (bit 0: per-attempt timing report connected);
// for functions 15 and 16 a count byte and that many values (2 bytes each, signed); then the
// port's script, taken as the poll calls: for each write one byte (bit 0: it succeeded), for
// each read a length byte (255: the read failed) and that many bytes. Past the end of the script
// writes fail and reads come back empty.
#include "fuzz/FuzzCheck.h"
#include "fuzz/ReferenceFrames.h"
#include "modbus/PollCycle.h"
#include "support/ScriptedPort.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The defaulted equality lets CheckPoll compare whole lists of these, so order, duplicates and
// missing entries all count.
struct TRegisterWrite {
    std::uint16_t Register;
    std::uint16_t Value;
    bool operator==(const TRegisterWrite&) const = default;
};

// Everything the poll did, in order: one letter per call in Trace, the details beside.
struct TRecording {
    // A failed write leaves only its letter here; a write that was taken also leaves its bytes in
    // Written.
    std::string Trace;
    std::vector<TExpectedFrame> Reads;
    std::vector<ByteString> Written;
    std::vector<TMBFrame> TxFrames;
    std::vector<TMBFrame> RxFrames;
    std::vector<std::int32_t> RequestNumbers;
    std::vector<std::int32_t> Sleeps;
    std::vector<TRegisterWrite> Registers;
    // Copies taken at each call, so a counter changed after the statistics were shown still
    // differs from what was shown.
    std::vector<TMBStatistics> Shown;
    bool ProcessSuccess = false;
    std::int32_t ProcessNumber = 0;
    // Kept out of Trace: the number of timing reports is checked, but not their place among the
    // other calls.
    int Timed = 0;
};

// t: write taken, x: write failed, r: read, T: TX row, P: request shown, S: sleep,
// A: statistics shown, R: RX row, G: register set, F: response shown.
void ScriptFrom(TFuzzInput& script, TScriptedPort& port, TRecording& recording,
                std::uint8_t address, std::uint8_t function)
{
    // These callbacks hold references to the input, the port and the recording, so all three must
    // outlive the poll. They consume input bytes as the poll calls them, so the fixed fields must
    // have been read before.
    port.NextWrite = [&script] { return (script.Byte() & 1) != 0; };
    port.NextRead = [&script] {
        // Length 0 is a read that succeeded with no bytes, and 255 is a read that failed. An
        // answer therefore has at most 254 bytes.
        const std::uint8_t length = script.Byte();
        const bool succeeded = length != 255;
        return TScriptedRead{succeeded, succeeded ? script.Take(length) : ByteString{}};
    };
    port.OnCall = [&port, &recording, address, function](const std::string& call,
                                                         const ByteString& bytes) {
        if (call == "read") {
            recording.Trace += 'r';
            // Relies on the port having stored this read in Given before it makes the call.
            const TScriptedRead& read = port.Given.back();
            recording.Reads.push_back(
                ExpectedClassification(read.Succeeded, read.Bytes, address, function));
            return;
        }
        // Any call name other than "read" and "write" is recorded as a failed write.
        const bool written = call == "write";
        recording.Trace += written ? 't' : 'x';
        if (written)
            recording.Written.push_back(bytes);
    };
}

// The reports keep references to the recording and to the caller's live statistics, so both must
// outlive them, and the poll must be given that same statistics object.
TPollReports RecordingReports(TRecording& recording, const TMBStatistics& statistics,
                              bool timingConnected)
{
    TPollReports reports;
    reports.AddFrame = [&recording](TFrameDirection direction, TMBFrame frame) {
        recording.Trace += direction == TX ? 'T' : 'R';
        (direction == TX ? recording.TxFrames : recording.RxFrames).push_back(frame);
    };
    reports.SetRegisterValue = [&recording](std::uint16_t reg, std::uint16_t value) {
        recording.Trace += 'G';
        recording.Registers.push_back({reg, value});
    };
    reports.ShowStatistics = [&recording, &statistics] {
        recording.Trace += 'A';
        recording.Shown.push_back(statistics);
    };
    reports.ShowProcess = [&recording](bool isRequest, bool success, std::int32_t number) {
        if (isRequest) {
            Check(success, "a request is always shown as written");
            recording.Trace += 'P';
            recording.RequestNumbers.push_back(number);
            return;
        }
        recording.Trace += 'F';
        // A second result would overwrite the first here, but its extra F would still fail the
        // trace comparison.
        recording.ProcessSuccess = success;
        recording.ProcessNumber = number;
    };
    reports.Sleep = [&recording](std::int32_t milliseconds) {
        recording.Trace += 'S';
        recording.Sleeps.push_back(milliseconds);
    };
    // When the flag is clear the member is left as constructed, so the poll is also run with no
    // timing report connected.
    if (timingConnected)
        reports.AttemptTimed = [&recording](const TReadTiming&, auto) { ++recording.Timed; };
    return reports;
}

// Rebuilds the counters from the expected classification of each read. A read whose ErrorCode is 0
// adds only to Requests, and to DeviceErrors if it carries an exception code.
TMBStatistics CountsImplied(const std::vector<TExpectedFrame>& reads)
{
    TMBStatistics counts;
    for (const TExpectedFrame& read : reads) {
        // Counted apart from the chain below, so one read can raise two error counters: an
        // exception answer with a wrong CRC adds to both DeviceErrors and CrcErrors.
        if (read.ExceptionCode != 0)
            ++counts.DeviceErrors;
        // Must come before the length case. A failed read and an empty one also have ErrorCode 1,
        // but count as NoAnswer, while a three-byte answer counts as a length error.
        if (read.ErrorCode != 0 && read.Raw.empty())
            ++counts.NoAnswer;
        else if (read.ErrorCode == 1)
            ++counts.LengthErrors;
        else if (read.ErrorCode == 2)
            ++counts.AddressErrors;
        else if (read.ErrorCode == 3)
            ++counts.CommandErrors;
        else if (read.ErrorCode == 4)
            ++counts.DataLengthErrors;
        else if (read.ErrorCode == 5)
            ++counts.CrcErrors;
        // Counts reads, so an attempt whose write failed adds nothing to any counter.
        ++counts.Requests;
    }
    return counts;
}

bool SameCounts(const TMBStatistics& a, const TMBStatistics& b)
{
    return a.Requests == b.Requests && a.LengthErrors == b.LengthErrors
           && a.AddressErrors == b.AddressErrors && a.CommandErrors == b.CommandErrors
           && a.DataLengthErrors == b.DataLengthErrors && a.CrcErrors == b.CrcErrors
           && a.DeviceErrors == b.DeviceErrors && a.NoAnswer == b.NoAnswer;
}

bool SameFrame(const TMBFrame& frame, const TExpectedFrame& expected)
{
    return frame.ErrorCode == expected.ErrorCode && frame.Raw == expected.Raw
           && frame.ExceptionCode == expected.ExceptionCode && frame.Data == expected.Data;
}

// Rows come from the reads 01 to 04 alone, when the byte count is what count items take: two
// bytes a register, a byte for every eight bits begun.
std::vector<TRegisterWrite> RegistersImplied(const TPollInputs& inputs,
                                             const TExpectedFrame& answer)
{
    const std::int32_t count = inputs.Second;
    const ByteString& data = answer.Data;
    const bool bits = inputs.Function == 1 || inputs.Function == 2;
    const bool registers = inputs.Function == 3 || inputs.Function == 4;
    // Data is empty for an answer with a nonzero exception code, which can still be an accepted
    // one; it gives no rows.
    if (!(bits || registers) || data.empty() || count < 0)
        return {};
    // Ten bits need (10 + 7) / 8 = 2 bytes and ten registers need 20. A count of 128 registers
    // needs 256, which no byte count can equal, so it gives no rows.
    const std::int64_t bytes = bits ? (std::int64_t{count} + 7) / 8 : 2 * std::int64_t{count};
    // This match keeps the indexing below in range. An accepted read answer has as many data bytes
    // as its count byte says, after that byte: ten registers end at index 2 + 2 * 9 = 20 of 21
    // bytes.
    if (bytes != data[0])
        return {};
    std::vector<TRegisterWrite> writes;
    for (std::int32_t i = 0; i < count; ++i) {
        // Register numbers wrap at 16 bits: with First 65535 the second item is register 0. The
        // sum is made in 64 bits because First may be any 32-bit value.
        const auto reg =
            static_cast<std::uint16_t>((static_cast<std::int64_t>(inputs.First) + i) & 0xFFFF);
        // Bits are taken lowest first, so item 9 is bit 1 of data[2]. Registers are taken high
        // byte first, so 0x12, 0x34 gives 0x1234.
        const int value = bits ? data[1 + i / 8] >> (i % 8) & 1
                               : data[1 + 2 * i] << 8 | data[2 + 2 * i];
        writes.push_back({reg, static_cast<std::uint16_t>(value)});
    }
    return writes;
}

// The letters the poll's calls must make, given which writes failed and what each read gave.
std::string TraceImplied(const TRecording& recording, std::size_t registers)
{
    std::string trace;
    std::size_t read = 0;
    for (const char call : recording.Trace) {
        if (call == 'x') {
            trace += 'x';
        } else if (call == 't') {
            trace += "tTPSr";
            // Each written request uses up the next read. If a read is missing, the bound stops
            // the lookup, and the r already added makes the traces differ.
            if (read < recording.Reads.size() && recording.Reads[read++].ErrorCode != 0)
                trace += 'S';
        }
    }
    // The closing calls are expected even when no attempt is made: a FailTryCount of 0 gives
    // "ARF".
    return trace + "AR" + std::string(registers, 'G') + "F";
}

// Judges a finished poll from its inputs, its recording and the two values it left behind. The
// expectations come from the reference code and the reads, not from the poll's own frames.
void CheckPoll(const TPollInputs& inputs, const TRecording& recording,
               const TMBStatistics& statistics, std::int32_t attemptIndex, bool timingConnected)
{
    const std::vector<TExpectedFrame>& reads = recording.Reads;
    const TMBStatistics implied = CountsImplied(reads);
    Check(SameCounts(statistics, implied), "the counters equal what the reads imply");
    Check(recording.Shown.size() == 1 && SameCounts(recording.Shown[0], implied),
          "statistics are shown once, with the final counters");

    // Written as i + 1 < size because size - 1 would wrap round when there are no reads.
    for (std::size_t i = 0; i + 1 < reads.size(); ++i)
        Check(reads[i].ErrorCode != 0, "no attempt follows an accepted answer");
    const bool answered = !reads.empty() && reads.back().ErrorCode == 0;
    const std::int32_t failedReads = static_cast<std::int32_t>(
        std::count_if(reads.begin(), reads.end(), [](const auto& r) { return r.ErrorCode != 0; }));
    const std::int32_t failedWrites =
        static_cast<std::int32_t>(std::count(recording.Trace.begin(), recording.Trace.end(), 'x'));
    // Failed writes and rejected answers both use up an attempt, though only the reads reach the
    // counters.
    Check(attemptIndex == failedWrites + failedReads, "AttemptIndex counts the failed attempts");
    // With FailTryCount 3, an answer accepted at the third attempt leaves 2, and three failures
    // leave 3. A negative FailTryCount must leave 0.
    Check(answered ? attemptIndex < inputs.FailTryCount
                   : attemptIndex == std::max<std::int32_t>(0, inputs.FailTryCount),
          "attempts go on until an answer is accepted or FailTryCount are used");

    // Built once from the inputs alone, since a retry must not change a byte of the request.
    const ByteString sent = [&] {
        ByteString request = ReferenceRequest(inputs.Address, inputs.Function, inputs.First,
                                              inputs.Second, inputs.Values);
        const ByteString crc = ReferenceCRC(request);
        request.insert(request.end(), crc.begin(), crc.end());
        return request;
    }();
    for (const ByteString& written : recording.Written)
        Check(written == sent, "every attempt writes the same request with its CRC");
    Check(recording.TxFrames.size() == reads.size()
              && recording.RequestNumbers.size() == reads.size(),
          "one TX row and one request shown per request written");
    for (std::size_t i = 0; i < recording.TxFrames.size(); ++i) {
        Check(recording.TxFrames[i].Raw == sent, "a TX row holds the request as written");
        // Failed writes do not advance this number: if the first write fails, the first request
        // that gets through still shows 0, although AttemptIndex ends at 1 or more.
        Check(recording.RequestNumbers[i] == static_cast<std::int32_t>(i),
              "a request shows the number of attempts completed before it");
    }

    // The row is required even when nothing was read, but its content is compared only when there
    // was a read.
    Check(recording.RxFrames.size() == 1, "one RX row per poll");
    if (!reads.empty())
        Check(SameFrame(recording.RxFrames[0], reads.back()), "the RX row is the last answer read");
    Check(!recording.ProcessSuccess || !reads.empty(), "no \"True\" without a read");
    Check(recording.ProcessSuccess == answered, "\"True\" exactly for an accepted last answer");
    // The number shown is checked only for a failed poll.
    if (!answered)
        Check(recording.ProcessNumber == statistics.NoAnswer, "\"False\" shows NoAnswer");

    const std::vector<TRegisterWrite> registers = answered ? RegistersImplied(inputs, reads.back())
                                                           : std::vector<TRegisterWrite>{};
    Check(recording.Registers == registers, "registers come only from a good answer, in full");

    // A delay of -5 must arrive as 0. The wait itself is not left out, since the trace expects its
    // S whatever the delay.
    const std::int32_t delay = std::max<std::int32_t>(0, inputs.RespondDelay);
    for (const std::int32_t sleep : recording.Sleeps)
        Check(sleep == delay, "every wait is the response delay, never negative");
    Check(recording.Trace == TraceImplied(recording, registers.size()),
          "the calls come in the order write, TX, request, wait, read, wait after a failure; "
          "then statistics, RX, registers, result");
    Check(recording.Timed == (timingConnected ? static_cast<int>(reads.size()) : 0),
          "the timing report comes once per attempt that read");
}

} // namespace

// Decodes one input, runs one poll on the scripted port and checks the result. All state is local,
// so no run depends on an earlier one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    TPollInputs inputs;
    inputs.Address = input.Byte();
    inputs.Function = input.Byte();
    // All four bytes are used, so First also takes negative values and values beyond 16 bits.
    inputs.First = static_cast<std::int32_t>(input.Bits(4));
    inputs.Second = static_cast<std::int16_t>(input.Bits(2));
    inputs.RespondDelay = static_cast<std::int8_t>(input.Byte());
    inputs.FailTryCount = static_cast<std::int8_t>(input.Byte());
    const bool timingConnected = (input.Byte() & 1) != 0;
    // Other functions take no count byte, so their script starts right after the flags.
    if (inputs.Function == 15 || inputs.Function == 16)
        for (int count = input.Byte(); count > 0; --count)
            inputs.Values.push_back(static_cast<std::int16_t>(input.Bits(2)));

    TRecording recording;
    TMBStatistics statistics;
    // Starts at a value no check accepts, so the poll must set it even when it makes no attempt.
    std::int32_t attemptIndex = -1;
    TScriptedPort script;
    ScriptFrom(input, script, recording, static_cast<std::uint8_t>(inputs.Address),
               static_cast<std::uint8_t>(inputs.Function));
    TPollPort port = script.Port();
    const TPollReports reports = RecordingReports(recording, statistics, timingConnected);
    PollOnce(port, inputs, reports, statistics, attemptIndex);
    CheckPoll(inputs, recording, statistics, attemptIndex, timingConnected);
    return 0;
}
