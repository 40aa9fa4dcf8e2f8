/*
 * Plays the remote side of TCP connections on loopback, with a free port read back through
 * getsockname. TTcpFarEnd keeps a listener and at most one client, both non-blocking, so its calls
 * try the socket and wait in WaitUntil against a deadline. Accept has to succeed before bytes can
 * be exchanged. TFullListener never accepts: it fills its own queue with a connection to itself.
 */
#include "support/TcpFarEnd.h"

#include "serial/WaitFor.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for events on fd until deadline; false when it passes first. A hang-up counts as ready:
// the next call on the socket tells it.
bool WaitUntil(int fd, short events, Clock::time_point deadline)
{
    return WaitFor(fd, events, deadline) != TWait::TimedOut;
}

} // namespace

TTcpFarEnd::TTcpFarEnd()
{
    Listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || listen(Listener, 4) != 0
        || getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        if (Listener >= 0)
            close(Listener);
        throw std::system_error(error, std::generic_category(), "listening socket");
    }
    ListenPort = ntohs(address.sin_port);
}

TTcpFarEnd::~TTcpFarEnd()
{
    CloseClient();
    CloseListener();
}

std::string TTcpFarEnd::Name(const std::string& scheme) const
{
    return scheme + "://127.0.0.1:" + std::to_string(ListenPort);
}

bool TTcpFarEnd::Accept(std::chrono::milliseconds bound)
{
    // The former client goes even when no new one arrives in time, so a false result leaves no
    // connection.
    CloseClient();
    if (!WaitUntil(Listener, POLLIN, Clock::now() + bound))
        return false;
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is asked
    // for again.
    Client = accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return Client >= 0;
}

bool TTcpFarEnd::Write(const ByteString& bytes)
{
    // One deadline covers the whole write, however many sends it takes. On false, part of the
    // bytes may already have gone.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program.
        const ssize_t count =
            send(Client, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count > 0)
            written += static_cast<std::size_t>(count);
        else if (count < 0 && (errno == EAGAIN || errno == EINTR))
            WaitUntil(Client, POLLOUT, deadline);
        else
            return false;
        if (Clock::now() > deadline)
            return false;
    }
    return true;
}

ByteString TTcpFarEnd::Read(std::size_t count, std::chrono::milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    ByteString bytes;
    while (bytes.size() < count && WaitUntil(Client, POLLIN, deadline)) {
        std::uint8_t buffer[512];
        // Never asks for more than is still missing: for a count of 600, at most 512 bytes and
        // then the remaining 88. Bytes beyond count stay in the socket for the next Read.
        const ssize_t got = recv(Client, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

bool TTcpFarEnd::ClientClosed(std::chrono::milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    // The end of the stream shows only after the bytes sent before it, so these are read and
    // thrown away; a later Read will not see them.
    while (WaitUntil(Client, POLLIN, deadline)) {
        std::uint8_t buffer[512];
        const ssize_t got = recv(Client, buffer, sizeof buffer, 0);
        // Zero is an orderly close; an error such as a reset counts as closed too.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
    return false;
}

void TTcpFarEnd::CloseClient()
{
    if (Client >= 0)
        close(Client);
    // Marks the descriptor as gone, so that a second call, or the destructor, does not close a
    // number the system may have given out again.
    Client = -1;
}

void TTcpFarEnd::CloseListener()
{
    if (Listener >= 0)
        close(Listener);
    Listener = -1;
}

TFullListener::TFullListener()
{
    Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A blocking socket, so connect returns only once the connection is made and the queue is full
    // when the constructor ends.
    Queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (Listener < 0 || Queued < 0
        || bind(Listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || listen(Listener, 0) != 0
        || getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || connect(Queued, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        const int error = errno;
        Close();
        throw std::system_error(error, std::generic_category(), "full listener");
    }
    ListenPort = ntohs(address.sin_port);
}

TFullListener::~TFullListener()
{
    Close();
}

void TFullListener::Close()
{
    // Serves the failed constructor as well as the destructor, so either descriptor may still be
    // -1.
    for (int* fd : {&Queued, &Listener}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::string TFullListener::Name() const
{
    return "tcp://127.0.0.1:" + std::to_string(ListenPort);
}
