/*
 * Checks a simulated Modbus slave on three levels: served by its thread over a pseudo-terminal and
 * polled through TComPort and PollOnce, called directly through TSimSlave::Answer, and through the
 * framing and command line functions around it. The fixture tests call Serve first, which starts
 * the slave and opens the port on its device, and then Poll, which sends one request and returns
 * the frame received. The direct tests hand Answer a request with its CRC, so they can also send
 * frames that the poll engine would not build. Expected register values rest on the slave's
 * starting pattern, which differs by address and table.
 */
#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "serial/PtyPair.h"
#include "support/PollRecord.h"
#include "tests/modbus/HexBytes.h"
#include "tools/slave/SlaveCommandLine.h"
#include "tools/slave/SlaveLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Lets a test state just the options it changes. The others keep the defaults of TSimSlaveOptions,
// and the tests rely on these, for example on address 1 being served when no address is given.
template <class Change>
TSimSlaveOptions With(Change change)
{
    TSimSlaveOptions options;
    change(options);
    return options;
}

// The slave on its own pseudo-terminal, polled through the real port and poll engine.
class SimSlavePoll : public testing::Test {
protected:
    // Can be called again within a test, as the fault test does for each row: the port then moves
    // to the new slave's device. The ASSERT leaves only this function when the port does not open,
    // so the calling test runs on.
    void Serve(const TSimSlaveOptions& options)
    {
        // The new slave is constructed before the assignment destroys the previous one, so for a
        // moment both exist while the port is still on the old device.
        Slave = std::make_unique<TSimSlaveThread>(options);
        Port.SetPortName(Slave->DevicePath());
        ASSERT_TRUE(Port.Connected);
        Port.SetParams(19200, 8, 0, 0);
        Port.SetReadInterval(20);
    }

    // Second is the quantity for the read functions but the value for a single write: Poll(17, 6,
    // 1002, 0xBEEF) writes one register. Inputs not set here keep their TPollInputs defaults.
    TMBFrame Poll(int address, int function, int first, int second)
    {
        TPollInputs inputs;
        inputs.Address = address;
        inputs.Function = function;
        inputs.First = first;
        inputs.Second = second;
        return Poll(inputs);
    }

    TMBFrame Write(int function, int first, std::vector<std::int32_t> values)
    {
        TPollInputs inputs;
        inputs.Function = function;
        inputs.First = first;
        inputs.Values = std::move(values);
        return Poll(inputs);
    }

    // One poll as the window runs it, one attempt; returns the response frame.
    TMBFrame Poll(const TPollInputs& inputs)
    {
        TPollPort line = PollPortOf(Port);
        TPollRecord polled;
        const TPollReports reports = polled.Reports(TPollRecord::TSleep::None);
        // Starts at 0 for each call, so no poll continues the attempts of an earlier one.
        // Statistics, in contrast, belongs to the fixture and carries on from poll to poll.
        std::int32_t attempt = 0;
        PollOnce(line, inputs, reports, Statistics, attempt);
        return polled.Shown;
    }

    // Builds the data field expected from a register read: the byte count, then each register with
    // its high byte first. For address 1, register 1000 and count 5 this gives 0A, then 03 E8 and
    // so on. The byte count has to fit one byte, which holds for the 125 registers a read may ask
    // for.
    static std::string Values(int address, int first, int count)
    {
        ByteString bytes{static_cast<std::uint8_t>(2 * count)};
        for (int reg = first; reg < first + count; ++reg) {
            bytes.push_back(static_cast<std::uint8_t>(TSimSlave::Pattern(address, reg) >> 8));
            bytes.push_back(static_cast<std::uint8_t>(TSimSlave::Pattern(address, reg) & 0xFF));
        }
        return Hex(bytes);
    }

    // Null until Serve has run. Being declared before Port, it is destroyed after it, so the port
    // closes while its slave still exists.
    std::unique_ptr<TSimSlaveThread> Slave;
    TComPort Port;
    // Adds up over all polls of one test; gtest makes a new fixture, and so new counters, for the
    // next.
    TMBStatistics Statistics;
};

TEST_F(SimSlavePoll, EachServedAddressAnswersWithItsOwnPattern)
{
    Serve(With([](TSimSlaveOptions& o) { o.Addresses = {1, 17}; }));
    const TMBFrame first = Poll(1, 3, 1000, 5);
    EXPECT_EQ(first.ErrorCode, 0);
    EXPECT_EQ(Hex(first.Data), Values(1, 1000, 5));
    // Written out as bytes because Values takes its numbers from TSimSlave::Pattern itself and
    // would follow any change to the pattern without failing.
    EXPECT_EQ(Hex(first.Data), "0A 03 E8 03 E9 03 EA 03 EB 03 EC");
    const TMBFrame second = Poll(17, 3, 1000, 2);
    EXPECT_EQ(second.ErrorCode, 0);
    EXPECT_EQ(Hex(second.Data), Values(17, 1000, 2));

    // Address 2 is not in the list, so the slave stays silent instead of sending an exception. The
    // count of 1 below also shows that the two polls before were not taken as unanswered.
    EXPECT_TRUE(Poll(2, 3, 1000, 5).Raw.empty());
    EXPECT_EQ(Statistics.NoAnswer, 1);
}

TEST_F(SimSlavePoll, WriteChangesOnlyThatAddressRegister)
{
    Serve(With([](TSimSlaveOptions& o) { o.Addresses = {1, 17}; }));
    const TMBFrame echo = Poll(17, 6, 1002, 0xBEEF);
    // A single write is answered by the request itself, so the expected frame is built with the
    // request builder.
    EXPECT_EQ(Hex(echo.Raw), Hex(WithModbusCRC(BuildRequest(17, 6, 1002, 0xBEEF))));
    EXPECT_EQ(Slave->Slave().Register(17, 1002), 0xBEEF);
    // Address 1 still holds its starting value, which for its holding registers is the register
    // number. The addresses thus keep separate tables.
    EXPECT_EQ(Slave->Slave().Register(1, 1002), 1002);
    EXPECT_EQ(Hex(Poll(17, 3, 1002, 1).Data), "02 BE EF");
}

// The protocol's order: an unknown function first, then the quantity or value (03), then the
// addresses (02); the range's own edges are served.
TEST_F(SimSlavePoll, AnswersExceptionsAsTheProtocolSays)
{
    // No table gets a range of its own here, so 100 to 199 holds for coils, inputs and both kinds
    // of registers.
    Serve(With([](TSimSlaveOptions& o) {
        o.FirstRegister = 100;
        o.LastRegister = 199;
    }));
    const auto values = [](std::size_t count) { return std::vector<std::int32_t>(count, 1); };
    // Exception 0 stands for a normal answer. A block is out of range when First + quantity - 1
    // passes 199: 03 from 198 for 3 registers ends at 200 and gets 02, while 16 from 197 for 3
    // ends at 199 and is served. Functions 15 and 16 take their quantity from the size of Values,
    // so their Second stays 0. Rows that break both rules, such as 2001 coils from 0, fix which
    // check comes first.
    struct TRow {
        const char* Name;
        int Function, First, Second;
        std::vector<std::int32_t> Values;
        std::uint8_t Exception;
    } rows[] = {
        {"07 is no function it has", 7, 100, 1, {}, 1},
        {"17 with bytes after its function", 17, 100, 1, {}, 3},
        {"01 of the first coil", 1, 100, 1, {}, 0},
        {"01 of the last coil", 1, 199, 1, {}, 0},
        {"01 of the whole range", 1, 100, 100, {}, 0},
        {"01 below the first coil", 1, 99, 1, {}, 2},
        {"01 one past the last coil", 1, 199, 2, {}, 2},
        {"01 of no coil", 1, 100, 0, {}, 3},
        {"01 of 2001 coils, even out of range", 1, 0, 2001, {}, 3},
        {"02 past the last input", 2, 150, 51, {}, 2},
        {"02 of 2000 inputs is only out of range", 2, 100, 2000, {}, 2},
        {"03 across the last register", 3, 198, 3, {}, 2},
        {"03 below the first register", 3, 99, 1, {}, 2},
        {"03 of the last register", 3, 199, 1, {}, 0},
        {"03 of the whole range", 3, 100, 100, {}, 0},
        {"03 of no register", 3, 100, 0, {}, 3},
        {"03 of more than 125 registers", 3, 100, 126, {}, 3},
        {"04 of the first register", 4, 100, 1, {}, 0},
        {"04 of 126 registers", 4, 100, 126, {}, 3},
        {"04 below the first register", 4, 99, 2, {}, 2},
        {"05 on at the last coil", 5, 199, 1, {}, 0},
        {"05 one past the last coil", 5, 200, 1, {}, 2},
        {"05 with 12 34, even out of range", 5, 200, 0x1234, {}, 3},
        {"05 with 01 00", 5, 100, 0x0100, {}, 3},
        {"06 past the last register", 6, 200, 7, {}, 2},
        {"06 at the first register", 6, 100, 7, {}, 0},
        {"15 to the last coils", 15, 190, 0, values(10), 0},
        {"15 one past the last coil", 15, 191, 0, values(10), 2},
        {"15 of 1969 coils", 15, 100, 0, values(1969), 3},
        {"16 to the last registers", 16, 197, 0, values(3), 0},
        {"16 one past the last register", 16, 198, 0, values(3), 2},
        {"16 of 123 registers is only out of range", 16, 100, 0, values(123), 2},
        {"16 below the first register", 16, 99, 0, values(1), 2},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TPollInputs inputs;
        inputs.Function = row.Function;
        inputs.First = row.First;
        inputs.Second = row.Second;
        inputs.Values = row.Values;
        const TMBFrame frame = Poll(inputs);
        // An exception is a well-formed answer, so the frame error stays 0 for the refused
        // requests too; only ExceptionCode tells them apart.
        EXPECT_EQ(frame.ErrorCode, 0) << Hex(frame.Raw);
        EXPECT_EQ(frame.ExceptionCode, row.Exception);
    }
    // Register 200 lies outside the range and reads as 0, even after the refused write of 7.
    EXPECT_EQ(Slave->Slave().Register(1, 200), 0);
    // The 7 comes from the row that writes the first register. The later block of 123 ones from
    // 100 would end at 222 and is refused as a whole; had its part within the range been written,
    // this would read 1.
    EXPECT_EQ(Slave->Slave().Register(1, 100), 7);
}

// Frames the line framing passes on whole, but which no request of the function can be: the
// byte count disagrees with the quantity, or the frame with its byte count.
TEST(SimSlaveAnswer, MalformedBlockWritesGetException3)
{
    TSimSlave slave({});
    // Adds a correct CRC to each frame, so that the slave judges its content. With a wrong CRC it
    // would give no answer at all.
    const auto answer = [&slave](const char* request) {
        return Hex(slave.Answer(WithModbusCRC(Bytes(request))));
    };
    // Two registers need 4 value bytes, but the byte count says 2.
    EXPECT_EQ(answer("01 10 00 00 00 02 02 00 01"), Hex(ExceptionAnswer(1, 16, 3)));
    // Nine coils need 2 bytes, since the ninth starts a new one, but the byte count says 1.
    EXPECT_EQ(answer("01 0F 00 00 00 09 01 FF"), Hex(ExceptionAnswer(1, 15, 3)));
    // The byte count of 2 fits one register, but just one value byte follows it.
    EXPECT_EQ(answer("01 10 00 00 00 01 02 00"), Hex(ExceptionAnswer(1, 16, 3)));
    EXPECT_EQ(answer("01 10 00 00"), Hex(ExceptionAnswer(1, 16, 3)));
    // A read request with one byte too many is refused in the same way as a block write.
    EXPECT_EQ(answer("01 03 00 00 00 01 00"), Hex(ExceptionAnswer(1, 3, 3)));
    // Register 0 of address 1 starts at 0 and the first frame carries 00 01 for it, so a partly
    // executed write would show as 1.
    EXPECT_EQ(slave.Register(1, 0), 0);
}

TEST_F(SimSlavePoll, EachFaultReachesTheMasterAsItsError)
{
    // The normal answer to a read of one register has 7 bytes: address, function, byte count, two
    // data bytes and two of CRC. An exception has 5. Truncated and silence share error code 1, so
    // RawSize is what separates them.
    struct TRow {
        const char* Name;
        TFaultKind Kind;
        std::uint8_t ErrorCode, ExceptionCode;
        std::size_t RawSize;
    } rows[] = {
        {"bad CRC", TFaultKind::BadCrc, 5, 0, 7},
        {"wrong address", TFaultKind::WrongAddress, 2, 0, 7},
        {"truncated answer", TFaultKind::Truncated, 1, 0, TruncatedLength},
        {"garbage", TFaultKind::Garbage, 5, 0, 7},
        {"silence", TFaultKind::Silence, 1, 0, 0},
        {"exception", TFaultKind::Exception, 0, FaultException, 5},
    };
    for (const TRow& row : rows) {
        // An interval of 1 makes the fault due on every answer, so the single poll of each row
        // meets it.
        Serve(With([&row](TSimSlaveOptions& o) { o.Faults = {{row.Kind, 1}}; }));
        const TMBFrame frame = Poll(1, 3, 1000, 1);
        EXPECT_EQ(frame.ErrorCode, row.ErrorCode) << row.Name;
        EXPECT_EQ(frame.ExceptionCode, row.ExceptionCode) << row.Name;
        EXPECT_EQ(frame.Raw.size(), row.RawSize) << row.Name << ": " << Hex(frame.Raw);
    }
}

// The second number of a fault is its interval, counted in answers. Silence falls on polls 2, 4
// and 6, the bad CRC on 3 and 6. On poll 6 both are due and the bad CRC wins because it is listed
// first, so the order of the list matters.
TEST_F(SimSlavePoll, FaultsComeOnTheirScheduleAndTheFirstDueWins)
{
    Serve(With([](TSimSlaveOptions& o) {
        o.Faults = {{TFaultKind::BadCrc, 3}, {TFaultKind::Silence, 2}};
    }));
    std::vector<int> codes;
    for (int poll = 0; poll < 6; ++poll) {
        const TMBFrame frame = Poll(1, 3, 1000, 1);
        // A silenced poll also carries an error code, so -1 marks the empty frame and keeps it
        // apart from a damaged one.
        codes.push_back(frame.Raw.empty() ? -1 : frame.ErrorCode);
    }
    EXPECT_EQ(codes, (std::vector<int>{0, -1, 5, -1, 0, 5}));
    // Silenced answers count as replies; otherwise this would be 4 and the schedule would shift.
    EXPECT_EQ(Slave->Slave().Replies(), 6);
}

TEST_F(SimSlavePoll, PacedAnswerArrivesInPiecesAndWhole)
{
    // At 38400 baud a character of ten bits takes about 260 us, so the 255 bytes need at least
    // 66.3 ms. The test sets no upper limit, as a busy machine may take longer.
    Serve(With([](TSimSlaveOptions& o) { o.BaudRate = 38400; }));
    const auto start = std::chrono::steady_clock::now();
    const TMBFrame frame = Poll(1, 3, 0, 125);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_EQ(frame.Raw.size(), 255u);
    // 255 characters of 260 us each.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(255 * 260));
}

// The answer starts long after the read interval of 20 set in Serve, yet it is read whole: that
// interval does not limit the wait for the first byte.
TEST_F(SimSlavePoll, LatencyDelaysTheAnswer)
{
    Serve(With([](TSimSlaveOptions& o) { o.LatencyMs = 200; }));
    const auto start = std::chrono::steady_clock::now();
    const TMBFrame frame = Poll(1, 3, 1000, 1);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// The slave thread is not restarted in between. It has to outlast the time in which nobody holds
// the terminal open, and go on serving under the same device path.
TEST_F(SimSlavePoll, PortClosedAndReopenedIsServedAgain)
{
    Serve({});
    EXPECT_EQ(Poll(1, 3, 1000, 1).ErrorCode, 0);
    Port.Close();
    Port.SetPortName(Slave->DevicePath());
    ASSERT_TRUE(Port.Connected);
    EXPECT_EQ(Poll(1, 3, 1000, 1).ErrorCode, 0);
    EXPECT_EQ(Statistics.NoAnswer, 0);
}

TEST(SimSlaveLine, ServesTheFarEndOfALineATestHolds)
{
    // Declared before the slave, so the pair is destroyed after the thread that serves its
    // descriptor.
    TPtyPair pair;
    TSimSlaveThread slave(pair.MasterFd(), With([](TSimSlaveOptions& o) { o.Addresses = {9}; }));
    // The slave has made no terminal of its own here, so it has no path to report; the port takes
    // the path from the pair.
    EXPECT_EQ(slave.DevicePath(), "");
    TComPort port;
    port.SetPortName(pair.SlavePath());
    ASSERT_TRUE(port.Connected);
    port.SetReadInterval(20);
    TMBFrame frame;
    ASSERT_TRUE(SendFrame(port, BuildRequest(9, 3, 7, 1)));
    ReceiveFrame(port, 9, 3, frame);
    // 1F 47 is 8007, the starting value of register 7 at address 9.
    EXPECT_EQ(Hex(frame.Data), Hex({2, 0x1F, 0x47}));
}

TEST(SimSlaveAnswer, IgnoresBadCrcAndExecutesBroadcastWritesSilently)
{
    TSimSlave slave(With([](TSimSlaveOptions& o) { o.Addresses = {1, 2}; }));
    ByteString corrupted = WithModbusCRC(BuildRequest(1, 3, 0, 1));
    // Changing one bit of the last CRC byte is enough to make the slave drop the request without
    // an answer.
    corrupted.back() ^= 1;
    EXPECT_TRUE(slave.Answer(corrupted).empty());
    const auto broadcast = [&slave](const ByteString& request) {
        return slave.Answer(WithModbusCRC(request)).empty();
    };
    EXPECT_TRUE(broadcast(BuildRequest(0, 6, 5, 77)));
    EXPECT_TRUE(broadcast(BuildRequest(0, 5, 8, CoilOn)));
    EXPECT_TRUE(broadcast(BuildBlockRequest(0, 15, 10, {0, 1})));
    EXPECT_TRUE(broadcast(BuildBlockRequest(0, 16, 20, {1234, 5678})));
    // A broadcast read changes nothing and still gets no answer, not even an exception.
    EXPECT_TRUE(broadcast(BuildRequest(0, 3, 5, 1)));
    // Address 0 reaches every served address, so both must hold the written values. Coil 8 of
    // address 1 starts off, so finding it on proves the write.
    for (const int address : {1, 2}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(slave.Register(address, 5), 77);
        EXPECT_TRUE(slave.Coil(address, 8));
        EXPECT_FALSE(slave.Coil(address, 10));
        EXPECT_TRUE(slave.Coil(address, 11));
        EXPECT_EQ(slave.Register(address, 20), 1234);
        EXPECT_EQ(slave.Register(address, 21), 5678);
    }
    // Neither the dropped frame nor the broadcasts count as replies, unlike an answer that a fault
    // silences.
    EXPECT_EQ(slave.Replies(), 0);
    EXPECT_EQ(Hex(slave.Answer(WithModbusCRC(BuildRequest(2, 7, 0, 1)))),
              Hex(ExceptionAnswer(2, 7, 1)));
}

TEST(SimSlaveAnswer, EachTableStartsWithItsOwnPattern)
{
    TSimSlave slave(With([](TSimSlaveOptions& o) { o.Addresses = {1, 3}; }));
    // Sends the request straight to Answer and has ClassifyResponse take the answer apart, as a
    // master would. The data returned starts with the byte count.
    const auto read = [&slave](int address, int function, int first, int count) {
        TMBFrame frame;
        ClassifyResponse(
            true, slave.Answer(WithModbusCRC(BuildRequest(address, function, first, count))),
            static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(function), frame);
        EXPECT_EQ(frame.ErrorCode, 0);
        return Hex(frame.Data);
    };
    // Address 1: coils 1, 3, 5 ... on; inputs 0, 3, 6 ...; registers R and 30000 + R.
    EXPECT_EQ(read(1, 1, 0, 10), "02 AA 02");
    // Bits are packed from the lowest up: 49 holds inputs 0, 3 and 6, and the 02 after it is input
    // 9, the second bit of the second byte.
    EXPECT_EQ(read(1, 2, 0, 10), "02 49 02");
    EXPECT_EQ(read(1, 3, 7, 1), "02 00 07");
    EXPECT_EQ(read(1, 4, 7, 1), "02 75 37");
    // Address 3: coils 1, 3 ... again, inputs 1, 4, 7 ..., registers 2000 + R and 32000 + R.
    EXPECT_EQ(read(3, 1, 0, 8), "01 AA");
    // 92 has bits 1, 4 and 7 set.
    EXPECT_EQ(read(3, 2, 0, 8), "01 92");
    EXPECT_EQ(read(3, 3, 7, 1), "02 07 D7");
    EXPECT_EQ(read(3, 4, 7, 1), "02 7D 07");
    EXPECT_EQ(slave.InputRegister(3, 7), 32007);
    EXPECT_TRUE(slave.DiscreteInput(3, 4));
    EXPECT_FALSE(slave.DiscreteInput(3, 5));
}

TEST(SimSlaveAnswer, EachTableServesItsOwnMap)
{
    // A table's own range replaces the common one instead of narrowing it: coils are served from 0
    // although the common range starts at 10, and holding registers lie wholly outside it.
    TSimSlave slave(With([](TSimSlaveOptions& o) {
        o.FirstRegister = 10;
        o.LastRegister = 19;
        o.TableRanges[CoilTable] = TServedRange{0, 15};
        o.TableRanges[HoldingTable] = TServedRange{100, 109};
    }));
    const auto exception = [&slave](int function, int first, int count) {
        TMBFrame frame;
        ClassifyResponse(true, slave.Answer(WithModbusCRC(BuildRequest(1, function, first, count))),
                         1, static_cast<std::uint8_t>(function), frame);
        EXPECT_EQ(frame.ErrorCode, 0);
        return frame.ExceptionCode;
    };
    EXPECT_EQ(exception(1, 0, 16), 0);
    // Coils 15 and 16 are asked for, and the map ends at 15.
    EXPECT_EQ(exception(1, 15, 2), 2);
    EXPECT_EQ(exception(3, 100, 10), 0);
    EXPECT_EQ(exception(3, 99, 1), 2);
    EXPECT_EQ(exception(3, 110, 1), 2);
    // The tables without a map of their own keep the common range.
    EXPECT_EQ(exception(2, 10, 10), 0);
    EXPECT_EQ(exception(4, 20, 1), 2);
    // Function 06 is checked against the map of the holding registers, the same one function 03
    // uses, so 109 can be written.
    EXPECT_EQ(exception(6, 109, 7), 0);
    EXPECT_EQ(slave.Register(1, 109), 7);
    EXPECT_EQ(slave.Register(1, 100), TSimSlave::Pattern(1, 100));
    EXPECT_TRUE(slave.Coil(1, 15));
    // Range gives the range in force for a table, here the common one.
    EXPECT_EQ(slave.Range(InputRegisterTable).First, 10);
}

// 17 and 43/14 answer in the protocol's layout; a 43 with another service or a read code out of
// range is refused, and a stream from an object the slave lacks starts again at object 0.
TEST(SimSlaveAnswer, ReportsItsServerIdAndDeviceIdentification)
{
    TSimSlave slave(With([](TSimSlaveOptions& o) { o.Addresses = {5}; }));
    const auto text = [](const std::string& s) { return Hex(ByteString(s.begin(), s.end())); };
    const std::string version = TSimSlave::Revision();
    // An object is its number, its length in one byte and its text. The length is taken from
    // Revision, so a new revision text does not break the test.
    const std::string versionObject =
        "02 " + Hex({static_cast<std::uint8_t>(version.size())}) + " " + text(version);
    const std::string basic = "00 10 " + text("MB Tester TOLVEM") + " 01 0E "
                              + text("mbtester-slave") + " " + versionObject;
    // The answers are given without CRC. In the reply to 17 the byte count 10 is hexadecimal: 16
    // bytes, made up of 05, FF and the 14 characters of the name. A refusal sets the top bit of
    // the function, so 2B becomes AB.
    struct TRow {
        const char* Name;
        const char* Request;
        std::string Answer;
    } rows[] = {
        {"17 reports its address, running and its name", "05 11",
         "05 11 10 05 FF " + text("mbtester-slave")},
        {"43/14 basic stream", "05 2B 0E 01 00", "05 2B 0E 01 81 00 00 03 " + basic},
        {"43/14 regular stream gets the basic objects", "05 2B 0E 02 00",
         "05 2B 0E 02 81 00 00 03 " + basic},
        {"43/14 stream from object 2", "05 2B 0E 01 02",
         "05 2B 0E 01 81 00 00 01 " + versionObject},
        {"43/14 stream from an object it lacks starts again", "05 2B 0E 03 07",
         "05 2B 0E 03 81 00 00 03 " + basic},
        {"43/14 one object", "05 2B 0E 04 01",
         "05 2B 0E 04 81 00 00 01 01 0E " + text("mbtester-slave")},
        {"43/14 one object it lacks", "05 2B 0E 04 03", "05 AB 02"},
        {"43/14 read code 5", "05 2B 0E 05 00", "05 AB 03"},
        {"43/13 is another service", "05 2B 0D 00 00", "05 AB 01"},
        {"43/14 cut short", "05 2B 0E 01", "05 AB 03"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const ByteString answer = slave.Answer(WithModbusCRC(Bytes(row.Request)));
        // The two CRC bytes are cut off below, which needs an answer at least that long.
        ASSERT_GE(answer.size(), 2u);
        EXPECT_TRUE(CrcMatches(answer));
        EXPECT_EQ(Hex(ByteString(answer.begin(), answer.end() - 2)), row.Answer);
    }
}

// A result of 0 means the length cannot be told from the bytes so far, either because more are
// needed or because only silence ends the frame. For 15 and 16 the length is 7 bytes up to the
// byte count, the values and 2 of CRC: a count of F6, or 246, gives 255. The count is taken as it
// stands, so FF gives 264.
TEST(RequestLength, FramesEveryFunctionTheSlaveServes)
{
    struct Row {
        const char* name;
        const char* soFar;
        std::size_t expected;
    };
    const std::vector<Row> rows = {
        {"nothing yet", "", 0},
        {"an address alone", "01", 0},
        {"01", "01 01", 8},
        {"04", "01 04 00", 8},
        {"05", "01 05", 8},
        {"06", "01 06", 8},
        {"15 before its byte count", "01 0F 00 00 00 0A", 0},
        {"15 with 2 bytes of coils", "01 0F 00 00 00 0A 02", 11},
        {"16 with 246 value bytes", "01 10 00 00 00 7B F6", 255},
        {"16 with a byte count of 255", "01 10 00 00 00 7B FF", 264},
        {"an unknown function waits for silence", "01 07 00 00 00 00", 0},
        {"17", "01 11", 4},
        {"43/14", "01 2B 0E", 7},
        {"43 with another service waits for silence", "01 2B 0D", 0},
        {"an exception code is no request", "01 83", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RequestLength(Bytes(row.soFar)), row.expected);
    }
}

TEST(SlaveCommandLine, TakesAddressListsRangesAndFaults)
{
    // Mixes long and short names and both ways of giving a value, after an equals sign or as the
    // next argument. A repeated address option adds to the list, giving 1, 17 and 30.
    const TSlaveCommandLine line = ParseSlaveCommandLine({"--address",
                                                          "1,17",
                                                          "-a",
                                                          "30",
                                                          "--registers=10-20",
                                                          "-l",
                                                          "5",
                                                          "--baud",
                                                          "9600",
                                                          "--fault",
                                                          "crc:3",
                                                          "-f",
                                                          "silence:7",
                                                          "-f",
                                                          "garbage:2",
                                                          "--link",
                                                          "/tmp/x",
                                                          "--map",
                                                          "coils=0-99",
                                                          "-m",
                                                          "input-registers=5-5"},
                                                         "/default");
    ASSERT_EQ(line.Error, "");
    EXPECT_EQ(line.Options.Addresses, (std::vector<std::uint8_t>{1, 17, 30}));
    EXPECT_EQ(line.Options.FirstRegister, 10);
    EXPECT_EQ(line.Options.LastRegister, 20);
    EXPECT_EQ(line.Options.LatencyMs, 5);
    EXPECT_EQ(line.Options.BaudRate, 9600);
    ASSERT_EQ(line.Options.Faults.size(), 3u);
    // Faults keep the order in which they were given, which decides between two that are due at
    // once.
    EXPECT_EQ(line.Options.Faults[1].Kind, TFaultKind::Silence);
    EXPECT_EQ(line.Options.Faults[1].Every, 7);
    EXPECT_EQ(line.Options.Faults[2].Kind, TFaultKind::Garbage);
    EXPECT_EQ(line.Link, "/tmp/x");
    ASSERT_TRUE(line.Options.TableRanges[CoilTable].has_value());
    EXPECT_EQ(line.Options.TableRanges[CoilTable]->Last, 99);
    ASSERT_TRUE(line.Options.TableRanges[InputRegisterTable].has_value());
    EXPECT_EQ(line.Options.TableRanges[InputRegisterTable]->First, 5);
    // A table not named in a map option stays without a range of its own, so the slave uses the
    // common one for it.
    EXPECT_FALSE(line.Options.TableRanges[HoldingTable].has_value());
    EXPECT_EQ(ParseSlaveCommandLine({}, "/default").Link, "/default");
}

// Address 0 is the broadcast address and so cannot be served, and 65536 is one past the highest
// register. The last rows refuse combinations: two TCP links at once, or a TCP link together with
// a link path for the terminal.
TEST(SlaveCommandLine, RefusesWhatItCannotServe)
{
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--address", "0"},
                                               {"--address", "1,,2"},
                                               {"--registers", "20-10"},
                                               {"--registers", "5"},
                                               {"--fault", "noise:2"},
                                               {"--fault", "crc:0"},
                                               {"--map", "coils"},
                                               {"--map", "relays=0-9"},
                                               {"--map", "coils=9-0"},
                                               {"-m", "holding-registers=0-65536"},
                                               {"--latency"},
                                               {"--tcp", "70000"},
                                               {"--tcp", ":502"},
                                               {"--tcp", "1502", "--rtu-tcp", "1503"},
                                               {"--tcp", "1502", "--link", "/tmp/x"},
                                               {"--frobnicate"}})
        EXPECT_NE(ParseSlaveCommandLine(arguments, "/d").Error, "") << arguments[0];
}

// A port given alone is served on the loopback address, so other machines get in only if a host is
// named. Port 0 is accepted too. An IPv6 host needs brackets to part its own colons from the one
// before the port, and they are removed from Host.
TEST(SlaveCommandLine, TakesTcpEndpoints)
{
    const struct {
        std::vector<std::string> Arguments;
        TTcpLink Link;
        std::string Host;
        std::uint16_t Port;
    } rows[] = {
        {{"--tcp", "1502"}, TTcpLink::ModbusTcp, "127.0.0.1", 1502},
        {{"--tcp=0"}, TTcpLink::ModbusTcp, "127.0.0.1", 0},
        {{"--rtu-tcp", "0.0.0.0:4001"}, TTcpLink::RtuOverTcp, "0.0.0.0", 4001},
        {{"--tcp", "[::1]:502"}, TTcpLink::ModbusTcp, "::1", 502},
        {{"-a", "3", "--tcp", "localhost:1502"}, TTcpLink::ModbusTcp, "localhost", 1502},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Arguments.back());
        const TSlaveCommandLine line = ParseSlaveCommandLine(row.Arguments, "/d");
        ASSERT_EQ(line.Error, "");
        ASSERT_TRUE(line.Tcp);
        EXPECT_EQ(line.Tcp->Link, row.Link);
        EXPECT_EQ(line.Tcp->Host, row.Host);
        EXPECT_EQ(line.Tcp->Port, row.Port);
    }
    // Tcp stays empty without a TCP option, which tells the caller that the terminal is wanted.
    EXPECT_FALSE(ParseSlaveCommandLine({"-a", "3"}, "/d").Tcp);
}

} // namespace
