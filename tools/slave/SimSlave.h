#pragma once

#include "serial/ByteString.h"
#include "tools/slave/SlaveFault.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The four tables, in the order of the functions that read them (01 to 04).
enum TSlaveTable : std::uint8_t { CoilTable, DiscreteInputTable, HoldingTable, InputRegisterTable };
inline constexpr std::size_t SlaveTables = 4;

// Items First..Last of one table.
struct TServedRange {
    int First = 0;
    int Last = 0;
};

struct TSimSlaveOptions {
    std::vector<std::uint8_t> Addresses{1};
    // The items served in each of the four tables: coils, discrete inputs, holding and input
    // registers.
    int FirstRegister = 0;
    int LastRegister = 9999;
    // Per table, indexed by TSlaveTable, where set: its own items instead of those above.
    std::array<std::optional<TServedRange>, SlaveTables> TableRanges;
    // Wait between the end of a request and the first byte of its answer.
    int LatencyMs = 0;
    // Answers leave one character time apart at this rate (10 bits a character); 0 sends them
    // at once.
    int BaudRate = 0;
    // Counted over all served addresses; the first fault in this order whose turn it is wins.
    std::vector<TScheduledFault> Faults;
};

// The tables and answers of the simulated slave: functions 01 to 06, 15, 16, 17 (Report Server
// ID) and 43/14 (Read Device Identification). Safe to use from several threads.
class TSimSlave {
public:
    explicit TSimSlave(TSimSlaveOptions options);

    const TSimSlaveOptions& Options() const { return Settings; }

    // Where each table starts, so that every one reads differently and each address too: holding
    // register R of address A is (R + 1000 * (A - 1)) mod 65536, so that address 1 shows each
    // register's own number; input register R is that plus 30000, mod 65536; coil C is on when
    // C + A is even (address 1: the odd coils); discrete input I is on when I + A - 1 is a
    // multiple of 3 (address 1: 0, 3, 6, ...).
    static std::uint16_t Pattern(int address, int reg);
    static std::uint16_t InputRegisterPattern(int address, int reg);
    static bool CoilPattern(int address, int coil);
    static bool DiscreteInputPattern(int address, int input);

    // The items table serves.
    TServedRange Range(TSlaveTable table) const;

    // What 17 reports after its byte count: the server id (the address answering), the run
    // indicator FF (running), then ServerIdText.
    static constexpr const char* ServerIdText = "mbtester-slave";
    // The basic device identification of 43/14, objects 0 to 2.
    static constexpr const char* VendorName = "MB Tester TOLVEM";
    static constexpr const char* ProductCode = "mbtester-slave";
    static const char* Revision();

    // The current values; 0 for an address or item not served.
    std::uint16_t Register(int address, int reg) const;
    std::uint16_t InputRegister(int address, int reg) const;
    bool Coil(int address, int coil) const;
    bool DiscreteInput(int address, int input) const;

    // The answer to one request frame, CRC included, or empty for silence: a frame with a bad
    // CRC or for an address not served gets none, as on a shared line. Broadcast writes (address
    // 0) change every served address and get no answer.
    ByteString Answer(const ByteString& request);
    // Requests answered or silenced on purpose since construction.
    int Replies() const;

private:
    using TTable = TSlaveTable;
    using TTables = std::array<std::vector<std::uint16_t>, SlaveTables>;

    ByteString CorrectAnswer(std::uint8_t address, const ByteString& request);
    ByteString ReadBits(std::uint8_t address, const ByteString& request) const;
    ByteString ReadRegisters(std::uint8_t address, const ByteString& request) const;
    ByteString WriteCoil(std::uint8_t address, const ByteString& request);
    ByteString WriteRegister(std::uint8_t address, const ByteString& request);
    ByteString WriteBlock(std::uint8_t address, const ByteString& request);
    static ByteString ReportServerIdAnswer(std::uint8_t address);
    static ByteString DeviceIdentification(std::uint8_t address, const ByteString& request);
    std::uint16_t Value(TTable table, int address, int item) const;
    std::uint16_t& Item(std::uint8_t address, TTable table, int item);
    bool InRange(TTable table, int first, int count) const;

    const TSimSlaveOptions Settings;
    mutable std::mutex Lock;
    std::map<std::uint8_t, TTables> Tables;
    TFaultModel Faults;
    int ReplyCount = 0;
};

// An exception answer: address, function | 0x80, code, CRC.
ByteString ExceptionAnswer(std::uint8_t address, std::uint8_t function, std::uint8_t code);
