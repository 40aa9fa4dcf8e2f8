#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"
#include "support/NamedRow.h"
#include "support/PollRecord.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tool's default settings.
constexpr std::uint32_t ReadInterval = 1;
constexpr std::int32_t RespondDelay = 100;
constexpr std::int32_t FailTryCount = 1;

// Polls through the real port and poll engine, keeping what the windows would be shown.
class TPacedPoller : public TPollRecord {
public:
    TPacedPoller(TModbusSlave& slave, std::uint32_t baudRate)
        : Slave(slave), Hooks(Reports(TSleep::Real))
    {
        Port.SetPortName(slave.PortPath());
        Port.SetParams(baudRate, 8, 0, 0);
        Port.SetReadInterval(ReadInterval);
    }

    // One poll of count registers from FirstRegister; then waits until the slave has finished
    // with every answer it made, so that nothing of this poll is still on its way.
    void Poll(int count, std::int32_t failTryCount = FailTryCount)
    {
        Rows.clear();
        Timings.clear();
        TPollInputs inputs;
        inputs.First = TModbusSlave::FirstRegister;
        inputs.Second = count;
        inputs.RespondDelay = RespondDelay;
        inputs.FailTryCount = failTryCount;
        TPollPort port = PollPortOf(Port);
        std::int32_t attemptIndex = 0;
        PollOnce(port, inputs, Hooks, Statistics, attemptIndex);
        ASSERT_TRUE(Slave.WaitUntilIdle());
    }

    bool ValuesRight(int count) const
    {
        if (Rows.size() != static_cast<std::size_t>(count))
            return false;
        for (int i = 0; i < count; ++i) {
            const int reg = TModbusSlave::FirstRegister + i;
            if (Rows[i].first != reg || Rows[i].second != TModbusSlave::Pattern(reg))
                return false;
        }
        return true;
    }

    TModbusSlave& Slave;
    TComPort Port;
    TPollReports Hooks;
    TMBStatistics Statistics;
};

struct TDeliveryRow : TNamedRow {
    TDelivery Delivery;
    std::uint32_t BaudRate;
    int Registers;
    int Polls;
};

class PacedDelivery : public testing::TestWithParam<TDeliveryRow> {};

TEST_P(PacedDelivery, EveryPollIsAnsweredWithTheRightValues)
{
    const TDeliveryRow& row = GetParam();
    TModbusSlave slave;
    slave.SetDelivery(row.Delivery, row.BaudRate);
    TPacedPoller poller(slave, row.BaudRate);
    for (int i = 0; i < row.Polls; ++i) {
        SCOPED_TRACE("poll " + std::to_string(i + 1));
        poller.Poll(row.Registers);
        EXPECT_TRUE(poller.Answered);
        EXPECT_EQ(poller.Shown.ErrorCode, NoFrameError);
        EXPECT_EQ(poller.Shown.Raw.size(), 5u + 2u * row.Registers);
        EXPECT_TRUE(poller.ValuesRight(row.Registers));
    }
    EXPECT_EQ(poller.Statistics.Requests, row.Polls);
}

std::vector<TDeliveryRow> DeliveryRows()
{
    const std::pair<const char*, TDelivery> models[] = {
        {"byte_by_byte", TDelivery::ByteByByte},
        {"fifo_14", TDelivery::Fifo14},
        {"usb_packets", TDelivery::UsbPackets},
    };
    std::vector<TDeliveryRow> rows = {{"whole_9600_125", TDelivery::Whole, 9600, 125, 3}};
    for (const auto& [name, delivery] : models)
        for (const std::uint32_t baudRate : {1200u, 9600u, 115200u})
            for (const int registers : {1, 125}) {
                // 125 registers at 1200 baud take two seconds a poll.
                const int polls = baudRate == 1200 && registers == 125 ? 2 : 3;
                rows.push_back({std::string(name) + "_" + std::to_string(baudRate) + "_"
                                    + std::to_string(registers),
                                delivery, baudRate, registers, polls});
            }
    return rows;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Models, PacedDelivery, testing::ValuesIn(DeliveryRows()),
                         TRowName());
// clang-format on

struct TGapRow : TNamedRow {
    TDelivery Delivery;
    std::uint32_t BaudRate;
    bool GapInsideFrame;
    // The time the model spreads the answer over, in milliseconds.
    std::int64_t ModelDurationMs;
};

class AnswerTiming : public testing::TestWithParam<TGapRow> {};

// The silences asserted here are 14 ms and more, against limits of 0.13 to 12.5 ms.
TEST_P(AnswerTiming, FlagsASilenceInsideTheFrameBeyondTheLimit)
{
    const TGapRow& row = GetParam();
    TModbusSlave slave;
    slave.SetDelivery(row.Delivery, row.BaudRate);
    TPacedPoller poller(slave, row.BaudRate);
    poller.Poll(125);
    ASSERT_TRUE(poller.Answered);
    ASSERT_EQ(poller.Timings.size(), 1u);
    const TReadTiming& timing = poller.Timings[0];
    EXPECT_TRUE(timing.HasAnswer());
    EXPECT_EQ(timing.GapInsideFrame(), row.GapInsideFrame)
        << "largest gap " << timing.LargestGapUs << " us, limit " << timing.GapLimitUs << " us";
    // The model's first piece can leave late and shorten the span by that much: half of it is
    // beyond any jitter here, and still far beyond a whole answer's.
    EXPECT_GE(timing.DurationUs, row.ModelDurationMs * 1000 / 2);
    EXPECT_EQ(poller.Shown.Timing.LargestGapUs, timing.LargestGapUs);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Models, AnswerTiming,
    testing::Values(TGapRow{"usb_packets_at_115200_have_16_ms_silences", TDelivery::UsbPackets,
                            115200, true, 64},
                    TGapRow{"fifo_chunks_at_9600_have_15_ms_silences", TDelivery::Fifo14, 9600,
                            true, 250},
                    TGapRow{"whole_answer_at_1200_has_none", TDelivery::Whole, 1200, false, 0}),
    TRowName());
// clang-format on

TEST(AnswerTiming, GapLimitIsOneAndAHalfCharactersOfTheLineSettings)
{
    TModbusSlave slave;
    TPacedPoller poller(slave, 1200);
    poller.Poll(1);
    ASSERT_EQ(poller.Timings.size(), 1u);
    // 10 bits a character at 1200 baud: 8333 us; a pseudo-terminal has no adapter latency.
    EXPECT_NEAR(poller.Timings[0].GapLimitUs, 12500, 1);
    // Timed from the request, through the response delay.
    EXPECT_LT(poller.Timings[0].TurnaroundUs, RespondDelay * 1000 / 2);
    poller.Port.SetParams(9600, 8, TwoStopBits, NoParity);
    poller.Poll(1);
    ASSERT_EQ(poller.Timings.size(), 1u);
    EXPECT_NEAR(poller.Timings[0].GapLimitUs, 1719, 1);
}

struct TFaultRow : TNamedRow {
    TFaultKind Fault;
    std::uint8_t ErrorCode;
    std::uint8_t ExceptionCode;
    // Garbage may look like the start of a shorter answer, which then ends the read.
    std::optional<std::size_t> RawSize;
    std::int32_t TMBStatistics::*Counter;
};

class FaultyAnswer : public testing::TestWithParam<TFaultRow> {};

// Read whole or not, a faulty answer is classified by the same rules.
TEST_P(FaultyAnswer, IsClassifiedByItsFault)
{
    const TFaultRow& row = GetParam();
    TModbusSlave slave;
    slave.SetDelivery(TDelivery::Fifo14, 9600);
    slave.ScheduleFault(row.Fault, 1);
    TPacedPoller poller(slave, 9600);
    poller.Poll(125);
    EXPECT_EQ(slave.Injected(row.Fault), 1);
    EXPECT_EQ(poller.Shown.ErrorCode, row.ErrorCode);
    EXPECT_EQ(poller.Shown.ExceptionCode, row.ExceptionCode);
    if (row.RawSize) {
        EXPECT_EQ(poller.Shown.Raw.size(), *row.RawSize);
    }
    EXPECT_EQ(poller.Statistics.*row.Counter, 1);
    EXPECT_EQ(poller.Statistics.Requests, 1);
    EXPECT_TRUE(poller.Rows.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Schedule, FaultyAnswer,
    testing::Values(
        TFaultRow{"bad_crc", TFaultKind::BadCrc, CrcError, 0, 255, &TMBStatistics::CrcErrors},
        TFaultRow{"wrong_address", TFaultKind::WrongAddress, AddressError, 0, 255,
                  &TMBStatistics::AddressErrors},
        TFaultRow{"truncated_to_its_header", TFaultKind::Truncated, LengthError, 0,
                  TruncatedLength, &TMBStatistics::LengthErrors},
        TFaultRow{"garbage", TFaultKind::Garbage, CrcError, 0, std::nullopt, &TMBStatistics::CrcErrors},
        TFaultRow{"silence", TFaultKind::Silence, LengthError, 0, 0, &TMBStatistics::NoAnswer},
        TFaultRow{"exception", TFaultKind::Exception, NoFrameError, 4, 5,
                  &TMBStatistics::DeviceErrors}),
    TRowName());
// clang-format on

TEST(PacedSlave, ASlaveThatStopsMidAnswerIsACrcErrorThenNoAnswer)
{
    TModbusSlave slave;
    slave.SetDelivery(TDelivery::ByteByByte, 9600);
    slave.StopMidAnswer(100);
    TPacedPoller poller(slave, 9600);
    poller.Poll(125, 2);
    EXPECT_EQ(poller.Statistics.CrcErrors, 1);
    EXPECT_EQ(poller.Statistics.NoAnswer, 1);
    EXPECT_EQ(poller.Statistics.Requests, 2);
    EXPECT_FALSE(poller.Answered);
    EXPECT_TRUE(poller.Shown.Raw.empty());
}

// Each answer comes after its read has given up, and before the next request is written.
TEST(PacedSlave, ALateAnswerIsNeverTakenForALaterRequest)
{
    TModbusSlave slave;
    slave.SetReplyDelay(std::chrono::milliseconds(RespondDelay + TComPort::ReadBoundMs + 200));
    TPacedPoller poller(slave, 9600);
    for (std::uint16_t poll = 1; poll <= 3; ++poll) {
        SCOPED_TRACE("poll " + std::to_string(poll));
        slave.SetRegister(TModbusSlave::FirstRegister, poll);
        poller.Poll(1);
        if (poller.Answered) {
            ASSERT_EQ(poller.Rows.size(), 1u);
            EXPECT_EQ(poller.Rows[0].second, poll);
        }
        // The stale answer waits in the port's queue when the next request is written.
        ASSERT_TRUE(slave.WaitForPortInput());
    }
    EXPECT_EQ(slave.Replies(), 3);
}

} // namespace
