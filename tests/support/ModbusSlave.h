#pragma once

#include "tests/support/PtyPair.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct _modbus;
struct _modbus_mapping_t;

// A real Modbus RTU slave (libmodbus) on the master side of its own pseudo-terminal pair,
// answering on its own thread from construction to destruction. A TComPort opens PortPath().
// It serves holding registers FirstRegister..LastRegister, which start as Pattern(register);
// function 06 changes them, and any other address gets exception 2 (illegal data address).
// A request for another slave id is ignored, and libmodbus then takes the next frame on the
// line for that slave's answer and ignores it too, as on a shared line.
class TModbusSlave {
public:
    static constexpr int FirstRegister = 1000;
    static constexpr int LastRegister = 65535;

    // slaveId 1..247; throws std::runtime_error when libmodbus refuses the setup.
    explicit TModbusSlave(int slaveId = 1);
    ~TModbusSlave();
    TModbusSlave(const TModbusSlave&) = delete;
    TModbusSlave& operator=(const TModbusSlave&) = delete;

    const std::string& PortPath() const { return Pair.SlavePath(); }

    // (register * 7 + 3) mod 65536.
    static std::uint16_t Pattern(int reg);
    // The current value of a served register (0 for one it does not serve).
    std::uint16_t Register(int reg) const;

    // Requests addressed to this slave and received whole, answered or not.
    int Requests() const;
    // Waits until Requests() reaches count; false if bound passes first.
    bool WaitForRequests(int count, std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

    // A silent slave reads and counts requests but never answers.
    void SetSilent(bool silent);

private:
    void Serve();
    void HandleRequest();

    TPtyPair Pair;
    _modbus* Context = nullptr;
    _modbus_mapping_t* Mapping = nullptr;
    int StopEvent = -1;

    mutable std::mutex Lock;
    mutable std::condition_variable Served;
    int RequestCount = 0;
    bool Silent = false;

    std::thread Worker;
};
