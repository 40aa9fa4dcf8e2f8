#include "tools/slave/SlaveLine.h"

#include "modbus/RtuFrames.h"
#include "tools/slave/SlaveTcp.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::system_error(errno, std::generic_category(), what);
}

// Waits for events on fd, or for stopFd, until deadline. Returns false once stopFd is readable.
// timedOut tells the two other outcomes apart.
bool WaitUntil(int fd, short events, int stopFd, Clock::time_point deadline, bool& timedOut)
{
    for (;;) {
        const auto remaining = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
        const timespec timeout{
            static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::nanoseconds(remaining - seconds).count())};
        pollfd ends[2] = {{stopFd, POLLIN, 0}, {fd, events, 0}};
        const int ready = ppoll(ends, fd < 0 ? 1 : 2, &timeout, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || ends[0].revents)
            return false;
        timedOut = ready == 0;
        return true;
    }
}

bool Pause(int stopFd, Clock::duration length)
{
    bool timedOut = false;
    return WaitUntil(-1, 0, stopFd, Clock::now() + length, timedOut);
}

Clock::duration CharacterTime(int baudRate)
{
    return std::chrono::microseconds(10'000'000 / std::max(1, baudRate));
}

Clock::duration FrameGap(int baudRate)
{
    const auto gap = baudRate > 0 ? CharacterTime(baudRate) * 7 / 2 : Clock::duration::zero();
    return std::max<Clock::duration>(gap, std::chrono::milliseconds(2));
}

bool RequestComplete(const ByteString& bytes)
{
    return bytes.size() == RequestLength(bytes) && CrcMatches(bytes);
}

// A tool that does not read (or has closed the port) must not stall the slave: an answer the
// line does not take within a second is dropped.
bool WriteBounded(int lineFd, const std::uint8_t* bytes, std::size_t count, int stopFd)
{
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (count > 0) {
        const ssize_t written = write(lineFd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return true;
        bool timedOut = false;
        if (!WaitUntil(lineFd, POLLOUT, stopFd, deadline, timedOut))
            return false;
        if (timedOut)
            return true;
    }
    return true;
}

// False when asked to stop meanwhile.
bool SendAnswer(int lineFd, const ByteString& answer, int baudRate, int stopFd)
{
    if (baudRate <= 0)
        return WriteBounded(lineFd, answer.data(), answer.size(), stopFd);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < answer.size(); ++i) {
        bool timedOut = false;
        const auto onTheWire = start + CharacterTime(baudRate) * static_cast<int>(i + 1);
        if (!WaitUntil(-1, 0, stopFd, onTheWire, timedOut)
            || !WriteBounded(lineFd, &answer[i], 1, stopFd))
            return false;
    }
    return true;
}

} // namespace

TSlavePty::TSlavePty()
{
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    Check(Master >= 0, "posix_openpt");
    char name[256] = {};
    Check(grantpt(Master) == 0 && unlockpt(Master) == 0
              && ptsname_r(Master, name, sizeof name) == 0,
          "ptsname");
    Path = name;
    Device = open(name, O_RDWR | O_NOCTTY);
    Check(Device >= 0, "open pseudo-terminal");
    termios raw{};
    Check(tcgetattr(Device, &raw) == 0, "tcgetattr");
    cfmakeraw(&raw);
    Check(tcsetattr(Device, TCSANOW, &raw) == 0, "tcsetattr");
    Check(fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

TSlavePty::~TSlavePty()
{
    if (Device >= 0)
        close(Device);
    if (Master >= 0)
        close(Master);
}

void ServeLine(int lineFd, TSimSlave& slave, int stopFd)
{
    const TSimSlaveOptions& options = slave.Options();
    ByteString request;
    for (;;) {
        bool silence = false;
        const auto deadline =
            Clock::now() + (request.empty() ? std::chrono::hours(1) : FrameGap(options.BaudRate));
        if (!WaitUntil(lineFd, POLLIN, stopFd, deadline, silence))
            return;
        if (!silence) {
            std::uint8_t buffer[512];
            const ssize_t got = read(lineFd, buffer, sizeof buffer);
            if (got > 0)
                request.insert(request.end(), buffer, buffer + got);
            // A pseudo-terminal reads 0 never; a connection, once its far end has closed it.
            else if (got == 0 || !Pause(stopFd, std::chrono::milliseconds(50)))
                return;
            if (!RequestComplete(request))
                continue;
        }
        const ByteString answer = slave.Answer(request);
        request.clear();
        if (answer.empty())
            continue;
        if (!Pause(stopFd, std::chrono::milliseconds(options.LatencyMs))
            || !SendAnswer(lineFd, answer, options.BaudRate, stopFd))
            return;
    }
}

TSimSlaveThread::TSimSlaveThread(const TSimSlaveOptions& options)
    : Pty(std::make_unique<TSlavePty>()), Simulated(options)
{
    Start(Pty->LineFd());
}

TSimSlaveThread::TSimSlaveThread(int lineFd, const TSimSlaveOptions& options) : Simulated(options)
{
    Start(lineFd);
}

void TSimSlaveThread::Start(int lineFd)
{
    StopEvent = eventfd(0, EFD_CLOEXEC);
    Check(StopEvent >= 0, "eventfd");
    Worker = std::thread([this, lineFd] { ServeLine(lineFd, Simulated, StopEvent); });
}

TSimSlaveThread::~TSimSlaveThread()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(StopEvent, &one, sizeof one);
    Worker.join();
    close(StopEvent);
}

namespace {

std::size_t MbapField(const ByteString& bytes, std::size_t at)
{
    return std::size_t{bytes[at]} * 256 + bytes[at + 1];
}

} // namespace

void ServeMbap(int connectionFd, TSimSlave& slave, int stopFd, std::string& refusal)
{
    const TSimSlaveOptions& options = slave.Options();
    ByteString received;
    for (;;) {
        bool timedOut = false;
        if (!WaitUntil(connectionFd, POLLIN, stopFd, Clock::now() + std::chrono::hours(1),
                       timedOut))
            return;
        std::uint8_t buffer[512];
        const ssize_t got = read(connectionFd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return;
        if (got > 0)
            received.insert(received.end(), buffer, buffer + got);
        // Header, then as many bytes as its length field tells: no silence frames a request.
        while (received.size() >= 7) {
            const std::size_t length = MbapField(received, 4);
            if (MbapField(received, 2) != 0 || length < 2 || length > 254) {
                refusal = "a request that is no Modbus TCP frame (protocol "
                          + std::to_string(MbapField(received, 2)) + ", length "
                          + std::to_string(length) + ")";
                return;
            }
            if (received.size() < 6 + length)
                break;
            const ByteString request(received.begin(), received.begin() + 6 + length);
            received.erase(received.begin(), received.begin() + 6 + length);
            const ByteString rtuAnswer = slave.Answer(RtuRequestOf(request));
            if (rtuAnswer.empty())
                continue;
            if (!Pause(stopFd, std::chrono::milliseconds(options.LatencyMs))
                || !SendAnswer(connectionFd, MbapAnswerOf(request, rtuAnswer), options.BaudRate,
                               stopFd))
                return;
        }
    }
}
