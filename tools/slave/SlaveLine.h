#pragma once

#include "serial/PtyPair.h"
#include "tools/slave/SimSlave.h"

#include <memory>
#include <string>
#include <thread>

// Answers the requests that arrive on lineFd (non-blocking) until stopFd becomes readable, or
// until the far end of a connection closes it. A request ends once it has its RequestLength with
// a good CRC, otherwise at a silence of three and a half characters (at least 2 ms).
void ServeLine(int lineFd, TSimSlave& slave, int stopFd);

// The slave serving a line on a thread of this process, from construction to destruction: its
// own pseudo-terminal, or the far end of one a test holds (lineFd, non-blocking).
class TSimSlaveThread {
public:
    explicit TSimSlaveThread(const TSimSlaveOptions& options = {});
    TSimSlaveThread(int lineFd, const TSimSlaveOptions& options);
    ~TSimSlaveThread();
    TSimSlaveThread(const TSimSlaveThread&) = delete;
    TSimSlaveThread& operator=(const TSimSlaveThread&) = delete;

    // Empty when serving a line it does not own.
    std::string DevicePath() const { return Pty ? Pty->SlavePath() : std::string(); }
    TSimSlave& Slave() { return Simulated; }

private:
    void Start(int lineFd);

    std::unique_ptr<TPtyPair> Pty;
    TSimSlave Simulated;
    int StopEvent = -1;
    std::thread Worker;
};

// Answers the Modbus TCP requests that arrive on connectionFd (non-blocking) until the client
// leaves or stopFd becomes readable. A request that is no Modbus TCP frame (a protocol
// identifier other than 0, a length outside 2 to 254) ends the connection, with why in refusal.
void ServeMbap(int connectionFd, TSimSlave& slave, int stopFd, std::string& refusal);
