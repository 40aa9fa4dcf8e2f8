#include "tools/slave/SimSlave.h"

#include "modbus/RtuFrames.h"

#include <algorithm>

namespace {

constexpr std::uint8_t IllegalFunction = 1;
constexpr std::uint8_t IllegalDataAddress = 2;
constexpr std::uint8_t IllegalDataValue = 3;

int Field(const ByteString& request, std::size_t at)
{
    return request[at] * 256 + request[at + 1];
}

// The first six bytes of a write request, with the CRC: the answer to 05, 06, 15 and 16.
ByteString WriteAnswer(const ByteString& request)
{
    return WithModbusCRC(ByteString(request.begin(), request.begin() + 6));
}

} // namespace

ByteString ExceptionAnswer(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    return WithModbusCRC({address, static_cast<std::uint8_t>(function | 0x80), code});
}

std::size_t RequestLength(const ByteString& soFar)
{
    if (soFar.size() < 2)
        return 0;
    const std::uint8_t function = soFar[1];
    if (function >= ReadCoils && function <= WriteSingleRegister)
        return 8;
    if (WritesBlock(function) && soFar.size() >= 7)
        return 9 + std::size_t{soFar[6]};
    return 0;
}

TSimSlave::TSimSlave(TSimSlaveOptions options)
    : Settings(std::move(options)), Faults(Settings.Faults)
{
    const int size = std::max(0, Settings.LastRegister - Settings.FirstRegister + 1);
    for (const std::uint8_t address : Settings.Addresses) {
        TTables& tables = Tables[address];
        for (std::vector<std::uint16_t>& table : tables)
            table.resize(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            const int item = Settings.FirstRegister + i;
            const auto at = static_cast<std::size_t>(i);
            tables[Coils][at] = CoilPattern(address, item);
            tables[DiscreteInputs][at] = DiscreteInputPattern(address, item);
            tables[HoldingRegisters][at] = Pattern(address, item);
            tables[InputRegisters][at] = InputRegisterPattern(address, item);
        }
    }
}

std::uint16_t TSimSlave::Pattern(int address, int reg)
{
    return static_cast<std::uint16_t>(reg + 1000 * (address - 1));
}

std::uint16_t TSimSlave::InputRegisterPattern(int address, int reg)
{
    return static_cast<std::uint16_t>(Pattern(address, reg) + 30000);
}

bool TSimSlave::CoilPattern(int address, int coil)
{
    return (coil + address) % 2 == 0;
}

bool TSimSlave::DiscreteInputPattern(int address, int input)
{
    return (input + address - 1) % 3 == 0;
}

std::uint16_t TSimSlave::Register(int address, int reg) const
{
    return Value(HoldingRegisters, address, reg);
}

std::uint16_t TSimSlave::InputRegister(int address, int reg) const
{
    return Value(InputRegisters, address, reg);
}

bool TSimSlave::Coil(int address, int coil) const
{
    return Value(Coils, address, coil) != 0;
}

bool TSimSlave::DiscreteInput(int address, int input) const
{
    return Value(DiscreteInputs, address, input) != 0;
}

std::uint16_t TSimSlave::Value(TTable table, int address, int item) const
{
    const std::lock_guard<std::mutex> guard(Lock);
    const auto found = Tables.find(static_cast<std::uint8_t>(address));
    if (found == Tables.end() || !InRange(item, 1))
        return 0;
    return found->second[table][static_cast<std::size_t>(item - Settings.FirstRegister)];
}

int TSimSlave::Replies() const
{
    const std::lock_guard<std::mutex> guard(Lock);
    return ReplyCount;
}

ByteString TSimSlave::Answer(const ByteString& request)
{
    if (!CrcMatches(request))
        return {};
    const std::lock_guard<std::mutex> guard(Lock);
    const std::uint8_t address = request[0];
    if (address == 0) {
        if (IsWrite(request[1]))
            for (const auto& [served, tables] : Tables)
                CorrectAnswer(served, request);
        return {};
    }
    if (Tables.count(address) == 0)
        return {};
    ++ReplyCount;
    return Faults.Apply(ReplyCount, CorrectAnswer(address, request));
}

// The checks come in the protocol's order: the function, then the quantity or value (03), then
// the addresses (02).
ByteString TSimSlave::CorrectAnswer(std::uint8_t address, const ByteString& request)
{
    const std::uint8_t function = request[1];
    if (!ReadsBits(function) && !ReadsRegisters(function) && !IsWrite(function))
        return ExceptionAnswer(address, function, IllegalFunction);
    if (request.size() != RequestLength(request))
        return ExceptionAnswer(address, function, IllegalDataValue);
    if (ReadsBits(function))
        return ReadBits(address, request);
    if (ReadsRegisters(function))
        return ReadRegisters(address, request);
    if (function == WriteSingleCoil)
        return WriteCoil(address, request);
    if (function == WriteSingleRegister)
        return WriteRegister(address, request);
    return WriteBlock(address, request);
}

ByteString TSimSlave::ReadBits(std::uint8_t address, const ByteString& request) const
{
    const std::uint8_t function = request[1];
    const int first = Field(request, 2);
    const int count = Field(request, 4);
    if (count < 1 || count > MaxReadBits)
        return ExceptionAnswer(address, function, IllegalDataValue);
    if (!InRange(first, count))
        return ExceptionAnswer(address, function, IllegalDataAddress);
    const std::vector<std::uint16_t>& table =
        Tables.at(address)[function == ReadCoils ? Coils : DiscreteInputs];
    ByteString answer{address, function, static_cast<std::uint8_t>((count + 7) / 8)};
    for (int i = 0; i < count; ++i) {
        if (i % 8 == 0)
            answer.push_back(0);
        if (table[static_cast<std::size_t>(first + i - Settings.FirstRegister)] != 0)
            answer.back() |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    return WithModbusCRC(answer);
}

ByteString TSimSlave::ReadRegisters(std::uint8_t address, const ByteString& request) const
{
    const std::uint8_t function = request[1];
    const int first = Field(request, 2);
    const int count = Field(request, 4);
    if (count < 1 || count > MaxReadRegisters)
        return ExceptionAnswer(address, function, IllegalDataValue);
    if (!InRange(first, count))
        return ExceptionAnswer(address, function, IllegalDataAddress);
    const std::vector<std::uint16_t>& table =
        Tables.at(address)[function == ReadHoldingRegisters ? HoldingRegisters : InputRegisters];
    ByteString answer{address, function, static_cast<std::uint8_t>(2 * count)};
    for (int reg = first; reg < first + count; ++reg) {
        const std::uint16_t value = table[static_cast<std::size_t>(reg - Settings.FirstRegister)];
        answer.push_back(static_cast<std::uint8_t>(value >> 8));
        answer.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return WithModbusCRC(answer);
}

ByteString TSimSlave::WriteCoil(std::uint8_t address, const ByteString& request)
{
    const int coil = Field(request, 2);
    const int value = Field(request, 4);
    if (value != CoilOn && value != 0)
        return ExceptionAnswer(address, request[1], IllegalDataValue);
    if (!InRange(coil, 1))
        return ExceptionAnswer(address, request[1], IllegalDataAddress);
    Tables.at(address)[Coils][static_cast<std::size_t>(coil - Settings.FirstRegister)] = value
                                                                                         == CoilOn;
    return WriteAnswer(request);
}

ByteString TSimSlave::WriteRegister(std::uint8_t address, const ByteString& request)
{
    const int reg = Field(request, 2);
    if (!InRange(reg, 1))
        return ExceptionAnswer(address, request[1], IllegalDataAddress);
    Tables.at(address)[HoldingRegisters][static_cast<std::size_t>(reg - Settings.FirstRegister)] =
        static_cast<std::uint16_t>(Field(request, 4));
    return WriteAnswer(request);
}

// 15 and 16; the request's length already fits its byte count.
ByteString TSimSlave::WriteBlock(std::uint8_t address, const ByteString& request)
{
    const std::uint8_t function = request[1];
    const bool coils = function == WriteMultipleCoils;
    const int first = Field(request, 2);
    const int count = Field(request, 4);
    const int byteCount = request[6];
    if (count < 1 || count > (coils ? MaxWriteCoils : MaxWriteRegisters)
        || byteCount != (coils ? (count + 7) / 8 : 2 * count))
        return ExceptionAnswer(address, function, IllegalDataValue);
    if (!InRange(first, count))
        return ExceptionAnswer(address, function, IllegalDataAddress);
    std::vector<std::uint16_t>& table = Tables.at(address)[coils ? Coils : HoldingRegisters];
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(first + i - Settings.FirstRegister);
        const auto bit = static_cast<std::size_t>(i);
        table[at] = coils ? (request[7 + bit / 8] >> (bit % 8)) & 1u
                          : static_cast<std::uint16_t>(Field(request, 7 + 2 * bit));
    }
    return WriteAnswer(request);
}

bool TSimSlave::InRange(int first, int count) const
{
    return first >= Settings.FirstRegister && first + count - 1 <= Settings.LastRegister;
}
