/*
 * Turns a well-made answer into a falsified one when the schedule says so. Apply takes the first
 * fault whose interval divides the reply number, counts it and passes the answer to Falsify, which
 * rewrites the bytes. Where a falsified answer must still carry a fitting CRC, that is computed
 * last, because it covers the bytes before it.
 */
#include "tools/slave/SlaveFault.h"

#include <algorithm>

namespace {

// The model's own CRC rather than the codec's: a test slave that falsifies answers with it
// checks the codec instead of agreeing with it.
std::uint16_t Crc16(const ByteString& bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Writes the CRC of the bytes before them into the last two.
void PutCrc(ByteString& frame)
{
    // The size is unsigned, so a frame under two bytes would wrap here; Apply lets none that short
    // through.
    const std::uint16_t crc = Crc16(frame, frame.size() - 2);
    frame[frame.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
}

bool CrcFits(const ByteString& frame)
{
    const std::uint16_t crc = Crc16(frame, frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

// 01 to 06, 15 and 16 all lie below 0x20.
bool KnownFunction(std::uint8_t function)
{
    return (function >= 1 && function <= 6) || function == 15 || function == 16;
}

} // namespace

TFaultModel::TFaultModel(std::vector<TScheduledFault> schedule) : Faults(std::move(schedule))
{
}

void TFaultModel::Schedule(TFaultKind kind, int every)
{
    const auto same = [kind](const TScheduledFault& fault) { return fault.Kind == kind; };
    const auto found = std::find_if(Faults.begin(), Faults.end(), same);
    if (found != Faults.end())
        found->Every = every;
    else
        Faults.push_back({kind, every});
}

ByteString TFaultModel::Apply(int reply, ByteString answer)
{
    // With intervals 2 and 3, reply 6 suits both and the earlier entry wins. An interval of 0 is
    // ruled out before the division.
    const auto due = std::find_if(Faults.begin(), Faults.end(), [reply](const auto& fault) {
        return fault.Every > 0 && reply % fault.Every == 0;
    });
    // Falsify indexes the first two bytes and the CRC, so a shorter answer passes unchanged and
    // uncounted.
    if (due == Faults.end() || answer.size() < 4)
        return answer;
    ++Count[static_cast<std::size_t>(due->Kind)];
    return Falsify(due->Kind, std::move(answer));
}

ByteString TFaultModel::Falsify(TFaultKind kind, ByteString answer)
{
    switch (kind) {
    case TFaultKind::BadCrc: answer.back() ^= 0x5A; break;
    case TFaultKind::WrongAddress:
        answer[0] = static_cast<std::uint8_t>(answer[0] + 1);
        PutCrc(answer);
        break;
    case TFaultKind::Truncated: answer.resize(std::min(answer.size(), TruncatedLength)); break;
    case TFaultKind::Garbage:
        for (std::uint8_t& byte : answer)
            byte = static_cast<std::uint8_t>(Random());
        // Without the top bit it is no exception; a known function such as 0x03 then becomes 0x23.
        answer[1] &= 0x7F;
        if (KnownFunction(answer[1]))
            answer[1] ^= 0x20;
        // Random bytes can fit by chance, so this runs after the function byte is settled.
        if (CrcFits(answer))
            answer.back() ^= 0x01;
        break;
    case TFaultKind::Silence: answer.clear(); break;
    case TFaultKind::Exception:
        answer = {answer[0], static_cast<std::uint8_t>(answer[1] | 0x80), FaultException, 0, 0};
        PutCrc(answer);
        break;
    }
    return answer;
}
