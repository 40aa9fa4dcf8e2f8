#pragma once

#include <cstdint>

// The function codes the master speaks, as the Modbus application protocol numbers them.
// Unscoped, so codes still compare with the numbers typed into the function list.
enum TFunctionCode : std::uint8_t {
    ReadCoils = 1,
    ReadDiscreteInputs = 2,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    WriteMultipleCoils = 15,
    WriteMultipleRegisters = 16,
};

// The protocol's limits on one request's quantity.
constexpr std::int32_t MaxReadBits = 2000;
constexpr std::int32_t MaxReadRegisters = 125;
constexpr std::int32_t MaxWriteCoils = 1968;
constexpr std::int32_t MaxWriteRegisters = 123;

// 05 switches a coil on with FF 00 and off with 00 00; nothing else is a coil's value.
constexpr std::uint16_t CoilOn = 0xFF00;

// 01 and 02: answered with a byte count, then the bits packed least significant first.
constexpr bool ReadsBits(std::int32_t function)
{
    return function == ReadCoils || function == ReadDiscreteInputs;
}

// 03 and 04: answered with a byte count, then the values high byte first.
constexpr bool ReadsRegisters(std::int32_t function)
{
    return function == ReadHoldingRegisters || function == ReadInputRegisters;
}

// 15 and 16: a start, a quantity and a byte count, then the values.
constexpr bool WritesBlock(std::int32_t function)
{
    return function == WriteMultipleCoils || function == WriteMultipleRegisters;
}

// 05, 06, 15 and 16: answered in 8 bytes, an echo of the request's first six.
constexpr bool IsWrite(std::int32_t function)
{
    return function == WriteSingleCoil || function == WriteSingleRegister || WritesBlock(function);
}

// The most items one request of the function may carry, 0 for one without a quantity (05, 06
// and unknown codes).
constexpr std::int32_t ProtocolLimit(std::int32_t function)
{
    if (ReadsBits(function))
        return MaxReadBits;
    if (ReadsRegisters(function))
        return MaxReadRegisters;
    if (function == WriteMultipleCoils)
        return MaxWriteCoils;
    if (function == WriteMultipleRegisters)
        return MaxWriteRegisters;
    return 0;
}

// What the function's quantity counts, in the window's words: "coils", "inputs" or "registers";
// empty for a function without a quantity.
constexpr const char* ItemsName(std::int32_t function)
{
    if (function == ReadCoils || function == WriteMultipleCoils)
        return "coils";
    if (function == ReadDiscreteInputs)
        return "inputs";
    if (ReadsRegisters(function) || function == WriteMultipleRegisters)
        return "registers";
    return "";
}
