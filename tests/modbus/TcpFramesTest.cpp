/*
 * Checks how Modbus TCP requests are framed and how the bytes that come back are sorted and
 * judged. A request gets a header with a transaction identifier, and that identifier later
 * separates its answer from those to other requests. One table covers bytes still arriving, where
 * the question is how much to skip and how much to wait for; another covers finished reads, with
 * the error, exception and data they yield. The last tests run the same steps through TFraming,
 * which keeps the identifier between calls, and compare it with RTU framing.
 */
#include "modbus/TcpFrames.h"
#include "modbus/Framing.h"
#include "support/NamedRow.h"
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WithMbapHeader, PutsTheHeaderBeforeTheRequestAndNoCrcAfter)
{
    // The length field counts the unit and what follows it: 06 is unit 11 (17), function 03, two
    // register bytes and two count bytes.
    EXPECT_EQ(Hex(WithMbapHeader(0x1234, BuildRequest(17, 3, 1000, 5))),
              "12 34 00 00 00 06 11 03 03 E8 00 05");
    // 0B is 11: unit, function, two register bytes, two count bytes, the byte count 04 and four
    // data bytes.
    EXPECT_EQ(Hex(WithMbapHeader(7, BuildBlockRequest(1, 16, 2, {0x0102, 0x0304}))),
              "00 07 00 00 00 0B 01 10 00 02 00 02 04 01 02 03 04");
}

struct TSoFarRow : TNamedRow {
    std::string Bytes;
    // Bytes taken up by whole foreign answers at the front. Each takes 6 bytes plus its length
    // field, so two with a length of 3 make 18.
    std::size_t Foreign;
    // Full size of the answer that begins after the foreign bytes, or 0 until its length field has
    // arrived. A length field of 7 gives 6 + 7 = 13, also for a foreign answer that is still
    // incomplete.
    std::size_t Length;
};

class MbapAnswers : public testing::TestWithParam<TSoFarRow> {};

// The answers to transaction 1; transaction 0 and 9 are other requests'.
TEST_P(MbapAnswers, TellTheirLengthAndWhichAreForeign)
{
    const TSoFarRow& row = GetParam();
    // Counting foreign answers stops at the first one for transaction 1, so a foreign answer
    // behind it is not reported.
    const TAnswerSoFar soFar = MbapAnswerSoFar(1, Bytes(row.Bytes));
    EXPECT_EQ(soFar.Foreign, row.Foreign);
    EXPECT_EQ(soFar.Length, row.Length);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, MbapAnswers, testing::Values(
    TSoFarRow{{"nothing_tells_nothing"}, "", 0, 0},
    TSoFarRow{{"five_bytes_tell_nothing"}, "00 01 00 00 00", 0, 0},
    TSoFarRow{{"the_length_field_tells_the_whole"}, "00 01 00 00 00 07", 0, 13},
    TSoFarRow{{"a_whole_foreign_answer_is_foreign"}, "00 00 00 00 00 03 01 83 02", 9, 0},
    TSoFarRow{{"foreign_answers_then_this_one"},
              "00 00 00 00 00 03 01 83 02 00 09 00 00 00 03 01 83 04 00 01 00 00 00 07 01",
              18, 13},
    TSoFarRow{{"a_foreign_answer_still_coming_is_waited_for"}, "00 00 00 00 00 07 01 03", 0, 13},
    TSoFarRow{{"this_answer_hides_a_foreign_one_after_it"},
              "00 01 00 00 00 03 01 83 02 00 00 00 00 00 03 01 83 02", 0, 9}),
    TRowName());
// clang-format on

struct TClassifyRow : TNamedRow {
    bool ReadSucceeded;
    std::string Bytes;
    std::uint8_t Function;
    // In these rows 0 is a good answer, 1 none or a wrong length, 2 another unit, 3 another
    // function and 4 a byte count that disagrees. Codes 3 and 4 win over 2 when both apply.
    std::uint8_t ErrorCode;
    std::uint8_t ExceptionCode;
    // The bytes the frame should keep: foreign answers in front are dropped, while an answer with
    // a length error is kept whole.
    std::string Raw;
    std::string Data;
};

// For rows whose read succeeds and whose bytes are all kept; the rows that differ spell out
// TClassifyRow themselves.
TClassifyRow Row(std::string name, std::string bytes, std::uint8_t function, std::uint8_t errorCode,
                 std::uint8_t exceptionCode, std::string data)
{
    // Copied before bytes is moved from below, or the expected Raw would be lost.
    std::string raw = bytes;
    return {{std::move(name)}, true,          std::move(bytes), function,
            errorCode,         exceptionCode, std::move(raw),   std::move(data)};
}

class MbapClassification : public testing::TestWithParam<TClassifyRow> {};

// Answers to transaction 1 for unit 1.
TEST_P(MbapClassification, FollowsTheHeaderThenTheRtuRules)
{
    const TClassifyRow& row = GetParam();
    TMBFrame frame;
    // A value no row expects, so a classification that forgets to set the code fails even where 0
    // is right.
    frame.ErrorCode = 99;
    ClassifyMbapResponse(row.ReadSucceeded, Bytes(row.Bytes), 1, 1, row.Function, frame);
    EXPECT_EQ(frame.ErrorCode, row.ErrorCode);
    EXPECT_EQ(frame.ExceptionCode, row.ExceptionCode);
    EXPECT_EQ(Hex(frame.Raw), Hex(Bytes(row.Raw)));
    EXPECT_EQ(Hex(frame.Data), Hex(Bytes(row.Data)));
}

// A length of 7 covers the unit, the function, the byte count 04 and registers 10 and 11.
const std::string Good = "00 01 00 00 00 07 01 03 04 00 0A 00 0B";
// A complete exception for transaction 0. The trailing space keeps the bytes apart when Good is
// appended.
const std::string Stale = "00 00 00 00 00 03 01 83 02 ";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, MbapClassification, testing::Values(
    Row("a_read", Good, 3, 0, 0, "04 00 0A 00 0B"),
    Row("an_echo_of_06", "00 01 00 00 00 06 01 06 03 E8 00 05", 6, 0, 0, "03 E8 00 05"),
    Row("an_exception", "00 01 00 00 00 03 01 83 02", 3, 0, 2, ""),
    Row("no_byte_is_no_answer", "", 3, 1, 0, ""),
    Row("eight_bytes_are_too_few", "00 01 00 00 00 02 01 83", 3, 1, 0, ""),
    Row("protocol_other_than_0_is_a_length_error", "00 01 00 01 00 07 01 03 04 00 0A 00 0B",
        3, 1, 0, ""),
    Row("a_length_field_beyond_the_bytes", "00 01 00 00 00 08 01 03 04 00 0A 00 0B", 3, 1, 0, ""),
    Row("bytes_beyond_the_length_field", Good + " FF", 3, 1, 0, ""),
    Row("a_spoiled_exception_keeps_its_code", "00 01 00 05 00 03 01 83 02", 3, 1, 2, ""),
    Row("another_unit_is_an_address_error", "00 01 00 00 00 07 02 03 04 00 0A 00 0B", 3, 2, 0,
        "04 00 0A 00 0B"),
    Row("an_exception_from_another_unit", "00 01 00 00 00 03 02 83 02", 3, 2, 2, ""),
    Row("another_function_hides_another_unit", "00 01 00 00 00 07 02 04 04 00 0A 00 0B", 3, 3,
        0, "04 00 0A 00 0B"),
    Row("a_byte_count_that_disagrees_hides_another_unit", "00 01 00 00 00 06 02 03 04 00 0A 00", 3, 4, 0,
        "04 00 0A 00"),
    TClassifyRow{{"a_stale_answer_before_this_one_is_not_taken"}, true, Stale + Good, 3, 0, 0,
                 Good, "04 00 0A 00 0B"},
    TClassifyRow{{"a_stale_answer_alone_is_no_answer"}, true, Stale, 3, 1, 0, "", ""},
    TClassifyRow{{"a_failed_read_is_no_answer"}, false, Good, 3, 1, 0, "", ""}),
    TRowName());
// clang-format on

TEST(Framing, RtuFramesWithTheCrcAndModbusTcpCountsItsRequests)
{
    const ByteString request = BuildRequest(1, 3, 10, 1);
    TFraming rtu;
    EXPECT_EQ(rtu.Frame(request), WithModbusCRC(request));
    // Framing the same request twice gives the same bytes, as RTU has no counter.
    EXPECT_EQ(rtu.Frame(request), WithModbusCRC(request));
    // Three bytes are enough to tell: 3 up to the byte count, 4 of data and 2 of CRC make 9.
    EXPECT_EQ(rtu.Scan(Bytes("01 03 04")).Length, 9u);

    TFraming tcp(TFraming::TKind::ModbusTcp);
    // The counter goes up before it is used, so the first request carries 1.
    EXPECT_EQ(tcp.Transaction(), 0);
    EXPECT_EQ(Hex(tcp.Frame(request)), "00 01 00 00 00 06 01 03 00 0A 00 01");
    EXPECT_EQ(Hex(tcp.Frame(request)), "00 02 00 00 00 06 01 03 00 0A 00 01");
    EXPECT_EQ(tcp.Transaction(), 2);
    // Only the answer to the last request counts.
    TMBFrame frame;
    // Transaction 2 is the current one, so this answer to 1 is foreign and leaves nothing in Raw.
    tcp.Classify(true, Bytes("00 01 00 00 00 05 01 03 02 12 34"), 1, 3, frame);
    EXPECT_TRUE(frame.Raw.empty());
    tcp.Classify(true, Bytes("00 02 00 00 00 05 01 03 02 12 34"), 1, 3, frame);
    EXPECT_EQ(frame.ErrorCode, NoFrameError);
    // The answer to 1 takes 6 + 5 = 11 bytes; the 00 02 after it already belongs to the next
    // answer.
    EXPECT_EQ(tcp.Scan(Bytes("00 01 00 00 00 05 01 03 02 12 34 00 02")).Foreign, 11u);
}

TEST(Framing, TheTransactionIdentifierWrapsAfter65535)
{
    TFraming tcp(TFraming::TKind::ModbusTcp);
    const ByteString request = BuildRequest(1, 3, 0, 1);
    // Uses the identifiers 1 to 65535, so the next request is the one that wraps.
    for (int i = 0; i < 65535; ++i)
        tcp.Frame(request);
    EXPECT_EQ(tcp.Transaction(), 65535);
    // The first five characters are the two identifier bytes in hex. After the wrap 0 is used as
    // well, not skipped.
    EXPECT_EQ(Hex(tcp.Frame(request)).substr(0, 5), "00 00");
    EXPECT_EQ(Hex(tcp.Frame(request)).substr(0, 5), "00 01");
}

} // namespace
