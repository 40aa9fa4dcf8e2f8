// Which functions the slave speaks, where its tables lie, and what it tells of itself.
#include "modbus/CheckProbe.h"
#include "modbus/FrameDecoder.h"

#include <array>

namespace {

std::string Title(std::int32_t function)
{
    return FunctionCode(function) + " " + FunctionName(function);
}

// An item next to the readable range, for requests the slave must refuse without writing.
std::optional<std::int32_t> OutsideItem(const TTableFindings& table)
{
    // The item above the map is preferred: a map of 0 to 99 gives 100. One that reaches 65535
    // gives the item below it, so 100 to 65535 gives 99. There is no result when the map fills all
    // addresses or its ends are unknown, and callers must then not write.
    if (table.Last && *table.Last < 65535)
        return *table.Last + 1;
    if (table.First && *table.First > 0)
        return *table.First - 1;
    return std::nullopt;
}

// Fills in the findings that the later probes start from. Supported means the function is known,
// Readable holds an item that read, and Refused records exception 01. When neither Supported nor
// Refused is set, the slave gave no usable answer.
class TReadSupport : public TCheckProbe {
public:
    explicit TReadSupport(std::int32_t function)
        : TCheckProbe("function-" + FunctionCode(function), Title(function),
                      "A normal answer to a read of the first item tried, or exception 02 where "
                      "it lies outside the map; exception 01 if the function is not supported",
                      {1, 0}),
          Function(function)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        const std::int32_t item = state.Inputs.Register;
        Then(ReadRequest(state, Function, item, 1),
             [this, item](const TExchange& exchange, TCheckState& s) {
                 const TAnswerView view = ViewOf(exchange);
                 TTableFindings& table = s.Table(Function);
                 const std::string at = " at item " + std::to_string(item);
                 if (ReadIsWhole(view, Function, 1)) {
                     table.Supported = true;
                     // TMapProbe begins its search at this item instead of trying its candidates.
                     table.Readable = item;
                     Judge(TVerdict::Pass, "Supported: item " + std::to_string(item) + " read");
                 } else if (view.Kind == TAnswerView::Normal) {
                     Judge(TVerdict::Fail, "An answer whose byte count does not fit one item");
                 } else if (view.Kind == TAnswerView::Exception && view.ExceptionCode == 2) {
                     // Exception 02 complains of the address, so the slave knows the function.
                     // Readable stays empty, which sends TMapProbe looking for an item among its
                     // candidates.
                     table.Supported = true;
                     Judge(TVerdict::Pass, "Supported: " + view.Text + at);
                 } else if (view.Kind == TAnswerView::Exception && view.ExceptionCode == 1) {
                     // Kept apart from a plain failure, so that later probes can give the missing
                     // function as their reason for not running.
                     table.Refused = true;
                     Judge(TVerdict::NotSupported, view.Text);
                 } else {
                     // Other exceptions and a missing answer end here and leave the findings as
                     // they were.
                     Judge(TVerdict::Fail, view.Text + at);
                 }
             });
    }

private:
    std::int32_t Function;
};

// One readable range around a known item is found by bisection of each side: one read of one
// item tells whether it lies within. Items outside are refused with exception 02.
class TMapProbe : public TCheckProbe {
public:
    // Where maps are found: at 0 or 1, at the decimal bases devices are numbered by, and at the
    // powers of two, of which every range reaching from an item to twice it holds one.
    static constexpr std::array<std::int32_t, 24> Candidates = {
        0,    1,    2,    4,    8,    16,    32,    64,    100,   128,   256,   512,
        1000, 1024, 2048, 4096, 8192, 10000, 16384, 20000, 30000, 32768, 40000, 50000};
    // 16 reads for each side of the 65536 items, and the candidates before.
    static constexpr std::int32_t MostRequests =
        2 * 16 + static_cast<std::int32_t>(Candidates.size());

    // MostRequests comes to 2 * 16 + 24 = 56. Halving 65536 addresses down to one takes 16 reads,
    // and each side of the found item spans no more than that.
    explicit TMapProbe(std::int32_t function)
        : TCheckProbe(
            "map-" + FunctionCode(function), std::string("Map of the ") + TableName(function),
            "One range of readable items around the first item found (the item tried "
            "first, else 0, 1, the powers of two, 100, 1000, 10000 and the multiples "
            "of 10000 to 50000, in turn), its ends found by bisection, in at most "
                + std::to_string(MostRequests) + " requests; reads outside it get exception 02",
            {MostRequests, 0}),
          Function(function)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        const TTableFindings& table = state.Table(Function);
        // Relies on TReadSupport having run for the same function; without its findings the probe
        // does not start.
        if (!table.Supported) {
            Judge(TVerdict::NotRun, table.Refused ? "The function is not supported"
                                                  : "The function did not answer its probe");
            return;
        }
        // Without a Readable item, the one from the inputs was refused with exception 02, so the
        // search goes on with the candidates.
        if (table.Readable)
            LowerEnd(state, 0, *table.Readable);
        else
            TryCandidate(state, 0);
    }

private:
    using TOutcome = std::optional<bool>;

    // Whether the item read; nothing (and the probe judged) for an outcome that is neither.
    TOutcome Readable(const TExchange& exchange, std::int32_t item)
    {
        const TAnswerView view = ViewOf(exchange);
        if (ReadIsWhole(view, Function, 1))
            return true;
        if (view.Kind == TAnswerView::Exception && view.ExceptionCode == 2)
            return false;
        // Other exceptions, no answer and a normal answer of the wrong size say nothing certain
        // about the item. Guessing would send the bisection to the wrong half, so the probe ends
        // here.
        Judge(TVerdict::Fail, "At item " + std::to_string(item) + ": " + view.Text);
        return std::nullopt;
    }

    void Read(TCheckState& state, std::int32_t item, std::function<void(bool, TCheckState&)> then)
    {
        Then(ReadRequest(state, Function, item, 1),
             [this, item, then](const TExchange& exchange, TCheckState& s) {
                 // The condition tests whether there is an outcome, not whether the item read: a
                 // refused item still calls then, with false. With no outcome the probe is already
                 // judged, and then must not be called.
                 if (const TOutcome readable = Readable(exchange, item))
                     then(*readable, s);
             });
    }

    void TryCandidate(TCheckState& state, std::size_t index)
    {
        // The item from the inputs has been tried by TReadSupport, so it is passed over to save a
        // request.
        while (index < Candidates.size() && Candidates[index] == state.Inputs.Register)
            ++index;
        if (index == Candidates.size()) {
            // The function itself is known at this point; what is missing is any item to build a
            // map around.
            Judge(TVerdict::NotSupported, "No item read at the places tried");
            return;
        }
        const std::int32_t item = Candidates[index];
        Read(state, item, [this, index, item](bool readable, TCheckState& s) {
            if (!readable)
                return TryCandidate(s, index + 1);
            // Stored before the bisection, because LowerEnd reads it back as the starting point
            // for the upper side.
            s.Table(Function).Readable = item;
            LowerEnd(s, 0, item);
        });
    }

    // The lowest readable item lies in low..high, and high reads.
    void LowerEnd(TCheckState& state, std::int32_t low, std::int32_t high)
    {
        if (low == high) {
            // Held in the probe until the upper end is found too, so a failure in between leaves
            // no half-known map in the findings.
            First = low;
            // The upper search starts from the item first found, not from the lower end: it is
            // known to read and lies at least as high, which leaves less to search. Readable is
            // set on both ways into LowerEnd.
            return UpperEnd(state, *state.Table(Function).Readable, 65535);
        }
        // Rounds down, so middle stays below high and each step shrinks the range. With item 10
        // known and the map starting at 7: 5 is refused, leaving 6 to 10; 8 reads, 6 to 8; 7
        // reads, 6 to 7; 6 is refused, and 7 remains.
        const std::int32_t middle = low + (high - low) / 2;
        Read(state, middle, [this, low, high, middle](bool readable, TCheckState& s) {
            readable ? LowerEnd(s, low, middle) : LowerEnd(s, middle + 1, high);
        });
    }

    // The highest readable item lies in low..high, and low reads.
    void UpperEnd(TCheckState& state, std::int32_t low, std::int32_t high)
    {
        if (low == high) {
            TTableFindings& table = state.Table(Function);
            // Both ends are written together, and only after both searches have succeeded. Other
            // probes take an empty First or Last to mean that the map is unknown.
            table.First = First;
            table.Last = low;
            Judge(TVerdict::Pass, "Items " + std::to_string(First) + " to " + std::to_string(low)
                                      + " read, the items beyond them were refused");
            return;
        }
        // Rounds up, the mirror of LowerEnd, so middle stays above low. For 4 to 5 it reads 5 and
        // ends at 5 or 4; rounding down would read 4, keep the range 4 to 5 and never finish.
        const std::int32_t middle = high - (high - low) / 2;
        Read(state, middle, [this, low, high, middle](bool readable, TCheckState& s) {
            readable ? UpperEnd(s, middle, high) : UpperEnd(s, low, middle - 1);
        });
    }

    std::int32_t Function;
    std::int32_t First = 0;
};

// Judges a request the slave must refuse as proof that it knows the function: the exceptions in
// known pass, 01 is "not supported", a normal answer or anything else fails.
// known pairs each exception code with what it says of the slave, beyond its support.
void JudgeRefusal(TCheckProbe& probe, const TAnswerView& view,
                  std::initializer_list<std::pair<int, const char*>> known,
                  const std::string& accepted)
{
    if (view.Kind == TAnswerView::Exception) {
        // The listed codes are looked up first, and each one's note is added to the verdict to
        // tell which check the slave made.
        for (const auto& [code, note] : known)
            if (view.ExceptionCode == code)
                return probe.Judge(TVerdict::Pass, "Supported: " + view.Text + note);
        if (view.ExceptionCode == 1)
            return probe.Judge(TVerdict::NotSupported, view.Text);
    }
    // Exceptions that are neither listed nor 01 also come here and are reported by their own text;
    // accepted is used only for a normal answer.
    probe.Judge(TVerdict::Fail, view.Kind == TAnswerView::Normal ? accepted : view.Text);
}

// 05 and 06 are tried with a write the slave must refuse: 05 with a value that is no coil's,
// 06 with a register outside the map, so that a slave that follows the protocol changes nothing.
class TSingleWriteSupport : public TCheckProbe {
public:
    explicit TSingleWriteSupport(std::int32_t function)
        : TCheckProbe("function-" + FunctionCode(function), Title(function),
                      function == WriteSingleCoil
                          ? "Exception 03 to the value 12 34, which is no coil's, at a coil "
                            "outside the map (02 if the address is checked first); exception 01 "
                            "if the function is not supported"
                          : "Exception 02 to a write of a register outside the map; exception 01 "
                            "if the function is not supported",
                      {1, 0}),
          Function(function)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        const bool coil = Function == WriteSingleCoil;
        // Function 05 writes what function 01 reads, and 06 what 03 reads, so the map found by
        // reading tells where a write must be refused.
        const auto outside = OutsideItem(state.Table(coil ? ReadCoils : ReadHoldingRegisters));
        // Without an item outside the map the write is not sent at all, as it could change a value
        // in the slave.
        if (!outside) {
            Judge(TVerdict::NotRun, std::string("No ") + (coil ? "coil" : "register")
                                        + " is known to lie outside the map, and a write within "
                                          "it would change it");
            return;
        }
        const std::int32_t item = *outside;
        // A coil takes only FF 00 or 00 00, so 12 34 is wrong wherever it is sent. Any 16-bit
        // value is valid for a register, so for 06 the address alone must cause the refusal.
        Then(RequestTo(state, BuildPdu(Function, item, coil ? 0x1234 : 0)),
             [this, item, coil](const TExchange& exchange, TCheckState&) {
                 const std::string accepted = std::string("Accepted the write of ")
                                              + (coil ? "coil " : "register ")
                                              + std::to_string(item) + ", outside the map";
                 // The coil request is wrong in two ways, value and address, and the slave may
                 // check either first, so both 03 and 02 prove support. The register request has
                 // only its address wrong, which leaves 02.
                 if (coil)
                     JudgeRefusal(*this, ViewOf(exchange),
                                  {{3, ""}, {2, ", the address looked at before the value"}},
                                  accepted);
                 else
                     JudgeRefusal(*this, ViewOf(exchange), {{2, ""}}, accepted);
             });
    }

private:
    std::int32_t Function;
};

// 15 and 16 are tried with a quantity of 0, which writes nothing even where it is taken.
class TBlockWriteSupport : public TCheckProbe {
public:
    explicit TBlockWriteSupport(std::int32_t function)
        : TCheckProbe("function-" + FunctionCode(function), Title(function),
                      "Exception 03 to a write of 0 items, the quantity being checked first; "
                      "exception 01 if the function is not supported",
                      {1, 0}),
          Function(function)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        const TTableFindings& table =
            state.Table(Function == WriteMultipleCoils ? ReadCoils : ReadHoldingRegisters);
        // Starts inside the map where it is known, so that the quantity is the only thing to
        // refuse. Only 03 is accepted as proof, and an exception 02 about the address would fail.
        const std::int32_t start = table.First.value_or(state.Inputs.Register);
        // The empty list of values is what makes the quantity 0.
        Then(RequestTo(state, BuildBlockPdu(Function, start, {})),
             [this](const TExchange& exchange, TCheckState&) {
                 JudgeRefusal(*this, ViewOf(exchange), {{3, ""}}, "Accepted a write of 0 items");
             });
    }

private:
    std::int32_t Function;
};

class TServerIdProbe : public TCheckProbe {
public:
    TServerIdProbe()
        : TCheckProbe("function-17", Title(ReportServerId),
                      "A byte count, the server id, the run indicator (00 off, FF on) and the "
                      "device's own data; exception 01 if the function is not supported",
                      {1, 0})
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        Then(RequestTo(state, {ReportServerId}), [this](const TExchange& exchange, TCheckState&) {
            const TAnswerView view = ViewOf(exchange);
            if (view.Kind == TAnswerView::Exception && view.ExceptionCode == 1)
                return Judge(TVerdict::NotSupported, view.Text);
            if (view.Kind != TAnswerView::Normal)
                return Judge(TVerdict::Fail, view.Text);
            const ByteString& data = view.Data;
            // The byte count does not count itself, hence the 1: the data 02, id, FF has count 2
            // and size 3. The size is tested first, so data[0] is read only when it exists, and
            // the id and run indicator below are sure to be there.
            if (data.size() < 3 || data[0] + 1u != data.size())
                return Judge(TVerdict::Fail, "An answer too short for a server id and a run "
                                             "indicator, or whose byte count does not fit it: "
                                                 + HexText(data));
            const std::uint8_t run = data[2];
            std::string found = "Server id " + HexText({data[1]}) + ", run indicator "
                                + HexText({run}) + RunIndicatorText(run);
            // Whatever follows the first three bytes is the device's own and has no set format, so
            // it is shown as printable text. With exactly three bytes this part is left out.
            if (data.size() > 3)
                found +=
                    ", data \"" + PrintableText(ByteString(data.begin() + 3, data.end())) + "\"";
            Judge(TVerdict::Pass, found);
        });
    }
};

// 43/14 by stream from object 0, following "more follows" for a few more requests.
class TDeviceIdProbe : public TCheckProbe {
public:
    static constexpr std::int32_t MostRequests = 4;

    TDeviceIdProbe()
        : TCheckProbe("function-43-14", "43/14 Read Device Identification",
                      "The basic objects (VendorName, ProductCode, MajorMinorRevision) by stream "
                      "from object 0, in at most "
                          + std::to_string(MostRequests)
                          + " requests; exception 01 if the function is not supported",
                      {MostRequests, 0})
    {
    }

protected:
    void Begin(TCheckState& state) override { Ask(state, 0, 1); }

private:
    // Sends one request and, from its handler, the next one if needed. Objects gathers the
    // findings across these calls, while request counts from 1 and keeps the chain within
    // MostRequests.
    void Ask(TCheckState& state, std::uint8_t object, std::int32_t request)
    {
        const ByteString pdu = {EncapsulatedInterface, ReadDeviceIdentification, 1, object};
        Then(RequestTo(state, pdu), [this, request](const TExchange& exchange, TCheckState& s) {
            const TAnswerView view = ViewOf(exchange);
            // Only the first request can show that the function is missing. After a normal answer
            // the slave plainly knows it, so a later exception 01 is a failure.
            if (view.Kind == TAnswerView::Exception && view.ExceptionCode == 1 && request == 1)
                return Judge(TVerdict::NotSupported, view.Text);
            if (view.Kind != TAnswerView::Normal)
                return Judge(TVerdict::Fail, view.Text);
            const ByteString& data = view.Data;
            // Six bytes come before the objects: the type 14 and the read code 1 repeated from the
            // request, the conformity level, the "more follows" mark, the next object's number and
            // the count of objects.
            if (data.size() < 6 || data[0] != ReadDeviceIdentification || data[1] != 1)
                return Judge(TVerdict::Fail,
                             "An answer that is no basic identification: " + HexText(data));
            Conformity = data[2];
            std::size_t at = 6;
            for (std::size_t object = 0; object < data[5]; ++object) {
                // The first test makes sure that the object's number and length bytes exist before
                // the second reads the length. An object that ends exactly at the answer's end is
                // accepted.
                if (at + 2 > data.size() || at + 2 + data[at + 1] > data.size())
                    return Judge(TVerdict::Fail, "Objects that run past the answer's end");
                const char* name = DeviceObjectName(data[at]);
                Objects += (Objects.empty() ? "" : ", ")
                           + (name ? std::string(name) : "object " + std::to_string(data[at]))
                           + " \""
                           + PrintableText(
                               ByteString(data.begin() + static_cast<long>(at + 2),
                                          data.begin() + static_cast<long>(at + 2 + data[at + 1])))
                           + "\"";
                // Steps over number, length and value: an object at 6 with 4 bytes of value puts
                // the next one at 12.
                at += 2 + data[at + 1];
            }
            const bool more = data[3] == 0xFF;
            // The slave names the object to go on with in data[4]. A slave that still reports more
            // after the fourth request is not asked again; the probe passes with what was gathered
            // and says that more follow.
            if (more && request < MostRequests)
                return Ask(s, data[4], request + 1);
            Judge(TVerdict::Pass, Objects + " (conformity " + HexText({Conformity}) + ")"
                                      + (more ? "; more objects follow" : ""));
        });
    }

    std::string Objects;
    std::uint8_t Conformity = 0;
};

} // namespace

// The order matters, as each group uses the findings of the one before: the read probes show which
// functions work, the map probes then find the tables' ends, and the write probes use those ends
// to choose their addresses. With the map probes first, they would all report NotRun.
std::vector<std::unique_ptr<TCheckProbe>> FunctionProbes(const TCheckInputs&)
{
    std::vector<std::unique_ptr<TCheckProbe>> probes;
    for (const std::int32_t function : ReadFunctions)
        probes.push_back(std::make_unique<TReadSupport>(function));
    for (const std::int32_t function : ReadFunctions)
        probes.push_back(std::make_unique<TMapProbe>(function));
    for (const std::int32_t function : {WriteSingleCoil, WriteSingleRegister})
        probes.push_back(std::make_unique<TSingleWriteSupport>(function));
    for (const std::int32_t function : {WriteMultipleCoils, WriteMultipleRegisters})
        probes.push_back(std::make_unique<TBlockWriteSupport>(function));
    // The last two use no findings from the tables, so their place in the order is free.
    probes.push_back(std::make_unique<TServerIdProbe>());
    probes.push_back(std::make_unique<TDeviceIdProbe>());
    return probes;
}
