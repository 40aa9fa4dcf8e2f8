/*
 * Builds polls together with the bytes each must send, so that a test can compare the wire with a
 * text made independently of the poll engine. Read makes the common form of two words after the
 * function; the write helpers start from it and replace the request where the wire differs from
 * the inputs. FunctionRows lists the cases with these helpers, from plain reads to exceptions at
 * the limits. The requests are all for address 1 and have no CRC, which each test adds or replaces
 * by its own framing.
 */
#pragma once

// A table of polls of every function, with the request each must put on the wire, that both
// the serial and the TCP end-to-end tests run against their slaves.
#include "modbus/PollCycle.h"
#include "support/NamedRow.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct TFunctionRow : TNamedRow {
    TPollInputs Inputs;
    // The request as the protocol lays it out, without its CRC.
    std::string Request;
    // The exception code the slave must answer with, or 0 for a normal answer.
    std::uint8_t Exception;
};

// Two bytes, high byte first, each with a space before it so that words can be appended: 2000
// gives " 07 D0". The masks keep each byte to two digits, so the six characters and the final zero
// fit the buffer.
inline std::string HexWord(std::int32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, " %02X %02X", (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

// Also serves the write of a single register, whose second word is the value instead of a count.
inline TFunctionRow Read(std::string name, int function, int first, int count,
                         std::uint8_t exception = 0)
{
    TPollInputs inputs;
    inputs.Function = function;
    inputs.First = first;
    inputs.Second = count;
    char code[4];
    std::snprintf(code, sizeof code, "%02X", function);
    return {{std::move(name)},
            inputs,
            std::string("01 ") + code + HexWord(first) + HexWord(count),
            exception};
}

inline TFunctionRow WriteCoil(std::string name, int coil, int value, const char* wireValue,
                              std::uint8_t exception = 0)
{
    TFunctionRow row = Read(std::move(name), WriteSingleCoil, coil, value, exception);
    // Replaces the request from Read, as the value 1 in the inputs goes out as FF 00.
    row.Request = "01 05" + HexWord(coil) + " " + wireValue;
    return row;
}

inline TFunctionRow WriteRegisters(std::string name, int first, std::vector<std::int32_t> values,
                                   std::uint8_t exception = 0)
{
    const auto count = static_cast<std::int32_t>(values.size());
    TFunctionRow row = Read(std::move(name), WriteMultipleRegisters, first, 0, exception);
    // The byte count is one byte, so substr(3) drops the high one: three registers give " 00 06",
    // then " 06". This holds for counts below 256 bytes; 123 registers take 246.
    row.Request = "01 10" + HexWord(first) + HexWord(count) + HexWord(2 * count).substr(3);
    for (const std::int32_t value : values)
        row.Request += HexWord(value);
    row.Inputs.Values = std::move(values);
    return row;
}

// The packed bytes are written out by the caller, first coil in the lowest bit: 1 0 1 1 0 0 1 1 is
// CD, and the remaining 1 0 is 01.
inline TFunctionRow WriteCoils(std::string name, int first, std::vector<std::int32_t> values,
                               const std::string& packed, std::uint8_t exception = 0)
{
    const auto count = static_cast<std::int32_t>(values.size());
    TFunctionRow row = Read(std::move(name), WriteMultipleCoils, first, 0, exception);
    // Rounds up to whole bytes: 10 coils take 2, 1969 take 247.
    row.Request = "01 0F" + HexWord(first) + HexWord(count) + HexWord((count + 7) / 8).substr(3)
                  + " " + packed;
    row.Inputs.Values = std::move(values);
    return row;
}

// Every value differs, so a register stored in the wrong place shows.
inline std::vector<std::int32_t> Counting(int count)
{
    std::vector<std::int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(0x1100 + i);
    return values;
}

inline std::string Repeated(const char* byte, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? "" : " ") + std::string(byte);
    return text;
}

// Coils 1000 and 1005 are off and on at every slave of the tests; items 1000 to 65535 are served,
// and the protocol's limits hold.
inline std::vector<TFunctionRow> FunctionRows()
{
    // clang-format off
    return {
        Read("read_ten_coils", 1, 1000, 10),
        Read("read_2000_coils_across_bytes", 1, 1003, 2000),
        Read("read_thirteen_discrete_inputs", 2, 1001, 13),
        Read("read_five_holding_registers", 3, 1000, 5),
        Read("read_125_input_registers", 4, 1000, 125),
        Read("read_the_last_input_register", 4, 65535, 1),
        WriteCoil("switch_a_coil_on_with_FF00", 1000, 1, "FF 00"),
        WriteCoil("switch_a_coil_off_with_0000", 1005, 0, "00 00"),
        Read("write_a_holding_register", 6, 1002, 0xBEEF),
        WriteCoils("write_ten_coils", 1010, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}, "CD 01"),
        WriteRegisters("write_three_registers", 1020, {10, 258, 65535}),
        WriteRegisters("write_123_registers", 1100, Counting(123)),
        WriteCoils("write_1968_coils_at_the_end", 65535 - 1967, std::vector<std::int32_t>(1968, 1),
                   Repeated("FF", 246)),
        Read("read_coils_below_the_range", 1, 999, 1, 2),
        Read("read_2001_coils_beyond_the_limit", 1, 1000, 2001, 3),
        Read("read_126_input_registers_beyond_the_limit", 4, 1000, 126, 3),
        WriteCoil("write_a_coil_value_of_1234", 1000, 0x1234, "12 34", 3),
        WriteCoils("write_1969_coils_beyond_the_limit", 1000, std::vector<std::int32_t>(1969, 0),
                   Repeated("00", 247), 3),
        WriteRegisters("write_registers_past_the_end", 65535, {1, 2}, 2)};
    // clang-format on
}
