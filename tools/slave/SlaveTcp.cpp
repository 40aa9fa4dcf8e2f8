/*
 * Puts the simulated slave behind a TCP listener, speaking either Modbus TCP or RTU frames over
 * the connection. ListenOn opens the socket, and ServeTcp accepts one client at a time and hands
 * it to ServeMbap or ServeLine until it leaves, is refused or the stop event falls. RtuRequestOf
 * and MbapAnswerOf translate between the two framings, so the slave itself deals in RTU alone.
 * TSimTcpSlaveThread runs all this on a worker thread.
 */
#include "tools/slave/SlaveTcp.h"

#include "modbus/RtuFrames.h"
#include "tools/slave/SlaveLine.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

// Clients that wait while another is served.
constexpr int Backlog = 4;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::system_error(errno, std::generic_category(), what);
}

// "127.0.0.1:40000", "[::1]:40000".
std::string AddressText(const sockaddr_storage& address)
{
    char host[INET6_ADDRSTRLEN] = {};
    std::uint16_t port = 0;
    if (address.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &ipv6.sin6_addr, host, sizeof host);
        port = ntohs(ipv6.sin6_port);
    } else {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &ipv4.sin_addr, host, sizeof host);
        port = ntohs(ipv4.sin_port);
    }
    return HostAndPort(host, port);
}

// A connection the client left mid-answer fails the answer's write with EPIPE instead of
// ending the process with SIGPIPE: the signal stays blocked on this thread while it serves, and
// one that fell meanwhile is taken before the old mask returns.
class TPipeSignalBlock {
public:
    TPipeSignalBlock()
    {
        sigemptyset(&Pipe);
        sigaddset(&Pipe, SIGPIPE);
        // The mask belongs to the calling thread, so other threads keep their own handling of
        // SIGPIPE.
        pthread_sigmask(SIG_BLOCK, &Pipe, &Old);
    }
    ~TPipeSignalBlock()
    {
        const timespec now{0, 0};
        // The zero timeout makes this a poll: it takes a pending signal and stops once none is
        // left. Unblocking first would deliver it.
        while (sigtimedwait(&Pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    }
    TPipeSignalBlock(const TPipeSignalBlock&) = delete;
    TPipeSignalBlock& operator=(const TPipeSignalBlock&) = delete;

private:
    sigset_t Pipe;
    sigset_t Old;
};

bool Stopped(int stopFd)
{
    pollfd stop{stopFd, POLLIN, 0};
    // A zero timeout asks without waiting.
    return poll(&stop, 1, 0) > 0;
}

} // namespace

ByteString RtuRequestOf(const ByteString& mbapRequest)
{
    // Drops transaction, protocol and length but keeps the unit identifier at byte 6, which stands
    // where RTU has the slave address.
    return WithModbusCRC(ByteString(mbapRequest.begin() + 6, mbapRequest.end()));
}

ByteString MbapAnswerOf(const ByteString& mbapRequest, const ByteString& rtuAnswer)
{
    // Modbus TCP carries no CRC, so an answer with a bad one is marked by protocol identifier 1
    // instead, which a client can still detect.
    const bool spoiled = !CrcMatches(rtuAnswer);
    // An answer of 5 bytes loses its CRC and leaves a body of 3. One cut to 3 bytes has no CRC to
    // remove and goes out whole.
    const std::size_t body = rtuAnswer.size() >= 4 ? rtuAnswer.size() - 2 : rtuAnswer.size();
    ByteString answer(6 + body);
    answer[0] = mbapRequest[0];
    answer[1] = mbapRequest[1];
    answer[3] = spoiled ? 1 : 0;
    answer[4] = static_cast<std::uint8_t>(body >> 8);
    answer[5] = static_cast<std::uint8_t>(body & 0xFF);
    std::copy_n(rtuAnswer.begin(), body, answer.begin() + 6);
    return answer;
}

int ListenOn(const TSlaveEndpoint& endpoint)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(endpoint.Port);
    if (const int error = getaddrinfo(endpoint.Host.c_str(), service.c_str(), &hints, &found);
        error != 0)
        throw std::runtime_error("cannot listen on " + endpoint.Host + ": " + gai_strerror(error));
    const int fd =
        socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    const int reuse = 1;
    // The chain stops at the first step that fails, so errno belongs to that step. SO_REUSEADDR
    // lets a restarted slave bind while old connections linger in TIME_WAIT.
    const bool listening =
        fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0
        && bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, Backlog) == 0;
    // Saved because freeaddrinfo and close may change errno, and restored for the exception Check
    // throws.
    const int error = errno;
    freeaddrinfo(found);
    if (!listening) {
        if (fd >= 0)
            close(fd);
        errno = error;
        Check(false, ("cannot listen on " + HostAndPort(endpoint.Host, endpoint.Port)).c_str());
    }
    return fd;
}

std::string ListeningName(int listenFd, TTcpLink link)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Asks the socket rather than the endpoint, since port 0 lets the system choose the real one.
    Check(getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "getsockname");
    return (link == TTcpLink::ModbusTcp ? "tcp://" : "rtu+tcp://") + AddressText(address);
}

void ServeTcp(int listenFd, TTcpLink link, TSimSlave& slave, int stopFd,
              const std::function<void(const std::string& event)>& tell)
{
    // Lives as long as the loop, so it covers the writes to every client.
    const TPipeSignalBlock pipeSignal;
    for (;;) {
        pollfd ends[2] = {{stopFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (poll(ends, 2, -1) < 0 && errno != EINTR)
            return;
        // Looked at before the listener, so a stop wins over a client that is waiting.
        if (ends[0].revents)
            return;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int client = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The client may be gone already, or poll was interrupted. With a non-blocking listener,
        // as ListenOn makes, accept4 then fails instead of blocking and the loop polls again.
        if (client < 0)
            continue;
        // Paced answers leave a byte at a time, each when its time comes, as a gateway's do.
        const int noDelay = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        const std::string who = AddressText(address);
        tell("Client " + who + " connected.");
        std::string refusal;
        if (link == TTcpLink::ModbusTcp)
            ServeMbap(client, slave, stopFd, refusal);
        else
            ServeLine(client, slave, stopFd);
        close(client);
        // Serving ends by refusal, stop or departure; a stop is not reported as the client
        // leaving.
        if (!refusal.empty())
            tell("Client " + who + " sent " + refusal + ": connection closed.");
        else if (!Stopped(stopFd))
            tell("Client " + who + " left.");
    }
}

TSimTcpSlaveThread::TSimTcpSlaveThread(TTcpLink link, const TSimSlaveOptions& options)
    : Simulated(options)
{
    // Loopback with port 0 gives each test slave a free port of its own, which PortName then
    // reports.
    Listener = ListenOn({link, "127.0.0.1", 0});
    PortName = ListeningName(Listener, link);
    StopEvent = eventfd(0, EFD_CLOEXEC);
    if (StopEvent < 0) {
        // The destructor does not run when a constructor throws, so the listener is closed here.
        close(Listener);
        Check(false, "eventfd");
    }
    // Started last, because the worker uses the listener, the slave and the stop event at once.
    Worker = std::thread([this, link] {
        ServeTcp(Listener, link, Simulated, StopEvent, [](const std::string&) {});
    });
}

TSimTcpSlaveThread::~TSimTcpSlaveThread()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(StopEvent, &one, sizeof one);
    // Both descriptors stay open until the worker has ended, since it polls them.
    Worker.join();
    close(StopEvent);
    close(Listener);
}
