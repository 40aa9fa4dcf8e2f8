// Every function end to end: the poll engine and a real TComPort on a pseudo-terminal, against
// a libmodbus slave and against the simulated slave, which must agree on every row.
#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"
#include "support/NamedRow.h"
#include "tests/modbus/HexBytes.h"
#include "tools/slave/SlaveLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A slave as these tests see it: where to open it, and its tables as they stand.
class TPeer {
public:
    virtual ~TPeer() = default;
    virtual std::string PortPath() const = 0;
    // The item of the table that function reads or writes.
    virtual std::uint16_t Value(int function, int item) const = 0;
};

class TLibmodbusPeer : public TPeer {
public:
    std::string PortPath() const override { return Slave.PortPath(); }
    std::uint16_t Value(int function, int item) const override
    {
        switch (function) {
        case ReadCoils:
        case WriteSingleCoil:
        case WriteMultipleCoils: return Slave.Coil(item);
        case ReadDiscreteInputs: return TModbusSlave::DiscreteInputPattern(item);
        case ReadInputRegisters: return TModbusSlave::InputRegisterPattern(item);
        default: return Slave.Register(item);
        }
    }

private:
    TModbusSlave Slave;
};

// Served over the libmodbus slave's range, so that both answer every row alike.
TSimSlaveOptions SameRange()
{
    TSimSlaveOptions options;
    options.FirstRegister = TModbusSlave::FirstRegister;
    options.LastRegister = TModbusSlave::LastRegister;
    return options;
}

class TSimulatedPeer : public TPeer {
public:
    std::string PortPath() const override { return Thread.DevicePath(); }
    std::uint16_t Value(int function, int item) const override
    {
        const TSimSlave& slave = Thread.Slave();
        switch (function) {
        case ReadCoils:
        case WriteSingleCoil:
        case WriteMultipleCoils: return slave.Coil(1, item);
        case ReadDiscreteInputs: return slave.DiscreteInput(1, item);
        case ReadInputRegisters: return slave.InputRegister(1, item);
        default: return slave.Register(1, item);
        }
    }

private:
    mutable TSimSlaveThread Thread{SameRange()};
};

enum class TPeerKind { Libmodbus, Simulated };

const char* PeerName(TPeerKind kind)
{
    return kind == TPeerKind::Libmodbus ? "libmodbus" : "simulated";
}

void PrintTo(TPeerKind kind, std::ostream* out)
{
    *out << PeerName(kind);
}

std::unique_ptr<TPeer> MakePeer(TPeerKind kind)
{
    if (kind == TPeerKind::Libmodbus)
        return std::make_unique<TLibmodbusPeer>();
    return std::make_unique<TSimulatedPeer>();
}

struct TFunctionRow : TNamedRow {
    TPollInputs Inputs;
    // The request as the protocol lays it out, without its CRC.
    std::string Request;
    std::uint8_t Exception;
};

std::string HexWord(std::int32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, " %02X %02X", (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

TFunctionRow Read(std::string name, int function, int first, int count, std::uint8_t exception = 0)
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

TFunctionRow WriteCoil(std::string name, int coil, int value, const char* wireValue,
                       std::uint8_t exception = 0)
{
    TFunctionRow row = Read(std::move(name), WriteSingleCoil, coil, value, exception);
    row.Request = "01 05" + HexWord(coil) + " " + wireValue;
    return row;
}

TFunctionRow WriteRegisters(std::string name, int first, std::vector<std::int32_t> values,
                            std::uint8_t exception = 0)
{
    const auto count = static_cast<std::int32_t>(values.size());
    TFunctionRow row = Read(std::move(name), WriteMultipleRegisters, first, 0, exception);
    row.Request = "01 10" + HexWord(first) + HexWord(count) + HexWord(2 * count).substr(3);
    for (const std::int32_t value : values)
        row.Request += HexWord(value);
    row.Inputs.Values = std::move(values);
    return row;
}

TFunctionRow WriteCoils(std::string name, int first, std::vector<std::int32_t> values,
                        const std::string& packed, std::uint8_t exception = 0)
{
    const auto count = static_cast<std::int32_t>(values.size());
    TFunctionRow row = Read(std::move(name), WriteMultipleCoils, first, 0, exception);
    row.Request = "01 0F" + HexWord(first) + HexWord(count) + HexWord((count + 7) / 8).substr(3)
                  + " " + packed;
    row.Inputs.Values = std::move(values);
    return row;
}

std::vector<std::int32_t> Counting(int count)
{
    std::vector<std::int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(0x1100 + i);
    return values;
}

std::string Repeated(const char* byte, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? "" : " ") + std::string(byte);
    return text;
}

using TParam = std::tuple<TPeerKind, TFunctionRow>;

class FunctionAgainstSlave : public testing::TestWithParam<TParam> {
protected:
    void SetUp() override
    {
        Peer = MakePeer(std::get<0>(GetParam()));
        Port.SetPortName(Peer->PortPath());
        ASSERT_TRUE(Port.Connected);
        Port.SetParams(19200, 8, OneStopBit, NoParity);
        Port.SetReadInterval(20);
    }

    // One poll as the window runs it, one attempt, keeping what the windows are shown.
    void Poll(const TPollInputs& inputs)
    {
        TPollReports reports;
        reports.AddFrame = [this](TFrameDirection direction, TMBFrame frame) {
            (direction == TX ? Sent : Shown) = std::move(frame);
        };
        reports.SetRegisterValue = [this](std::uint16_t reg, std::uint16_t value) {
            Rows.push_back({reg, value});
        };
        reports.ShowStatistics = [] {};
        reports.ShowProcess = [](bool, bool, std::int32_t) {};
        reports.Sleep = [](std::int32_t) {};
        TPollPort line = PollPortOf(Port);
        std::int32_t attempt = 0;
        PollOnce(line, inputs, reports, Statistics, attempt);
    }

    std::unique_ptr<TPeer> Peer;
    TComPort Port;
    TMBFrame Sent;
    TMBFrame Shown;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Rows;
    TMBStatistics Statistics;
};

TEST_P(FunctionAgainstSlave, SendsTheRequestClassifiesTheAnswerAndFillsTheRows)
{
    const TFunctionRow& row = std::get<1>(GetParam());
    const TPollInputs& inputs = row.Inputs;
    const int function = inputs.Function;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> before;
    if ((ReadsBits(function) || ReadsRegisters(function)) && row.Exception == 0)
        for (int i = 0; i < inputs.Second; ++i) {
            const auto item = static_cast<std::uint16_t>(inputs.First + i);
            before.push_back({item, Peer->Value(function, item)});
        }

    Poll(inputs);

    EXPECT_EQ(Hex(Sent.Raw), Hex(WithModbusCRC(Bytes(row.Request))));
    EXPECT_EQ(Shown.ErrorCode, NoFrameError) << Hex(Shown.Raw);
    EXPECT_EQ(Shown.ExceptionCode, row.Exception) << Hex(Shown.Raw);
    EXPECT_EQ(Statistics.Requests, 1);
    EXPECT_EQ(Statistics.DeviceErrors, row.Exception != 0 ? 1 : 0);
    // Only a good read fills rows, every one asked for.
    EXPECT_EQ(Rows, before);
    if (!IsWrite(function) || row.Exception != 0)
        return;
    ASSERT_EQ(Shown.Raw.size(), 8u);
    ASSERT_GE(Sent.Raw.size(), 8u);
    EXPECT_EQ(Hex(ByteString(Shown.Raw.begin(), Shown.Raw.begin() + 6)),
              Hex(ByteString(Sent.Raw.begin(), Sent.Raw.begin() + 6)));
    if (WritesBlock(function)) {
        for (std::size_t i = 0; i < inputs.Values.size(); ++i)
            EXPECT_EQ(Peer->Value(function, inputs.First + static_cast<int>(i)),
                      static_cast<std::uint16_t>(inputs.Values[i]))
                << "item " << inputs.First + static_cast<int>(i);
    } else {
        EXPECT_EQ(Peer->Value(function, inputs.First), static_cast<std::uint16_t>(inputs.Second));
    }
}

// Coils 1000 and 1005 are off and on at both slaves.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FunctionAgainstSlave,
    testing::Combine(
        testing::Values(TPeerKind::Libmodbus, TPeerKind::Simulated),
        testing::Values(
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
            WriteRegisters("write_registers_past_the_end", 65535, {1, 2}, 2))),
    [](const testing::TestParamInfo<TParam>& info) {
        return std::string(PeerName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).Name;
    });
// clang-format on

} // namespace
