// Writes to the items the operator named, each read back, and every value restored after them.
#include "modbus/CheckProbe.h"

#include <algorithm>

namespace {

// The value a write puts into a register: never the one it holds, and different for each write,
// so that a read back tells which write took effect.
std::uint16_t Changed(std::uint16_t value, std::uint16_t pattern)
{
    // Exclusive or with a pattern that is not zero flips at least one bit, so the result differs
    // from value whatever it is: 0x1234 with 0x5A5A gives 0x486E. A zero pattern would break this.
    return static_cast<std::uint16_t>(value ^ pattern);
}

// The three patterns must differ from each other and from zero. Applied to the same stored value
// they then give three different results, 0x486E, 0xB791 and 0x1D3B for 0x1234, so a value left by
// an earlier write is not taken for the later one.
constexpr std::uint16_t SingleWritePattern = 0x5A5A;
constexpr std::uint16_t BlockWritePattern = 0xA5A5;
constexpr std::uint16_t BroadcastPattern = 0x0F0F;

// Whether the answer to a write is its echo: all of 05 and 06, start and quantity of 15 and 16.
bool IsEcho(const TAnswerView& view, const ByteString& pdu)
{
    // view.Data leaves out the function code, so the comparison starts at the second byte of the
    // pdu. For a block write only the start and quantity are compared, as the byte count and
    // values after them are not echoed. The size is tested first, so that a shorter answer does
    // not pass as a matching beginning.
    return view.Kind == TAnswerView::Normal && view.Data.size() == 4
           && std::equal(view.Data.begin(), view.Data.end(), pdu.begin() + 1);
}

// Widens each value without a sign: 0xFFFF becomes 65535, not -1.
std::vector<std::int32_t> Values(const std::vector<std::uint16_t>& values)
{
    return {values.begin(), values.end()};
}

// Holds the steps the write probes share. They work through the check's state: the values before
// the writes and whether they are known, the sets of items that may have changed, and the
// functions whose writes were echoed. The values must be read before the first write, and the sets
// must stay complete until the restore.
class TWriteProbe : public TCheckProbe {
public:
    using TCheckProbe::TCheckProbe;

protected:
    // Writes are off, or the values before them are not known, so nothing could be restored.
    bool CannotWrite(const TCheckState& state, bool registers)
    {
        // True means the verdict is already given and the caller must return. The empty range is
        // tested before the known flag, because the flag is not set for an empty range and the
        // verdict would otherwise speak of a failed read.
        if (!state.Inputs.Writes) {
            Judge(TVerdict::NotRun, "Writes are off");
            return true;
        }
        const std::string what = registers ? "registers" : "coils";
        if ((registers ? state.Inputs.WritableRegisters : state.Inputs.WritableCoils).Count == 0) {
            Judge(TVerdict::NotRun, "No writable " + what + " named");
            return true;
        }
        const bool known = registers ? state.RegistersKnown : state.CoilsKnown;
        if (!known)
            Judge(TVerdict::NotRun, "The writable " + what
                                        + " could not be read, so they could "
                                          "not be restored");
        return !known;
    }

    // Notes the items a write may change, before it goes out: a write the check is stopped in
    // may still have taken effect. Returns those not noted before.
    static std::vector<std::int32_t> MayChange(std::set<std::int32_t>& written, std::int32_t first,
                                               std::size_t count)
    {
        // insert() tells whether the item is new. With 100 already in the set, a write of three
        // items from 100 returns 101 and 102.
        std::vector<std::int32_t> added;
        for (std::size_t i = 0; i < count; ++i)
            if (written.insert(first + static_cast<std::int32_t>(i)).second)
                added.push_back(first + static_cast<std::int32_t>(i));
        return added;
    }

    // Reads count items from first with function and compares them with expected.
    void ReadBack(TCheckState& state, std::int32_t function, std::int32_t first,
                  std::vector<std::uint16_t> expected, std::function<void(bool, std::string)> then)
    {
        // expected is taken by value and copied into the callback, which runs after the caller's
        // own vector is gone. Once the read's callback runs, then is called exactly once: for a
        // bad answer, for the first difference, or for a full match.
        const auto count = static_cast<std::int32_t>(expected.size());
        Then(ReadRequest(state, function, first, count),
             [function, first, expected, then](const TExchange& exchange, TCheckState&) {
                 const TAnswerView view = ViewOf(exchange);
                 // ReadValue below indexes into the answer, so the answer must first be known to
                 // hold every item asked for.
                 if (!ReadIsWhole(view, function, static_cast<std::int32_t>(expected.size())))
                     return then(false, "The read back: " + view.Text);
                 for (std::size_t i = 0; i < expected.size(); ++i) {
                     const std::uint16_t value = ReadValue(view, function, i);
                     if (value != expected[i])
                         return then(false, "Item " + std::to_string(first + static_cast<int>(i))
                                                + " reads " + std::to_string(value) + ", not "
                                                + std::to_string(expected[i]));
                 }
                 then(true, "");
             });
    }

    // Sends a write of pdu whose echo is awaited, then reads the items back. A write refused
    // with an exception changed nothing, so the items it alone named need no restoring.
    void WriteAndReadBack(TCheckState& state, ByteString pdu, std::int32_t readFunction,
                          std::int32_t first, std::vector<std::uint16_t> expected,
                          const std::string& done)
    {
        // The first byte of a pdu is its function code, and it is kept for WritesWorked.
        const std::int32_t function = pdu[0];
        // The function that reads the items back also tells which kind they are, and so which set
        // notes them.
        std::set<std::int32_t>& written = readFunction == ReadCoils ? state.CoilsWritten
                                                                    : state.RegistersWritten;
        const std::vector<std::int32_t> added = MayChange(written, first, expected.size());
        // written is captured by reference and belongs to the state, which must outlive the
        // callback. The pdu and the expected values are copied, since the locals end with this
        // call.
        Then(RequestTo(state, pdu), [this, pdu, function, readFunction, first, expected, done,
                                     added, &written](const TExchange& exchange, TCheckState& s) {
            const TAnswerView view = ViewOf(exchange);
            // Only the items this write added are taken out. If 06 changed register 100 and 16
            // over 100 to 103 is then refused, 101 to 103 go and 100 stays, because it still holds
            // the value from 06.
            if (view.Kind == TAnswerView::Exception)
                for (const std::int32_t item : added)
                    written.erase(item);
            // Exception code 1 is Modbus's illegal function, so the slave lacks the function. Any
            // other exception falls through to Fail below, as IsEcho accepts normal answers only.
            if (view.Kind == TAnswerView::Exception && view.ExceptionCode == 1)
                return Judge(TVerdict::NotSupported, view.Text);
            // The items stay noted here unless an exception came: a write with a lost or wrong
            // answer may still have taken effect and has to be restored.
            if (!IsEcho(view, pdu))
                return Judge(TVerdict::Fail,
                             view.Kind == TAnswerView::Normal
                                 ? "An answer that is not the write's echo: " + HexText(view.Data)
                                 : view.Text);
            // Noted on the echo, before the read back. The broadcast and the restore choose their
            // functions by this set, so a function counts as working there even when its read back
            // differs.
            s.WritesWorked.insert(function);
            ReadBack(s, readFunction, first, expected, [this, done](bool same, std::string why) {
                Judge(same ? TVerdict::Pass : TVerdict::Fail, same ? done : why);
            });
        });
    }
};

// Fills RegistersBefore and CoilsBefore, which the later write probes compute their values from
// and the restore writes back. It has to run before any of them.
class TValuesBeforeProbe : public TWriteProbe {
public:
    TValuesBeforeProbe()
        : TWriteProbe("write-before", "Values before the writes",
                      "Normal answers to reads of the writable registers (03) and coils (01), "
                      "whose values are written back after the writes",
                      {2, 0})
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        if (!state.Inputs.Writes)
            return Judge(TVerdict::NotRun, "Writes are off");
        // Both reads are asked for at once and each reports into Problems or Counts, so a failure
        // with the registers does not keep the coils from being read. The verdict waits for
        // Conclude.
        Read(state, ReadHoldingRegisters, state.Inputs.WritableRegisters, state.RegistersBefore,
             state.RegistersKnown);
        Read(state, ReadCoils, state.Inputs.WritableCoils, state.CoilsBefore, state.CoilsKnown);
    }

    void Conclude(TCheckState&) override
    {
        Judge(Problems.empty() ? TVerdict::Pass : TVerdict::Fail,
              Problems.empty() ? "Read " + Counts : Problems);
    }

private:
    // values and known refer to members of the state, and the callback fills them through these
    // references after this method has returned.
    void Read(TCheckState& state, std::int32_t function, const TItemRange& range,
              std::vector<std::uint16_t>& values, bool& known)
    {
        // An empty range is no failure: nothing is sent and known stays as it was.
        if (range.Count == 0)
            return;
        Then(ReadRequest(state, function, range.First, range.Count),
             [this, function, range, &values, &known](const TExchange& exchange, TCheckState&) {
                 const TAnswerView view = ViewOf(exchange);
                 const std::string what = function == ReadCoils ? " coils" : " registers";
                 // On a bad answer values gets nothing and known is not set, which makes
                 // CannotWrite turn down the writes to this kind of item.
                 if (!ReadIsWhole(view, function, range.Count)) {
                     Problems += (Problems.empty() ? "" : "; ") + std::string("The") + what + ": "
                                 + view.Text;
                     return;
                 }
                 for (std::int32_t i = 0; i < range.Count; ++i)
                     values.push_back(ReadValue(view, function, static_cast<std::size_t>(i)));
                 // Set only after all values are in, so a known range has one stored value for
                 // each of its items. The index arithmetic of the other probes depends on that.
                 known = true;
                 // Four registers and two coils end up as "4 registers and 2 coils".
                 Counts += (Counts.empty() ? "" : " and ") + std::to_string(range.Count) + what;
             });
    }

    std::string Problems;
    std::string Counts;
};

// Serves both register writes: Function decides between the first register alone and the whole
// range.
class TRegisterWriteProbe : public TWriteProbe {
public:
    explicit TRegisterWriteProbe(std::int32_t function)
        : TWriteProbe("write-" + FunctionCode(function),
                      FunctionCode(function) + " " + FunctionName(function) + ", read back",
                      function == WriteSingleRegister
                          ? "The echo of a write of the first writable register, and the value "
                            "read back with 03"
                          : "The echo of a write of every writable register, and the values "
                            "read back with 03",
                      {2, 0}),
          Function(function)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        if (CannotWrite(state, true))
            return;
        const std::int32_t first = state.Inputs.WritableRegisters.First;
        std::vector<std::uint16_t> written;
        const bool single = Function == WriteSingleRegister;
        // CannotWrite has returned false, so the range is not empty and its values are known;
        // index 0 exists in either case.
        const std::size_t count = single ? 1 : state.RegistersBefore.size();
        for (std::size_t i = 0; i < count; ++i) {
            // The new value comes from the one before all writes, not from the one the register
            // holds now. For 0x1234 the single write sends 0x486E, and the block write sends
            // 0xB791 to the same register.
            written.push_back(
                Changed(state.RegistersBefore[i], single ? SingleWritePattern : BlockWritePattern));
        }
        const ByteString pdu = single ? BuildPdu(Function, first, written[0])
                                      : BuildBlockPdu(Function, first, Values(written));
        WriteAndReadBack(state, pdu, ReadHoldingRegisters, first, written,
                         std::to_string(count) + " written and read back");
    }

private:
    std::int32_t Function;
};

// The coils' counterpart of the register probe, with the opposite state in place of a changed
// value.
class TCoilWriteProbe : public TWriteProbe {
public:
    explicit TCoilWriteProbe(std::int32_t function)
        : TWriteProbe("write-" + FunctionCode(function),
                      FunctionCode(function) + " " + FunctionName(function) + ", read back",
                      function == WriteSingleCoil
                          ? "The echo of a switch of the first writable coil, and its state "
                            "read back with 01"
                          : "The echo of a switch of every writable coil, and their states read "
                            "back with 01",
                      {2, 0}),
          Function(function)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        if (CannotWrite(state, false))
            return;
        const std::int32_t first = state.Inputs.WritableCoils.First;
        const bool single = Function == WriteSingleCoil;
        const std::size_t count = single ? 1 : state.CoilsBefore.size();
        std::vector<std::uint16_t> written;
        // A coil has only two states, so no pattern can tell the writes apart. Both functions send
        // the opposite of the state before the writes.
        for (std::size_t i = 0; i < count; ++i)
            written.push_back(state.CoilsBefore[i] == 0 ? 1 : 0);
        // The single write carries CoilOn for on and 0 for off, while the block write takes the
        // states as 1 and 0.
        const ByteString pdu = single ? BuildPdu(Function, first, written[0] ? CoilOn : 0)
                                      : BuildBlockPdu(Function, first, Values(written));
        WriteAndReadBack(state, pdu, ReadCoils, first, written,
                         std::to_string(count) + " switched and read back");
    }

private:
    std::int32_t Function;
};

// A broadcast changes the first writable register (or coil) with a function that worked; no
// slave answers it, and the change shows in a read afterwards.
class TBroadcastProbe : public TWriteProbe {
public:
    // The bound is one ordinary request, the read back, and one sent once, the broadcast itself.
    TBroadcastProbe()
        : TWriteProbe("write-broadcast", "Broadcast write",
                      "No answer to a write to address 0, and the value written read back", {1, 1})
    {
    }

protected:
    const char* NotApplicable(TCheckLink link) const override
    {
        // A null pointer means the probe does apply; a text is the reason it does not.
        return link == TCheckLink::ModbusTcp
                   ? "Does not apply over Modbus TCP, where unit identifier 0 addresses the "
                     "server itself"
                   : nullptr;
    }
    void Begin(TCheckState& state) override
    {
        if (!state.Inputs.Writes)
            return Judge(TVerdict::NotRun, "Writes are off");
        const auto worked = [&state](std::int32_t function) {
            return state.WritesWorked.count(function) != 0;
        };
        TCheckRequest request;
        std::int32_t readFunction = ReadHoldingRegisters;
        std::int32_t item = 0;
        std::uint16_t value = 0;
        // Registers come first, because a changed value there differs from what each earlier write
        // left, whereas a coil can only go back. The known flag guarantees that RegistersBefore[0]
        // exists.
        if (state.RegistersKnown
            && (worked(WriteSingleRegister) || worked(WriteMultipleRegisters))) {
            item = state.Inputs.WritableRegisters.First;
            value = Changed(state.RegistersBefore[0], BroadcastPattern);
            // The function must be one the slave has already echoed. With an untried one, an
            // unchanged value could mean a missing function as well as an ignored broadcast.
            request.Pdu = worked(WriteSingleRegister)
                              ? BuildPdu(WriteSingleRegister, item, value)
                              : BuildBlockPdu(WriteMultipleRegisters, item, {value});
            state.RegistersWritten.insert(item);
        } else if (state.CoilsKnown && (worked(WriteSingleCoil) || worked(WriteMultipleCoils))) {
            // The coil was switched by the writes before, so the broadcast switches it back.
            readFunction = ReadCoils;
            item = state.Inputs.WritableCoils.First;
            value = state.CoilsBefore[0];
            request.Pdu = worked(WriteSingleCoil)
                              ? BuildPdu(WriteSingleCoil, item, value ? CoilOn : 0)
                              : BuildBlockPdu(WriteMultipleCoils, item, {value});
            state.CoilsWritten.insert(item);
        } else {
            return Judge(TVerdict::NotRun, "No write worked to address the slave by");
        }
        request.Address = 0;
        // Silence is the expected outcome here, so it must not count as a failed attempt that
        // calls for another.
        request.Once = true;
        Then(request, [this, readFunction, item, value](const TExchange& exchange, TCheckState& s) {
            // An answer is already a failure, but it is only kept as text until the read back is
            // done, so the probe still asks for the value. An empty text stands for no answer.
            const std::string answered =
                exchange.Answered() ? "Answered the broadcast: " + HexText(exchange.Answer.Raw)
                                    : "";
            ReadBack(s, readFunction, item, {value}, [this, answered](bool same, std::string why) {
                // Tested before the value: a slave that answers a broadcast fails even if the
                // write took effect.
                if (!answered.empty())
                    return Judge(TVerdict::Fail, answered);
                Judge(same ? TVerdict::Pass : TVerdict::Fail,
                      same ? "No answer; the value read back" : "No answer, but " + why);
            });
        });
    }
};

class TRestoreProbe : public TWriteProbe {
public:
    // For four registers and eight coils the bound is 4 + 8 + 2 = 14 requests.
    explicit TRestoreProbe(const TCheckInputs& inputs)
        : TWriteProbe("write-restore", "Values restored",
                      "Every item written holds its value from before the writes again, read "
                      "back",
                      // Where the block write did not work, a single write for each item that
                      // may have changed; then one read each of registers and coils.
                      {inputs.WritableRegisters.Count + inputs.WritableCoils.Count + 2, 0})
    {
    }

    // A check stopped between a write and this probe would otherwise leave the changed values in
    // the slave.
    bool RunsAfterStop() const override { return true; }

protected:
    void Begin(TCheckState& state) override
    {
        if (!state.Inputs.Writes)
            return Judge(TVerdict::NotRun, "Writes are off");
        // The sets decide, not the verdicts: a write that failed without an exception still has
        // its items in them and is restored.
        if (state.RegistersWritten.empty() && state.CoilsWritten.empty())
            return Judge(TVerdict::NotRun, "Nothing was written");
        if (!state.RegistersWritten.empty())
            Restore(state, false);
        if (!state.CoilsWritten.empty())
            Restore(state, true);
    }

    void Conclude(TCheckState&) override
    {
        // Judged once, after the writes and read backs of both kinds, so the text can name several
        // problems.
        Judge(Problems.empty() ? TVerdict::Pass : TVerdict::Fail,
              Problems.empty() ? "Every item written reads as before" : Problems);
    }

private:
    void Restore(TCheckState& state, bool coils)
    {
        const std::int32_t first = coils ? state.Inputs.WritableCoils.First
                                         : state.Inputs.WritableRegisters.First;
        const std::vector<std::uint16_t>& before = coils ? state.CoilsBefore
                                                         : state.RegistersBefore;
        const std::int32_t block = coils ? WriteMultipleCoils : WriteMultipleRegisters;
        // A block write that worked covers the whole range in one request. It also writes items
        // not in the set, which get the value they had before.
        if (state.WritesWorked.count(block) != 0) {
            Write(state, BuildBlockPdu(block, first, Values(before)));
        } else {
            // Without it, only the items noted are written, one request each. An item's stored
            // value sits at its distance from the first: item 102 of a range from 100 takes
            // before[2].
            for (const std::int32_t item : coils ? state.CoilsWritten : state.RegistersWritten) {
                const std::uint16_t value = before[static_cast<std::size_t>(item - first)];
                Write(state, coils ? BuildPdu(WriteSingleCoil, item, value ? CoilOn : 0)
                                   : BuildPdu(WriteSingleRegister, item, value));
            }
        }
        // Asked for after the writes, so that it sees their effect. It compares the whole range,
        // including items no write touched, and an item whose value changed for another reason is
        // reported too.
        ReadBack(state, coils ? ReadCoils : ReadHoldingRegisters, first, before,
                 [this](bool same, std::string why) {
                     if (!same)
                         Note(why);
                 });
    }

    void Write(TCheckState& state, const ByteString& pdu)
    {
        Then(RequestTo(state, pdu), [this, pdu](const TExchange& exchange, TCheckState&) {
            const TAnswerView view = ViewOf(exchange);
            // A missing echo is noted and the remaining writes still go on. The note alone makes
            // the verdict Fail, even if the read back then shows the right values.
            if (!IsEcho(view, pdu))
                Note("The write " + HexText(pdu) + ": " + view.Text);
        });
    }

    void Note(const std::string& problem) { Problems += (Problems.empty() ? "" : "; ") + problem; }

    // Empty means restored; Conclude takes the verdict from this alone.
    std::string Problems;
};

} // namespace

// The order matters: the values are read first, the single and block writes establish which
// functions work, the broadcast uses one of those, and the restore comes last to undo them all.
std::vector<std::unique_ptr<TCheckProbe>> WriteProbes(const TCheckInputs& inputs)
{
    std::vector<std::unique_ptr<TCheckProbe>> probes;
    probes.push_back(std::make_unique<TValuesBeforeProbe>());
    probes.push_back(std::make_unique<TRegisterWriteProbe>(WriteSingleRegister));
    probes.push_back(std::make_unique<TRegisterWriteProbe>(WriteMultipleRegisters));
    probes.push_back(std::make_unique<TCoilWriteProbe>(WriteSingleCoil));
    probes.push_back(std::make_unique<TCoilWriteProbe>(WriteMultipleCoils));
    probes.push_back(std::make_unique<TBroadcastProbe>());
    probes.push_back(std::make_unique<TRestoreProbe>(inputs));
    // With writes off, each of these probes gives NotRun in Begin before it asks for anything, so
    // none may add to the number of requests expected.
    if (!inputs.Writes)
        for (const auto& probe : probes)
            probe->Bound = {};
    return probes;
}
