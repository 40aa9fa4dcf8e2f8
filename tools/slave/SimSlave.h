#pragma once

#include "serial/ByteString.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

enum class TFaultKind : std::uint8_t { BadCrc, WrongAddress, Truncated, Silence, Exception };

// Every Nth reply (counted over all served addresses) goes wrong in this way.
struct TScheduledFault {
    TFaultKind Kind = TFaultKind::Silence;
    int Every = 1;
};

struct TSimSlaveOptions {
    std::vector<std::uint8_t> Addresses{1};
    int FirstRegister = 0;
    int LastRegister = 9999;
    // Wait between the end of a request and the first byte of its answer.
    int LatencyMs = 0;
    // Answers leave one character time apart at this rate (10 bits a character); 0 sends them
    // at once.
    int BaudRate = 0;
    // The first fault in this order whose turn it is wins.
    std::vector<TScheduledFault> Faults;
};

// The registers and answers of the simulated slave. Safe to use from several threads.
class TSimSlave {
public:
    // The exception code a scheduled exception fault answers with: slave device failure.
    static constexpr std::uint8_t FaultException = 4;

    explicit TSimSlave(TSimSlaveOptions options);

    const TSimSlaveOptions& Options() const { return Settings; }

    // Register reg of address starts as (reg + 1000 * (address - 1)) mod 65536: address 1 shows
    // each register's own number.
    static std::uint16_t Pattern(int address, int reg);
    std::uint16_t Register(int address, int reg) const;

    // The answer to one request frame, CRC included, or empty for silence: a frame with a bad
    // CRC or for an address not served gets none, as on a shared line. Broadcast writes (address
    // 0) change every served address and get no answer.
    ByteString Answer(const ByteString& request);
    // Requests answered or silenced on purpose since construction.
    int Replies() const;

private:
    ByteString CorrectAnswer(std::uint8_t address, const ByteString& request);
    ByteString ReadRegisters(std::uint8_t address, int first, int count) const;
    ByteString WriteRegister(std::uint8_t address, int reg, int value, const ByteString& request);
    ByteString ApplyScheduledFault(ByteString answer) const;
    bool Serves(std::uint8_t address) const;
    bool InRange(int first, int count) const;

    const TSimSlaveOptions Settings;
    mutable std::mutex Lock;
    std::map<std::uint8_t, std::vector<std::uint16_t>> Registers;
    int ReplyCount = 0;
};

// An exception answer: address, function | 0x80, code, CRC.
ByteString ExceptionAnswer(std::uint8_t address, std::uint8_t function, std::uint8_t code);
