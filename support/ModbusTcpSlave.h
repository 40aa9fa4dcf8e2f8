#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct _modbus;
struct _modbus_mapping_t;

// A real Modbus TCP slave (libmodbus: modbus_new_tcp, modbus_tcp_listen) on 127.0.0.1 and a
// free port, serving one client at a time on its own thread from construction to destruction;
// a master opens Name(). Its tables are TModbusSlave's, over the same items, and it answers
// every unit identifier.
class TModbusTcpSlave {
public:
    // Throws std::runtime_error when libmodbus refuses the setup.
    TModbusTcpSlave();
    ~TModbusTcpSlave();
    TModbusTcpSlave(const TModbusTcpSlave&) = delete;
    TModbusTcpSlave& operator=(const TModbusTcpSlave&) = delete;

    // "tcp://127.0.0.1:PORT".
    const std::string& Name() const { return PortName; }
    std::uint16_t Port() const { return ListenPort; }

    std::uint16_t Register(int reg) const;
    bool Coil(int coil) const;
    // Requests received whole, answered or not.
    int Requests() const { return RequestCount; }

private:
    void Serve();
    void ServeClient(int client);

    _modbus* Context = nullptr;
    _modbus_mapping_t* Mapping = nullptr;
    int Listener = -1;
    int StopEvent = -1;
    std::uint16_t ListenPort = 0;
    std::string PortName;
    // Over the tables, which the worker changes and tests read.
    mutable std::mutex Lock;
    std::atomic<int> RequestCount{0};
    std::thread Worker;
};
