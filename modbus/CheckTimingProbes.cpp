// The serial line's rules of time, measured on the answers as the port timed them.
#include "modbus/CheckProbe.h"

#include <algorithm>

namespace {

// The reads of the timing probes go to an item known to read.
bool NeedReadableItem(TCheckProbe& probe, const TCheckState& state)
{
    // Either missing condition ends the probe here with NotRun, so a caller that gets false has
    // nothing left to do but return. The callers dereference ReadableItem() without a test of
    // their own and rely on this one.
    if (!state.ReadableItem()) {
        probe.Judge(TVerdict::NotRun, "No item is known to read");
        return false;
    }
    if (!state.Timed) {
        probe.Judge(TVerdict::NotRun, "The port does not time its answers");
        return false;
    }
    return true;
}

// Collects one turnaround per read in a chain: each answer's callback asks for the next read, so a
// failed read ends the chain with its own verdict. Conclude turns the collected samples into the
// figures.
class TTurnaroundProbe : public TCheckProbe {
public:
    // The first number of the bound counts ordinary requests, the second those sent with Once set.
    // This probe sends ordinary reads only.
    explicit TTurnaroundProbe(const TCheckInputs& inputs)
        : TCheckProbe("timing-turnaround", "Turnaround",
                      "Each of " + std::to_string(inputs.TimingRequests)
                          + " reads answered; the time from the request's end to the answer's "
                            "start, its minimum, median and maximum",
                      {inputs.TimingRequests, 0})
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        if (NeedReadableItem(*this, state))
            Ask(state, 1);
    }

    void Conclude(TCheckState&) override
    {
        // Sorting in place puts the minimum at the front, the maximum at the back and the median
        // in the middle. At least one sample must be there, since front() and the index n / 2 - 1
        // have no meaning for an empty vector.
        std::sort(Samples.begin(), Samples.end());
        const std::size_t n = Samples.size();
        // An even count has no middle sample, so the two around the middle are averaged: 900,
        // 1100, 1300 and 2000 us give (1100 + 1300) / 2 = 1200. With five samples it is
        // Samples[2]. The division drops half a microsecond.
        const std::int64_t median = n % 2 != 0 ? Samples[n / 2]
                                               : (Samples[n / 2 - 1] + Samples[n / 2]) / 2;
        Judge(TVerdict::Pass, "Minimum " + Milliseconds(Samples.front()) + ", median "
                                  + Milliseconds(median) + ", maximum "
                                  + Milliseconds(Samples.back()) + " over " + std::to_string(n)
                                  + " answers");
    }

private:
    // Requests are numbered from 1; the number serves both to end the chain and to name the read
    // in a failure.
    void Ask(TCheckState& state, std::int32_t request)
    {
        // Function and item are copied out, so the callback holds plain values and not a reference
        // into the state.
        const TTableItem read = *state.ReadableItem();
        const std::int32_t function = read.Function;
        const std::int32_t item = read.Item;
        Then(ReadRequest(state, function, item, 1),
             [this, request, function](const TExchange& exchange, TCheckState& s) {
                 const TAnswerView view = ViewOf(exchange);
                 // Only a whole answer gives a sample. Judging here without asking again leaves
                 // the remaining reads unsent.
                 if (!ReadIsWhole(view, function, 1))
                     return Judge(TVerdict::Fail, "Read " + std::to_string(request) + " of "
                                                      + std::to_string(s.Inputs.TimingRequests)
                                                      + ": " + view.Text);
                 // Taken from the port's own timing of this exchange, in microseconds.
                 Samples.push_back(exchange.Answer.Timing.TurnaroundUs);
                 // With TimingRequests at 10, the answers to requests 1 to 9 ask for another read
                 // and the tenth does not, which leaves ten samples for Conclude.
                 if (request < s.Inputs.TimingRequests)
                     Ask(s, request + 1);
             });
    }

    std::vector<std::int64_t> Samples;
};

// Judges every answer the check has had so far, by the one that strays furthest; that one is
// the evidence.
class TAnswerTimingProbe : public TCheckProbe {
public:
    using TMeasure = std::int64_t (*)(const TReadTiming& timing);

    // The bound is zero because these probes send nothing. The measure is a plain function
    // pointer, so a lambda passed for it cannot capture anything. With atLeast the limit is a
    // floor and the smallest value is the worst; without it the limit is a ceiling and the largest
    // is.
    TAnswerTimingProbe(std::string id, std::string title, std::string expected, TMeasure measure,
                       bool atLeast)
        : TCheckProbe(std::move(id), std::move(title), std::move(expected), {0, 0}),
          Measure(measure), AtLeast(atLeast)
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        if (!state.Timed)
            return Judge(TVerdict::NotRun, "The port does not time its answers");
        // Points into state.Answers, which this method does not change, so the pointer holds until
        // the evidence is made.
        const TExchange* worst = nullptr;
        for (const TExchange& exchange : state.Answers) {
            // An exchange without an answer has no time to measure and must not become the worst.
            if (!exchange.Answer.Timing.HasAnswer())
                continue;
            const std::int64_t value = Measure(exchange.Answer.Timing);
            // The comparison is strict, so the first of several equal values stays. For a floor,
            // 2000, 1700 and 1700 us keep the second exchange.
            if (!worst
                || (AtLeast ? value < Measure(worst->Answer.Timing)
                            : value > Measure(worst->Answer.Timing)))
                worst = &exchange;
        }
        if (!worst)
            return Judge(TVerdict::NotRun, "No answer came");
        const std::int64_t value = Measure(worst->Answer.Timing);
        const std::int64_t limit = Limit(state.Times);
        // A value equal to the limit keeps the rule: with a floor of 3500 us, 3500 passes and 3499
        // fails.
        const bool kept = AtLeast ? value >= limit : value <= limit;
        // No request of this probe's own leaves an exchange in the result, so the one judged is
        // added by hand.
        Result.Exchanges.push_back(Evidence(*worst));
        Judge(kept ? TVerdict::Pass : TVerdict::Fail,
              std::string(AtLeast ? "Shortest: " : "Longest: ") + Milliseconds(value) + ", of "
                  + std::to_string(state.Answers.size()) + " answers");
    }

    virtual std::int64_t Limit(const TLineTimes& times) const = 0;
    // The limits are counted in character times, so a link that has none gives nothing to compare
    // with.
    const char* NotApplicable(TCheckLink link) const override { return NoCharacterTimes(link); }

private:
    TMeasure Measure;
    bool AtLeast;
};

class TSilenceBeforeProbe : public TAnswerTimingProbe {
public:
    // The limit in the text is worked out from the inputs, while the verdict uses state.Times.
    // Both must rest on the same character time, or the report would show another limit than the
    // one applied.
    explicit TSilenceBeforeProbe(const TCheckInputs& inputs)
        : TAnswerTimingProbe(
            "timing-silence-before", "Silence before each answer",
            "At least 3.5 character times ("
                + Milliseconds(LineTimesOf(inputs.CharacterTimeUs).FrameSilenceUs)
                + ") from a request's end to its answer, in every answer of the check",
            [](const TReadTiming& timing) { return timing.TurnaroundUs; }, true)
    {
    }

protected:
    std::int64_t Limit(const TLineTimes& times) const override { return times.FrameSilenceUs; }
};

class TGapProbe : public TAnswerTimingProbe {
public:
    // Unlike the silence before an answer, this limit takes in the adapter's latency, because a
    // pause the port sees between bytes may come from the adapter and not from the slave.
    explicit TGapProbe(const TCheckInputs& inputs)
        : TAnswerTimingProbe(
            "timing-gap", "Silence inside each answer",
            "No silence longer than 1.5 character times, with the adapter's latency ("
                + Milliseconds(
                    LineTimesOf(inputs.CharacterTimeUs, inputs.AdapterLatencyUs).GapLimitUs)
                + "), between the bytes of any answer of the check",
            [](const TReadTiming& timing) { return timing.LargestGapUs; }, false)
    {
    }

protected:
    std::int64_t Limit(const TLineTimes& times) const override { return times.GapLimitUs; }
};

// A read, then another held back until a frame's silence after the first one's answer. Neither
// is tried again on its own, since a second attempt would not come at that moment; the pair is,
// up to the attempts a request has.
class TAfterAnswerProbe : public TCheckProbe {
public:
    // Each attempt costs up to two requests sent once, so three attempts are bounded by six.
    explicit TAfterAnswerProbe(const TCheckInputs& inputs)
        : TCheckProbe("timing-after-answer", "Request 3.5 characters after an answer",
                      "An answer to a request sent 3.5 character times ("
                          + Milliseconds(LineTimesOf(inputs.CharacterTimeUs).FrameSilenceUs)
                          + ") after the last byte of the answer before it",
                      {0, 2 * inputs.FailTryCount})
    {
    }

protected:
    void Begin(TCheckState& state) override
    {
        if (NeedReadableItem(*this, state))
            Pair(state, 1);
    }
    const char* NotApplicable(TCheckLink link) const override { return NoCharacterTimes(link); }

private:
    void Pair(TCheckState& state, std::int32_t attempt)
    {
        const TTableItem read = *state.ReadableItem();
        const std::int32_t function = read.Function;
        const std::int32_t item = read.Item;
        TCheckRequest first = ReadRequest(state, function, item, 1);
        first.Once = true;
        Then(first, [this, function, item, attempt](const TExchange& answered, TCheckState& s) {
            const TAnswerView view = ViewOf(answered);
            // Without a whole first answer there is no end to count the silence from, so the
            // second read is not sent and the attempt is used up.
            if (!ReadIsWhole(view, function, 1))
                return Again(s, attempt, "The first read: " + view.Text);
            TCheckRequest next = ReadRequest(s, function, item, 1);
            const std::int64_t end = answered.AnswerEndUs();
            // If the answer ends at 50000 us and the frame silence is 4000 us, the request may
            // start at 54000. A start at 54100 is then reported as 4100 us after the answer.
            next.NotBeforeUs = end + s.Times.FrameSilenceUs;
            next.Once = true;
            Then(next, [this, function, end, attempt](const TExchange& second, TCheckState& t) {
                const std::int64_t after = second.StartedAtUs - end;
                // One character and 1000 us are allowed on top of the silence: with 4000 and 1100
                // us, the remark appears above 6100 us. It only adds to the text and does not
                // change the verdict.
                std::string found = "Sent " + Milliseconds(after) + " after the answer";
                // A port whose read outlasts the answer holds the request back itself.
                if (after > t.Times.FrameSilenceUs + t.Times.CharacterUs + 1000)
                    found += ", later than planned: the read ended only then";
                const TAnswerView answer = ViewOf(second);
                if (!ReadIsWhole(answer, function, 1))
                    return Again(t, attempt, found + "; " + answer.Text);
                Judge(TVerdict::Pass, found + "; answered");
            });
        });
    }

    void Again(TCheckState& state, std::int32_t attempt, const std::string& found)
    {
        // With FailTryCount at 3, attempts 1 and 2 start a new pair and attempt 3 fails. The
        // verdict shows only what the last attempt found.
        if (attempt < state.Inputs.FailTryCount)
            return Pair(state, attempt + 1);
        Judge(TVerdict::Fail, found);
    }
};

} // namespace

// The turnaround reads stand before the two probes that only look at answers already received, so
// run in this order their timings are among those judged.
std::vector<std::unique_ptr<TCheckProbe>> TimingProbes(const TCheckInputs& inputs)
{
    std::vector<std::unique_ptr<TCheckProbe>> probes;
    probes.push_back(std::make_unique<TTurnaroundProbe>(inputs));
    probes.push_back(std::make_unique<TSilenceBeforeProbe>(inputs));
    probes.push_back(std::make_unique<TGapProbe>(inputs));
    probes.push_back(std::make_unique<TAfterAnswerProbe>(inputs));
    return probes;
}
