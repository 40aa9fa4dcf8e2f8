/*
 * Carries requests from a descriptor to the simulated slave and its answers back, for a serial
 * line framed by CRC or silence and for Modbus TCP framed by a length field. Both loops collect
 * bytes, call Answer, wait out the latency and send, at the pace of the baud rate if one is set.
 * Each wait also watches the stop descriptor, and a false result travels up through the helpers
 * until the serving loop returns. TSimSlaveThread runs the serial loop on a worker and ends it
 * through an eventfd.
 */
#include "tools/slave/SlaveLine.h"

#include "modbus/RtuFrames.h"
#include "serial/BaudRate.h"
#include "serial/WaitFor.h"
#include "tools/slave/SlaveTcp.h"

#include <poll.h>
#include <sys/eventfd.h>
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
// timedOut tells the two other outcomes apart; a line that hung up counts as ready, and its read
// then tells.
bool WaitUntil(int fd, short events, int stopFd, Clock::time_point deadline, bool& timedOut)
{
    const TWait wait = WaitFor(fd, events, deadline, stopFd);
    timedOut = wait == TWait::TimedOut;
    return wait != TWait::Stopped;
}

bool Pause(int stopFd, Clock::duration length)
{
    bool timedOut = false;
    // With no descriptor to watch, only the stop event or the deadline can end this wait.
    return WaitUntil(-1, 0, stopFd, Clock::now() + length, timedOut);
}

Clock::duration FrameGap(int baudRate)
{
    // Three and a half characters in whole numbers: a character of 1 ms gives 3.5 ms, while one of
    // 0.1 ms gives 0.35 ms and is raised to the 2 ms floor.
    const auto gap = baudRate > 0 ? CharacterTime(static_cast<std::uint32_t>(baudRate)) * 7 / 2
                                  : Clock::duration::zero();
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
    // One deadline covers the whole call, so a reader that takes a few bytes at a time cannot
    // extend it.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (count > 0) {
        const ssize_t written = write(lineFd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        // A failed write drops the rest of the answer but still returns true, since false is kept
        // for a stop; the caller's next read finds out what became of the line.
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
        // Counted from the start rather than from the previous byte, so delays do not add up: the
        // third byte is due three character times after the start.
        const auto onTheWire =
            start + CharacterTime(static_cast<std::uint32_t>(baudRate)) * static_cast<int>(i + 1);
        if (!WaitUntil(-1, 0, stopFd, onTheWire, timedOut)
            || !WriteBounded(lineFd, &answer[i], 1, stopFd))
            return false;
    }
    return true;
}

} // namespace

void ServeLine(int lineFd, TSimSlave& slave, int stopFd)
{
    const TSimSlaveOptions& options = slave.Options();
    ByteString request;
    for (;;) {
        bool silence = false;
        // Silence can only end a request that has begun, so with no bytes held the wait is a long
        // one.
        const auto deadline =
            Clock::now() + (request.empty() ? std::chrono::hours(1) : FrameGap(options.BaudRate));
        if (!WaitUntil(lineFd, POLLIN, stopFd, deadline, silence))
            return;
        if (!silence) {
            std::uint8_t buffer[512];
            // A pseudo-terminal whose other side is closed fails this read while poll reports the
            // hang-up at once; the 50 ms pause keeps the loop from spinning.
            const ssize_t got = read(lineFd, buffer, sizeof buffer);
            if (got > 0)
                request.insert(request.end(), buffer, buffer + got);
            // A pseudo-terminal reads 0 never; a connection, once its far end has closed it.
            else if (got == 0 || !Pause(stopFd, std::chrono::milliseconds(50)))
                return;
            // A complete request is answered without waiting for the gap. Anything else goes round
            // again and, once silence falls, reaches Answer as it stands.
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
    : Pty(std::make_unique<TPtyPair>()), Simulated(options)
{
    Start(Pty->MasterFd());
}

TSimSlaveThread::TSimSlaveThread(int lineFd, const TSimSlaveOptions& options) : Simulated(options)
{
    Start(lineFd);
}

void TSimSlaveThread::Start(int lineFd)
{
    // Must exist before the thread starts, because the worker reads the member as it enters
    // ServeLine.
    StopEvent = eventfd(0, EFD_CLOEXEC);
    Check(StopEvent >= 0, "eventfd");
    Worker = std::thread([this, lineFd] { ServeLine(lineFd, Simulated, StopEvent); });
}

TSimSlaveThread::~TSimSlaveThread()
{
    const std::uint64_t one = 1;
    // An eventfd takes eight-byte writes. Nothing here reads it back, so it stays readable and
    // every later wait sees the stop too.
    [[maybe_unused]] const ssize_t written = write(StopEvent, &one, sizeof one);
    // Joined before the close, or the worker could still be polling a descriptor that is gone or
    // reused. The pseudo-terminal is a member and so outlives the worker as well.
    Worker.join();
    close(StopEvent);
}

namespace {

// High byte first, as Modbus TCP sends its header: 0x01 0x02 gives 258.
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
        // When the hour runs out, the non-blocking read below finds nothing and the loop simply
        // waits again.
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
            // Tested before the rest has arrived, so a false length cannot keep the loop waiting
            // for bytes that never come.
            if (MbapField(received, 2) != 0 || length < 2 || length > 254) {
                refusal = "a request that is no Modbus TCP frame (protocol "
                          + std::to_string(MbapField(received, 2)) + ", length "
                          + std::to_string(length) + ")";
                return;
            }
            // The length counts what follows its own field, which ends at byte 6: a length of 6
            // makes a request of 12 bytes.
            if (received.size() < 6 + length)
                break;
            const ByteString request(received.begin(), received.begin() + 6 + length);
            // Only this request is taken out; others that came in the same read are served next,
            // and a partial one waits for more bytes.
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
