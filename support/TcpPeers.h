#pragma once

#include "support/WatchedProcess.h"

#include <string>
#include <utility>

// pymodbus' Modbus TCP server (the script MB_PYMODBUS_SLAVE, run by MB_PYTHON, both defined by
// the test target) as a child process on 127.0.0.1 and a free port. Its tables are
// TModbusSlave's over the same items, and it answers every unit identifier.
class TPymodbusSlave : public TWatchedProcess {
public:
    TPymodbusSlave() : TWatchedProcess({MB_PYTHON, MB_PYMODBUS_SLAVE}) {}

    // "tcp://127.0.0.1:PORT"; empty when it did not start (the output tells why).
    std::string Name() { return LineAfter("Listening: "); }
};

// socat bridging a TCP port on 127.0.0.1 to a serial device, bytes as they come, as a
// transparent Ethernet-serial gateway does. It serves one client, then ends.
class TSocatBridge : public TWatchedProcess {
public:
    explicit TSocatBridge(const std::string& devicePath)
        : TWatchedProcess(
            {"socat", "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1", "GOPEN:" + devicePath + ",rawer"})
    {
    }

    // "rtu+tcp://127.0.0.1:PORT", from the port socat says it listens on; empty when it does
    // not listen (the output tells why).
    std::string Name()
    {
        const std::string address = LineAfter("listening on AF=2 ");
        return address.empty() ? address : "rtu+tcp://" + address;
    }
};
