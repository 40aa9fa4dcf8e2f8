// The simulated slave serving TCP in-process, polled through a real TMBPort and the poll engine.
#include "modbus/MBPort.h"
#include "support/PollRecord.h"
#include "support/TcpFarEnd.h"
#include "tests/modbus/HexBytes.h"
#include "tools/slave/SlaveTcp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(SlaveMbap, RequestsBecomeRtuAndAnswersTakeTheRequestsHeader)
{
    const ByteString request = Bytes("12 34 00 00 00 06 05 03 00 0A 00 01");
    EXPECT_EQ(Hex(RtuRequestOf(request)), Hex(WithModbusCRC(Bytes("05 03 00 0A 00 01"))));
    EXPECT_EQ(Hex(MbapAnswerOf(request, WithModbusCRC(Bytes("05 03 02 12 34")))),
              "12 34 00 00 00 05 05 03 02 12 34");
    ByteString badCrc = WithModbusCRC(Bytes("05 03 02 12 34"));
    badCrc.back() ^= 0x5A;
    EXPECT_EQ(Hex(MbapAnswerOf(request, badCrc)), "12 34 00 01 00 05 05 03 02 12 34");
    EXPECT_EQ(Hex(MbapAnswerOf(request, Bytes("05 03 02"))), "12 34 00 01 00 03 05 03 02");
}

class SimSlaveOverTcp : public testing::Test {
protected:
    void Serve(TTcpLink link, const TSimSlaveOptions& options = {})
    {
        Slave = std::make_unique<TSimTcpSlaveThread>(link, options);
        Open(Port);
    }

    void Open(TMBPort& port)
    {
        port.SetPortName(Slave->Name());
        ASSERT_TRUE(port.Connected()) << port.OpenFaultText();
        port.SetReadInterval(20);
    }

    // One poll of registers 10 to 12 at address 1, one attempt.
    TMBFrame Poll(TMBPort& port)
    {
        TPollInputs inputs;
        inputs.First = 10;
        inputs.Second = 3;
        TPollRecord polled;
        const TPollReports reports = polled.Reports(TPollRecord::TSleep::None);
        TPollPort line = PollPortOf(port);
        std::int32_t attempt = 0;
        PollOnce(line, inputs, reports, Statistics, attempt);
        return polled.Shown;
    }

    std::unique_ptr<TSimTcpSlaveThread> Slave;
    TMBPort Port;
    TMBStatistics Statistics;
};

TEST_F(SimSlaveOverTcp, ServesBothLinks)
{
    Serve(TTcpLink::ModbusTcp);
    TMBFrame frame = Poll(Port);
    EXPECT_EQ(frame.ErrorCode, NoFrameError);
    EXPECT_EQ(Hex(frame.Raw), "00 01 00 00 00 09 01 03 06 00 0A 00 0B 00 0C");

    Serve(TTcpLink::RtuOverTcp);
    frame = Poll(Port);
    EXPECT_EQ(frame.ErrorCode, NoFrameError);
    EXPECT_EQ(Hex(frame.Raw), Hex(WithModbusCRC(Bytes("01 03 06 00 0A 00 0B 00 0C"))));
}

// At 9600 baud the 11 bytes take over 10 ms, a byte at a time, far apart for a 1 ms interval.
TEST_F(SimSlaveOverTcp, PacedRtuAnswersComeInPiecesAndAreReadWhole)
{
    TSimSlaveOptions options;
    options.BaudRate = 9600;
    Serve(TTcpLink::RtuOverTcp, options);
    Port.SetReadInterval(1);
    const TMBFrame frame = Poll(Port);
    EXPECT_EQ(frame.ErrorCode, NoFrameError);
    EXPECT_EQ(frame.Raw.size(), 11u);
    EXPECT_GE(frame.Timing.DurationUs, 9000);
}

// Modbus TCP has no CRC: what spoils an answer's CRC on a line spoils its protocol identifier.
TEST_F(SimSlaveOverTcp, EachFaultReachesAModbusTcpMasterAsItsError)
{
    const struct {
        TFaultKind Kind;
        std::int32_t TMBStatistics::*Counter;
    } rows[] = {
        {TFaultKind::BadCrc, &TMBStatistics::LengthErrors},
        {TFaultKind::WrongAddress, &TMBStatistics::AddressErrors},
        {TFaultKind::Truncated, &TMBStatistics::LengthErrors},
        {TFaultKind::Garbage, &TMBStatistics::LengthErrors},
        {TFaultKind::Silence, &TMBStatistics::NoAnswer},
        {TFaultKind::Exception, &TMBStatistics::DeviceErrors},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.Kind));
        TSimSlaveOptions options;
        options.Faults = {{row.Kind, 1}};
        Serve(TTcpLink::ModbusTcp, options);
        Statistics = TMBStatistics{};
        Poll(Port);
        EXPECT_EQ(Statistics.*row.Counter, 1);
        EXPECT_EQ(Statistics.Requests, 1);
    }
}

// The second client's connect completes and its requests wait unanswered; once the first has
// left, it is served, and the answer to its old request, which comes first, is not taken.
TEST_F(SimSlaveOverTcp, ASecondClientWaitsUntilTheFirstLeaves)
{
    Serve(TTcpLink::ModbusTcp);
    EXPECT_EQ(Poll(Port).ErrorCode, NoFrameError);
    TMBPort second;
    Open(second);
    TMBFrame waiting = Poll(second);
    EXPECT_TRUE(waiting.Raw.empty());
    EXPECT_EQ(Statistics.NoAnswer, 1);

    Port.Close();
    const TMBFrame served = Poll(second);
    EXPECT_EQ(served.ErrorCode, NoFrameError);
    EXPECT_EQ(Hex(ByteString(served.Raw.begin(), served.Raw.begin() + 2)), "00 02");
}

TEST(SimSlaveTcpServe, ARequestThatIsNoModbusTcpFrameEndsTheConnection)
{
    TSimTcpSlaveThread slave(TTcpLink::ModbusTcp);
    TTcpPort port;
    port.SetPortName(slave.Name());
    ASSERT_TRUE(port.Connected);
    port.SetReadInterval(20);
    ASSERT_TRUE(port.WriteBytes(Bytes("00 01 00 07 00 06 01 03 00 0A 00 01")));
    ByteString read;
    EXPECT_FALSE(port.ReadBytes(read));
    EXPECT_TRUE(port.GoneSince());
    // The slave serves the next connection as ever.
    ASSERT_TRUE(port.WriteBytes(Bytes("00 02 00 00 00 06 01 03 00 0A 00 01")));
    ASSERT_TRUE(port.ReadBytes(read));
    EXPECT_EQ(Hex(read), "00 02 00 00 00 05 01 03 02 00 0A");
}

} // namespace
