/*
 * Runs a probe as a queue of requests and turns raw exchanges into views that its handlers can
 * judge. The caller alternates Next, which gives the front request, with Take, which hands that
 * request's outcome to its handler. Handlers may queue more through Then or settle the result
 * through Judge. The free functions build requests, classify answers and put findings into words.
 */
#include "modbus/CheckProbe.h"

#include <cstdio>

std::optional<TTableItem> TCheckState::ReadableItem() const
{
    for (const std::int32_t function :
         {ReadHoldingRegisters, ReadInputRegisters, ReadCoils, ReadDiscreteInputs}) {
        const TTableFindings& table = Tables[function - 1];
        if (table.Readable)
            return TTableItem{function, *table.Readable};
    }
    return std::nullopt;
}

std::string FunctionCode(std::int32_t function)
{
    // The mask keeps the value within 0 to 255, so three digits and the terminator fit. The code
    // is decimal: 3 gives "03" and 16 gives "16".
    char code[4];
    std::snprintf(code, sizeof code, "%02d", function & 0xFF);
    return code;
}

const char* TableName(std::int32_t function)
{
    switch (function) {
    case ReadCoils: return "coils";
    case ReadDiscreteInputs: return "discrete inputs";
    case ReadHoldingRegisters: return "holding registers";
    // Any function not named above ends up here, so callers must pass a read function.
    default: return "input registers";
    }
}

TProbeExchange Evidence(const TExchange& exchange)
{
    return {exchange.Sent, exchange.Written, exchange.Answer.Raw, exchange.Answer.Timing};
}

std::string Milliseconds(std::int64_t microseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", static_cast<double>(microseconds) / 1000.0);
    return text;
}

const char* NoCharacterTimes(TCheckLink link)
{
    // Null means the probe applies, as in NotApplicable, so a probe can return this result from
    // there unchanged.
    return link == TCheckLink::Serial
               ? nullptr
               : "Does not apply over TCP, which carries no character times to the master";
}

namespace {

std::string ExceptionText(std::uint8_t code)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", code);
    const char* name = ExceptionName(code);
    return std::string("exception ") + text + (name ? std::string(" (") + name + ")" : "");
}

std::string FaultText(const TExchange& exchange)
{
    const TMBFrame& frame = exchange.Answer;
    const std::size_t at = exchange.AddressAt;
    switch (frame.ErrorCode) {
    case LengthError:
        // Over Modbus TCP a whole header that disagrees with the answer counts as a length error
        // too.
        if (at != 0 && frame.Raw.size() > at)
            return "an MBAP header whose protocol identifier or length does not fit the answer: "
                   + HexText(frame.Raw);
        return std::to_string(frame.Raw.size())
               + " bytes, too few for an answer: " + HexText(frame.Raw);
    case AddressError: return "an answer from address " + std::to_string(frame.Raw[at]);
    // The mask drops the exception flag, so an answer with function byte 0x83 is reported as
    // function 03.
    case FunctionError: return "an answer of function " + FunctionCode(frame.Raw[at + 1] & 0x7F);
    case DataLengthError: return "a byte count that disagrees with the answer's length";
    default: return "a bad CRC: " + HexText(frame.Raw);
    }
}

} // namespace

TAnswerView ViewOf(const TExchange& exchange)
{
    TAnswerView view;
    // Kind keeps its default, Silent, both here and for an empty answer; only Text tells the two
    // apart.
    if (!exchange.Written) {
        view.Text = "the request could not be written";
        return view;
    }
    const TMBFrame& frame = exchange.Answer;
    if (frame.Raw.empty()) {
        view.Text = "no answer";
        return view;
    }
    if (frame.ErrorCode != NoFrameError) {
        view.Kind = TAnswerView::Faulty;
        view.Text = FaultText(exchange);
        return view;
    }
    // The flag in the function byte also catches an exception answer whose code is 0, which the
    // code alone would let through as normal. Faulty frames have already returned, so their flag
    // is not consulted.
    if (frame.ExceptionCode != 0 || (frame.Raw[exchange.AddressAt + 1] & 0x80) != 0) {
        view.Kind = TAnswerView::Exception;
        view.ExceptionCode = frame.ExceptionCode;
        view.Text = ExceptionText(frame.ExceptionCode);
        return view;
    }
    view.Kind = TAnswerView::Normal;
    view.Data = frame.Data;
    view.Text = "a normal answer";
    return view;
}

TCheckRequest RequestTo(const TCheckState& state, ByteString pdu)
{
    TCheckRequest request;
    request.Address = static_cast<std::uint8_t>(state.Inputs.Address);
    request.Pdu = std::move(pdu);
    return request;
}

TCheckRequest ReadRequest(const TCheckState& state, std::int32_t function, std::int32_t first,
                          std::int32_t count)
{
    return RequestTo(state, BuildPdu(function, first, count));
}

bool ReadIsWhole(const TAnswerView& view, std::int32_t function, std::int32_t count)
{
    if (view.Kind != TAnswerView::Normal || view.Data.empty())
        return false;
    // Bits are packed eight to a byte and rounded up, registers take two bytes each: 10 coils need
    // 2 bytes, 10 registers 20. Data starts with the byte count, hence the one extra byte in the
    // size.
    const std::size_t bytes = ReadsBits(function) ? (static_cast<std::size_t>(count) + 7) / 8
                                                  : 2 * static_cast<std::size_t>(count);
    return view.Data[0] == bytes && view.Data.size() == bytes + 1;
}

std::uint16_t ReadValue(const TAnswerView& view, std::int32_t function, std::size_t index)
{
    // The index is not checked here; call ReadIsWhole first and keep index below its count.
    return ReadsBits(function) ? BitValue(view.Data, index) : RegisterValue(view.Data, index);
}

TCheckProbe::TCheckProbe(std::string id, std::string title, std::string expected,
                         TRequestBound bound)
    : Bound(bound)
{
    Result.Id = std::move(id);
    Result.Title = std::move(title);
    Result.Expected = std::move(expected);
}

const TCheckRequest* TCheckProbe::Next(TCheckState& state)
{
    if (!Begun) {
        Begun = true;
        if (const char* why = NotApplicable(state.Inputs.Link))
            Judge(TVerdict::NotRun, why);
        else
            Begin(state);
    }
    if (IsJudged)
        Steps.clear();
    // Concluded is set before the call because Conclude may queue further requests; when those run
    // out too, it is not called again.
    if (Steps.empty() && !IsJudged && !Concluded) {
        Concluded = true;
        Conclude(state);
    }
    // The pointer refers to the front step, which stays queued until Take removes it, so it must
    // not be used after that call.
    return Steps.empty() || IsJudged ? nullptr : &Steps.front().Request;
}

void TCheckProbe::Conclude(TCheckState&)
{
    Judge(TVerdict::NotRun, "No verdict");
}

void TCheckProbe::Take(const TExchange& exchange, TCheckState& state)
{
    // Next must have given a request first, as the queue may not be empty here. The handler is
    // moved out because removing its step destroys the original, and the step goes before the call
    // so that the handler sees only what is still to come.
    const THandler handler = std::move(Steps.front().Handler);
    Steps.pop_front();
    handler(exchange, state);
}

void TCheckProbe::Abandon(const std::string& why)
{
    Steps.clear();
    // A verdict reached earlier is kept.
    if (!IsJudged)
        Judge(TVerdict::NotRun, why);
}

void TCheckProbe::Then(TCheckRequest request, THandler handler)
{
    Steps.push_back({std::move(request), std::move(handler)});
}

void TCheckProbe::Judge(TVerdict verdict, std::string found)
{
    // A later call replaces an earlier verdict. The queue is left alone here; Next clears it.
    Result.Verdict = verdict;
    Result.Found = std::move(found);
    IsJudged = true;
}
