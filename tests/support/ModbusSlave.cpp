/*
 * Runs libmodbus on a worker thread that sleeps in poll on two descriptors: the master end of the
 * line and an event that the destructor signals. The constructor prepares everything before it
 * starts the thread, and the destructor joins the thread before it frees anything. Lock guards the
 * registers, the request count and the silent flag between the worker and the test, and Served
 * wakes a waiting test after each counted request.
 */
#include "tests/support/ModbusSlave.h"

#include <modbus/modbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>

TModbusSlave::TModbusSlave(int slaveId)
{
    // The device name is never opened: the context works on the master descriptor it is given.
    Context = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    Mapping = modbus_mapping_new_start_address(0, 0, 0, 0, FirstRegister,
                                               LastRegister - FirstRegister + 1, 0, 0);
    StopEvent = eventfd(0, EFD_CLOEXEC);
    // Evaluation stops at the first failure, so modbus_set_slave is not reached with a null
    // Context.
    if (!Context || !Mapping || StopEvent < 0 || modbus_set_slave(Context, slaveId) != 0
        || modbus_set_socket(Context, Pair.MasterFd()) != 0) {
        // No destructor runs for a constructor that throws, so whatever was acquired is released
        // here.
        if (Context) modbus_free(Context);
        if (Mapping) modbus_mapping_free(Mapping);
        if (StopEvent >= 0) close(StopEvent);
        throw std::runtime_error("cannot set up the Modbus slave");
    }
    // Register 1000 is entry 0 and starts as 7003. No lock is needed, as the worker does not run
    // yet.
    for (int reg = FirstRegister; reg <= LastRegister; ++reg)
        Mapping->tab_registers[reg - FirstRegister] = Pattern(reg);
    Worker = std::thread([this] { Serve(); });
}

TModbusSlave::~TModbusSlave()
{
    const std::uint64_t one = 1;
    // The event stays readable until it is read, so a stop given during a request is not lost. If
    // it cannot be given, join would block forever.
    if (write(StopEvent, &one, sizeof one) != sizeof one) std::terminate();
    Worker.join();
    modbus_free(Context);
    modbus_mapping_free(Mapping);
    close(StopEvent);
}

std::uint16_t TModbusSlave::Pattern(int reg)
{
    // The sum wraps at 16 bits: register 9362 gives 65537, stored as 1.
    return static_cast<std::uint16_t>((reg * 7 + 3) % 65536);
}

std::uint16_t TModbusSlave::Register(int reg) const
{
    if (reg < FirstRegister || reg > LastRegister) return 0;
    std::lock_guard guard(Lock);
    return Mapping->tab_registers[reg - FirstRegister];
}

int TModbusSlave::Requests() const
{
    std::lock_guard guard(Lock);
    return RequestCount;
}

bool TModbusSlave::WaitForRequests(int count, std::chrono::milliseconds bound) const
{
    std::unique_lock guard(Lock);
    return Served.wait_for(guard, bound, [&] { return RequestCount >= count; });
}

void TModbusSlave::SetSilent(bool silent)
{
    std::lock_guard guard(Lock);
    Silent = silent;
}

void TModbusSlave::Serve()
{
    pollfd ends[2] = {{Pair.MasterFd(), POLLIN, 0}, {StopEvent, POLLIN, 0}};
    for (;;) {
        if (poll(ends, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ends[1].revents) return;
        // The pair keeps the line's slave side open, so a hang-up here means a broken pair:
        // stop rather than spin.
        if (ends[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        if (ends[0].revents & POLLIN) HandleRequest();
    }
}

void TModbusSlave::HandleRequest()
{
    std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    // 0 is a request for another slave, -1 a broken or timed-out one: neither is answered.
    const int length = modbus_receive(Context, request);
    if (length <= 0) return;
    {
        // Reply and count share one lock, so a test that has its answer and then calls Requests()
        // finds that request counted.
        std::lock_guard guard(Lock);
        if (!Silent) modbus_reply(Context, request, length, Mapping);
        ++RequestCount;
    }
    Served.notify_all();
}
