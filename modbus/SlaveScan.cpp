/*
 * Reads the same items from one address after another to find which addresses answer. The
 * constructor checks the inputs, then the caller repeats Step, which sends one request to Current,
 * waits for the response and records an answer in Found. Attempt counts the failures at the
 * current address, and NextAddress resets it once an answer comes or the attempts run out.
 * AnswerText turns a recorded answer into text.
 */
#include "modbus/SlaveScan.h"

#include <algorithm>
#include <stdexcept>

namespace {

void Require(bool condition, const char* message)
{
    if (!condition)
        throw std::invalid_argument(message);
}

void CheckInputs(const TScanInputs& inputs)
{
    // Comes first because the count limit further down is picked by the function.
    Require(ReadsBits(inputs.Function) || ReadsRegisters(inputs.Function),
            "A scan reads with function 01, 02, 03 or 04");
    const auto isUnicast = [](std::int32_t address) { return address >= 1 && address <= 247; };
    Require(isUnicast(inputs.FirstAddress) && isUnicast(inputs.LastAddress),
            "Addresses go from 1 to 247: 0 is the broadcast, 248 to 255 are reserved");
    Require(inputs.FirstAddress <= inputs.LastAddress, "The first address is above the last");
    Require(inputs.Register >= 0 && inputs.Register <= 65535, "Registers go from 0 to 65535");
    // Unlike a poll, a scan looks for devices and has no use for a request they must refuse.
    const std::int32_t limit = ProtocolLimit(inputs.Function);
    const char* countRange = limit == MaxReadBits ? "The count goes from 1 to 2000"
                                                  : "The count goes from 1 to 125";
    Require(inputs.Count >= 1 && inputs.Count <= limit, countRange);
    Require(inputs.FailTryCount >= 1, "A scan needs a Fail Try Count of at least 1");
}

// A bit answer is padded to whole bytes, so only the bits asked for are values.
TScanAnswer AnswerOf(std::uint8_t address, const TScanInputs& inputs, const TMBFrame& frame)
{
    TScanAnswer answer;
    answer.Address = address;
    answer.ExceptionCode = frame.ExceptionCode;
    if (frame.Data.empty())
        return answer;
    // The first byte of Data is the byte count; the empty check above keeps this subtraction from
    // wrapping.
    const std::size_t valueBytes = frame.Data.size() - 1;
    if (ReadsBits(inputs.Function)) {
        // Count 10 comes in 2 value bytes: min(10, 16) drops the 6 padding bits, while a shorter
        // answer yields just the bits it holds.
        const auto count = std::min(static_cast<std::size_t>(inputs.Count), 8 * valueBytes);
        for (std::size_t i = 0; i < count; ++i)
            answer.Values.push_back(BitValue(frame.Data, i));
    } else {
        for (std::size_t i = 0; i < valueBytes / 2; ++i)
            answer.Values.push_back(RegisterValue(frame.Data, i));
    }
    return answer;
}

} // namespace

TSlaveScan::TSlaveScan(const TScanInputs& inputs) : Inputs(inputs), Current(inputs.FirstAddress)
{
    CheckInputs(Inputs);
    // A negative delay would make the wait unbounded; it counts as none, as in a poll.
    Inputs.RespondDelay = std::max<std::int32_t>(0, Inputs.RespondDelay);
}

TScanStep TSlaveScan::Step(TPollPort& port,
                           const std::function<void(std::int32_t milliseconds)>& sleep)
{
    const auto address = static_cast<std::uint8_t>(Current);
    const auto function = static_cast<std::uint8_t>(Inputs.Function);
    const ByteString request = BuildRequest(Current, function, Inputs.Register, Inputs.Count);
    // A failed write leaves Attempt and Current alone, so the next Step sends to the same address
    // again.
    if (!port.WriteBytes(FrameRequest(port, request)))
        return TScanStep::WriteFailed;
    TMBFrame frame;
    AwaitResponse(port, Inputs.RespondDelay, sleep, address, function, frame);
    // An exception response also has NoFrameError, so it ends the attempts here just as values do.
    if (frame.ErrorCode == NoFrameError) {
        Found.push_back(AnswerOf(address, Inputs, frame));
        NextAddress();
        return TScanStep::Answered;
    }
    // Waits after the last failed attempt too, before the next address is tried.
    sleep(Inputs.RespondDelay);
    // FailTryCount 3 gives Retry twice, then Silent, even when what came back was a malformed
    // answer.
    if (++Attempt < Inputs.FailTryCount)
        return TScanStep::Retry;
    NextAddress();
    return TScanStep::Silent;
}

void TSlaveScan::NextAddress()
{
    ++Current;
    Attempt = 0;
}

std::string AnswerText(const TScanAnswer& answer)
{
    if (answer.ExceptionCode != 0) {
        std::string text = "exception " + std::to_string(answer.ExceptionCode);
        // A null name leaves the number to stand alone.
        if (const char* name = ExceptionName(answer.ExceptionCode))
            text += std::string(" (") + name + ")";
        return text;
    }
    std::string text;
    for (const std::uint16_t value : answer.Values) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(value);
    }
    return text.empty() ? "no values" : text;
}
