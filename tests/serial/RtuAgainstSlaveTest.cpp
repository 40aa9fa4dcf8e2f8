/*
 * Polls a TModbusSlave through a TComPort and checks how each answer is classified. The fixture
 * connects the port to the slave's path before each test, and its helper builds a request, sends
 * it and receives the answer into one frame. The tests then compare the frame's fields with
 * expected bytes made from the slave's own register pattern, and the slave's counters tell whether
 * a request arrived. The last test bypasses port and fixture and drives the line with raw reads
 * and writes, because it needs hundreds of requests in flight at once.
 */
#include "modbus/RtuFrames.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"
#include "support/NamedRow.h"

#include "serial/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// The response delay is left to the port: a read with an interval waits for the first byte.
class RtuAgainstSlave : public testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test polls through a port that
    // did not connect.
    void SetUp() override
    {
        Port.SetPortName(Slave.PortPath());
        ASSERT_TRUE(Port.Connected);
        Port.SetParams(19200, 8, 0, 0);
        Port.SetReadInterval(20);
    }

    // The address and function that were sent also go to the receiver, which judges the answer
    // against them. A failed send is only recorded, because ASSERT cannot be used in a function
    // that returns a value.
    TMBFrame Poll(std::uint8_t address, std::uint8_t function, int first, int second)
    {
        TMBFrame frame;
        EXPECT_TRUE(SendFrame(Port, BuildRequest(address, function, first, second)));
        ReceiveFrame(Port, address, function, frame);
        return frame;
    }

    // Builds the data part expected in a read answer: the byte count, then each register with its
    // high byte first. Five registers give a count of 10 and 11 bytes in all.
    static ByteString RegisterBytes(int firstRegister, int count)
    {
        ByteString bytes{static_cast<std::uint8_t>(2 * count)};
        for (int reg = firstRegister; reg < firstRegister + count; ++reg) {
            const std::uint16_t value = TModbusSlave::Pattern(reg);
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        }
        return bytes;
    }

    // Declared before the port, so the slave is destroyed after the port that is connected to it.
    TModbusSlave Slave;
    TComPort Port;
};

TEST_F(RtuAgainstSlave, ReadsFiveHoldingRegisters)
{
    const TMBFrame frame = Poll(1, 3, 1000, 5);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_EQ(frame.ExceptionCode, 0);
    EXPECT_EQ(frame.Data, RegisterBytes(1000, 5));
    // Address, function, 11 data bytes and a two-byte CRC.
    EXPECT_EQ(frame.Raw.size(), 15u);
}

TEST_F(RtuAgainstSlave, ReadsTheLastRegisters)
{
    // 65531 to 65535 ends exactly on the highest 16-bit address. The helper counts in int, so its
    // loop bound of 65536 does not wrap.
    const TMBFrame frame = Poll(1, 3, 65531, 5);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_EQ(frame.Data, RegisterBytes(65531, 5));
}

TEST_F(RtuAgainstSlave, WritesARegisterAndReadsItBack)
{
    const TMBFrame written = Poll(1, 6, 1002, 0xBEEF);
    EXPECT_EQ(written.ErrorCode, 0);
    // A write is answered with an echo of the register and the value: 1002 is 0x03EA.
    EXPECT_EQ(written.Data, (ByteString{0x03, 0xEA, 0xBE, 0xEF}));
    EXPECT_EQ(Slave.Register(1002), 0xBEEF);

    const TMBFrame read = Poll(1, 3, 1001, 3);
    EXPECT_EQ(read.ErrorCode, 0);
    ByteString expected = RegisterBytes(1001, 3);
    // Byte 0 is the count and bytes 1 and 2 are register 1001, so register 1002 sits in bytes 3
    // and 4.
    expected[3] = 0xBE;
    expected[4] = 0xEF;
    EXPECT_EQ(read.Data, expected);
}

struct TExceptionRow : TNamedRow {
    std::uint8_t Function;
    int First;
    int Second;
};

// The fixture is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class IllegalAddress : public RtuAgainstSlave, public testing::WithParamInterface<TExceptionRow> {};

TEST_P(IllegalAddress, GivesExceptionCode2AndNoError)
{
    const TExceptionRow& row = GetParam();
    const TMBFrame frame = Poll(1, row.Function, row.First, row.Second);
    EXPECT_EQ(frame.ErrorCode, 0);
    EXPECT_EQ(frame.ExceptionCode, 2);
    EXPECT_TRUE(frame.Data.empty());
    // Address, function with its high bit set, exception code and CRC: a read, function 3, comes
    // back as 0x83.
    ASSERT_EQ(frame.Raw.size(), 5u);
    EXPECT_EQ(frame.Raw[1], row.Function | 0x80);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, IllegalAddress, testing::Values(
    TExceptionRow{"read_below_the_served_range", 3, 999, 1},
    TExceptionRow{"read_running_past_the_last_register", 3, 65534, 5},
    TExceptionRow{"write_below_the_served_range", 6, 10, 1}),
    TRowName());
// clang-format on

TEST_F(RtuAgainstSlave, ASilentSlaveIsNoAnswer)
{
    Slave.SetSilent(true);
    const TMBFrame frame = Poll(1, 3, 1000, 5);
    // Shows that the request did reach the slave, so the empty frame comes from its silence and
    // not from a lost request.
    EXPECT_TRUE(Slave.WaitForRequests(1));
    EXPECT_EQ(frame.ErrorCode, 1);
    EXPECT_TRUE(frame.Raw.empty());
}

TEST_F(RtuAgainstSlave, ARequestForAnotherAddressIsNoAnswer)
{
    const TMBFrame frame = Poll(2, 3, 1000, 5);
    EXPECT_EQ(frame.ErrorCode, 1);
    EXPECT_TRUE(frame.Raw.empty());
    EXPECT_EQ(Slave.Requests(), 0);
}

// The fixture itself, when requests come faster than their answers go: libmodbus answers each
// at once, and the answers back up behind the line, hundreds of them, more than the socket
// between it and the line holds. Each is still delivered whole and in turn, and the slave
// answers the test's questions meanwhile.
TEST(ModbusSlaveFixture, AnswersThatBackUpAreAllDelivered)
{
    using namespace std::chrono_literals;
    constexpr std::size_t Polls = 600;
    TModbusSlave slave;
    slave.SetReplyDelay(1ms);
    // Without O_NONBLOCK, a write to a full line would block while the answers that must be read
    // pile up on the other side.
    const int line = open(slave.PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(line, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(line, &raw), 0);
    // Raw mode stops the terminal from echoing, translating or interpreting bytes, which binary
    // frames would not survive.
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(line, TCSANOW, &raw), 0);
    // 125 registers: answers of 255 bytes, so a few hundred fill the socket.
    const ByteString request = WithModbusCRC(BuildRequest(1, 3, 1000, 125));
    ByteString requests;
    for (std::size_t poll = 0; poll < Polls; ++poll)
        requests.insert(requests.end(), request.begin(), request.end());
    ByteString answers;
    std::size_t written = 0;
    // One deadline bounds the whole exchange, not each wait.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The line's buffers are small: the requests go out while the answers are read.
    while (answers.size() < Polls * 255
           && WaitFor(line, written < requests.size() ? POLLIN | POLLOUT : POLLIN, deadline)
                  == TWait::Ready) {
        // Both directions are tried whichever one is ready. A call that cannot proceed returns no
        // positive count and so changes nothing.
        const ssize_t sent = write(line, requests.data() + written, requests.size() - written);
        if (sent > 0)
            written += std::size_t(sent);
        std::uint8_t buffer[4096];
        const ssize_t got = read(line, buffer, sizeof buffer);
        if (got > 0)
            answers.insert(answers.end(), buffer, buffer + got);
    }
    close(line);
    ASSERT_EQ(answers.size(), Polls * 255);
    EXPECT_TRUE(slave.WaitUntilIdle());
    EXPECT_EQ(slave.Requests(), int(Polls));
    EXPECT_EQ(slave.Replies(), int(Polls));
    TMBFrame last;
    // The last 255 bytes are one whole answer: 3 of header, 250 of registers and 2 of CRC. Index
    // 124 counts from register 1000, hence 1124.
    ClassifyResponse(true, ByteString(answers.end() - 255, answers.end()), 1, 3, last);
    ASSERT_EQ(last.ErrorCode, NoFrameError);
    EXPECT_EQ(RegisterValue(last.Data, 124), TModbusSlave::Pattern(1124));
}

} // namespace
