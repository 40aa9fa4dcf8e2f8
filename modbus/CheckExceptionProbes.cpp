// What the slave refuses, what it must not answer, and its largest reads.
#include "modbus/CheckProbe.h"

#include <array>

namespace {

// A code the protocol assigns to no function, neither public nor reserved nor user-defined.
constexpr std::uint8_t UnusedFunction = 25;

// Passes the one exception code wanted, fails anything else.
TCheckProbe::THandler ExpectException(TCheckProbe& probe, std::uint8_t code)
{
    // The handler keeps a reference to the probe and runs when the exchange is over, so the probe
    // must still exist then.
    return [&probe, code](const TExchange& exchange, TCheckState&) {
        const TAnswerView view = ViewOf(exchange);
        const bool wanted = view.Kind == TAnswerView::Exception && view.ExceptionCode == code;
        // A normal answer is reported by its bytes, everything else by the view's own text, so a
        // wrong exception code or a missing answer can be told apart in the result.
        probe.Judge(wanted ? TVerdict::Pass : TVerdict::Fail,
                    view.Kind == TAnswerView::Normal ? "A normal answer: " + HexText(view.Data)
                                                     : view.Text);
    };
}

class TUnusedFunctionProbe : public TCheckProbe {
public:
    TUnusedFunctionProbe()
        : TCheckProbe("exception-01", "Unused function code " + std::to_string(UnusedFunction),
                      "Exception 01 to function " + std::to_string(UnusedFunction)
                          + " (19 hex), which the protocol assigns to nothing, sent as address, "
                            "code and CRC",
                      {1, 0})
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        // The PDU is the function code alone, with no data after it.
        Then(RequestTo(state, {UnusedFunction}), ExpectException(*this, 1));
    }
};

// Aims at one item that reads and one that does not, so that only a slave checking the whole range
// refuses. It needs both ends of the map, which TMapProbe stores in the table's findings.
class TBeyondMapProbe : public TCheckProbe {
public:
    explicit TBeyondMapProbe(std::int32_t function)
        : TCheckProbe("exception-02-" + FunctionCode(function),
                      std::string("Read across the end of the ") + TableName(function),
                      "Exception 02 to a read of 2 items from the last readable one on (or from "
                      "the one below the first into it)",
                      {1, 0}),
          Function(function)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        const TTableFindings& table = state.Table(Function);
        if (!table.First || !table.Last)
            return Judge(TVerdict::NotRun, "The map is not known");
        std::int32_t start = 0;
        // With Last at 99 the read covers 99 and 100. With Last at 65535 there is no address above
        // it, so the lower edge serves: First at 100 gives a read of 99 and 100. A map from 0 to
        // 65535 has no edge to cross, and the probe does not run.
        if (*table.Last < 65535)
            start = *table.Last;
        else if (*table.First > 0)
            start = *table.First - 1;
        else
            return Judge(TVerdict::NotRun, "The readable items fill all 65536 addresses");
        Then(ReadRequest(state, Function, start, 2), ExpectException(*this, 2));
    }

private:
    std::int32_t Function;
};

// Serves both wrong quantities, 0 and one above the limit; the quantity also picks the probe's
// name and the wording of its texts.
class TBadQuantityProbe : public TCheckProbe {
public:
    TBadQuantityProbe(std::int32_t function, std::int32_t quantity)
        : TCheckProbe(std::string("exception-03-") + (quantity == 0 ? "zero-" : "over-")
                          + FunctionCode(function),
                      "Read of " + std::to_string(quantity) + " " + TableName(function),
                      "Exception 03: a quantity of " + std::to_string(quantity)
                          + (quantity == 0 ? "" : ", beyond the protocol's limit,")
                          + " is refused before the address is looked at",
                      {1, 0}),
          Function(function), Quantity(quantity)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        const TTableFindings& table = state.Table(Function);
        // TReadSupport sets Refused on exception 01. A function that merely failed that probe is
        // still tried here, and so is one whose map is unknown.
        if (table.Refused)
            return Judge(TVerdict::NotRun, "The function is not supported");
        // Takes the best address known: the map's first item, else an item that has read, else the
        // one from the inputs. A start that reads gives a slave that checks the start address
        // first no reason to answer 02 instead of 03.
        const std::int32_t start =
            table.First.value_or(table.Readable.value_or(state.Inputs.Register));
        Then(ReadRequest(state, Function, start, Quantity), ExpectException(*this, 3));
    }

private:
    std::int32_t Function;
    std::int32_t Quantity;
};

// The read of the silence probes: of an item known to read where there is one.
TTableItem QuietRead(const TCheckState& state)
{
    // Without a readable item the read may be of one the slave lacks. The silence probes can still
    // use it, since even an exception would be an answer.
    return state.ReadableItem().value_or(TTableItem{ReadHoldingRegisters, state.Inputs.Register});
}

// The content of an answer does not matter: a normal answer and an exception both fail.
TCheckProbe::THandler ExpectSilence(TCheckProbe& probe)
{
    return [&probe](const TExchange& exchange, TCheckState&) {
        if (exchange.Answered())
            probe.Judge(TVerdict::Fail, "Answered: " + HexText(exchange.Answer.Raw));
        else
            probe.Judge(TVerdict::Pass, "No answer");
    };
}

class TBadCrcProbe : public TCheckProbe {
public:
    TBadCrcProbe()
        : TCheckProbe("silence-crc", "Request with a bad CRC",
                      "No answer: a frame whose CRC does not match is dropped", {0, 1})
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        // Apart from its CRC the request is an ordinary read of one item, so the bad CRC is the
        // only reason for the slave to keep silent.
        const TTableItem read = QuietRead(state);
        const std::int32_t function = read.Function;
        const std::int32_t item = read.Item;
        TCheckRequest request = ReadRequest(state, function, item, 1);
        request.SpoilCrc = true;
        // Silence is the wanted outcome here, not a lost answer, so the request is marked to go
        // out once.
        request.Once = true;
        Then(request, ExpectSilence(*this));
    }
    const char* NotApplicable(TCheckLink link) const override
    {
        // A text is the reason the probe does not apply; null means that it does.
        return link == TCheckLink::ModbusTcp ? "Does not apply over Modbus TCP, which has no CRC"
                                             : nullptr;
    }
};

// On a shared line the other slave answers; this slave must stay silent to both frames. Sending
// that answer also keeps a slave that waits for it (libmodbus does) from taking the check's next
// request for it.
class TOtherAddressProbe : public TCheckProbe {
public:
    TOtherAddressProbe()
        : TCheckProbe("silence-address", "Request for another address",
                      "No answer to a read addressed to the next address, nor to the answer "
                      "that address would give",
                      {0, 2})
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        // Stays within the slave addresses 1 to 247 and never gives the slave's own: 1 becomes 2,
        // 246 becomes 247, and 247 wraps round to 1. It cannot give 0, the broadcast address.
        const auto other = static_cast<std::uint8_t>(state.Inputs.Address % 247 + 1);
        const TTableItem read = QuietRead(state);
        const std::int32_t function = read.Function;
        const std::int32_t item = read.Item;
        TCheckRequest request = ReadRequest(state, function, item, 1);
        request.Address = other;
        request.Once = true;
        Then(request, [this, other, function](const TExchange& exchange, TCheckState&) {
            const ByteString& raw = exchange.Answer.Raw;
            // Must come before the general test for an answer, which would blame this slave for
            // it. A sound frame that carries the other address comes from another slave; the probe
            // then ends without sending that slave's answer itself. Anything else that came back
            // fails below.
            if (exchange.Answered() && raw[0] == other && exchange.Answer.ErrorCode == 0)
                return Judge(TVerdict::Pass, "Address " + std::to_string(other)
                                                 + " answered: another slave is on the line");
            if (exchange.Answered())
                return Judge(TVerdict::Fail, "Answered: " + HexText(raw));
            TCheckRequest answer;
            answer.Address = other;
            const auto code = static_cast<std::uint8_t>(function);
            // The shortest answer that fits a read of one item: function code, byte count and
            // zeros. Bits take one data byte, a register two, so for function 3 the PDU is 3, 2,
            // 0, 0.
            answer.Pdu = ReadsBits(function) ? ByteString{code, 1, 0} : ByteString{code, 2, 0, 0};
            answer.Once = true;
            // The first silence gives no verdict yet: the handler queues the second frame, and the
            // probe is judged by what follows that one.
            Then(answer, [this](const TExchange& second, TCheckState&) {
                if (second.Answered())
                    Judge(TVerdict::Fail,
                          "Answered the other slave's answer: " + HexText(second.Answer.Raw));
                else
                    Judge(TVerdict::Pass, "No answer to either");
            });
        });
    }
    const char* NotApplicable(TCheckLink link) const override
    {
        return link == TCheckLink::ModbusTcp
                   ? "Does not apply over Modbus TCP: a connection reaches its server, which may "
                     "answer any unit identifier"
                   : nullptr;
    }
};

// Asks for the most items one read may carry, from the start of the map on. Registers allow 125
// and bits 2000, which both make 250 data bytes; address, function code, byte count and CRC bring
// the answer to 255.
class TLimitProbe : public TCheckProbe {
public:
    explicit TLimitProbe(std::int32_t function)
        : TCheckProbe("limit-" + FunctionCode(function),
                      "Read of " + std::to_string(ProtocolLimit(function)) + " "
                          + TableName(function),
                      "All " + std::to_string(ProtocolLimit(function))
                          + " items, the protocol's most, in one answer of 255 bytes",
                      {1, 0}),
          Function(function)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        const TTableFindings& table = state.Table(Function);
        if (!table.First || !table.Last)
            return Judge(TVerdict::NotRun, "The map is not known");
        const std::int32_t limit = ProtocolLimit(Function);
        // Both ends count as readable, hence the 1: a map from 0 to 124 holds 125 items, just
        // enough for a full read of registers. With fewer, a refusal would be correct and would
        // say nothing about the limit.
        const std::int32_t held = *table.Last - *table.First + 1;
        if (held < limit)
            return Judge(TVerdict::NotRun, "The map holds " + std::to_string(held)
                                               + " items, fewer than " + std::to_string(limit));
        Then(ReadRequest(state, Function, *table.First, limit),
             [this, limit](const TExchange& exchange, TCheckState&) {
                 const TAnswerView view = ViewOf(exchange);
                 // The answer must hold the data of all the items asked for. A normal answer with
                 // less is a failure, and its length is reported to show how much came.
                 if (ReadIsWhole(view, Function, limit))
                     return Judge(TVerdict::Pass, "All " + std::to_string(limit) + " came back, "
                                                      + std::to_string(exchange.Answer.Raw.size())
                                                      + " bytes");
                 Judge(TVerdict::Fail, view.Kind == TAnswerView::Normal
                                           ? "An answer of "
                                                 + std::to_string(exchange.Answer.Raw.size())
                                                 + " bytes, not whole"
                                           : view.Text);
             });
    }

private:
    std::int32_t Function;
};

} // namespace

// The probes for the map's edge and for bad quantities read what FunctionProbes' probes have
// found, so they belong after those. Run earlier, TBeyondMapProbe would find no map and report
// NotRun.
std::vector<std::unique_ptr<TCheckProbe>> ExceptionProbes(const TCheckInputs&)
{
    std::vector<std::unique_ptr<TCheckProbe>> probes;
    probes.push_back(std::make_unique<TUnusedFunctionProbe>());
    for (const std::int32_t function : ReadFunctions)
        probes.push_back(std::make_unique<TBeyondMapProbe>(function));
    for (const std::int32_t function : ReadFunctions) {
        probes.push_back(std::make_unique<TBadQuantityProbe>(function, 0));
        // One above the limit is the smallest quantity that must be refused: 126 registers or 2001
        // bits.
        probes.push_back(
            std::make_unique<TBadQuantityProbe>(function, ProtocolLimit(function) + 1));
    }
    return probes;
}

std::vector<std::unique_ptr<TCheckProbe>> SilenceAndLimitProbes(const TCheckInputs&)
{
    std::vector<std::unique_ptr<TCheckProbe>> probes;
    probes.push_back(std::make_unique<TBadCrcProbe>());
    probes.push_back(std::make_unique<TOtherAddressProbe>());
    // These need the map's ends as well, while the two silence probes above can do without any
    // findings.
    for (const std::int32_t function : ReadFunctions)
        probes.push_back(std::make_unique<TLimitProbe>(function));
    return probes;
}
