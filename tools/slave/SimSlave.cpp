/*
 * Keeps the simulated slave's values in memory and turns each request frame into its answer frame.
 * Answer() drops frames with a bad CRC, takes the lock and sorts out broadcasts and addresses not
 * served; CorrectAnswer() then hands the request to a reader or writer by its function code, and
 * the fault model has the last word on the result. The value tables are filled once in the
 * constructor and share one lock with the reply counter. The handlers run with that lock held, and
 * as std::mutex cannot be locked twice by one thread, they must not call Value() or the public
 * getters built on it.
 */
#include "tools/slave/SimSlave.h"

#include "modbus/RtuFrames.h"

#include <algorithm>

namespace {

constexpr std::uint8_t IllegalFunction = 1;
constexpr std::uint8_t IllegalDataAddress = 2;
constexpr std::uint8_t IllegalDataValue = 3;

// Modbus sends the high byte first: 03 E8 gives 3 * 256 + 232 = 1000. There is no bounds check, so
// the request's length must have been checked before.
int Field(const ByteString& request, std::size_t at)
{
    return request[at] * 256 + request[at + 1];
}

// The first six bytes of a write request, with the CRC: the answer to 05, 06, 15 and 16.
ByteString WriteAnswer(const ByteString& request)
{
    // For 05 and 06 these bytes are the whole request without its CRC, so the answer echoes it.
    // For 15 and 16 they hold the first item and the count, and the byte count and data are left
    // off.
    return WithModbusCRC(ByteString(request.begin(), request.begin() + 6));
}

} // namespace

ByteString ExceptionAnswer(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    return WithModbusCRC({address, static_cast<std::uint8_t>(function | 0x80), code});
}

// Settings is declared before Faults in the class and so is filled first; Faults has to read from
// it, as options has been moved from.
TSimSlave::TSimSlave(TSimSlaveOptions options)
    : Settings(std::move(options)), Faults(Settings.Faults)
{
    using TPattern = std::uint16_t (*)(int address, int item);
    // The order must follow TSlaveTable, which is the index used below. The two lambdas turn on
    // and off into 1 and 0, so that all four entries have the same function type.
    const std::array<TPattern, SlaveTables> patterns = {
        [](int address, int item) -> std::uint16_t { return CoilPattern(address, item); },
        [](int address, int item) -> std::uint16_t { return DiscreteInputPattern(address, item); },
        Pattern, InputRegisterPattern};
    for (const std::uint8_t address : Settings.Addresses) {
        // Creates the entry for the address. The keys of Tables are from then on the list of
        // served addresses that Answer() goes by.
        TTables& tables = Tables[address];
        for (std::size_t t = 0; t < SlaveTables; ++t) {
            const TServedRange range = Range(static_cast<TTable>(t));
            // Index 0 holds item range.First, not item 0, so every lookup subtracts First. With a
            // range of 100 to 199, item 150 is at index 50.
            for (int item = range.First; item <= range.Last; ++item)
                tables[t].push_back(patterns[t](address, item));
        }
    }
}

// A table's own range wins over the common one. No lock is needed, as Settings is const.
TServedRange TSimSlave::Range(TSlaveTable table) const
{
    return Settings.TableRanges[table].value_or(
        TServedRange{Settings.FirstRegister, Settings.LastRegister});
}

const char* TSimSlave::Revision()
{
    return MB_VERSION;
}

std::uint16_t TSimSlave::Pattern(int address, int reg)
{
    // The cast does the wrapping: register 0 of address 67 is 66000, stored as 464.
    return static_cast<std::uint16_t>(reg + 1000 * (address - 1));
}

std::uint16_t TSimSlave::InputRegisterPattern(int address, int reg)
{
    // The sum is made in int and then wrapped: input register 40000 of address 1 is 70000, stored
    // as 4464.
    return static_cast<std::uint16_t>(Pattern(address, reg) + 30000);
}

bool TSimSlave::CoilPattern(int address, int coil)
{
    return (coil + address) % 2 == 0;
}

bool TSimSlave::DiscreteInputPattern(int address, int input)
{
    // At address 2 the inputs that are on are 2, 5, 8 and so on.
    return (input + address - 1) % 3 == 0;
}

std::uint16_t TSimSlave::Register(int address, int reg) const
{
    return Value(HoldingTable, address, reg);
}

std::uint16_t TSimSlave::InputRegister(int address, int reg) const
{
    return Value(InputRegisterTable, address, reg);
}

bool TSimSlave::Coil(int address, int coil) const
{
    return Value(CoilTable, address, coil) != 0;
}

bool TSimSlave::DiscreteInput(int address, int input) const
{
    return Value(DiscreteInputTable, address, input) != 0;
}

// Takes the lock itself, for callers outside a request. The range is checked before the index is
// worked out, since an item below First would give a negative one.
std::uint16_t TSimSlave::Value(TTable table, int address, int item) const
{
    const std::lock_guard<std::mutex> guard(Lock);
    const auto found = Tables.find(static_cast<std::uint8_t>(address));
    if (found == Tables.end() || !InRange(table, item, 1))
        return 0;
    return found->second[table][static_cast<std::size_t>(item - Range(table).First)];
}

// Returns a place to write to, without range checks: the caller holds the lock and has passed
// InRange(). An address not served makes at() throw.
std::uint16_t& TSimSlave::Item(std::uint8_t address, TTable table, int item)
{
    return Tables.at(address)[table][static_cast<std::size_t>(item - Range(table).First)];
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
    // Held until the answer is complete, so that a request's writes, its reply number and the
    // fault decision are not mixed with those of another thread.
    const std::lock_guard<std::mutex> guard(Lock);
    const std::uint8_t address = request[0];
    if (address == 0) {
        // Each served address carries out the write as if it were its own, and the answers are
        // thrown away. Broadcast reads do nothing, and no broadcast counts as a reply.
        if (IsWrite(request[1]))
            for (const auto& [served, tables] : Tables)
                CorrectAnswer(served, request);
        return {};
    }
    if (Tables.count(address) == 0)
        return {};
    // Counted before the fault model is asked, so the first reply is number 1. Exception answers
    // count too.
    ++ReplyCount;
    return Faults.Apply(ReplyCount, CorrectAnswer(address, request));
}

// The checks come in the protocol's order: the function, then the quantity or value (03), then
// the addresses (02).
ByteString TSimSlave::CorrectAnswer(std::uint8_t address, const ByteString& request)
{
    const std::uint8_t function = request[1];
    const bool served = ReadsBits(function) || ReadsRegisters(function) || IsWrite(function)
                        || function == ReportServerId || function == EncapsulatedInterface;
    if (!served)
        return ExceptionAnswer(address, function, IllegalFunction);
    // 43 carries other services than 14, and this slave offers none of them.
    if (function == EncapsulatedInterface && request.size() >= 5
        && request[2] != ReadDeviceIdentification)
        return ExceptionAnswer(address, function, IllegalFunction);
    // From here on the handlers read the fields at fixed places. A read request, for example, has
    // 8 bytes: address, function, two fields of 2 bytes and the CRC.
    if (request.size() != RequestLength(request))
        return ExceptionAnswer(address, function, IllegalDataValue);
    if (function == ReportServerId)
        return ReportServerIdAnswer(address);
    if (function == EncapsulatedInterface)
        return DeviceIdentification(address, request);
    if (ReadsBits(function))
        return ReadBits(address, request);
    if (ReadsRegisters(function))
        return ReadRegisters(address, request);
    if (function == WriteSingleCoil)
        return WriteCoil(address, request);
    if (function == WriteSingleRegister)
        return WriteRegister(address, request);
    // Only 15 and 16 are left at this point.
    return WriteBlock(address, request);
}

ByteString TSimSlave::ReadBits(std::uint8_t address, const ByteString& request) const
{
    const std::uint8_t function = request[1];
    const int first = Field(request, 2);
    const int count = Field(request, 4);
    if (count < 1 || count > MaxReadBits)
        return ExceptionAnswer(address, function, IllegalDataValue);
    const TTable table = function == ReadCoils ? CoilTable : DiscreteInputTable;
    if (!InRange(table, first, count))
        return ExceptionAnswer(address, function, IllegalDataAddress);
    const std::vector<std::uint16_t>& items = Tables.at(address)[table];
    // The byte count is rounded up: 10 coils need 2 bytes. The upper limit on count keeps it
    // within one byte.
    ByteString answer{address, function, static_cast<std::uint8_t>((count + 7) / 8)};
    for (int i = 0; i < count; ++i) {
        if (i % 8 == 0)
            answer.push_back(0);
        // The first item goes into the lowest bit, and unused high bits stay 0. Coils 0 to 9 of
        // address 1, where the odd ones are on, give AA 02.
        if (items[static_cast<std::size_t>(first + i - Range(table).First)] != 0)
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
    const TTable table = function == ReadHoldingRegisters ? HoldingTable : InputRegisterTable;
    if (!InRange(table, first, count))
        return ExceptionAnswer(address, function, IllegalDataAddress);
    const std::vector<std::uint16_t>& items = Tables.at(address)[table];
    ByteString answer{address, function, static_cast<std::uint8_t>(2 * count)};
    for (int reg = first; reg < first + count; ++reg) {
        const std::uint16_t value = items[static_cast<std::size_t>(reg - Range(table).First)];
        // High byte first, as Field() reads it: 1000 goes out as 03 E8.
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
    if (!InRange(CoilTable, coil, 1))
        return ExceptionAnswer(address, request[1], IllegalDataAddress);
    // Stored as 1 or 0, the same form the constructor fills in.
    Item(address, CoilTable, coil) = value == CoilOn;
    return WriteAnswer(request);
}

ByteString TSimSlave::WriteRegister(std::uint8_t address, const ByteString& request)
{
    const int reg = Field(request, 2);
    // No check on the value here: a register takes any 16 bits.
    if (!InRange(HoldingTable, reg, 1))
        return ExceptionAnswer(address, request[1], IllegalDataAddress);
    Item(address, HoldingTable, reg) = static_cast<std::uint16_t>(Field(request, 4));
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
    // The length check has tied the frame to its byte count; this ties the byte count to the
    // quantity, so that the loop below stays inside the data. 10 coils need 2 bytes, 2 registers
    // need 4.
    if (count < 1 || count > (coils ? MaxWriteCoils : MaxWriteRegisters)
        || byteCount != (coils ? (count + 7) / 8 : 2 * count))
        return ExceptionAnswer(address, function, IllegalDataValue);
    const TTable table = coils ? CoilTable : HoldingTable;
    if (!InRange(table, first, count))
        return ExceptionAnswer(address, function, IllegalDataAddress);
    // Nothing is written until every check has passed, so a refused block leaves the table as it
    // was.
    for (int i = 0; i < count; ++i) {
        const auto bit = static_cast<std::size_t>(i);
        // Data starts at byte 7. Coil i = 9 is bit 1 of byte 8; register i = 1 is bytes 9 and 10.
        Item(address, table, first + i) =
            coils ? (request[7 + bit / 8] >> (bit % 8)) & 1u
                  : static_cast<std::uint16_t>(Field(request, 7 + 2 * bit));
    }
    return WriteAnswer(request);
}

ByteString TSimSlave::ReportServerIdAnswer(std::uint8_t address)
{
    const std::string text = ServerIdText;
    // The byte count covers the id, the run indicator and the text: 2 + 14 = 16.
    ByteString answer{address, ReportServerId, static_cast<std::uint8_t>(2 + text.size()), address,
                      0xFF};
    answer.insert(answer.end(), text.begin(), text.end());
    return WithModbusCRC(answer);
}

// Basic identification only, by stream (read codes 1 to 3, each answered with the basic objects,
// as the protocol has a device answer a higher category with its own) and by single object
// (code 4). A stream from an object this slave does not have starts again from object 0.
ByteString TSimSlave::DeviceIdentification(std::uint8_t address, const ByteString& request)
{
    const std::uint8_t code = request[3];
    const std::uint8_t objectId = request[4];
    const std::array<std::string, 3> objects = {VendorName, ProductCode, Revision()};
    if (code < 1 || code > 4)
        return ExceptionAnswer(address, EncapsulatedInterface, IllegalDataValue);
    // Only a request for a single object is refused for an unknown id; a stream falls back to
    // object 0 below.
    if (code == 4 && objectId >= objects.size())
        return ExceptionAnswer(address, EncapsulatedInterface, IllegalDataAddress);
    std::size_t first = objectId < objects.size() ? objectId : 0;
    // Code 4 makes first and last equal, one object. A stream from object 1 runs to object 2 and
    // announces 2.
    const std::size_t last = code == 4 ? first : objects.size() - 1;
    // Conformity 81: basic identification, by stream and by single object.
    ByteString answer{address,
                      EncapsulatedInterface,
                      ReadDeviceIdentification,
                      code,
                      0x81,
                      0,
                      0,
                      static_cast<std::uint8_t>(last - first + 1)};
    // Each object goes out as id, length and text. This loop moves first, so the number of objects
    // had to be worked out before it.
    for (; first <= last; ++first) {
        answer.push_back(static_cast<std::uint8_t>(first));
        answer.push_back(static_cast<std::uint8_t>(objects[first].size()));
        answer.insert(answer.end(), objects[first].begin(), objects[first].end());
    }
    return WithModbusCRC(answer);
}

// Both ends belong to the range: with 0 to 9999, two items from 9998 fit and three do not. The sum
// is an int, so a start near 65535 does not wrap back into range.
bool TSimSlave::InRange(TTable table, int first, int count) const
{
    const TServedRange range = Range(table);
    return first >= range.First && first + count - 1 <= range.Last;
}
