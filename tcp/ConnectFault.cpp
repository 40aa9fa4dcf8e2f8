/*
 * Sorts a failed connect's errno into a kind, and turns a recorded fault into a sentence for the
 * operator. The port code fills the fault in; the kind then decides which of its fields the
 * sentence uses.
 */
#include "tcp/ConnectFault.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

TConnectFailure FailureOfConnect(int error)
{
    switch (error) {
    case ECONNREFUSED: return TConnectFailure::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN: return TConnectFailure::NoRoute;
    case ETIMEDOUT: return TConnectFailure::TimedOut;
    // ECANCELED, which a stopped connect reports, lands here too and is worded by strerror.
    default: return TConnectFailure::Other;
    }
}

std::string DescribeConnectFault(const TConnectFault& fault)
{
    switch (fault.Kind) {
    case TConnectFailure::None: return {};
    case TConnectFailure::BadName:
        return "\"" + fault.PortName + "\" is no TCP port: " + fault.Reason
               + ". Write tcp://HOST:PORT or rtu+tcp://HOST:PORT.";
    case TConnectFailure::UnknownHost:
        // Error holds an EAI_ code for this kind, not an errno, so strerror must not be given it.
        if (fault.Error == EAI_AGAIN)
            return "The host \"" + fault.Host
                   + "\" could not be looked up: no name server "
                     "answered.";
        return "Unknown host \"" + fault.Host + "\": no address is known for that name.";
    case TConnectFailure::Refused:
        return fault.Where + " refused the connection: nothing listens on that port.";
    case TConnectFailure::NoRoute:
        return "There is no route to " + fault.Host + ": check the address and the network.";
    case TConnectFailure::TimedOut:
        // Integer division gives whole seconds: 3000 ms reads as 3 s.
        return fault.Where + " did not answer within " + std::to_string(ConnectBoundMs / 1000)
               + " s: check the address, and that no firewall drops the connection.";
    case TConnectFailure::Other: break;
    }
    return fault.Where + " could not be connected: " + std::strerror(fault.Error) + ".";
}
