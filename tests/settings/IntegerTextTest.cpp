/*
 * Checks the two text-to-integer conversions of the settings against tables of texts and expected
 * results. One shared routine runs either conversion over its table, comparing the value where one
 * is expected and otherwise demanding an EConvertError with the exact message. The signed
 * conversion sets the basic rule for blanks, signs and hex prefixes; the read interval's
 * conversion also takes decimals up to the 32-bit unsigned limit.
 */
#include "settings/IntegerText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

template <typename T>
struct TConversionCase {
    const char* Name;
    std::string Text;
    std::optional<T> Expected; // nothing: the conversion fails
};

// Takes the conversion as a parameter so that signed and unsigned results share one check. An
// exception of another type is not caught here: it ends the table and fails the test.
template <typename T, typename Convert>
void CheckTable(const std::vector<TConversionCase<T>>& table, Convert convert)
{
    for (const auto& row : table) {
        SCOPED_TRACE(row.Name);
        if (row.Expected) {
            EXPECT_EQ(convert(row.Text), *row.Expected);
            continue;
        }
        try {
            convert(row.Text);
            ADD_FAILURE() << "'" << row.Text << "' converted";
        } catch (const EConvertError& error) {
            // The message quotes the text untouched, blanks included, so \"12 \" is reported as
            // '12 '.
            EXPECT_EQ(std::string(error.what()), "'" + row.Text + "' is not a valid integer value");
        }
    }
}

TEST(StrToInt, FollowsTheIntegerRule)
{
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int
    // before the minus is applied. Hex digits give a bit pattern and a sign then negates it:
    // $FFFFFFFF is -1, so -$FFFFFFFF is 1, while $80000000 negated is itself again.
    const std::vector<TConversionCase<std::int32_t>> table = {
        {"plain decimal", "123", 123},
        {"leading zeros", "007", 7},
        {"lowest value", "-2147483648", -2147483647 - 1},
        {"highest value", "2147483647", 2147483647},
        {"one past the highest fails", "2147483648", std::nullopt},
        {"one past the lowest fails", "-2147483649", std::nullopt},
        {"far too many digits fail", "99999999999999999999999", std::nullopt},
        {"leading spaces are skipped", "   12", 12},
        {"spaces before a sign are skipped", " -7", -7},
        {"a leading tab is no space", "\t1", std::nullopt},
        {"trailing blank fails", "12 ", std::nullopt},
        {"trailing letter fails", "12a", std::nullopt},
        {"blank after the sign fails", "- 1", std::nullopt},
        {"plus sign", "+5", 5},
        {"lone plus fails", "+", std::nullopt},
        {"lone minus fails", "-", std::nullopt},
        {"empty text fails", "", std::nullopt},
        {"only spaces fail", "  ", std::nullopt},
        {"hex digits need a prefix", "1F", std::nullopt},
        {"dollar prefix", "$0A", 10},
        {"lower x prefix", "x1f", 31},
        {"upper X prefix", "X1F", 31},
        {"0x prefix", "0x10", 16},
        {"0X prefix, mixed case digits", "0XfF", 255},
        {"all ones are -1", "$FFFFFFFF", -1},
        {"hex sign bit is taken as it is", "$80000000", -2147483647 - 1},
        {"leading hex zeros are not significant", "$000000001", 1},
        {"hex beyond 32 bits fails", "$100000000", std::nullopt},
        {"sign before the prefix applies", "-$10", -16},
        {"negated sign bit stays lowest", "-$80000000", -2147483647 - 1},
        {"negated all ones give 1", "-$FFFFFFFF", 1},
        {"0x alone fails", "0x", std::nullopt},
        {"dollar alone fails", "$", std::nullopt},
        {"sign after the prefix fails", "$-1", std::nullopt},
        {"MAXDWORD is no number", "MAXDWORD", std::nullopt},
    };
    CheckTable(table, StrToInt);
}

TEST(StrToReadInterval, AlsoTakesUnsignedDecimals)
{
    // Negative texts keep their signed 32-bit pattern: -6 becomes 4294967296 - 6 = 4294967290. The
    // accepted range therefore runs from -2147483648 to 4294967295, and a number outside it fails
    // instead of wrapping.
    const std::vector<TConversionCase<std::uint32_t>> table = {
        {"small value", "5", 5u},
        {"past the signed range", "2147483648", 2147483648u},
        {"a written unsigned value loads back", "4294967290", 4294967290u},
        {"highest unsigned value", "4294967295", 4294967295u},
        {"one past 32 bits fails", "4294967296", std::nullopt},
        {"-1 is all ones", "-1", 4294967295u},
        {"negative gives its pattern", "-6", 4294967290u},
        {"lowest signed value", "-2147483648", 2147483648u},
        {"below the signed range fails", "-2147483649", std::nullopt},
        {"hex all ones", "$FFFFFFFF", 4294967295u},
        {"leading spaces are skipped", " 20", 20u},
        {"lone minus fails", "-", std::nullopt},
        {"trailing blank fails", "20 ", std::nullopt},
        {"the word is for the file reader only", "MAXDWORD", std::nullopt},
    };
    CheckTable(table, StrToReadInterval);
}

} // namespace
