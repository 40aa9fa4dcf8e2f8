/*
 * Simulates a Modbus RTU slave with two threads joined by a socket pair. One lets libmodbus
 * receive requests and write answers on its end of the pair; the other passes bytes between the
 * pair and the pseudo-terminal, and can delay, spoil, cut or split each answer on the way. The
 * length of each answer is queued, so the relaying thread knows how many bytes belong to it. Lock
 * guards the queue, counters and settings, MappingLock guards the data tables, and StopEvent ends
 * both threads.
 */
#include "support/ModbusSlave.h"

#include "serial/BaudRate.h"
#include "serial/WaitFor.h"

#include <modbus/modbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr nanoseconds UsbTick = std::chrono::milliseconds(16);
constexpr std::size_t UsbPacket = 62;
constexpr std::size_t FifoTrigger = 14;

// Carries on after a partial write. When the descriptor is full or the call was interrupted, it
// waits up to 100 ms for room and tries again; on any other failure the remaining bytes are
// dropped without notice.
void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd end{fd, POLLOUT, 0};
            poll(&end, 1, 100);
        } else {
            return;
        }
    }
}

// Gathers count bytes over as many reads as it takes; end of file or a real error ends it early
// and leaves the rest of the buffer as it was.
void ReadExactly(int fd, std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = read(fd, bytes, count);
        if (got > 0) {
            bytes += got;
            count -= static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            return;
        }
    }
}

} // namespace

TModbusSlave::TModbusSlave(int slaveId)
{
    int ends[2] = {-1, -1};
    // The device name is never opened: the context works on the socket it is given.
    Context = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    const int served = LastRegister - FirstRegister + 1;
    // All four tables cover the same addresses, so one offset from FirstRegister serves each of
    // them.
    Mapping = modbus_mapping_new_start_address(FirstRegister, served, FirstRegister, served,
                                               FirstRegister, served, FirstRegister, served);
    StopEvent = eventfd(0, EFD_CLOEXEC);
    ReplyEvent = eventfd(0, EFD_CLOEXEC);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        SlaveEnd = ends[0];
        RelayEnd = ends[1];
    }
    // The order matters: the null checks come before the two libmodbus calls that use Context.
    if (!Context || !Mapping || StopEvent < 0 || ReplyEvent < 0 || SlaveEnd < 0
        || modbus_set_slave(Context, slaveId) != 0 || modbus_set_socket(Context, SlaveEnd) != 0) {
        if (Context)
            modbus_free(Context);
        if (Mapping)
            modbus_mapping_free(Mapping);
        // The destructor does not run when a constructor throws, so whatever was opened is closed
        // here.
        for (const int fd : {StopEvent, ReplyEvent, SlaveEnd, RelayEnd})
            if (fd >= 0)
                close(fd);
        throw std::runtime_error("cannot set up the Modbus slave");
    }
    // Filled before the threads start, so MappingLock is not needed yet.
    for (int item = FirstRegister; item <= LastRegister; ++item) {
        const int at = item - FirstRegister;
        Mapping->tab_bits[at] = CoilPattern(item);
        Mapping->tab_input_bits[at] = DiscreteInputPattern(item);
        Mapping->tab_registers[at] = Pattern(item);
        Mapping->tab_input_registers[at] = InputRegisterPattern(item);
    }
    Worker = std::thread([this] { Serve(); });
    Relayer = std::thread([this] { Relay(); });
}

TModbusSlave::~TModbusSlave()
{
    const std::uint64_t one = 1;
    // Neither thread's loop reads this event, so it stays signalled and one write stops both. If
    // the write failed, the joins below would wait forever.
    if (write(StopEvent, &one, sizeof one) != sizeof one)
        std::terminate();
    Worker.join();
    Relayer.join();
    // Freed only after both joins, since the threads use the context, the tables and the
    // descriptors until they end.
    modbus_free(Context);
    modbus_mapping_free(Mapping);
    for (const int fd : {StopEvent, ReplyEvent, SlaveEnd, RelayEnd})
        close(fd);
}

std::uint16_t TModbusSlave::Pattern(int reg)
{
    // Register 10 holds 73. The remainder keeps larger results in 16 bits: register 9363 gives
    // 65544, which becomes 8.
    return static_cast<std::uint16_t>((reg * 7 + 3) % 65536);
}

std::uint16_t TModbusSlave::InputRegisterPattern(int reg)
{
    // Other factors than for holding registers, so reading the wrong table shows: address 10 gives
    // 135 here and 73 there.
    return static_cast<std::uint16_t>((reg * 13 + 5) % 65536);
}

bool TModbusSlave::CoilPattern(int coil)
{
    return coil % 3 == 0;
}

bool TModbusSlave::DiscreteInputPattern(int input)
{
    // Two set inputs, then three clear ones: 10 and 11 are set, 12 to 14 are not.
    return input % 5 < 2;
}

bool TModbusSlave::Coil(int coil) const
{
    // An address outside the served range reads as off, just like a served coil that is off.
    if (coil < FirstRegister || coil > LastRegister)
        return false;
    std::lock_guard guard(MappingLock);
    return Mapping->tab_bits[coil - FirstRegister] != 0;
}

std::uint16_t TModbusSlave::Register(int reg) const
{
    if (reg < FirstRegister || reg > LastRegister)
        return 0;
    std::lock_guard guard(MappingLock);
    return Mapping->tab_registers[reg - FirstRegister];
}

void TModbusSlave::SetRegister(int reg, std::uint16_t value)
{
    if (reg < FirstRegister || reg > LastRegister)
        return;
    std::lock_guard guard(MappingLock);
    Mapping->tab_registers[reg - FirstRegister] = value;
}

int TModbusSlave::Requests() const
{
    std::lock_guard guard(Lock);
    return RequestCount;
}

bool TModbusSlave::WaitForRequests(int count, std::chrono::milliseconds bound) const
{
    std::unique_lock guard(Lock);
    // Requests left unanswered because of silence count too; broken ones and those for another
    // slave do not.
    return Served.wait_for(guard, bound, [&] { return RequestCount >= count; });
}

int TModbusSlave::Replies() const
{
    std::lock_guard guard(Lock);
    return ReplyCount;
}

std::chrono::nanoseconds TModbusSlave::LastDeliveryTime() const
{
    std::lock_guard guard(Lock);
    return LastDelivery;
}

bool TModbusSlave::WaitUntilIdle(std::chrono::milliseconds bound) const
{
    std::unique_lock guard(Lock);
    // Compares answers delivered with answers libmodbus has made. A request met with silence makes
    // none, so it cannot hold up this wait.
    return Served.wait_for(guard, bound, [&] { return ReplyCount >= AnswersMade; });
}

void TModbusSlave::SetSilent(bool silent)
{
    std::lock_guard guard(Lock);
    Silent = silent;
}

void TModbusSlave::SetRequestHook(std::function<void()> hook)
{
    std::lock_guard guard(Lock);
    RequestHook = std::move(hook);
}

void TModbusSlave::SetDelivery(TDelivery delivery, std::uint32_t baudRate)
{
    std::lock_guard guard(Lock);
    Delivery = delivery;
    // A rate of 0 becomes 1, so a character time is never worked out for a rate of zero.
    BaudRate = std::max<std::uint32_t>(1, baudRate);
}

void TModbusSlave::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard guard(Lock);
    ReplyDelay = delay;
}

void TModbusSlave::ScheduleFault(TFaultKind kind, int everyNth)
{
    std::lock_guard guard(Lock);
    Faults.Schedule(kind, everyNth);
}

int TModbusSlave::Injected(TFaultKind kind) const
{
    std::lock_guard guard(Lock);
    return Faults.Injected(kind);
}

// Arms a cut for the next answer taken from the queue: at most bytesSent bytes of it go out, and
// the slave is silent to later requests until SetSilent(false).
void TModbusSlave::StopMidAnswer(std::size_t bytesSent)
{
    std::lock_guard guard(Lock);
    StopAfter = bytesSent;
    StopPending = true;
}

void TModbusSlave::Serve()
{
    pollfd ends[2] = {{SlaveEnd, POLLIN, 0}, {StopEvent, POLLIN, 0}};
    for (;;) {
        if (poll(ends, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ends[1].revents)
            return;
        if (ends[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return;
        if (ends[0].revents & POLLIN)
            HandleRequest();
    }
}

void TModbusSlave::HandleRequest()
{
    std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    // 0 is a request for another slave, -1 a broken or timed-out one: neither is answered.
    const int length = modbus_receive(Context, request);
    if (length <= 0)
        return;
    std::function<void()> hook;
    {
        std::lock_guard guard(Lock);
        // The hook is copied so that it runs without Lock held and may itself call methods that
        // take Lock.
        hook = RequestHook;
    }
    if (hook)
        hook();
    bool silent = false;
    {
        std::lock_guard guard(Lock);
        // Read after the hook, so a hook that calls SetSilent affects the very request that
        // triggered it.
        silent = Silent;
    }
    int sent = 0;
    if (!silent) {
        // modbus_reply reads the tables and, for write requests, changes them, so Coil, Register
        // and SetRegister must wait meanwhile.
        std::lock_guard guard(MappingLock);
        sent = modbus_reply(Context, request, length, Mapping);
    }
    {
        std::lock_guard guard(Lock);
        if (sent > 0) {
            // The length, the answer count and the request count change under one lock, so whoever
            // sees the request counted also sees that its answer is still to be delivered.
            ReplyLengths.push_back(static_cast<std::size_t>(sent));
            ++AnswersMade;
        }
        ++RequestCount;
    }
    const std::uint64_t one = 1;
    // Wakes the relaying thread, for an unanswered request too; it then finds the queue empty and
    // goes back to waiting.
    if (write(ReplyEvent, &one, sizeof one) != sizeof one)
        std::terminate();
    Served.notify_all();
}

// Requests go to libmodbus as they come; its answers wait their turn here, one at a time, as on a
// half-duplex line.
void TModbusSlave::Relay()
{
    // Pacing at 115200 baud needs sleeps of tens of microseconds.
    prctl(PR_SET_TIMERSLACK, 1UL);
    pollfd ends[3] = {
        {Pair.MasterFd(), POLLIN, 0}, {ReplyEvent, POLLIN, 0}, {StopEvent, POLLIN, 0}};
    std::uint8_t buffer[4096];
    for (;;) {
        if (poll(ends, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ends[2].revents)
            return;
        if (ends[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return;
        if (ends[0].revents & POLLIN) {
            const ssize_t got = read(Pair.MasterFd(), buffer, sizeof buffer);
            if (got > 0)
                WriteAll(RelayEnd, buffer, static_cast<std::size_t>(got));
        }
        if (ends[1].revents & POLLIN) {
            std::uint64_t events = 0;
            // Reading resets the event's count, so one wake-up may stand for several requests;
            // RelayReply therefore empties the whole queue.
            if (read(ReplyEvent, &events, sizeof events) != sizeof events)
                return;
            RelayReply();
        }
    }
}

void TModbusSlave::RelayReply()
{
    for (;;) {
        std::size_t length = 0;
        std::chrono::milliseconds delay;
        std::size_t stopAfter = 0;
        bool stop = false;
        {
            std::lock_guard guard(Lock);
            if (ReplyLengths.empty())
                return;
            length = ReplyLengths.front();
            ReplyLengths.pop_front();
            delay = ReplyDelay;
            stop = StopPending;
            stopAfter = StopAfter;
            // Cleared at once so that only this answer is cut. Silent affects requests handled
            // from now on; answers already in the queue still go out.
            StopPending = false;
            if (stop)
                Silent = true;
        }
        const auto received = Clock::now();
        // The delay counts from the moment the answer is taken from the queue, not from the
        // arrival of its request.
        const auto start = received + delay;
        ByteString reply(length);
        // The answer is read in full even if it will be cut or spoiled; bytes left in the socket
        // would be taken as the start of the next one.
        ReadExactly(RelayEnd, reply.data(), length);
        if (stop) {
            reply.resize(std::min(stopAfter, length));
        } else {
            std::lock_guard guard(Lock);
            // Answers are numbered from 1 for the fault schedule. The result may differ in length,
            // so the pieces below are planned from its new size.
            reply = Faults.Apply(ReplyCount + 1, std::move(reply));
        }
        std::size_t sent = 0;
        for (const TPiece& piece : Schedule(reply.size())) {
            if (!PauseUntil(start + piece.At))
                return;
            WriteAll(Pair.MasterFd(), reply.data() + sent, piece.Bytes);
            sent += piece.Bytes;
        }
        {
            std::lock_guard guard(Lock);
            LastDelivery = Clock::now() - received;
            // Counted even when no bytes were sent, as otherwise WaitUntilIdle would wait for a
            // dropped answer until its bound.
            ++ReplyCount;
        }
        Served.notify_all();
    }
}

// When each piece of an answer of length bytes is handed over, counted from the start of the
// answer's delivery.
std::vector<TModbusSlave::TPiece> TModbusSlave::Schedule(std::size_t length)
{
    TDelivery delivery;
    std::uint32_t baudRate;
    {
        std::lock_guard guard(Lock);
        delivery = Delivery;
        baudRate = BaudRate;
    }
    const nanoseconds character = CharacterTime(baudRate);
    std::vector<TPiece> pieces;
    if (length == 0)
        return pieces;
    switch (delivery) {
    case TDelivery::Whole: pieces.push_back({nanoseconds(0), length}); break;
    case TDelivery::ByteByByte: {
        nanoseconds at(0);
        std::uniform_int_distribution<int> pauseUs(0, 10'000);
        for (std::size_t i = 0; i < length; ++i) {
            // Each byte comes one character time after the last, and after about one byte in eight
            // a random pause of up to 10 ms is added.
            at += character;
            pieces.push_back({at, 1});
            if (Random() % 8 == 0)
                at += std::chrono::microseconds(pauseUs(Random));
        }
        break;
    }
    case TDelivery::Fifo14: {
        // A full piece is due when its last byte would have arrived, a shorter rest four character
        // times after the end: 25 bytes give 14 at 14 character times and 11 at 29.
        const std::size_t full = length / FifoTrigger;
        for (std::size_t k = 1; k <= full; ++k)
            pieces.push_back({character * static_cast<long>(k * FifoTrigger), FifoTrigger});
        if (length % FifoTrigger != 0)
            pieces.push_back({character * static_cast<long>(length + 4), length % FifoTrigger});
        break;
    }
    case TDelivery::UsbPackets: {
        std::uniform_int_distribution<long> phaseNs(0, UsbTick.count() - 1);
        // The first tick falls at a random point within one period, so answers do not all meet the
        // ticks at the same place.
        nanoseconds tick(phaseNs(Random));
        std::size_t handed = 0;
        while (handed < length) {
            const auto arrived =
                std::min<std::size_t>(length, static_cast<std::size_t>(tick / character));
            // A tick hands over what has arrived since the last one, up to 62 bytes. With 0.1 ms
            // characters and a first tick at 8 ms, 80 of 100 bytes have arrived and 62 go; the
            // tick at 24 ms brings the other 38.
            const std::size_t packet = std::min(UsbPacket, arrived - handed);
            if (packet > 0)
                pieces.push_back({tick, packet});
            handed += packet;
            tick += UsbTick;
        }
        break;
    }
    }
    return pieces;
}

// Sleeps until moment, or returns false at once when the slave is being destroyed.
bool TModbusSlave::PauseUntil(Clock::time_point moment) const
{
    // No descriptor is watched besides StopEvent, so running out of time is the normal outcome and
    // means that the moment has come.
    return WaitFor(-1, 0, moment, StopEvent) == TWait::TimedOut;
}
