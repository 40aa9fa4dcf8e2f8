/*
 * Drives the slave scan one step at a time against a scripted port, with its waits logged instead
 * of slept. ScanFixture turns the port's calls, the sleeps and the outcome of a step into one line
 * of text, and the tests compare those lines with the expected order of write, sleep, read and
 * result. The answers the scan has gathered are compared as text too. Reads and write results are
 * queued before the first step, because the scan uses them up as it goes. Inputs that cannot be
 * scanned are refused when the scan is constructed, before anything is sent.
 */
#include "modbus/SlaveScan.h"
#include "support/ScriptedPort.h"
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Read = TScriptedRead;

// A read that succeeds but brings no byte. It differs from {false, {}}, a read that fails
// outright, though the scan treats both as a failed attempt.
const Read Silence{true, {}};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new step; until it is named here it is logged as "?".
std::string StepName(TScanStep step)
{
    switch (step) {
    case TScanStep::Retry: return "retry";
    case TScanStep::Answered: return "answered";
    case TScanStep::Silent: return "silent";
    case TScanStep::WriteFailed: return "write failed";
    }
    return "?";
}

// The scripted port, whose writes go out unless told otherwise. Each step is logged as one line:
// every call and sleep in order, then the step's outcome.
struct ScanFixture {
    TScriptedPort Script;
    // One result per coming write, taken from the front; false makes that write fail. An empty
    // queue means success, so a test fills it only to make a write fail.
    std::deque<bool> WriteResults;
    std::vector<std::string> Steps;
    // Events since the last finished step, each followed by a comma and a space so that the
    // outcome can be appended directly.
    std::string Line;
    TPollPort Port;

    // The callbacks capture this, so a fixture must stay where it was built: in a copy they would
    // still use the original's queue and log.
    ScanFixture()
    {
        Script.NextWrite = [this] {
            // The empty test must come first, as front() on an empty deque is undefined. The
            // result is copied here before pop_front removes it.
            const bool ok = WriteResults.empty() || WriteResults.front();
            if (!WriteResults.empty())
                WriteResults.pop_front();
            return ok;
        };
        Script.Unscripted = [](const std::string& what) { ADD_FAILURE() << "unscripted " << what; };
        Script.OnCall = [this](const std::string& call, const ByteString& bytes) {
            // The bytes are logged so that a step's entry shows which address, register and count
            // were asked for.
            Log(call.starts_with("write") ? "write " + Hex(bytes) : call);
        };
        Port = Script.Port();
    }

    TScanStep Step(TSlaveScan& scan)
    {
        // The scan waits through the function handed to it, so logging the milliseconds costs no
        // time and puts each wait in its place among the port's calls.
        const TScanStep step =
            scan.Step(Port, [this](std::int32_t ms) { Log("sleep " + std::to_string(ms)); });
        // The outcome is known only after the step returns, so it closes the entry. Without the
        // clear that follows, the next entry would repeat these events.
        Steps.push_back(Line + StepName(step));
        Line.clear();
        return step;
    }

    void Log(const std::string& event) { Line += event + ", "; }
};

// Register 10 and a count of 1 match Request1 and Value1 below. The function stays at its default,
// which Request1 shows to be 03; tests of other functions set it afterwards.
TScanInputs Range(std::int32_t first, std::int32_t last, std::int32_t failTryCount,
                  std::int32_t respondDelay = 20)
{
    TScanInputs inputs;
    inputs.FirstAddress = first;
    inputs.LastAddress = last;
    inputs.Register = 10;
    inputs.Count = 1;
    inputs.RespondDelay = respondDelay;
    inputs.FailTryCount = failTryCount;
    return inputs;
}

// AnswerText leaves the address out, so it is put in front here: the value 4660 from address 1
// becomes "1: 4660".
std::vector<std::string> AnswerTexts(const TSlaveScan& scan)
{
    std::vector<std::string> texts;
    for (const TScanAnswer& answer : scan.Answers())
        texts.push_back(std::to_string(answer.Address) + ": " + AnswerText(answer));
    return texts;
}

// Address 01, function 03, register 00 0A (10) and count 00 01, then the CRC. Answered and Failed
// are built from this string during static initialization, so it must stay defined above them.
const std::string Request1 = "write " + Hex(WithModbusCRC(Bytes("01 03 00 0A 00 01")));
const std::string Answered = Request1 + ", sleep 20, read, answered";
// A failed attempt waits the response delay a second time.
const std::string Failed = Request1 + ", sleep 20, read, sleep 20, ";
// Two data bytes holding one register: 12 34 is 0x1234, the 4660 of the answer texts.
const ByteString Value1 = WithModbusCRC(Bytes("01 03 02 12 34"));

TEST(SlaveScan, OneAddress)
{
    struct Row {
        const char* name;
        TScanInputs inputs;
        std::deque<Read> reads;
        // One entry per attempt, so its length also fixes how many attempts the scan makes.
        std::vector<std::string> steps;
        std::vector<std::string> answers;
    };
    // With three attempts, a silent address gives Retry twice and then Silent, as no attempt is
    // left, and no answer is recorded. A bad CRC, another address's answer and a failed read count
    // as failed attempts in the same way. An exception ends the address at once as Answered: 83 is
    // function 03 with the top bit set, and 02 is its code.
    const std::vector<Row> rows = {
        {"values on the first attempt", Range(1, 1, 3), {{true, Value1}}, {Answered}, {"1: 4660"}},
        {"an exception proves a device and is not retried",
         Range(1, 1, 3),
         {{true, Bytes("01 83 02 C0 F1")}},
         {Answered},
         {"1: exception 2 (illegal data address)"}},
        {"a silent address gets every attempt",
         Range(1, 1, 3),
         {Silence, Silence, Silence},
         {Failed + "retry", Failed + "retry", Failed + "silent"},
         {}},
        {"a CRC error is retried and the next answer taken",
         Range(1, 1, 2),
         {{true, Bytes("01 03 02 12 34 00 00")}, {true, Value1}},
         {Failed + "retry", Answered},
         {"1: 4660"}},
        {"an answer from another address is not this address's",
         Range(1, 1, 2),
         {{true, WithModbusCRC(Bytes("02 03 02 12 34"))}, Silence},
         {Failed + "retry", Failed + "silent"},
         {}},
        {"a read that fails outright is no answer",
         Range(1, 1, 1),
         {{false, {}}},
         {Failed + "silent"},
         {}},
        {"a negative response delay waits nothing",
         Range(1, 1, 1, -5),
         {Silence},
         {Request1 + ", sleep 0, read, sleep 0, silent"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanFixture fixture;
        fixture.Script.ReadResults = row.reads;
        TSlaveScan scan(row.inputs);
        while (!scan.Finished())
            fixture.Step(scan);
        EXPECT_EQ(fixture.Steps, row.steps);
        EXPECT_EQ(AnswerTexts(scan), row.answers);
        // A read left over means that the scan finished with fewer attempts than the row expects.
        EXPECT_TRUE(fixture.Script.ReadResults.empty()) << "reads left unused";
    }
}

TEST(SlaveScan, WalksTheRangeOneAttemptPerStep)
{
    // Address 5 is silent for both attempts, 6 answers with values and 7 with an exception: four
    // steps for three addresses.
    TScanInputs inputs = Range(5, 7, 2, 0);
    inputs.Register = 1000;
    inputs.Count = 2;
    ScanFixture fixture;
    fixture.Script.ReadResults = {Silence,
                                  Silence,
                                  {true, WithModbusCRC(Bytes("06 03 04 1B 5B 1B 62"))},
                                  {true, WithModbusCRC(Bytes("07 83 04"))}};
    TSlaveScan scan(inputs);
    ASSERT_EQ(scan.AddressCount(), 3);

    std::vector<std::string> progress;
    while (!scan.Finished()) {
        fixture.Step(scan);
        // A retry leaves both numbers as they were; an answer or the last failed attempt moves
        // both on. At the end Address() is 8, one past the range.
        progress.push_back(std::to_string(scan.AddressesDone()) + " done, next "
                           + std::to_string(scan.Address()));
    }
    EXPECT_EQ(progress, (std::vector<std::string>{"0 done, next 5", "1 done, next 6",
                                                  "2 done, next 7", "3 done, next 8"}));
    // Requests are given without their CRC. In them 03 E8 is register 1000 and 00 02 the count; a
    // delay of 0 is still logged as a sleep.
    const auto attempt = [](const char* request, const char* outcome) {
        return "write " + Hex(WithModbusCRC(Bytes(request))) + ", sleep 0, read, " + outcome;
    };
    EXPECT_EQ(fixture.Steps, (std::vector<std::string>{
                                 attempt("05 03 03 E8 00 02", "sleep 0, retry"),
                                 attempt("05 03 03 E8 00 02", "sleep 0, silent"),
                                 attempt("06 03 03 E8 00 02", "answered"),
                                 attempt("07 03 03 E8 00 02", "answered"),
                             }));
    // 1B 5B is 7003 and 1B 62 is 7010. The silent address 5 leaves no entry.
    EXPECT_EQ(AnswerTexts(scan),
              (std::vector<std::string>{"6: 7003 7010", "7: exception 4 (slave device failure)"}));
}

TEST(SlaveScan, FailedWriteStaysAtTheAddressWithoutWaiting)
{
    ScanFixture fixture;
    fixture.WriteResults = {false, true};
    fixture.Script.ReadResults = {{true, Value1}};
    // With a single attempt allowed, a failed write that counted as one would end address 1 as
    // silent. Instead the second step sends the same request again and takes the answer.
    TSlaveScan scan(Range(1, 2, 1));
    EXPECT_EQ(fixture.Step(scan), TScanStep::WriteFailed);
    EXPECT_EQ(scan.Address(), 1);
    EXPECT_EQ(scan.AddressesDone(), 0);
    EXPECT_EQ(fixture.Step(scan), TScanStep::Answered);
    EXPECT_EQ(fixture.Steps, (std::vector<std::string>{Request1 + ", write failed", Answered}));
}

TEST(SlaveScan, RefusesWhatCannotBeScanned)
{
    struct Row {
        const char* name;
        TScanInputs inputs;
        const char* message;
    };
    const char* const Unicast =
        "Addresses go from 1 to 247: 0 is the broadcast, 248 to 255 are reserved";
    // Starts from inputs that are accepted, so the one change made is what gets refused.
    const auto with = [](auto change) {
        TScanInputs inputs = Range(1, 247, 1);
        change(inputs);
        return inputs;
    };
    const std::vector<Row> rows = {
        {"first above last", Range(9, 8, 1), "The first address is above the last"},
        {"the broadcast address 0", Range(0, 2, 1), Unicast},
        {"into the reserved 248", Range(246, 248, 1), Unicast},
        {"the last reserved 255", Range(255, 255, 1), Unicast},
        {"above 255", Range(1, 256, 1), Unicast},
        {"negative", Range(-1, 3, 1), Unicast},
        {"register above 65535", with([](TScanInputs& i) { i.Register = 65536; }),
         "Registers go from 0 to 65535"},
        {"negative register", with([](TScanInputs& i) { i.Register = -1; }),
         "Registers go from 0 to 65535"},
        {"count 0", with([](TScanInputs& i) { i.Count = 0; }), "The count goes from 1 to 125"},
        {"count 126", with([](TScanInputs& i) { i.Count = 126; }), "The count goes from 1 to 125"},
        {"04 count 126", with([](TScanInputs& i) {
             // Function 04 shares the limit of 03: 125 registers of two bytes are 250 bytes, as
             // are the 2000 bits that 01 and 02 may ask for.
             i.Function = 4;
             i.Count = 126;
         }),
         "The count goes from 1 to 125"},
        {"01 count 2001", with([](TScanInputs& i) {
             i.Function = 1;
             i.Count = 2001;
         }),
         "The count goes from 1 to 2000"},
        {"02 count 0", with([](TScanInputs& i) {
             i.Function = 2;
             i.Count = 0;
         }),
         "The count goes from 1 to 2000"},
        {"a write", with([](TScanInputs& i) { i.Function = 6; }),
         "A scan reads with function 01, 02, 03 or 04"},
        {"function 0", with([](TScanInputs& i) { i.Function = 0; }),
         "A scan reads with function 01, 02, 03 or 04"},
        {"no attempts", Range(1, 247, 0), "A scan needs a Fail Try Count of at least 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // Reaching the next line is the failure, since the constructor itself must throw.
            TSlaveScan scan(row.inputs);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
    }
    // The limits themselves are accepted, for registers and then for bits. Both ends of the range
    // count, so 1 to 247 gives 247 addresses.
    TScanInputs widest = Range(1, 247, 1);
    widest.Register = 65535;
    widest.Count = 125;
    EXPECT_EQ(TSlaveScan(widest).AddressCount(), 247);
    widest.Function = 1;
    widest.Count = 2000;
    EXPECT_EQ(TSlaveScan(widest).AddressCount(), 247);
}

// Bits come padded to whole bytes: only those asked for are values.
TEST(SlaveScan, ReadsWithEachReadFunction)
{
    struct Row {
        const char* name;
        std::int32_t function;
        std::int32_t count;
        ByteString answer;
        const char* request;
        const char* values;
    };
    // Bits are taken lowest first: CD is 1100 1101, read as 1 0 1 1 0 0 1 1, and the next byte 01
    // adds 1 0 to make ten. When 12 are asked for and one byte comes, its 8 bits are all the
    // values there are.
    const std::vector<Row> rows = {
        {"01 coils", 1, 10, WithModbusCRC(Bytes("01 01 02 CD 01")), "01 01 00 0A 00 0A",
         "1: 1 0 1 1 0 0 1 1 1 0"},
        {"02 inputs", 2, 3, WithModbusCRC(Bytes("01 02 01 FD")), "01 02 00 0A 00 03", "1: 1 0 1"},
        {"02 with more bits than asked keeps the asked", 2, 3,
         WithModbusCRC(Bytes("01 02 02 FF FF")), "01 02 00 0A 00 03", "1: 1 1 1"},
        {"01 with fewer bits than asked keeps what came", 1, 12,
         WithModbusCRC(Bytes("01 01 01 0F")), "01 01 00 0A 00 0C", "1: 1 1 1 1 0 0 0 0"},
        {"03 holding registers", 3, 1, Value1, "01 03 00 0A 00 01", "1: 4660"},
        {"04 input registers", 4, 2, WithModbusCRC(Bytes("01 04 04 00 01 FF FF")),
         "01 04 00 0A 00 02", "1: 1 65535"},
        {"exception to 04", 4, 1, WithModbusCRC(Bytes("01 84 01")), "01 04 00 0A 00 01",
         "1: exception 1 (illegal function)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TScanInputs inputs = Range(1, 1, 1, 0);
        inputs.Function = row.function;
        inputs.Count = row.count;
        ScanFixture fixture;
        fixture.Script.ReadResults = {{true, row.answer}};
        TSlaveScan scan(inputs);
        EXPECT_EQ(fixture.Step(scan), TScanStep::Answered);
        // An ASSERT, because indexing Written below needs an entry to exist.
        ASSERT_EQ(fixture.Script.Written.size(), 1u);
        EXPECT_EQ(Hex(fixture.Script.Written[0]), Hex(WithModbusCRC(Bytes(row.request))));
        EXPECT_EQ(AnswerTexts(scan), std::vector<std::string>{row.values});
    }
}

TEST(SlaveScan, AnswerTexts)
{
    // The fields are address, exception code and values; code 0 means the values count. A code
    // without a known name, such as 99, is shown as its number alone.
    EXPECT_EQ(AnswerText({1, 0, {0, 65535, 7}}), "0 65535 7");
    EXPECT_EQ(AnswerText({1, 0, {}}), "no values");
    EXPECT_EQ(AnswerText({1, 99, {}}), "exception 99");
}

} // namespace
