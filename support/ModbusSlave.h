#pragma once

#include "serial/PtyPair.h"
#include "tools/slave/SlaveFault.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

struct _modbus;
struct _modbus_mapping_t;

// How the slave's answers reach the port, as real lines hand them to read(). The paced models
// send at the wire speed of the baud rate given with them, counting ten bits a character.
enum class TDelivery {
    // Each answer in one write, at once.
    Whole,
    // One byte at a time at wire speed, with a random pause of up to 10 ms after about one byte
    // in eight (a loaded scheduler).
    ByteByByte,
    // A 16550 UART: 14 bytes when its FIFO trigger fills, the rest after 4 character times of
    // quiet.
    Fifo14,
    // A USB adapter: at each 16 ms latency tick, a packet of up to 62 of the bytes that have come
    // off the wire by then.
    UsbPackets,
};

// A real Modbus RTU slave (libmodbus) behind its own pseudo-terminal pair, answering on its own
// thread from construction to destruction. A TComPort opens PortPath(). libmodbus talks over a
// socket pair; a relay thread carries requests from the line to it at once and its answers back
// to the line through the delivery model and the fault schedule.
// It serves coils, discrete inputs, holding and input registers FirstRegister..LastRegister,
// which start as their patterns; writes change coils and holding registers, and any other
// address gets exception 2 (illegal data address).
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

    // Holding register R starts as (R * 7 + 3) mod 65536, input register R as
    // (R * 13 + 5) mod 65536; coil C is on when C is a multiple of 3, discrete input I when I
    // mod 5 is below 2.
    static std::uint16_t Pattern(int reg);
    static std::uint16_t InputRegisterPattern(int reg);
    static bool CoilPattern(int coil);
    static bool DiscreteInputPattern(int input);
    // The current value of a served item (0 for one it does not serve).
    std::uint16_t Register(int reg) const;
    void SetRegister(int reg, std::uint16_t value);
    bool Coil(int coil) const;

    // Requests addressed to this slave and received whole, answered or not.
    int Requests() const;
    // Waits until Requests() reaches count; false if bound passes first.
    bool WaitForRequests(int count,
                         std::chrono::milliseconds bound = std::chrono::seconds(5)) const;
    // Answers libmodbus made and the relay has finished with (sent, changed or dropped).
    int Replies() const;
    // How long the relay took over the last answer, from getting it to handing over its last
    // piece: the delivery model's time, pauses included.
    std::chrono::nanoseconds LastDeliveryTime() const;
    // Waits until every answer made so far is finished with; false if bound passes first.
    bool WaitUntilIdle(std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

    // Waits until what the slave sent has reached the port's input queue.
    bool WaitForPortInput() const { return Pair.WaitForPortInput(); }

    // Runs on the slave's thread for each request it receives, before it answers: a test acts
    // there while the master is waiting inside its poll.
    void SetRequestHook(std::function<void()> hook);

    // A silent slave reads and counts requests but never answers.
    void SetSilent(bool silent);
    void SetDelivery(TDelivery delivery, std::uint32_t baudRate = 9600);
    // Holds every answer back this long before its delivery starts: a slave too slow for the
    // master's read.
    void SetReplyDelay(std::chrono::milliseconds delay);
    // Every everyNth answer (counted from the first, 0 = never) gets the fault. When several
    // kinds fall on one answer, the one scheduled first wins.
    void ScheduleFault(TFaultKind kind, int everyNth);
    // Answers that received the fault so far.
    int Injected(TFaultKind kind) const;
    // The next answer stops after its first bytes, and the slave answers nothing after it.
    void StopMidAnswer(std::size_t bytesSent);

private:
    struct TPiece {
        std::chrono::nanoseconds At;
        std::size_t Bytes;
    };

    void Serve();
    void HandleRequest();
    void Relay();
    void RelayReply();
    std::vector<TPiece> Schedule(std::size_t length);
    bool PauseUntil(std::chrono::steady_clock::time_point moment) const;

    TPtyPair Pair;
    _modbus* Context = nullptr;
    _modbus_mapping_t* Mapping = nullptr;
    int StopEvent = -1;
    int ReplyEvent = -1;
    int SlaveEnd = -1;
    int RelayEnd = -1;

    // The served items, which libmodbus reads and writes while it answers. Apart from Lock:
    // an answer's write blocks while the socket is full of answers that wait their turn, and the
    // relay needs Lock to take them.
    mutable std::mutex MappingLock;
    mutable std::mutex Lock;
    mutable std::condition_variable Served;
    int RequestCount = 0;
    int ReplyCount = 0;
    int AnswersMade = 0;
    std::chrono::nanoseconds LastDelivery{0};
    bool Silent = false;
    std::function<void()> RequestHook;
    std::deque<std::size_t> ReplyLengths;
    TDelivery Delivery = TDelivery::Whole;
    std::uint32_t BaudRate = 9600;
    std::chrono::milliseconds ReplyDelay{0};
    TFaultModel Faults;
    std::size_t StopAfter = 0;
    bool StopPending = false;
    std::mt19937 Random{20261221};

    std::thread Worker;
    std::thread Relayer;
};
