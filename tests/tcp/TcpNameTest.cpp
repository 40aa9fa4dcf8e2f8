#include "tcp/TcpName.h"
#include "support/NamedRow.h"
#include "tcp/ConnectFault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

namespace {

// An aggregate that Parsed and Refused fill by position, the inner braces being the TNamedRow
// base. A member added or moved here has to be added or moved in both.
struct TNameRow : TNamedRow {
    std::string Text;
    // Parsed: the link, host and port; refused: a piece of the reason, in Host.
    bool Parses;
    TTcpLink Link;
    std::string Host;
    std::uint16_t Port;
};

TNameRow Parsed(std::string name, std::string text, TTcpLink link, std::string host,
                std::uint16_t port)
{
    return {{std::move(name)}, std::move(text), true, link, std::move(host), port};
}

// The link and port are fillers: the test returns before it compares them for a refused name. The
// reason goes into the Host member.
TNameRow Refused(std::string name, std::string text, std::string reason)
{
    return {{std::move(name)}, std::move(text), false, TTcpLink::ModbusTcp, std::move(reason), 0};
}

// The table's cases run as Table/TcpNames, apart from the plain tests that use the suite name
// TcpNames without this fixture.
class TcpNames : public testing::TestWithParam<TNameRow> {};

TEST_P(TcpNames, ParseIntoTheirPartsOrSayWhyNot)
{
    const TNameRow& row = GetParam();
    std::string reason;
    const auto parsed = ParseTcpName(row.Text, reason);
    // Fatal on a mismatch, because the lines below read through parsed, which is empty for a
    // refused name. The printed reason shows why a name expected to parse did not.
    ASSERT_EQ(parsed.has_value(), row.Parses) << reason;
    if (!row.Parses) {
        // Only a piece of the reason is looked for, so the wording around it may change without
        // touching the table.
        EXPECT_NE(reason.find(row.Host), std::string::npos) << reason;
        return;
    }
    EXPECT_EQ(parsed->Link, row.Link);
    EXPECT_EQ(parsed->Host, row.Host);
    EXPECT_EQ(parsed->Port, row.Port);
    // The shorter question, which link a name asks for, has to agree with the full parse.
    EXPECT_EQ(TcpLinkOf(row.Text), row.Link);
}

const auto ModbusTcp = TTcpLink::ModbusTcp;
const auto RtuOverTcp = TTcpLink::RtuOverTcp;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TcpNames, testing::Values(
    Parsed("ipv4_and_port", "tcp://192.168.1.20:1502", ModbusTcp, "192.168.1.20", 1502),
    Parsed("port_defaults_to_502", "tcp://plc-7.example", ModbusTcp, "plc-7.example", 502),
    Parsed("rtu_over_tcp", "rtu+tcp://gateway:4001", RtuOverTcp, "gateway", 4001),
    Parsed("bracketed_ipv6", "tcp://[::1]:1502", ModbusTcp, "::1", 1502),
    Parsed("bracketed_ipv6_default_port", "rtu+tcp://[fe80::2]", RtuOverTcp, "fe80::2", 502),
    Parsed("scheme_in_any_case", "TCP://Host:7", ModbusTcp, "Host", 7),
    Parsed("highest_port", "tcp://h:65535", ModbusTcp, "h", 65535),
    Refused("other_scheme", "udp://h:502", "neither tcp:// nor rtu+tcp://"),
    Refused("no_host", "tcp://", "no host"),
    Refused("no_host_before_port", "tcp://:502", "no host"),
    Refused("empty_port", "tcp://h:", "no port number"),
    Refused("port_zero", "tcp://h:0", "1 to 65535"),
    Refused("port_too_high", "tcp://h:65536", "1 to 65535"),
    Refused("port_not_a_number", "tcp://h:modbus", "1 to 65535, not \"modbus\""),
    Refused("path_after_the_port", "tcp://h:502/x", "1 to 65535"),
    Refused("space_in_the_host", "tcp://my plc:502", "no host name or address"),
    Refused("ipv6_without_brackets", "tcp://::1:502", "in brackets"),
    Refused("unclosed_bracket", "tcp://[::1:502", "closing ']'"),
    Refused("brackets_around_no_ipv6", "tcp://[plc]:502", "no IPv6 address"),
    Refused("text_after_the_bracket", "tcp://[::1]502", "may follow the ']'")),
    TRowName());
// clang-format on

TEST(TcpNames, SerialNamesAskForNoTcpLink)
{
    // The last two come close to a TCP name but lack the "://" after the scheme, so they must
    // still count as serial names, as the empty one does.
    for (const char* name : {"COM1", "/dev/ttyUSB0", "", "tcp:/h", "rtu+tcp:h"})
        EXPECT_FALSE(TcpLinkOf(name)) << name;
}

TEST(TcpNames, HostAndPortBracketsAnIpv6Address)
{
    // The brackets keep the colons of an IPv6 address apart from the one before the port;
    // "::1:1502" could be read as an address alone.
    EXPECT_EQ(HostAndPort("10.0.0.1", 502), "10.0.0.1:502");
    EXPECT_EQ(HostAndPort("::1", 1502), "[::1]:1502");
}

// Text is the whole sentence here and is compared for equality, unlike the pieces of a reason in
// the table of names.
struct TFaultRow : TNamedRow {
    TConnectFault Fault;
    std::string Text;
};

// Fills each field whatever the kind, so the expected sentences show which ones a kind draws on:
// the bad name quotes PortName and Reason, the unknown host uses Host, and the refusal uses Where.
TConnectFault Fault(TConnectFailure kind, int error = 0)
{
    TConnectFault fault;
    fault.Kind = kind;
    fault.PortName = "tcp://plc:1502";
    fault.Host = "plc";
    fault.Where = "plc:1502";
    // The number has two meanings: for UnknownHost it is an EAI_ code of the host lookup, where
    // EAI_NONAME and EAI_AGAIN lead to different sentences; for Other it is an errno value, whose
    // system text ends the sentence.
    fault.Error = error;
    fault.Reason = "the port must be a number from 1 to 65535, not \"x\"";
    return fault;
}

class ConnectFaults : public testing::TestWithParam<TFaultRow> {};

TEST_P(ConnectFaults, AreOnePlainSentence)
{
    EXPECT_EQ(DescribeConnectFault(GetParam().Fault), GetParam().Text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ConnectFaults, testing::Values(
    TFaultRow{{"none"}, Fault(TConnectFailure::None), ""},
    TFaultRow{{"bad_name"}, Fault(TConnectFailure::BadName),
              "\"tcp://plc:1502\" is no TCP port: the port must be a number from 1 to 65535, "
              "not \"x\". Write tcp://HOST:PORT or rtu+tcp://HOST:PORT."},
    TFaultRow{{"unknown_host"}, Fault(TConnectFailure::UnknownHost, EAI_NONAME),
              "Unknown host \"plc\": no address is known for that name."},
    TFaultRow{{"no_name_server"}, Fault(TConnectFailure::UnknownHost, EAI_AGAIN),
              "The host \"plc\" could not be looked up: no name server answered."},
    TFaultRow{{"refused"}, Fault(TConnectFailure::Refused),
              "plc:1502 refused the connection: nothing listens on that port."},
    TFaultRow{{"no_route"}, Fault(TConnectFailure::NoRoute),
              "There is no route to plc: check the address and the network."},
    TFaultRow{{"timed_out"}, Fault(TConnectFailure::TimedOut),
              "plc:1502 did not answer within 3 s: check the address, and that no firewall "
              "drops the connection."},
    TFaultRow{{"other"}, Fault(TConnectFailure::Other, EACCES),
              "plc:1502 could not be connected: Permission denied."}),
    TRowName());
// clang-format on

TEST(ConnectFaults, ConnectErrorsHaveTheirKinds)
{
    // An unreachable network and an unreachable host share one kind. An errno value without a kind
    // of its own, such as EACCES, becomes Other.
    EXPECT_EQ(FailureOfConnect(ECONNREFUSED), TConnectFailure::Refused);
    EXPECT_EQ(FailureOfConnect(ENETUNREACH), TConnectFailure::NoRoute);
    EXPECT_EQ(FailureOfConnect(EHOSTUNREACH), TConnectFailure::NoRoute);
    EXPECT_EQ(FailureOfConnect(ETIMEDOUT), TConnectFailure::TimedOut);
    EXPECT_EQ(FailureOfConnect(EACCES), TConnectFailure::Other);
}

} // namespace
