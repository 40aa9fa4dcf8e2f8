#pragma once

#include "modbus/PollCycle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One read (01, 02, 03 or 04) of Count items from Register at every address of
// FirstAddress..LastAddress, with the poll's response delay and attempts per address.
struct TScanInputs {
    std::int32_t Function = ReadHoldingRegisters;
    std::int32_t FirstAddress = 1;
    std::int32_t LastAddress = 247;
    std::int32_t Register = 0;
    std::int32_t Count = 1;
    std::int32_t RespondDelay = 0;
    std::int32_t FailTryCount = 1;
};

// An address that answered: its values (registers, or bits as 0 and 1), or the exception code it
// sent instead, which proves a device just as well.
struct TScanAnswer {
    std::uint8_t Address = 0;
    std::uint8_t ExceptionCode = 0;
    std::vector<std::uint16_t> Values;
};

enum class TScanStep : std::uint8_t {
    Retry,       // the attempt failed and the address has attempts left
    Answered,    // the address answered; the scan has moved on
    Silent,      // the address used up its attempts; the scan has moved on
    WriteFailed, // the request did not go out; the scan stays at this address
};

// A scan advanced one attempt at a time by its caller, so that the caller stays in control
// between attempts. It counts nothing and reports nothing but its own answers.
class TSlaveScan {
public:
    // Throws std::invalid_argument naming the input that cannot be scanned: only the unicast
    // addresses 1..247 are scanned, since 0 is the broadcast that no slave answers and 248 to
    // 255 are reserved.
    explicit TSlaveScan(const TScanInputs& inputs);

    // One attempt at Address(); only while !Finished().
    TScanStep Step(TPollPort& port, const std::function<void(std::int32_t milliseconds)>& sleep);

    bool Finished() const { return Current > Inputs.LastAddress; }
    // The address the next step tries.
    std::int32_t Address() const { return Current; }
    std::int32_t AddressesDone() const { return Current - Inputs.FirstAddress; }
    std::int32_t AddressCount() const { return Inputs.LastAddress - Inputs.FirstAddress + 1; }
    const std::vector<TScanAnswer>& Answers() const { return Found; }

private:
    void NextAddress();

    TScanInputs Inputs;
    std::int32_t Current = 0;
    std::int32_t Attempt = 0;
    std::vector<TScanAnswer> Found;
};

// "7003 7010" for values, "exception 2 (illegal data address)" for an exception.
std::string AnswerText(const TScanAnswer& answer);
