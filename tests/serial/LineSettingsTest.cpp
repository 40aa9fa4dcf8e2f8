/*
 * Checks the edits made to a termios record in memory, with no device involved. The three table
 * suites share one checker: a setter must change just its own bits of c_cflag, or return false and
 * leave the record as it was. The remaining tests cover the switch to raw mode, the comparison of
 * character frames and the count of bits in a character, starting from one deliberately unsuitable
 * record.
 */
#include "serial/LineSettings.h"
#include "support/NamedRow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A record as a terminal driver hands it out: cooked, echoing, with flow control.
termios CookedRecord()
{
    termios record{};
    // INPCK here and HUPCL below are set to show that they survive the switch to raw mode, unlike
    // the flags around them.
    record.c_iflag = ICRNL | IXON | IXOFF | IXANY | INLCR | ISTRIP | BRKINT | INPCK;
    record.c_oflag = OPOST | ONLCR;
    record.c_lflag = ECHO | ECHOE | ECHONL | ICANON | ISIG | IEXTEN;
    record.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
    // With these values a raw read could return empty after half a second, as VTIME counts tenths
    // of a second; the switch has to replace both.
    record.c_cc[VMIN] = 0;
    record.c_cc[VTIME] = 5;
    cfsetispeed(&record, B9600);
    cfsetospeed(&record, B9600);
    return record;
}

struct TCflagRow : TNamedRow {
    // Replaces the cooked flags whole, so a row states the full starting value and not a change to
    // it.
    tcflag_t Before;
    std::uint8_t Value;
    std::optional<tcflag_t> After; // none: refused, record unchanged
};

// Data bits, stop bits and parity setters have the same signature, so one function can check them
// all.
void ExpectEdit(bool (*edit)(termios&, std::uint8_t), const TCflagRow& row)
{
    termios record = CookedRecord();
    record.c_cflag = row.Before;
    // Copied after the row's flags are in, so it is exactly what the setter receives.
    const termios before = record;
    const bool valid = edit(record, row.Value);
    EXPECT_EQ(valid, row.After.has_value());
    // For a refused value the expectation falls back to the flags from before the call.
    EXPECT_EQ(record.c_cflag, row.After.value_or(before.c_cflag));
    EXPECT_EQ(record.c_iflag, before.c_iflag);
    EXPECT_EQ(cfgetospeed(&record), cfgetospeed(&before));
}

class DataBits : public testing::TestWithParam<TCflagRow> {};

TEST_P(DataBits, EditsOnlyTheCharacterSize)
{
    ExpectEdit(SetDataBits, GetParam());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, DataBits, testing::Values(
    TCflagRow{"five", CS8 | PARENB, 5, CS5 | PARENB},
    TCflagRow{"six", CS8, 6, CS6},
    TCflagRow{"seven_keeps_two_stop_bits", CS8 | CSTOPB, 7, CS7 | CSTOPB},
    TCflagRow{"eight", CS5, 8, CS8},
    TCflagRow{"four_refused", CS8, 4, std::nullopt},
    TCflagRow{"nine_refused", CS7, 9, std::nullopt},
    TCflagRow{"zero_refused", CS8, 0, std::nullopt}), TRowName());
// clang-format on

class StopBits : public testing::TestWithParam<TCflagRow> {};

// CSTOPB has no fixed meaning: on five data bits it gives one and a half stop bits, on eight it
// gives two. Code 1 is therefore taken on CS5 and refused on CS8, and code 2 the other way round.
TEST_P(StopBits, EditsOnlyTheStopBit)
{
    ExpectEdit(SetStopBits, GetParam());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, StopBits, testing::Values(
    TCflagRow{"one_clears_cstopb", CS8 | CSTOPB | PARENB, 0, CS8 | PARENB},
    TCflagRow{"two_on_eight_bits", CS8, 2, CS8 | CSTOPB},
    TCflagRow{"one_and_a_half_on_five_bits", CS5, 1, CS5 | CSTOPB},
    TCflagRow{"one_on_five_bits", CS5 | CSTOPB, 0, CS5},
    TCflagRow{"one_and_a_half_on_eight_bits_refused", CS8, 1, std::nullopt},
    TCflagRow{"two_on_five_bits_refused_as_it_would_give_one_and_a_half", CS5, 2, std::nullopt},
    TCflagRow{"code_3_refused", CS8 | CSTOPB, 3, std::nullopt},
    TCflagRow{"code_255_refused", CS8, 255, std::nullopt}), TRowName());
// clang-format on

class Parity : public testing::TestWithParam<TCflagRow> {};

// CMSPAR with PARODD is mark and without it space, so going from code 3 to 4 clears PARODD alone,
// and code 0 has to clear all three bits.
TEST_P(Parity, EditsOnlyTheParityBits)
{
    ExpectEdit(SetParity, GetParam());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Parity, testing::Values(
    TCflagRow{"none_clears_mark", CS8 | PARENB | PARODD | CMSPAR, 0, CS8},
    TCflagRow{"odd", CS8, 1, CS8 | PARENB | PARODD},
    TCflagRow{"even_clears_odd", CS8 | PARENB | PARODD, 2, CS8 | PARENB},
    TCflagRow{"mark", CS8, 3, CS8 | PARENB | CMSPAR | PARODD},
    TCflagRow{"space_from_mark", CS8 | PARENB | CMSPAR | PARODD, 4, CS8 | PARENB | CMSPAR},
    TCflagRow{"code_5_refused", CS8 | PARENB, 5, std::nullopt},
    TCflagRow{"code_255_refused", CS8, 255, std::nullopt}), TRowName());
// clang-format on

TEST(MakeTransparent, TurnsACookedLineRawAndKeepsTheCharacterFrameAndSpeed)
{
    termios record = CookedRecord();
    MakeTransparent(record);

    EXPECT_EQ(record.c_iflag & (ICRNL | INLCR | ISTRIP | BRKINT | IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(record.c_oflag & OPOST, 0u);
    EXPECT_EQ(record.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(record.c_cflag & CRTSCTS, 0u);
    // CREAD turns the receiver on, and CLOCAL makes the line ignore the modem control lines.
    EXPECT_EQ(record.c_cflag & (CREAD | CLOCAL), CREAD | CLOCAL);
    // VMIN 1 with VTIME 0 makes a blocking read wait for at least one byte, without a timer.
    EXPECT_EQ(record.c_cc[VMIN], 1);
    EXPECT_EQ(record.c_cc[VTIME], 0);

    EXPECT_EQ(record.c_cflag & (CSIZE | PARENB | CSTOPB | HUPCL), CS7 | PARENB | CSTOPB | HUPCL);
    EXPECT_EQ(record.c_iflag & INPCK, static_cast<tcflag_t>(INPCK));
    EXPECT_EQ(cfgetispeed(&record), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&record), static_cast<speed_t>(B9600));
}

TEST(SameCharacterFrame, ComparesSizeParityAndStopBitsOnly)
{
    const termios wanted = CookedRecord();
    termios actual = wanted;
    actual.c_iflag = 0;
    // Differs outside the character frame, as the input flags do, and must not count.
    actual.c_cflag |= CLOCAL;
    EXPECT_TRUE(SameCharacterFrame(actual, wanted));

    for (const tcflag_t bit :
         {tcflag_t(PARENB), tcflag_t(PARODD), tcflag_t(CMSPAR), tcflag_t(CSTOPB), tcflag_t(CS8)}) {
        // Starts afresh so that one difference is tested at a time. Flipping the CS8 bits on a CS7
        // record gives another size, not eight bits.
        actual = wanted;
        actual.c_cflag ^= bit;
        EXPECT_FALSE(SameCharacterFrame(actual, wanted)) << "bit " << bit;
    }
}

TEST(CharacterBits, CountsStartDataParityAndStopBits)
{
    struct Row {
        const char* name;
        std::uint8_t dataBits;
        std::uint8_t stopBits;
        std::uint8_t parity;
        double expected;
    };
    const Row rows[] = {
        {"8N1", 8, 0, 0, 10}, {"8E1", 8, 0, 2, 11},    {"8N2", 8, 2, 0, 11},
        {"7O2", 7, 2, 1, 11}, {"5N1.5", 5, 1, 0, 7.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        termios record = CookedRecord();
        // Data bits go first because the stop bits code is checked against them: code 1 in the
        // 5N1.5 row would be refused on the seven bits the record starts with.
        ASSERT_TRUE(SetDataBits(record, row.dataBits));
        ASSERT_TRUE(SetStopBits(record, row.stopBits));
        ASSERT_TRUE(SetParity(record, row.parity));
        // 7O2 is 1 + 7 + 1 + 2 = 11 bits and 5N1.5 is 1 + 5 + 1.5 = 7.5, hence a floating-point
        // count.
        EXPECT_DOUBLE_EQ(CharacterBits(record), row.expected);
    }
}

} // namespace
