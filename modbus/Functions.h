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
    ReportServerId = 17,
    // Its first data byte, the MEI type, names the service: 14 reads the device identification.
    EncapsulatedInterface = 43,
};

constexpr std::uint8_t ReadDeviceIdentification = 14;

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

// The protocol's name of a function, or nullptr for a code this tool does not speak.
constexpr const char* FunctionName(std::int32_t function)
{
    switch (function) {
    case ReadCoils: return "Read Coils";
    case ReadDiscreteInputs: return "Read Discrete Inputs";
    case ReadHoldingRegisters: return "Read Holding Registers";
    case ReadInputRegisters: return "Read Input Registers";
    case WriteSingleCoil: return "Write Single Coil";
    case WriteSingleRegister: return "Write Single Register";
    case WriteMultipleCoils: return "Write Multiple Coils";
    case WriteMultipleRegisters: return "Write Multiple Registers";
    case ReportServerId: return "Report Server ID";
    case EncapsulatedInterface: return "Encapsulated Interface Transport";
    default: return nullptr;
    }
}

// The protocol's name of an exception code, or nullptr for one it does not define.
constexpr const char* ExceptionName(std::int32_t code)
{
    switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "slave device failure";
    case 5: return "acknowledge";
    case 6: return "slave device busy";
    case 8: return "memory parity error";
    case 10: return "gateway path unavailable";
    case 11: return "gateway target failed to respond";
    default: return nullptr;
    }
}
