/*
 * Checks how a text of integers becomes a list of 32-bit values, and how the coil conversions
 * narrow that to 0 and 1. Outcome folds both results of a conversion, the values or the error
 * message, into one string, so a single table of text pairs covers success and failure. The coil
 * list goes through the same helper, while the single coil is checked by its return value or the
 * thrown EConvertError.
 */
#include "settings/ValueList.h"
#include "settings/IntegerText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TValues = std::vector<std::int32_t>;

// The values, or the message of the conversion error.
template <class Convert>
std::string Outcome(Convert convert, const std::string& text)
{
    // Only EConvertError becomes text; another exception passes through and fails the test.
    try {
        std::string values;
        // A space goes before each value but the first, so 1, 2 and 3 give "1 2 3".
        for (const std::int32_t value : convert(text))
            values += (values.empty() ? "" : " ") + std::to_string(value);
        return values;
    } catch (const EConvertError& error) {
        return error.what();
    }
}

TEST(StrToValues, SeparatesByCommasOrBlanksAndConvertsEachByTheIntegerRule)
{
    struct Row {
        const char* name;
        std::string text;
        std::string outcome;
    };
    // A field that has characters but does not convert is quoted alone, as '2y'. Where a field is
    // missing there is nothing to quote, so the message holds the whole text, blanks included, as
    // in '1,2, '.
    const std::vector<Row> rows = {
        {"one value", "7", "7"},
        {"commas", "1,2,3", "1 2 3"},
        {"blanks", "1 2\t3", "1 2 3"},
        {"a comma with blanks around it", "1 , 2,  3", "1 2 3"},
        {"blanks before and after", "  1 2  ", "1 2"},
        {"each value by the integer rule", "$FF,-0x10,+5,x2,2147483647", "255 -16 5 2 2147483647"},
        {"values beyond 16 bits go through as typed", "65536 -1", "65536 -1"},
        {"a value that does not convert is named", "1,2y,3", "'2y' is not a valid integer value"},
        {"the first bad value is named", "1 2a 3b", "'2a' is not a valid integer value"},
        {"too large for 32 bits", "2147483648", "'2147483648' is not a valid integer value"},
        {"an empty field", "", "'' is not a valid integer value"},
        {"blanks only", "   ", "'   ' is not a valid integer value"},
        {"two commas in a row", "1,,2", "'1,,2' is not a valid integer value"},
        {"two commas apart", "1, ,2", "'1, ,2' is not a valid integer value"},
        {"a leading comma", ",1", "',1' is not a valid integer value"},
        {"a trailing comma", "1,2, ", "'1,2, ' is not a valid integer value"},
        {"a lone comma", ",", "',' is not a valid integer value"},
        {"a sign alone", "1 - 2", "'-' is not a valid integer value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Outcome(StrToValues, row.text), row.outcome);
    }
}

TEST(StrToCoilValues, TakesZeroAndOneOnly)
{
    // The integer rule comes before the coil range: $1 and 0x0 pass as 1 and 0, while "on" fails
    // as an integer and not as a coil value.
    EXPECT_EQ(Outcome(StrToCoilValues, "1,0 1 $1 0x0"), "1 0 1 1 0");
    EXPECT_EQ(Outcome(StrToCoilValues, "1,2,0"), "'2' is not a valid coil value: 0 or 1");
    EXPECT_EQ(Outcome(StrToCoilValues, "1 -1"), "'-1' is not a valid coil value: 0 or 1");
    EXPECT_EQ(Outcome(StrToCoilValues, "1 on"), "'on' is not a valid integer value");
    EXPECT_EQ(Outcome(StrToCoilValues, ""), "'' is not a valid integer value");
    EXPECT_EQ(Outcome(StrToCoilValues, "1,,0"), "'1,,0' is not a valid integer value");
}

TEST(StrToCoil, TakesZeroAndOneOnly)
{
    EXPECT_EQ(StrToCoil("1"), 1);
    EXPECT_EQ(StrToCoil(" 0"), 0);
    EXPECT_EQ(StrToCoil("$1"), 1);
    EXPECT_THROW(StrToCoil("2"), EConvertError);
    // 65280 is 255 * 256, so its low byte is 0: a range check made after narrowing to eight bits
    // would wrongly take it for 0.
    EXPECT_THROW(StrToCoil("65280"), EConvertError);
    EXPECT_THROW(StrToCoil("one"), EConvertError);
}

} // namespace
