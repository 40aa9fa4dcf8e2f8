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

} // namespace

ByteString ExceptionAnswer(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    return WithModbusCRC({address, static_cast<std::uint8_t>(function | 0x80), code});
}

TSimSlave::TSimSlave(TSimSlaveOptions options) : Settings(std::move(options))
{
    const int size = Settings.LastRegister - Settings.FirstRegister + 1;
    for (const std::uint8_t address : Settings.Addresses) {
        std::vector<std::uint16_t>& values = Registers[address];
        values.resize(static_cast<std::size_t>(std::max(0, size)));
        for (int i = 0; i < size; ++i)
            values[static_cast<std::size_t>(i)] = Pattern(address, Settings.FirstRegister + i);
    }
}

std::uint16_t TSimSlave::Pattern(int address, int reg)
{
    return static_cast<std::uint16_t>(reg + 1000 * (address - 1));
}

std::uint16_t TSimSlave::Register(int address, int reg) const
{
    const std::lock_guard<std::mutex> guard(Lock);
    const auto found = Registers.find(static_cast<std::uint8_t>(address));
    if (found == Registers.end() || !InRange(reg, 1))
        return 0;
    return found->second[static_cast<std::size_t>(reg - Settings.FirstRegister)];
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
    if (address == 0 && request.size() == 8 && request[1] == 6) {
        for (const std::uint8_t served : Settings.Addresses)
            WriteRegister(served, Field(request, 2), Field(request, 4), request);
        return {};
    }
    if (!Serves(address))
        return {};
    ++ReplyCount;
    return ApplyScheduledFault(CorrectAnswer(address, request));
}

ByteString TSimSlave::CorrectAnswer(std::uint8_t address, const ByteString& request)
{
    const std::uint8_t function = request[1];
    if ((function != 3 && function != 6) || request.size() != 8)
        return ExceptionAnswer(address, function, IllegalFunction);
    const int first = Field(request, 2);
    const int second = Field(request, 4);
    if (function == 6)
        return InRange(first, 1) ? WriteRegister(address, first, second, request)
                                 : ExceptionAnswer(address, function, IllegalDataAddress);
    if (second < 1 || second > MaxReadRegisters)
        return ExceptionAnswer(address, function, IllegalDataValue);
    if (!InRange(first, second))
        return ExceptionAnswer(address, function, IllegalDataAddress);
    return ReadRegisters(address, first, second);
}

ByteString TSimSlave::ReadRegisters(std::uint8_t address, int first, int count) const
{
    ByteString answer{address, 3, static_cast<std::uint8_t>(2 * count)};
    const std::vector<std::uint16_t>& values = Registers.at(address);
    for (int reg = first; reg < first + count; ++reg) {
        const std::uint16_t value = values[static_cast<std::size_t>(reg - Settings.FirstRegister)];
        answer.push_back(static_cast<std::uint8_t>(value >> 8));
        answer.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return WithModbusCRC(answer);
}

ByteString TSimSlave::WriteRegister(std::uint8_t address, int reg, int value,
                                    const ByteString& request)
{
    if (InRange(reg, 1))
        Registers.at(address)[static_cast<std::size_t>(reg - Settings.FirstRegister)] =
            static_cast<std::uint16_t>(value);
    return request;
}

ByteString TSimSlave::ApplyScheduledFault(ByteString answer) const
{
    const auto due = std::find_if(Settings.Faults.begin(), Settings.Faults.end(),
                                  [this](const TScheduledFault& fault) {
                                      return fault.Every > 0 && ReplyCount % fault.Every == 0;
                                  });
    if (due == Settings.Faults.end())
        return answer;
    switch (due->Kind) {
    case TFaultKind::BadCrc: answer.back() ^= 0xFF; break;
    case TFaultKind::WrongAddress:
        answer.resize(answer.size() - 2);
        answer[0] = static_cast<std::uint8_t>(answer[0] + 1);
        answer = WithModbusCRC(answer);
        break;
    case TFaultKind::Truncated: answer.resize(answer.size() / 2); break;
    case TFaultKind::Silence: answer.clear(); break;
    case TFaultKind::Exception:
        answer = ExceptionAnswer(answer[0], answer[1] & 0x7F, FaultException);
        break;
    }
    return answer;
}

bool TSimSlave::Serves(std::uint8_t address) const
{
    return Registers.count(address) != 0;
}

bool TSimSlave::InRange(int first, int count) const
{
    return first >= Settings.FirstRegister && first + count - 1 <= Settings.LastRegister;
}
