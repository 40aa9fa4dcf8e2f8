#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "serial/PtyPair.h"
#include "tests/modbus/HexBytes.h"
#include "tools/slave/SlaveCommandLine.h"
#include "tools/slave/SlaveLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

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
    void Serve(const TSimSlaveOptions& options)
    {
        Slave = std::make_unique<TSimSlaveThread>(options);
        Port.SetPortName(Slave->DevicePath());
        ASSERT_TRUE(Port.Connected);
        Port.SetParams(19200, 8, 0, 0);
        Port.SetReadInterval(20);
    }

    // One poll as the window runs it, one attempt; returns the response frame.
    TMBFrame Poll(int address, int function, int first, int second)
    {
        TPollPort line = PollPortOf(Port);
        TMBFrame response;
        TPollReports reports;
        reports.AddFrame = [&response](std::uint8_t direction, TMBFrame frame) {
            if (direction == RX)
                response = frame;
        };
        reports.SetRegisterValue = [](std::uint16_t, std::uint16_t) {};
        reports.ShowStatistics = [] {};
        reports.ShowProcess = [](bool, bool, std::int32_t) {};
        reports.Sleep = [](std::int32_t) {};
        std::int32_t attempt = 0;
        PollOnce(line, {address, function, first, second, 0, 1}, reports, Statistics, attempt);
        return response;
    }

    static std::string Values(int address, int first, int count)
    {
        ByteString bytes{static_cast<std::uint8_t>(2 * count)};
        for (int reg = first; reg < first + count; ++reg) {
            bytes.push_back(static_cast<std::uint8_t>(TSimSlave::Pattern(address, reg) >> 8));
            bytes.push_back(static_cast<std::uint8_t>(TSimSlave::Pattern(address, reg) & 0xFF));
        }
        return Hex(bytes);
    }

    std::unique_ptr<TSimSlaveThread> Slave;
    TComPort Port;
    TMBStatistics Statistics;
};

TEST_F(SimSlavePoll, EachServedAddressAnswersWithItsOwnPattern)
{
    Serve(With([](TSimSlaveOptions& o) { o.Addresses = {1, 17}; }));
    const TMBFrame first = Poll(1, 3, 1000, 5);
    EXPECT_EQ(first.ErrorCode, 0);
    EXPECT_EQ(Hex(first.Data), Values(1, 1000, 5));
    EXPECT_EQ(Hex(first.Data), "0A 03 E8 03 E9 03 EA 03 EB 03 EC");
    const TMBFrame second = Poll(17, 3, 1000, 2);
    EXPECT_EQ(second.ErrorCode, 0);
    EXPECT_EQ(Hex(second.Data), Values(17, 1000, 2));

    EXPECT_TRUE(Poll(2, 3, 1000, 5).Raw.empty());
    EXPECT_EQ(Statistics.NoAnswer, 1);
}

TEST_F(SimSlavePoll, WriteChangesOnlyThatAddressRegister)
{
    Serve(With([](TSimSlaveOptions& o) { o.Addresses = {1, 17}; }));
    const TMBFrame echo = Poll(17, 6, 1002, 0xBEEF);
    EXPECT_EQ(Hex(echo.Raw), Hex(WithModbusCRC(BuildRequest(17, 6, 1002, 0xBEEF))));
    EXPECT_EQ(Slave->Slave().Register(17, 1002), 0xBEEF);
    EXPECT_EQ(Slave->Slave().Register(1, 1002), 1002);
    EXPECT_EQ(Hex(Poll(17, 3, 1002, 1).Data), "02 BE EF");
}

TEST_F(SimSlavePoll, RequestsOutsideTheRangeGetExceptions)
{
    Serve(With([](TSimSlaveOptions& o) {
        o.FirstRegister = 100;
        o.LastRegister = 199;
    }));
    struct TRow {
        const char* Name;
        int Function, First, Second;
        std::uint8_t Exception;
    } rows[] = {
        {"read across the last register", 3, 198, 3, 2},
        {"read below the first register", 3, 99, 1, 2},
        {"write past the last register", 6, 200, 7, 2},
        {"read of no register", 3, 100, 0, 3},
        {"read of more than 125 registers", 3, 100, 126, 3},
    };
    for (const TRow& row : rows) {
        const TMBFrame frame = Poll(1, row.Function, row.First, row.Second);
        EXPECT_EQ(frame.ErrorCode, 0) << row.Name;
        EXPECT_EQ(frame.ExceptionCode, row.Exception) << row.Name;
    }
    EXPECT_EQ(Poll(1, 3, 100, 100).ErrorCode, 0);
    EXPECT_EQ(Slave->Slave().Register(1, 200), 0);
}

TEST_F(SimSlavePoll, EachFaultReachesTheMasterAsItsError)
{
    struct TRow {
        const char* Name;
        TFaultKind Kind;
        std::uint8_t ErrorCode, ExceptionCode;
        std::size_t RawSize;
    } rows[] = {
        {"bad CRC", TFaultKind::BadCrc, 5, 0, 7},
        {"wrong address", TFaultKind::WrongAddress, 2, 0, 7},
        {"truncated answer", TFaultKind::Truncated, 1, 0, 3},
        {"silence", TFaultKind::Silence, 1, 0, 0},
        {"exception", TFaultKind::Exception, 0, TSimSlave::FaultException, 5},
    };
    for (const TRow& row : rows) {
        Serve(With([&row](TSimSlaveOptions& o) { o.Faults = {{row.Kind, 1}}; }));
        const TMBFrame frame = Poll(1, 3, 1000, 1);
        EXPECT_EQ(frame.ErrorCode, row.ErrorCode) << row.Name;
        EXPECT_EQ(frame.ExceptionCode, row.ExceptionCode) << row.Name;
        EXPECT_EQ(frame.Raw.size(), row.RawSize) << row.Name << ": " << Hex(frame.Raw);
    }
}

TEST_F(SimSlavePoll, FaultsComeOnTheirScheduleAndTheFirstDueWins)
{
    Serve(With([](TSimSlaveOptions& o) {
        o.Faults = {{TFaultKind::BadCrc, 3}, {TFaultKind::Silence, 2}};
    }));
    std::vector<int> codes;
    for (int poll = 0; poll < 6; ++poll) {
        const TMBFrame frame = Poll(1, 3, 1000, 1);
        codes.push_back(frame.Raw.empty() ? -1 : frame.ErrorCode);
    }
    EXPECT_EQ(codes, (std::vector<int>{0, -1, 5, -1, 0, 5}));
    EXPECT_EQ(Slave->Slave().Replies(), 6);
}

TEST_F(SimSlavePoll, PacedAnswerArrivesInPiecesAndWhole)
{
    Serve(With([](TSimSlaveOptions& o) { o.BaudRate = 38400; }));
    const auto start = std::chrono::steady_clock::now();
    const TMBFrame frame = Poll(1, 3, 0, 125);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_EQ(frame.Raw.size(), 255u);
    // 255 characters of 260 us each.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(255 * 260));
}

TEST_F(SimSlavePoll, LatencyDelaysTheAnswer)
{
    Serve(With([](TSimSlaveOptions& o) { o.LatencyMs = 200; }));
    const auto start = std::chrono::steady_clock::now();
    const TMBFrame frame = Poll(1, 3, 1000, 1);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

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
    TPtyPair pair;
    TSimSlaveThread slave(pair.MasterFd(), With([](TSimSlaveOptions& o) { o.Addresses = {9}; }));
    EXPECT_EQ(slave.DevicePath(), "");
    TComPort port;
    port.SetPortName(pair.SlavePath());
    ASSERT_TRUE(port.Connected);
    port.SetReadInterval(20);
    TMBFrame frame;
    ASSERT_TRUE(SendFrame(port, BuildRequest(9, 3, 7, 1)));
    ReceiveFrame(port, 9, 3, frame);
    EXPECT_EQ(Hex(frame.Data), Hex({2, 0x1F, 0x47}));
}

TEST(SimSlaveAnswer, IgnoresBadCrcAndExecutesBroadcastWritesSilently)
{
    TSimSlave slave(With([](TSimSlaveOptions& o) { o.Addresses = {1, 2}; }));
    ByteString corrupted = WithModbusCRC(BuildRequest(1, 3, 0, 1));
    corrupted.back() ^= 1;
    EXPECT_TRUE(slave.Answer(corrupted).empty());
    EXPECT_TRUE(slave.Answer(WithModbusCRC(BuildRequest(0, 6, 5, 77))).empty());
    EXPECT_EQ(slave.Register(1, 5), 77);
    EXPECT_EQ(slave.Register(2, 5), 77);
    EXPECT_EQ(Hex(slave.Answer(WithModbusCRC(BuildRequest(2, 4, 0, 1)))),
              Hex(ExceptionAnswer(2, 4, 1)));
}

TEST(SlaveCommandLine, TakesAddressListsRangesAndFaults)
{
    const TSlaveCommandLine line = ParseSlaveCommandLine(
        {"--address", "1,17", "-a", "30", "--registers=10-20", "-l", "5", "--baud", "9600",
         "--fault", "crc:3", "-f", "silence:7", "--link", "/tmp/x"},
        "/default");
    ASSERT_EQ(line.Error, "");
    EXPECT_EQ(line.Options.Addresses, (std::vector<std::uint8_t>{1, 17, 30}));
    EXPECT_EQ(line.Options.FirstRegister, 10);
    EXPECT_EQ(line.Options.LastRegister, 20);
    EXPECT_EQ(line.Options.LatencyMs, 5);
    EXPECT_EQ(line.Options.BaudRate, 9600);
    ASSERT_EQ(line.Options.Faults.size(), 2u);
    EXPECT_EQ(line.Options.Faults[1].Kind, TFaultKind::Silence);
    EXPECT_EQ(line.Options.Faults[1].Every, 7);
    EXPECT_EQ(line.Link, "/tmp/x");
    EXPECT_EQ(ParseSlaveCommandLine({}, "/default").Link, "/default");
}

TEST(SlaveCommandLine, RefusesWhatItCannotServe)
{
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--address", "0"},
                                               {"--address", "1,,2"},
                                               {"--registers", "20-10"},
                                               {"--registers", "5"},
                                               {"--fault", "noise:2"},
                                               {"--fault", "crc:0"},
                                               {"--latency"},
                                               {"--frobnicate"}})
        EXPECT_NE(ParseSlaveCommandLine(arguments, "/d").Error, "") << arguments[0];
}

} // namespace
