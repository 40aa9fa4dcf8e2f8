#pragma once

#include "serial/ByteString.h"
#include "tcp/TcpName.h"
#include "tools/slave/SimSlave.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// Where the slave serves over TCP, and which link.
struct TSlaveEndpoint {
    TTcpLink Link = TTcpLink::ModbusTcp;
    std::string Host = "127.0.0.1";
    // 0: any free port.
    std::uint16_t Port = 0;
};

// The RTU request that a Modbus TCP request (header, unit identifier, PDU) stands for.
ByteString RtuRequestOf(const ByteString& mbapRequest);
// The Modbus TCP answer to mbapRequest for the slave's RTU answer: the header, echoing the
// request's transaction and unit, takes the CRC's place. Modbus TCP has no CRC to spoil, so an
// answer whose CRC a fault spoiled (crc, truncate, garbage) goes out with protocol identifier 1.
ByteString MbapAnswerOf(const ByteString& mbapRequest, const ByteString& rtuAnswer);

// A listening socket for endpoint, non-blocking; throws std::system_error (std::runtime_error
// for a host that is no address here).
int ListenOn(const TSlaveEndpoint& endpoint);
// The port name a master opens to reach the slave on listenFd: "tcp://127.0.0.1:1502".
std::string ListeningName(int listenFd, TTcpLink link);

// Serves the clients that connect to listenFd, one at a time, until stopFd becomes readable.
// Another client that connects meanwhile waits until the one served leaves. tell hears of each
// client that comes and goes, and of a request that is no Modbus TCP frame.
void ServeTcp(int listenFd, TTcpLink link, TSimSlave& slave, int stopFd,
              const std::function<void(const std::string& event)>& tell);

// The slave serving TCP on a thread of this process, on 127.0.0.1 and a free port, from
// construction to destruction.
class TSimTcpSlaveThread {
public:
    explicit TSimTcpSlaveThread(TTcpLink link, const TSimSlaveOptions& options = {});
    ~TSimTcpSlaveThread();
    TSimTcpSlaveThread(const TSimTcpSlaveThread&) = delete;
    TSimTcpSlaveThread& operator=(const TSimTcpSlaveThread&) = delete;

    const std::string& Name() const { return PortName; }
    TSimSlave& Slave() { return Simulated; }

private:
    TSimSlave Simulated;
    int Listener = -1;
    int StopEvent = -1;
    std::string PortName;
    std::thread Worker;
};
