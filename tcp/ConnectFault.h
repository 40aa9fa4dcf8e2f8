#pragma once

#include <string>

// The bound of a TCP port's connect, the host's lookup included.
inline constexpr int ConnectBoundMs = 3000;

// Why a TCP port did not open.
enum class TConnectFailure {
    None,
    BadName,     // the name does not parse
    UnknownHost, // no address is known for the host name
    Refused,     // ECONNREFUSED: nothing listens on that port
    NoRoute,     // ENETUNREACH, EHOSTUNREACH: the network does not reach the host
    TimedOut,    // no answer within ConnectBoundMs
    Other,
};

struct TConnectFault {
    TConnectFailure Kind = TConnectFailure::None;
    std::string PortName;
    // BadName: why the name does not parse.
    std::string Reason;
    // The host as named, and "HOST:PORT".
    std::string Host;
    std::string Where;
    // The errno of the failed connect (Other), or the lookup's EAI_ code (UnknownHost).
    int Error = 0;
};

// The kind of a failed connect() by its errno.
TConnectFailure FailureOfConnect(int error);

// One plain English sentence for the operator.
std::string DescribeConnectFault(const TConnectFault& fault);
