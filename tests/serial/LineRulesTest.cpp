/*
 * Checks the timing rules for reads and requests without any waiting or device. A rule gets the
 * state of the line and the present time as values and returns a step: done, or the time until
 * which to go on. Rows give times in microseconds from a common start, so a deadline can be
 * compared exactly. The last two tests check the character time and the frame silence that such
 * deadlines are built from.
 */
#include "serial/LineRules.h"
#include "serial/BaudRate.h"
#include "serial/ComPorts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Every time in a row counts from one start, in microseconds.
const TLineClock::time_point T0 = TLineClock::time_point() + std::chrono::hours(1);

// The start lies an hour past the clock's zero, so a time point left at its default cannot pass
// for one a row has set.
TLineClock::time_point At(std::int64_t us)
{
    return T0 + microseconds(us);
}

// The rule with the port's bound, size and margin, on a line of 1 ms a character (10000 baud
// 8N1) without an adapter.
TReadRule ToolRule(std::uint32_t interval, bool answer)
{
    // Bound, size and margin come from the port's own constants. The rows' expected numbers are
    // written out, so changing a constant there means changing rows here.
    TReadRule rule;
    rule.ReadInterval = interval;
    rule.Bound = milliseconds(TComPort::ReadBoundMs);
    rule.ReadSize = TComPort::ReadSize;
    rule.CharacterTime = milliseconds(1);
    rule.AnswerMargin = milliseconds(TComPort::AnswerMarginMs);
    rule.Answer = answer;
    return rule;
}

struct TReadRow {
    std::string Name;
    TReadRule Rule;
    std::size_t Received;
    std::int64_t LastUs;
    // The answer's full length in bytes, or 0 while it is not known.
    std::size_t Told;
    std::int64_t NowUs;
    // Until when the read goes on, in us from the start; nothing for done.
    std::optional<std::int64_t> UntilUs;
    // Once done: whether the answer was left unfinished.
    bool EndedShort = false;
};

void PrintTo(const TReadRow& row, std::ostream* out)
{
    *out << row.Name;
}

TReadRule WithAdapter(TReadRule rule, milliseconds latency)
{
    // The rule is taken by value, so the caller's rule stays without an adapter.
    rule.AdapterLatency = latency;
    return rule;
}

class ReadRule : public testing::TestWithParam<TReadRow> {};

// Take 3 of 25 bytes, the last at 2000 us, with a 1 ms interval. At 3500 us the interval has
// passed, but 22 bytes are missing, so the read goes on until 2000 + 22000 + 50000 = 74000 us.
// With the last byte at 999000 us the same sum gives 1071000 us, past the one-second bound, and
// the allowance still holds.
TEST_P(ReadRule, EndsTheReadAsTheRowSays)
{
    const TReadRow& row = GetParam();
    const TReadSoFar soFar{T0, row.Received, At(row.LastUs), row.Told};
    const TLineStep step = row.Rule.Next(soFar, At(row.NowUs));
    if (row.UntilUs) {
        // Fatal, because the deadline means something only while the step is not done.
        ASSERT_FALSE(step.Done);
        EXPECT_EQ(step.Until, At(*row.UntilUs));
    } else {
        ASSERT_TRUE(step.Done);
        // At 74000 us the read with 3 of 25 bytes is done and counts as short. Ending in silence,
        // by the interval or with a full buffer does not.
        EXPECT_EQ(row.Rule.EndedShort(soFar), row.EndedShort);
    }
}

// An answer's allowance is the missing characters, the
// adapter's latency and the 50 ms margin, counted from the last byte.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ReadRule, testing::Values(
    TReadRow{"read_all_with_nothing_queued_returns_at_once",
             ToolRule(TComPort::MAXDWORD, true), 0, 0, 0, 0, std::nullopt},
    TReadRow{"read_all_with_a_whole_answer_returns_at_once",
             ToolRule(TComPort::MAXDWORD, true), 7, 0, 7, 0, std::nullopt},
    TReadRow{"read_all_waits_for_the_rest_of_an_answer_begun",
             ToolRule(TComPort::MAXDWORD, true), 3, 0, 7, 0, 4 * 1000 + 50'000},
    TReadRow{"plain_read_all_never_waits",
             ToolRule(TComPort::MAXDWORD, false), 1, 0, 0, 0, std::nullopt},
    TReadRow{"silence_waits_for_the_bound",
             ToolRule(20, true), 0, 0, 0, 0, 1'000'000},
    TReadRow{"silence_ends_at_the_bound",
             ToolRule(20, true), 0, 0, 0, 1'000'000, std::nullopt},
    TReadRow{"interval_counts_from_the_last_byte_not_the_start",
             ToolRule(20, false), 4, 300'000, 0, 310'000, 320'000},
    TReadRow{"interval_passed_since_the_last_byte_ends_the_read",
             ToolRule(20, false), 4, 300'000, 0, 320'000, std::nullopt},
    TReadRow{"interval_longer_than_the_bound_ends_at_the_bound",
             ToolRule(5000, false), 4, 300'000, 0, 310'000, 1'000'000},
    TReadRow{"interval_0_reads_until_the_bound",
             ToolRule(0, false), 100, 900'000, 0, 950'000, 1'000'000},
    TReadRow{"a_full_buffer_ends_the_read",
             ToolRule(0, true), 512, 10'000, 600, 10'000, std::nullopt},
    TReadRow{"the_expected_length_outlasts_the_interval",
             ToolRule(1, true), 3, 2'000, 25, 3'500, 2'000 + 22 * 1000 + 50'000},
    TReadRow{"the_expected_length_outlasts_the_bound",
             ToolRule(1, true), 3, 999'000, 25, 1'000'500, 999'000 + 22 * 1000 + 50'000},
    TReadRow{"an_answer_cut_after_its_allowance_ended_short",
             ToolRule(1, true), 3, 2'000, 25, 2'000 + 22 * 1000 + 50'000, std::nullopt, true},
    TReadRow{"a_whole_answer_ends_by_the_interval",
             ToolRule(1, true), 25, 30'000, 25, 30'500, 31'000},
    TReadRow{"one_byte_waits_for_the_shortest_answer",
             ToolRule(1, true), 1, 1'000, 0, 2'500, 1'000 + 4 * 1000 + 50'000},
    TReadRow{"two_bytes_of_unknown_function_wait_for_five",
             ToolRule(1, true), 2, 1'000, 0, 2'500, 1'000 + 3 * 1000 + 50'000},
    TReadRow{"five_bytes_of_unknown_function_end_by_the_interval",
             ToolRule(1, true), 5, 6'000, 0, 6'500, 7'000},
    TReadRow{"a_plain_read_has_no_shortest_answer",
             ToolRule(1, false), 1, 1'000, 0, 2'500, std::nullopt},
    TReadRow{"a_16_ms_adapter_without_sys_is_given_as_a_value",
             WithAdapter(ToolRule(1, true), milliseconds(16)), 3, 2'000, 25, 3'500,
             2'000 + 22 * 1000 + 16'000 + 50'000}),
    [](const testing::TestParamInfo<TReadRow>& info) { return info.param.Name; });
// clang-format on

struct TTurnRow {
    std::string Name;
    nanoseconds CharacterTime;
    // Empty when nothing has come since the port was opened; then there is no silence to wait out.
    std::optional<std::int64_t> LastReceivedUs;
    bool Unsettled;
    // The bound counts from here, not from the last byte, so steady noise cannot put the request
    // off for ever.
    std::int64_t AskedUs;
    std::int64_t NowUs;
    std::optional<std::int64_t> UntilUs;
};

void PrintTo(const TTurnRow& row, std::ostream* out)
{
    *out << row.Name;
}

class RequestRule : public testing::TestWithParam<TTurnRow> {};

// On an unsettled line with the last byte at 0, the wait at 1 ms a character lasts until 3500 +
// 16000 = 19500 us. Asked at 500000 us, that time is long past and the request goes at once. With
// a byte at 1000000 us the silence would end later than the bound, so the bound decides.
TEST_P(RequestRule, LetsTheRequestGoAsTheRowSays)
{
    const TTurnRow& row = GetParam();
    // All rows get the 16 ms adapter, so those with a settled line also prove that its latency is
    // left out.
    const TRequestRule rule{row.CharacterTime, milliseconds(16),
                            milliseconds(TComPort::WriteBoundMs)};
    TLineSinceRequest line;
    if (row.LastReceivedUs)
        line.LastReceived = At(*row.LastReceivedUs);
    line.Unsettled = row.Unsettled;
    line.Asked = At(row.AskedUs);
    const TLineStep step = rule.Next(line, At(row.NowUs));
    if (row.UntilUs) {
        ASSERT_FALSE(step.Done);
        EXPECT_EQ(step.Until, At(*row.UntilUs));
    } else {
        EXPECT_TRUE(step.Done);
    }
}

// At 1 ms a character three and a half characters are 3500 us; at 100 us, 350 us, so the
// 1.75 ms floor holds. The adapter's 16 ms count only while the line is unsettled.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RequestRule, testing::Values(
    TTurnRow{"nothing_received_since_opening_goes_at_once",
             milliseconds(1), std::nullopt, false, 0, 0, std::nullopt},
    TTurnRow{"a_clean_answer_leaves_a_frame_silence",
             milliseconds(1), 0, false, 1'000, 1'000, 3'500},
    TTurnRow{"after_the_frame_silence_the_request_goes",
             milliseconds(1), 0, false, 1'000, 3'500, std::nullopt},
    TTurnRow{"a_fast_line_keeps_1750_us",
             microseconds(100), 0, false, 100, 100, 1'750},
    TTurnRow{"an_unsettled_line_also_waits_for_the_adapter",
             milliseconds(1), 0, true, 1'000, 1'000, 3'500 + 16'000},
    TTurnRow{"a_long_quiet_line_needs_no_wait",
             milliseconds(1), 0, true, 500'000, 500'000, std::nullopt},
    TTurnRow{"a_line_that_never_falls_silent_holds_the_request_for_the_bound_at_most",
             milliseconds(1), 1'000'000, true, 0, 990'000, 1'000'000},
    TTurnRow{"the_bound_lets_the_request_go",
             milliseconds(1), 1'000'000, true, 0, 1'000'000, std::nullopt}),
    [](const testing::TestParamInfo<TTurnRow>& info) { return info.param.Name; });
// clang-format on

TEST(FrameSilence, IsThreeAndAHalfCharactersAndAtLeast1750Us)
{
    // 10 bits at 1200 baud take 8333333 ns after rounding down; three and a half times that is
    // 29166665 ns, again rounded down.
    EXPECT_EQ(FrameSilence(CharacterTime(1200)), nanoseconds(29'166'665));
    // 11 bits at 19200 baud take 572916 ns, which gives 2005206 ns, just above the floor.
    EXPECT_EQ(FrameSilence(CharacterTime(19200, 11)), nanoseconds(2'005'206));
    // Here 260416 ns a character would give only 911456 ns, so the floor applies.
    EXPECT_EQ(FrameSilence(CharacterTime(38400)), microseconds(1750));
    // An unknown character time still leaves a usable silence.
    EXPECT_EQ(FrameSilence(nanoseconds(0)), microseconds(1750));
}

TEST(CharacterTime, CountsTheBitsOfOneCharacterAtTheRate)
{
    // Ten bits is the default size of a character. The fraction is dropped: 1041666.67 ns becomes
    // 1041666.
    EXPECT_EQ(CharacterTime(9600), nanoseconds(1'041'666));
    EXPECT_EQ(CharacterTime(9600, 11), nanoseconds(1'145'833));
    EXPECT_EQ(CharacterTime(115200), nanoseconds(86'805));
    // A rate of 0 must give zero and not divide by it.
    EXPECT_EQ(CharacterTime(0), nanoseconds(0));
}

} // namespace
