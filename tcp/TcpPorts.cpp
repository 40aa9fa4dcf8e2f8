#include "tcp/TcpPorts.h"

#include "serial/LineRules.h"
#include "serial/WaitFor.h"
#include "tcp/HostLookup.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// A connect in progress ends writable, with its outcome in SO_ERROR; ECANCELED when stopFd
// became readable first.
int ConnectError(int fd, Clock::time_point deadline, int stopFd)
{
    const TWait wait = WaitFor(fd, POLLOUT, deadline, stopFd);
    if (wait == TWait::TimedOut)
        return ETIMEDOUT;
    if (wait == TWait::Stopped)
        return ECANCELED;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

// A connected socket to address, or -1 with the errno in error.
int ConnectTo(const TSocketAddress& address, Clock::time_point deadline, int stopFd, int& error)
{
    const int fd =
        socket(address.Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address.Address), address.Length) != 0)
        error = errno == EINPROGRESS ? ConnectError(fd, deadline, stopFd) : errno;
    if (error != 0) {
        close(fd);
        return -1;
    }
    // Each request goes out in one write and is answered before the next: nothing to gather.
    const int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return fd;
}

} // namespace

TTcpPort::~TTcpPort()
{
    ReleaseSocket();
}

void TTcpPort::SetPortName(const std::string& name)
{
    PortName = name;
    Open();
}

bool TTcpPort::Open()
{
    Close();
    std::string reason;
    Name = ParseTcpName(PortName, reason);
    if (!Name) {
        OpenFault = {};
        OpenFault.Kind = TConnectFailure::BadName;
        OpenFault.PortName = PortName;
        OpenFault.Reason = reason;
        return false;
    }
    if (!Connect())
        return false;
    Connected = true;
    return true;
}

void TTcpPort::Close()
{
    ReleaseSocket();
    Connected = false;
    Gone.reset();
    Reopened.reset();
}

bool TTcpPort::Connect()
{
    ReleaseSocket();
    OpenFault = {};
    OpenFault.PortName = PortName;
    OpenFault.Host = Name->Host;
    OpenFault.Where = HostAndPort(Name->Host, Name->Port);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ConnectBoundMs);
    const THostAddresses found = LookUpHost(Name->Host, Name->Port, deadline, StopFd);
    if (found.Stopped) {
        OpenFault.Kind = FailureOfConnect(ECANCELED);
        OpenFault.Error = ECANCELED;
        return false;
    }
    if (found.TimedOut || found.Error != 0) {
        OpenFault.Kind = found.TimedOut ? TConnectFailure::TimedOut : TConnectFailure::UnknownHost;
        OpenFault.Error = found.Error;
        return false;
    }
    // Each address in turn, as a name may have several (localhost: ::1 and 127.0.0.1).
    int error = EADDRNOTAVAIL;
    for (const TSocketAddress& address : found.Addresses) {
        Socket = ConnectTo(address, deadline, StopFd, error);
        if (Socket >= 0) {
            OpenFault.Kind = TConnectFailure::None;
            LastWritten = Clock::time_point();
            LastReceived.reset();
            Unsettled = false;
            return true;
        }
        if (error == ETIMEDOUT || error == ECANCELED)
            break;
    }
    OpenFault.Kind = FailureOfConnect(error);
    OpenFault.Error = error;
    return false;
}

void TTcpPort::ReleaseSocket()
{
    if (Socket < 0)
        return;
    close(Socket);
    Socket = -1;
}

void TTcpPort::SetParams(std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t)
{
}

void TTcpPort::SetReadInterval(std::uint32_t interval)
{
    if (Connected)
        ReadInterval = interval;
}

// The socket is let go at once, so the next write makes a new connection.
void TTcpPort::NoteGone()
{
    ReleaseSocket();
    Gone = TWallClock::now();
    Reopened.reset();
}

bool TTcpPort::ReconnectIfGone()
{
    if (!Gone)
        return true;
    if (!Connect())
        return false;
    Gone.reset();
    Reopened = TWallClock::now();
    return true;
}

bool TTcpPort::WriteBytes(const ByteString& bytes)
{
    if (!Connected || !ReconnectIfGone())
        return false;
    // A far end that closed the connection since shows here, and is connected again at once.
    const TTurn turn = AwaitTurn();
    if (turn == TTurn::Stopped)
        return false;
    if (turn == TTurn::Closed) {
        NoteGone();
        if (!ReconnectIfGone())
            return false;
    }
    return SendAll(bytes);
}

// An answer that came after its read ended would otherwise pass for the answer to this request:
// what has come is discarded. RTU frames are told apart by silence alone, so over RTU the
// connection must fall silent for a frame's silence first (TRequestRule), as a serial line must;
// a Modbus TCP answer carries its request's identifier.
TTcpPort::TTurn TTcpPort::AwaitTurn()
{
    // A connection has no line speed and no adapter: the silence is the rule's least.
    const TRequestRule rule{std::chrono::nanoseconds(0), std::chrono::nanoseconds(0),
                            std::chrono::milliseconds(WriteBoundMs)};
    TLineSinceRequest line{LastReceived, Unsettled, Clock::now()};
    for (;;) {
        if (!DiscardReceived(line))
            return TTurn::Closed;
        if (Link() == TTcpLink::ModbusTcp)
            break;
        const TLineStep step = rule.Next(line, Clock::now());
        if (step.Done)
            break;
        if (WaitFor(Socket, POLLIN, step.Until, StopFd) == TWait::Stopped)
            return TTurn::Stopped;
    }
    LastReceived = line.LastReceived;
    Unsettled = false;
    return TTurn::Taken;
}

bool TTcpPort::DiscardReceived(TLineSinceRequest& line)
{
    std::uint8_t buffer[ReadSize];
    for (;;) {
        const ssize_t count = recv(Socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            line.LastReceived = Clock::now();
            line.Unsettled = true;
        } else if (!(count < 0 && errno == EINTR)) {
            return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
}

bool TTcpPort::SendAll(const ByteString& bytes)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteBoundMs);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = send(Socket, bytes.data() + written, bytes.size() - written,
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A far end that does not read keeps the connection; only this write fails.
            if (const TWait wait = WaitFor(Socket, POLLOUT, deadline, StopFd);
                wait == TWait::TimedOut || wait == TWait::Stopped)
                return false;
        } else if (!(count < 0 && errno == EINTR)) {
            NoteGone();
            return false;
        }
    }
    LastWritten = Clock::now();
    return true;
}

bool TTcpPort::ReadBytes(ByteString& bytes)
{
    TReadTiming timing;
    return ReadAnswer(bytes, {}, timing);
}

bool TTcpPort::ReadAnswer(ByteString& bytes, const TAnswerScan& scan, TReadTiming& timing)
{
    return AwaitAnswer(0, bytes, scan, timing);
}

bool TTcpPort::AwaitAnswer(std::int32_t waitMs, ByteString& bytes, const TAnswerScan& scan,
                           TReadTiming& timing)
{
    bytes.clear();
    timing = TReadTiming{};
    // Pieces of one answer come apart on a connection as a matter of course; only a pause that
    // would have ended the read without the answer's length is worth a note.
    timing.GapLimitUs = std::int64_t{AnswerMarginMs} * 1000;
    if (Socket < 0)
        return false;
    TArrivals arrivals(timing, LastWritten == Clock::time_point() ? Clock::now() : LastWritten);
    bool closed = false;
    const auto waitEnd = Clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
    Listen(bytes, scan, arrivals, waitEnd, closed);
    if (!closed)
        ReadOn(bytes, scan, arrivals, closed);
    if (!closed)
        return true;
    // What came before the far end closed is still its answer.
    NoteGone();
    return !bytes.empty();
}

// Takes what comes until waitEnd: the response wait, which notes each piece when it comes.
void TTcpPort::Listen(ByteString& bytes, const TAnswerScan& scan, TArrivals& arrivals,
                      Clock::time_point waitEnd, bool& closed)
{
    while (!closed && bytes.size() < ReadSize) {
        const TWait wait = WaitFor(Socket, POLLIN, waitEnd, StopFd);
        if (wait == TWait::TimedOut || wait == TWait::Stopped)
            return;
        if (!Take(bytes, scan, arrivals, closed) && wait == TWait::Gone)
            closed = true;
    }
}

// The read proper, by the serial read's rule. Bytes taken during the wait count as read at its
// start, as if they had waited in the queue.
void TTcpPort::ReadOn(ByteString& bytes, const TAnswerScan& scan, TArrivals& arrivals, bool& closed)
{
    TReadRule rule;
    rule.ReadInterval = ReadInterval;
    rule.Bound = std::chrono::milliseconds(ReadBoundMs);
    rule.ReadSize = ReadSize;
    rule.AnswerMargin = std::chrono::milliseconds(AnswerMarginMs);
    rule.Answer = static_cast<bool>(scan);
    TReadSoFar soFar;
    soFar.Start = Clock::now();
    // "Read all" takes what has come at once, without waiting for it.
    if (ReadInterval == MAXDWORD)
        Take(bytes, scan, arrivals, closed);
    while (!closed) {
        soFar.Received = bytes.size();
        soFar.Last = std::max(soFar.Start, arrivals.LastAt());
        soFar.Told = scan && !bytes.empty() ? scan(bytes).Length : 0;
        const TLineStep step = rule.Next(soFar, Clock::now());
        if (step.Done)
            break;
        const TWait wait = WaitFor(Socket, POLLIN, step.Until, StopFd);
        if (wait == TWait::Stopped) {
            Unsettled = true;
            return;
        }
        if (wait != TWait::TimedOut && !Take(bytes, scan, arrivals, closed) && wait == TWait::Gone)
            closed = true;
    }
    // The rest of an answer cut short may still be on its way.
    Unsettled = rule.EndedShort(soFar);
}

// Takes what the connection holds, up to ReadSize kept, and drops the leading answers to other
// requests that scan points out. True when it took any byte; closed when the far end has
// closed the connection or it broke.
bool TTcpPort::Take(ByteString& bytes, const TAnswerScan& scan, TArrivals& arrivals, bool& closed)
{
    bool took = false;
    std::uint8_t buffer[ReadSize];
    while (bytes.size() < ReadSize) {
        const ssize_t count = recv(Socket, buffer, ReadSize - bytes.size(), MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (count <= 0) {
            closed = true;
            break;
        }
        took = true;
        LastReceived = Clock::now();
        bytes.insert(bytes.end(), buffer, buffer + count);
        const std::size_t foreign = scan ? scan(bytes).Foreign : 0;
        if (foreign > 0) {
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(foreign));
            arrivals.Restart();
        }
        if (!bytes.empty())
            arrivals.Note(Clock::now());
    }
    return took;
}
