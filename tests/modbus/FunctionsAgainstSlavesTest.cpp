// Every function end to end: the poll engine and a real TComPort on a pseudo-terminal, against
// a libmodbus slave and against the simulated slave, which must agree on every row.
#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"
#include "support/NamedRow.h"
#include "support/PollRecord.h"
#include "tests/modbus/FunctionRows.h"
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
    // The fixture deletes the peers through this base.
    virtual ~TPeer() = default;
    virtual std::string PortPath() const = 0;
    // The item of the table that function reads or writes.
    virtual std::uint16_t Value(int function, int item) const = 0;
};

// Looks into the tables of the libmodbus slave directly, so that a write is checked without
// trusting a second poll.
class TLibmodbusPeer : public TPeer {
public:
    std::string PortPath() const override { return Slave.PortPath(); }
    std::uint16_t Value(int function, int item) const override
    {
        // Functions that share a table share a case: what 05 and 15 write is what 01 reads. The
        // default covers the holding registers of 03, 06 and 16.
        switch (function) {
        case ReadCoils:
        case WriteSingleCoil:
        case WriteMultipleCoils: return Slave.Coil(item);
        // No function of the table writes discrete inputs or input registers, so their fixed
        // starting pattern is enough.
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

// The same view of the simulated slave, which runs on its own thread.
class TSimulatedPeer : public TPeer {
public:
    std::string PortPath() const override { return Thread.DevicePath(); }
    std::uint16_t Value(int function, int item) const override
    {
        const TSimSlave& slave = Thread.Slave();
        switch (function) {
        case ReadCoils:
        case WriteSingleCoil:
        // The 1 is the slave address, the one that every request of the table carries.
        case WriteMultipleCoils: return slave.Coil(1, item);
        case ReadDiscreteInputs: return slave.DiscreteInput(1, item);
        case ReadInputRegisters: return slave.InputRegister(1, item);
        default: return slave.Register(1, item);
        }
    }

private:
    // Mutable because PortPath and Value are const in the base and both reach into the thread.
    mutable TSimSlaveThread Thread{SameRange()};
};

enum class TPeerKind { Libmodbus, Simulated };

const char* PeerName(TPeerKind kind)
{
    return kind == TPeerKind::Libmodbus ? "libmodbus" : "simulated";
}

// GoogleTest finds this by the argument's type and prints the name in messages instead of the bare
// enum value.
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

using TParam = std::tuple<TPeerKind, TFunctionRow>;

// Each test gets a fresh slave, port and statistics, so the writes of one row cannot disturb the
// next and the counters start anew.
class FunctionAgainstSlave : public testing::TestWithParam<TParam> {
protected:
    void SetUp() override
    {
        // The slave must exist before its path can be opened. If the port does not open, the
        // assertion ends the setup and GoogleTest does not run the test body.
        Peer = MakePeer(std::get<0>(GetParam()));
        Port.SetPortName(Peer->PortPath());
        ASSERT_TRUE(Port.Connected);
        Port.SetParams(19200, 8, OneStopBit, NoParity);
        Port.SetReadInterval(20);
    }

    // One poll as the window runs it, one attempt, keeping what the windows are shown.
    void Poll(const TPollInputs& inputs)
    {
        const TPollReports reports = Polled.Reports(TPollRecord::TSleep::None);
        TPollPort line = PollPortOf(Port);
        std::int32_t attempt = 0;
        PollOnce(line, inputs, reports, Statistics, attempt);
    }

    // Declared before the port, so that the port is destroyed first, while its slave still runs.
    std::unique_ptr<TPeer> Peer;
    TComPort Port;
    TPollRecord Polled;
    TMBStatistics Statistics;
};

TEST_P(FunctionAgainstSlave, SendsTheRequestClassifiesTheAnswerAndFillsTheRows)
{
    const TFunctionRow& row = std::get<1>(GetParam());
    const TPollInputs& inputs = row.Inputs;
    const int function = inputs.Function;
    // The values a good read must show, taken from the slave before the poll. It stays empty for
    // writes and for expected exceptions, and then the comparison below demands that no row was
    // filled.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> before;
    if ((ReadsBits(function) || ReadsRegisters(function)) && row.Exception == 0)
        for (int i = 0; i < inputs.Second; ++i) {
            const auto item = static_cast<std::uint16_t>(inputs.First + i);
            before.push_back({item, Peer->Value(function, item)});
        }

    Poll(inputs);

    EXPECT_EQ(Hex(Polled.Sent.Raw), Hex(WithModbusCRC(Bytes(row.Request))));
    // An exception is a sound frame: the error code stays at no error even in the rows that expect
    // one, and only the exception code and the device error count tell of it.
    EXPECT_EQ(Polled.Shown.ErrorCode, NoFrameError) << Hex(Polled.Shown.Raw);
    EXPECT_EQ(Polled.Shown.ExceptionCode, row.Exception) << Hex(Polled.Shown.Raw);
    EXPECT_EQ(Statistics.Requests, 1);
    EXPECT_EQ(Statistics.DeviceErrors, row.Exception != 0 ? 1 : 0);
    // Only a good read fills rows, every one asked for.
    EXPECT_EQ(Polled.Rows, before);
    // What follows concerns accepted writes alone; a refused one has no echo to compare.
    if (!IsWrite(function) || row.Exception != 0)
        return;
    // Six bytes and the CRC. The sizes are asserted first because the ranges below reach to the
    // sixth byte.
    ASSERT_EQ(Polled.Shown.Raw.size(), 8u);
    ASSERT_GE(Polled.Sent.Raw.size(), 8u);
    // The CRC is left out, since a block write's request goes on with its byte count and data
    // where the answer already ends.
    EXPECT_EQ(Hex(ByteString(Polled.Shown.Raw.begin(), Polled.Shown.Raw.begin() + 6)),
              Hex(ByteString(Polled.Sent.Raw.begin(), Polled.Sent.Raw.begin() + 6)));
    if (WritesBlock(function)) {
        for (std::size_t i = 0; i < inputs.Values.size(); ++i)
            EXPECT_EQ(Peer->Value(function, inputs.First + static_cast<int>(i)),
                      static_cast<std::uint16_t>(inputs.Values[i]))
                << "item " << inputs.First + static_cast<int>(i);
    } else {
        // For a coil this compares 1 or 0 with the inputs' value, not with FF 00; the row with
        // 1234 expects an exception and has returned above.
        EXPECT_EQ(Peer->Value(function, inputs.First), static_cast<std::uint16_t>(inputs.Second));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FunctionAgainstSlave,
    testing::Combine(testing::Values(TPeerKind::Libmodbus, TPeerKind::Simulated),
                     testing::ValuesIn(FunctionRows())),
    [](const testing::TestParamInfo<TParam>& info) {
        // The peer's name comes first, as both peers run the same rows and test names must be
        // unique.
        return std::string(PeerName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).Name;
    });
// clang-format on

} // namespace
