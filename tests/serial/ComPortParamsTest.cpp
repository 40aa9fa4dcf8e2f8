/*
 * Checks that setting a port's line parameters either takes effect or leaves the line exactly as
 * it was. The port opens the slave side of a pseudo-terminal pair; the tests call SetParams and
 * read the line back through the master descriptor, as a termios record and as numeric speeds.
 * They look at no result from SetParams itself, so comparing the line before and after the call is
 * what tells acceptance from refusal. A refused request must also leave the port connected.
 */
#include "serial/BaudRate.h"
#include "serial/ComPorts.h"
#include "serial/PtyPair.h"
#include "support/NamedRow.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <cstring>
#include <string>

namespace {

// The line as the device holds it; termios calls on the master act on the port's side.
struct TLineState {
    termios Record{};
    TLineSpeed Speed;
};

TLineState LineOf(const TPtyPair& pair)
{
    TLineState state;
    EXPECT_EQ(tcgetattr(pair.MasterFd(), &state.Record), 0);
    // The numeric speed is asked for apart from the record, since a rate such as 14400 has no B
    // constant that the record could be compared with.
    EXPECT_TRUE(GetLineSpeed(pair.MasterFd(), state.Speed));
    return state;
}

void ExpectSameLine(const TLineState& actual, const TLineState& expected)
{
    EXPECT_EQ(actual.Record.c_cflag, expected.Record.c_cflag);
    EXPECT_EQ(actual.Record.c_iflag, expected.Record.c_iflag);
    EXPECT_EQ(actual.Record.c_oflag, expected.Record.c_oflag);
    EXPECT_EQ(actual.Record.c_lflag, expected.Record.c_lflag);
    // Compares the whole control character array, so a changed VMIN or VTIME counts as a changed
    // line too.
    EXPECT_EQ(std::memcmp(actual.Record.c_cc, expected.Record.c_cc, sizeof actual.Record.c_cc), 0);
    EXPECT_EQ(actual.Speed.Input, expected.Speed.Input);
    EXPECT_EQ(actual.Speed.Output, expected.Speed.Output);
}

class ComPortParams : public testing::Test {
protected:
    void SetUp() override
    {
        Port.SetPortName(Pair.SlavePath());
        // A fatal failure here keeps the test body from running against a port that did not open.
        ASSERT_TRUE(Port.Connected);
    }

    // Declared before Port and so destroyed after it: the port goes away while its line still
    // exists.
    TPtyPair Pair;
    TComPort Port;
};

struct TRateRow : TNamedRow {
    std::uint32_t BaudRate;
    std::uint8_t StopBits;
};

class Applied : public ComPortParams, public testing::WithParamInterface<TRateRow> {};

TEST_P(Applied, SetsTheRateAndStopBitsAndKeepsTheRest)
{
    const TRateRow& row = GetParam();
    const TLineState before = LineOf(Pair);
    Port.SetParams(row.BaudRate, 8, row.StopBits, 0);
    const TLineState after = LineOf(Pair);

    EXPECT_EQ(after.Speed.Input, row.BaudRate);
    EXPECT_EQ(after.Speed.Output, row.BaudRate);
    EXPECT_EQ(after.Record.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.Record.c_cflag & PARENB, 0u);
    // Stop bits are codes, not counts: 0 must leave CSTOPB clear and 2 must set it.
    EXPECT_EQ((after.Record.c_cflag & CSTOPB) != 0, row.StopBits == 2);
    EXPECT_EQ(after.Record.c_iflag, before.Record.c_iflag);
    EXPECT_EQ(after.Record.c_lflag, before.Record.c_lflag);
    EXPECT_EQ(after.Record.c_oflag, before.Record.c_oflag);
    EXPECT_EQ(after.Record.c_cc[VMIN], 1);
    EXPECT_TRUE(Port.Connected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Applied, testing::Values(
    TRateRow{"standard_9600", 9600, 0},
    TRateRow{"standard_115200_two_stop_bits", 115200, 2},
    TRateRow{"no_constant_14400", 14400, 0},
    TRateRow{"no_constant_56000_two_stop_bits", 56000, 2},
    TRateRow{"no_constant_128000", 128000, 0},
    TRateRow{"no_constant_256000", 256000, 0}),
    TRowName());
// clang-format on

TEST_F(ComPortParams, AStandardRateAfterAnOddOneReplacesIt)
{
    Port.SetParams(256000, 8, 0, 0);
    Port.SetParams(19200, 8, 0, 0);
    const TLineState after = LineOf(Pair);
    EXPECT_EQ(after.Speed.Input, 19200u);
    EXPECT_EQ(after.Speed.Output, 19200u);
    // The record must name the plain constant again; the numeric speeds alone would not show what
    // the odd rate left in it.
    EXPECT_EQ(cfgetospeed(&after.Record), static_cast<speed_t>(B19200));
}

struct TRefusedRow : TNamedRow {
    std::uint32_t BaudRate;
    std::uint8_t DataBits;
    std::uint8_t StopBits;
    std::uint8_t Parity;
};

class Refused : public ComPortParams, public testing::WithParamInterface<TRefusedRow> {};

// Starting from an odd rate, since a restore through plain tcsetattr would keep the new one.
TEST_P(Refused, LeavesTheLineExactlyAsItWas)
{
    const TRefusedRow& row = GetParam();
    // Two stop bits at 14400 differ from most rows in rate or stop bits. The mark parity row
    // repeats both, so there parity is the one thing asked to change.
    Port.SetParams(14400, 8, 2, 0);
    const TLineState before = LineOf(Pair);
    // Without this check a starting call that did nothing would let the comparison below pass for
    // the wrong reason.
    ASSERT_EQ(before.Speed.Output, 14400u);

    Port.SetParams(row.BaudRate, row.DataBits, row.StopBits, row.Parity);
    ExpectSameLine(LineOf(Pair), before);
    EXPECT_TRUE(Port.Connected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Refused, testing::Values(
    TRefusedRow{"rate_0", 0, 8, 0, 0},
    TRefusedRow{"data_bits_9", 9600, 9, 0, 0},
    TRefusedRow{"data_bits_4", 9600, 4, 0, 0},
    TRefusedRow{"stop_bits_code_255", 9600, 8, 255, 0},
    TRefusedRow{"one_and_a_half_stop_bits_on_8_data_bits", 9600, 8, 1, 0},
    TRefusedRow{"parity_code_5", 9600, 8, 0, 5},
    TRefusedRow{"parity_code_255", 9600, 8, 0, 255},
    TRefusedRow{"even_parity_the_device_drops_with_a_new_rate", 256000, 8, 0, 2},
    TRefusedRow{"mark_parity_the_device_drops", 14400, 8, 2, 3},
    TRefusedRow{"seven_data_bits_the_device_widens", 9600, 7, 0, 0}),
    TRowName());
// clang-format on

TEST(ComPortParamsClosed, SetParamsWithoutADeviceDoesNothing)
{
    TPtyPair pair;
    TComPort port;
    port.SetPortName(pair.SlavePath());
    // The pair stays open, so the line can still be read through the master after the port has let
    // go of it.
    port.Close();
    const TLineState before = LineOf(pair);
    port.SetParams(14400, 8, 2, 0);
    ExpectSameLine(LineOf(pair), before);
}

} // namespace
