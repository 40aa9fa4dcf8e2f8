// Every function end to end over both TCP links: the poll engine and a real TMBPort against
// slaves on loopback, Modbus TCP (libmodbus, pymodbus, the simulated slave) and RTU over TCP
// (the simulated slave, and socat bridging to a libmodbus RTU slave on a pseudo-terminal, whose
// answers come in the pieces and pauses of real lines).
#include "modbus/MBPort.h"
#include "modbus/TcpFrames.h"
#include "support/ModbusSlave.h"
#include "support/ModbusTcpSlave.h"
#include "support/NamedRow.h"
#include "support/PollRecord.h"
#include "support/TcpPeers.h"
#include "tests/modbus/FunctionRows.h"
#include "tests/modbus/HexBytes.h"
#include "tools/slave/SlaveTcp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// A slave on TCP as these tests see it: the name to open, and what its tables start with.
class TTcpPeer {
public:
    virtual ~TTcpPeer() = default;
    // Empty when the slave did not start.
    virtual std::string Name() = 0;
    // The item of the table that function reads or writes, as the slave starts.
    virtual std::uint16_t Initial(int function, int item) const = 0;
    // Why the slave answers the poll otherwise than the protocol says; empty when it does not.
    virtual std::string Deviation(const TPollInputs&) const { return {}; }
};

std::uint16_t LibmodbusPattern(int function, int item)
{
    switch (function) {
    case ReadCoils:
    case WriteSingleCoil:
    case WriteMultipleCoils: return TModbusSlave::CoilPattern(item);
    case ReadDiscreteInputs: return TModbusSlave::DiscreteInputPattern(item);
    case ReadInputRegisters: return TModbusSlave::InputRegisterPattern(item);
    default: return TModbusSlave::Pattern(item);
    }
}

class TLibmodbusTcpPeer : public TTcpPeer {
public:
    std::string Name() override { return Slave.Name(); }
    std::uint16_t Initial(int function, int item) const override
    {
        return LibmodbusPattern(function, item);
    }

private:
    TModbusTcpSlave Slave;
};

class TPymodbusPeer : public TTcpPeer {
public:
    std::string Name() override { return Slave.Name(); }
    std::uint16_t Initial(int function, int item) const override
    {
        return LibmodbusPattern(function, item);
    }
    std::string Deviation(const TPollInputs& inputs) const override
    {
        if (inputs.Function == WriteSingleCoil && inputs.Second != 0 && inputs.Second != 1)
            return "pymodbus 3.0 takes an 05 value other than FF00 for off, without exception 03";
        return {};
    }

private:
    TPymodbusSlave Slave;
};

// Served over the libmodbus slave's range, so that every slave answers every row alike.
TSimSlaveOptions SameRange()
{
    TSimSlaveOptions options;
    options.FirstRegister = TModbusSlave::FirstRegister;
    options.LastRegister = TModbusSlave::LastRegister;
    return options;
}

class TSimulatedPeer : public TTcpPeer {
public:
    explicit TSimulatedPeer(TTcpLink link) : Thread(link, SameRange()) {}
    std::string Name() override { return Thread.Name(); }
    std::uint16_t Initial(int function, int item) const override
    {
        switch (function) {
        case ReadCoils:
        case WriteSingleCoil:
        case WriteMultipleCoils: return TSimSlave::CoilPattern(1, item);
        case ReadDiscreteInputs: return TSimSlave::DiscreteInputPattern(1, item);
        case ReadInputRegisters: return TSimSlave::InputRegisterPattern(1, item);
        default: return TSimSlave::Pattern(1, item);
        }
    }

private:
    TSimTcpSlaveThread Thread;
};

class TBridgedPeer : public TTcpPeer {
public:
    explicit TBridgedPeer(TDelivery delivery = TDelivery::Whole, std::uint32_t baudRate = 19200)
    {
        Slave.SetDelivery(delivery, baudRate);
    }
    std::string Name() override { return Bridge.Name(); }
    std::uint16_t Initial(int function, int item) const override
    {
        return LibmodbusPattern(function, item);
    }
    TModbusSlave& Line() { return Slave; }

private:
    TModbusSlave Slave;
    TSocatBridge Bridge{Slave.PortPath()};
};

enum class TPeerKind { Libmodbus, Pymodbus, SimulatedTcp, SimulatedRtu, Socat };

const char* PeerName(TPeerKind kind)
{
    switch (kind) {
    case TPeerKind::Libmodbus: return "tcp_libmodbus";
    case TPeerKind::Pymodbus: return "tcp_pymodbus";
    case TPeerKind::SimulatedTcp: return "tcp_simulated";
    case TPeerKind::SimulatedRtu: return "rtu_tcp_simulated";
    case TPeerKind::Socat: return "rtu_tcp_socat_libmodbus";
    }
    return "";
}

void PrintTo(TPeerKind kind, std::ostream* out)
{
    *out << PeerName(kind);
}

std::unique_ptr<TTcpPeer> MakePeer(TPeerKind kind)
{
    switch (kind) {
    case TPeerKind::Libmodbus: return std::make_unique<TLibmodbusTcpPeer>();
    case TPeerKind::Pymodbus: return std::make_unique<TPymodbusPeer>();
    case TPeerKind::SimulatedTcp: return std::make_unique<TSimulatedPeer>(TTcpLink::ModbusTcp);
    case TPeerKind::SimulatedRtu: return std::make_unique<TSimulatedPeer>(TTcpLink::RtuOverTcp);
    case TPeerKind::Socat: return std::make_unique<TBridgedPeer>();
    }
    return nullptr;
}

// Polls through a TMBPort with the tool's reports, one attempt, keeping what the windows show.
class TTcpPoller : public TPollRecord {
public:
    bool Open(const std::string& name, std::uint32_t readInterval = 20)
    {
        Port.SetPortName(name);
        Port.SetReadInterval(readInterval);
        return Port.Connected();
    }

    void Poll(const TPollInputs& inputs)
    {
        Rows.clear();
        const TPollReports reports = Reports(TSleep::Real);
        TPollPort line = PollPortOf(Port);
        std::int32_t attempt = 0;
        PollOnce(line, inputs, reports, Statistics, attempt);
    }

    TMBPort Port;
    TMBStatistics Statistics;
};

using TParam = std::tuple<TPeerKind, TFunctionRow>;

class FunctionOverTcp : public testing::TestWithParam<TParam> {
protected:
    void SetUp() override
    {
        Peer = MakePeer(std::get<0>(GetParam()));
        const std::string name = Peer->Name();
        ASSERT_FALSE(name.empty()) << "the slave did not start";
        ASSERT_TRUE(Poller.Open(name)) << Poller.Port.OpenFaultText();
        ModbusTcp = Poller.Port.Framing().GetKind() == TFraming::TKind::ModbusTcp;
    }

    // The request's bytes on the wire: behind the header of the port's last transaction, or
    // with the CRC.
    std::string OnTheWire(const std::string& request)
    {
        if (ModbusTcp)
            return Hex(WithMbapHeader(Poller.Port.Framing().Transaction(), Bytes(request)));
        return Hex(WithModbusCRC(Bytes(request)));
    }

    // The values now in the items written, read back through the same port.
    std::vector<std::uint16_t> ReadBack(int function, int first, std::size_t count)
    {
        const bool coils = function == WriteSingleCoil || function == WriteMultipleCoils;
        TPollInputs inputs;
        inputs.Function = coils ? ReadCoils : ReadHoldingRegisters;
        inputs.First = first;
        std::vector<std::uint16_t> values;
        // A read takes 2000 coils or 125 registers at most.
        const std::size_t most = coils ? MaxReadBits : MaxReadRegisters;
        for (std::size_t done = 0; done < count; done += most) {
            inputs.First = first + static_cast<int>(done);
            inputs.Second = static_cast<std::int32_t>(std::min(most, count - done));
            Poller.Poll(inputs);
            EXPECT_TRUE(Poller.Answered) << Hex(Poller.Shown.Raw);
            for (const auto& row : Poller.Rows)
                values.push_back(row.second);
        }
        return values;
    }

    std::unique_ptr<TTcpPeer> Peer;
    TTcpPoller Poller;
    bool ModbusTcp = false;
};

TEST_P(FunctionOverTcp, SendsTheRequestClassifiesTheAnswerAndFillsTheRows)
{
    const TFunctionRow& row = std::get<1>(GetParam());
    const TPollInputs& inputs = row.Inputs;
    const int function = inputs.Function;
    if (const std::string deviation = Peer->Deviation(inputs); !deviation.empty())
        GTEST_SKIP() << deviation;

    Poller.Poll(inputs);

    EXPECT_EQ(Hex(Poller.Sent.Raw), OnTheWire(row.Request));
    const TMBFrame& shown = Poller.Shown;
    EXPECT_EQ(shown.ErrorCode, NoFrameError) << Hex(shown.Raw);
    EXPECT_EQ(shown.ExceptionCode, row.Exception) << Hex(shown.Raw);
    EXPECT_EQ(Poller.Statistics.Requests, 1);
    if (row.Exception != 0)
        return;
    if (ReadsBits(function) || ReadsRegisters(function)) {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> initial;
        for (int i = 0; i < inputs.Second; ++i) {
            const auto item = static_cast<std::uint16_t>(inputs.First + i);
            initial.push_back({item, Peer->Initial(function, item)});
        }
        EXPECT_EQ(Poller.Rows, initial);
        return;
    }
    // A write's answer echoes its request's first six bytes: after the header but for the unit
    // identifier over Modbus TCP, before the CRC over RTU.
    const std::size_t header = ModbusTcp ? MbapHeaderSize - 1 : 0;
    ASSERT_EQ(shown.Raw.size(), header + 6 + (ModbusTcp ? 0 : 2));
    const ByteString request = Bytes(row.Request);
    EXPECT_EQ(Hex(ByteString(shown.Raw.begin() + header, shown.Raw.begin() + header + 6)),
              Hex(ByteString(request.begin(), request.begin() + 6)));
    std::vector<std::uint16_t> written;
    if (WritesBlock(function))
        for (const std::int32_t value : inputs.Values)
            written.push_back(function == WriteMultipleCoils ? value != 0
                                                             : static_cast<std::uint16_t>(value));
    else
        written.push_back(function == WriteSingleCoil ? inputs.Second == 1
                                                      : static_cast<std::uint16_t>(inputs.Second));
    EXPECT_EQ(ReadBack(function, inputs.First, written.size()), written);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FunctionOverTcp,
    testing::Combine(testing::Values(TPeerKind::Libmodbus, TPeerKind::Pymodbus,
                                     TPeerKind::SimulatedTcp, TPeerKind::SimulatedRtu,
                                     TPeerKind::Socat),
                     testing::ValuesIn(FunctionRows())),
    [](const testing::TestParamInfo<TParam>& info) {
        return std::string(PeerName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).Name;
    });
// clang-format on

struct TDeliveryRow : TNamedRow {
    TDelivery Delivery;
    std::uint32_t BaudRate;
    int Registers;
};

class GatewayDelivery : public testing::TestWithParam<TDeliveryRow> {};

// A gateway passes an answer on as its line hands it over: in pieces, with pauses longer than
// the tool's default read interval of 1 ms. The answer's length keeps the read going.
TEST_P(GatewayDelivery, EveryPollIsAnsweredWholeWithTheToolsDefaults)
{
    const TDeliveryRow& row = GetParam();
    TBridgedPeer peer(row.Delivery, row.BaudRate);
    TTcpPoller poller;
    ASSERT_TRUE(poller.Open(peer.Name(), 1)) << poller.Port.OpenFaultText();
    TPollInputs inputs;
    inputs.First = TModbusSlave::FirstRegister;
    inputs.Second = row.Registers;
    inputs.RespondDelay = 100;
    constexpr int Polls = 3;
    for (int i = 0; i < Polls; ++i) {
        SCOPED_TRACE("poll " + std::to_string(i + 1));
        poller.Poll(inputs);
        EXPECT_TRUE(poller.Answered) << Hex(poller.Shown.Raw);
        EXPECT_EQ(poller.Shown.Raw.size(), 5u + 2u * row.Registers);
        EXPECT_EQ(poller.Rows.size(), static_cast<std::size_t>(row.Registers));
        ASSERT_TRUE(peer.Line().WaitUntilIdle());
    }
    EXPECT_EQ(poller.Statistics.Requests, Polls);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, GatewayDelivery, testing::Values(
    TDeliveryRow{{"byte_by_byte_9600_125"}, TDelivery::ByteByByte, 9600, 125},
    TDeliveryRow{{"byte_by_byte_115200_125"}, TDelivery::ByteByByte, 115200, 125},
    TDeliveryRow{{"fifo_14_9600_125"}, TDelivery::Fifo14, 9600, 125},
    TDeliveryRow{{"usb_packets_9600_125"}, TDelivery::UsbPackets, 9600, 125},
    TDeliveryRow{{"usb_packets_115200_125"}, TDelivery::UsbPackets, 115200, 125}),
    TRowName());
// clang-format on

} // namespace
