/*
 * Runs a libmodbus TCP server on a loopback port chosen by the system. The constructor builds the
 * listener and fills the tables, then starts a worker that accepts a client in Serve and answers
 * it in ServeClient until it leaves. Both loops poll StopEvent beside their socket, so one write
 * from the destructor ends either wait. Lock covers the tables between the worker's replies and
 * the test's reads.
 */
#include "support/ModbusTcpSlave.h"

#include "support/ModbusSlave.h"

#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>

TModbusTcpSlave::TModbusTcpSlave()
{
    // Port 0: the system picks a free one, which getsockname tells.
    Context = modbus_new_tcp("127.0.0.1", 0);
    const int first = TModbusSlave::FirstRegister;
    // Both ends are served: 65535 - 1000 + 1 = 64536 items, at indexes 0 to 64535 of each table.
    const int served = TModbusSlave::LastRegister - first + 1;
    Mapping = modbus_mapping_new_start_address(first, served, first, served, first, served, first,
                                               served);
    StopEvent = eventfd(0, EFD_CLOEXEC);
    if (Context && Mapping && StopEvent >= 0) {
        // A request begun and never ended must not hold the worker past its destruction.
        modbus_set_indication_timeout(Context, 1, 0);
        Listener = modbus_tcp_listen(Context, 1);
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (Listener < 0
        || getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A constructor that throws gets no destructor call, so whatever was made before the
        // failure is released here.
        if (Context)
            modbus_free(Context);
        if (Mapping)
            modbus_mapping_free(Mapping);
        for (const int fd : {StopEvent, Listener})
            if (fd >= 0)
                close(fd);
        throw std::runtime_error("cannot set up the Modbus TCP slave");
    }
    ListenPort = ntohs(address.sin_port);
    PortName = "tcp://127.0.0.1:" + std::to_string(ListenPort);
    for (int item = first; item <= TModbusSlave::LastRegister; ++item) {
        const int at = item - first;
        Mapping->tab_bits[at] = TModbusSlave::CoilPattern(item);
        Mapping->tab_input_bits[at] = TModbusSlave::DiscreteInputPattern(item);
        Mapping->tab_registers[at] = TModbusSlave::Pattern(item);
        Mapping->tab_input_registers[at] = TModbusSlave::InputRegisterPattern(item);
    }
    // Started last: the tables were filled without Lock because no other thread could see them
    // yet.
    Worker = std::thread([this] { Serve(); });
}

TModbusTcpSlave::~TModbusTcpSlave()
{
    // The eventfd is never read, so it stays readable and also stops Serve after ServeClient has
    // returned on it.
    const std::uint64_t one = 1;
    if (write(StopEvent, &one, sizeof one) != sizeof one)
        std::terminate();
    // The worker uses the context, the tables and both descriptors, so it must have ended before
    // they are released.
    Worker.join();
    modbus_free(Context);
    modbus_mapping_free(Mapping);
    close(StopEvent);
    close(Listener);
}

std::uint16_t TModbusTcpSlave::Register(int reg) const
{
    if (reg < TModbusSlave::FirstRegister || reg > TModbusSlave::LastRegister)
        return 0;
    const std::lock_guard guard(Lock);
    return Mapping->tab_registers[reg - TModbusSlave::FirstRegister];
}

bool TModbusTcpSlave::Coil(int coil) const
{
    if (coil < TModbusSlave::FirstRegister || coil > TModbusSlave::LastRegister)
        return false;
    const std::lock_guard guard(Lock);
    return Mapping->tab_bits[coil - TModbusSlave::FirstRegister] != 0;
}

void TModbusTcpSlave::Serve()
{
    for (;;) {
        pollfd ends[2] = {{StopEvent, POLLIN, 0}, {Listener, POLLIN, 0}};
        if (poll(ends, 2, -1) < 0 && errno != EINTR)
            return;
        if (ends[0].revents)
            return;
        if (!(ends[1].revents & POLLIN))
            continue;
        // The call takes a pointer to the listener; a copy keeps the member intact for the next
        // accept and for the destructor.
        int listener = Listener;
        const int client = modbus_tcp_accept(Context, &listener);
        if (client < 0)
            continue;
        ServeClient(client);
        // Closes the client's socket, which the context holds since the accept, before the next
        // accept puts another in its place.
        modbus_close(Context);
    }
}

void TModbusTcpSlave::ServeClient(int client)
{
    std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        pollfd ends[2] = {{StopEvent, POLLIN, 0}, {client, POLLIN, 0}};
        if (poll(ends, 2, -1) < 0 && errno != EINTR)
            return;
        if (ends[0].revents)
            return;
        const int length = modbus_receive(Context, request);
        // -1: the client left, or sent what is no Modbus TCP frame.
        if (length < 0)
            return;
        if (length == 0)
            continue;
        // Counted before the reply goes out, so a master that has its answer finds the request in
        // Requests().
        ++RequestCount;
        // Held for one reply, not while waiting for a request, so Register and Coil are not shut
        // out by an idle client.
        const std::lock_guard guard(Lock);
        modbus_reply(Context, request, length, Mapping);
    }
}
