#include "serial/ComPorts.h"

#include "serial/AdapterLatency.h"
#include "serial/BaudRate.h"
#include "serial/LineSettings.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

enum class TWait { Ready, TimedOut, Gone };

// Waits for events on fd until deadline, never busily: each wait sleeps in the kernel for the
// time that remains, to the nanosecond, so rounding to whole milliseconds does not stretch a
// short read interval. A hang-up or a device error ends the wait as Gone.
TWait WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (remaining <= std::chrono::nanoseconds::zero())
            return TWait::TimedOut;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>((remaining - seconds).count())};
        pollfd device{fd, events, 0};
        const int ready = ppoll(&device, 1, &timeout, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (device.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return TWait::Gone;
        if (ready > 0)
            return TWait::Ready;
    }
}

std::int64_t Microseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

} // namespace

// Notes when the pieces of an answer come, into its timing.
class TComPort::TArrivals {
public:
    TArrivals(TReadTiming& timing, Clock::time_point sent) : Timing(timing), Sent(sent) {}

    void Note(Clock::time_point at)
    {
        if (!Timing.HasAnswer()) {
            Timing.TurnaroundUs = Microseconds(at - Sent);
            First = at;
        } else {
            Timing.LargestGapUs = std::max(Timing.LargestGapUs, Microseconds(at - Last));
        }
        Last = at;
        Timing.DurationUs = Microseconds(Last - First);
    }
    Clock::time_point LastAt() const { return Last; }

private:
    TReadTiming& Timing;
    Clock::time_point Sent;
    Clock::time_point First;
    Clock::time_point Last;
};

TComPort::~TComPort()
{
    ReleaseDevice();
}

void TComPort::SetPortName(const std::string& name)
{
    PortName = name;
    Open();
}

bool TComPort::Open()
{
    Close();
    if (!AttachDevice())
        return false;
    OpenFault = {};
    Connected = true;
    return true;
}

void TComPort::Close()
{
    ReleaseDevice();
    Connected = false;
    AppliedParams.reset();
    Gone.reset();
    Reopened.reset();
}

std::string TComPort::DevicePath(const std::string& name)
{
    if (name.starts_with('/'))
        return name;
    if (name.size() <= 3)
        return {};
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return {};
    unsigned number = 0;
    const char* digits = name.data() + 3;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(digits, end, number);
    if (error != std::errc() || stop != end || number == 0)
        return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}

bool TComPort::OpenDevice(const std::string& name)
{
    const std::string path = DevicePath(name);
    if (path.empty()) {
        OpenFault = FaultOfName(name);
        return false;
    }
    Handle = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Handle < 0)
        return Refuse(name, path, errno);
    // TIOCEXCL does not hold against root; the lock does, through any path to the device.
    if (flock(Handle, LOCK_EX | LOCK_NB) != 0)
        return Refuse(name, path, errno);
    // A device that is no terminal fails here; SetupBuffers refuses it.
    ioctl(Handle, TIOCEXCL);
    return true;
}

bool TComPort::AttachDevice()
{
    if (!OpenDevice(PortName) || !SetupBuffers()) {
        ReleaseDevice();
        return false;
    }
    LearnDevice();
    return true;
}

bool TComPort::SetupBuffers()
{
    // Linux sizes a serial driver's queues itself; there is nothing to set. A device that is no
    // terminal has no line record and is refused here.
    termios record{};
    if (tcgetattr(Handle, &record) != 0)
        return Refuse(PortName, DevicePath(PortName), errno);
    MakeTransparent(record);
    if (tcsetattr(Handle, TCSANOW, &record) != 0)
        return Refuse(PortName, DevicePath(PortName), errno);
    tcflush(Handle, TCIOFLUSH);
    return true;
}

bool TComPort::Refuse(const std::string& name, const std::string& path, int error)
{
    OpenFault = FaultOfOpen(name, path, error);
    return false;
}

void TComPort::ReleaseDevice()
{
    if (Handle < 0)
        return;
    // A pseudo-terminal keeps the exclusive flag after close while its other side is open.
    ioctl(Handle, TIOCNXCL);
    flock(Handle, LOCK_UN);
    close(Handle);
    Handle = -1;
}

// A device that went away fails every call with EIO from then on. Its descriptor is let go at
// once: while it is held, the kernel gives a returning adapter a new name (ttyUSB1, not ttyUSB0).
void TComPort::NoteIfGone()
{
    termios record{};
    if (Handle < 0 || tcgetattr(Handle, &record) == 0 || (errno != EIO && errno != ENODEV))
        return;
    ReleaseDevice();
    Gone = TWallClock::now();
    Reopened.reset();
}

void TComPort::ReopenIfBack()
{
    if (!Gone || !AttachDevice())
        return;
    Gone.reset();
    Reopened = TWallClock::now();
    if (AppliedParams)
        SetParams(AppliedParams->BaudRate, AppliedParams->DataBits, AppliedParams->StopBits,
                  AppliedParams->Parity);
}

void TComPort::SetParams(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                         std::uint8_t parity)
{
    termios original{};
    if (Handle < 0 || tcgetattr(Handle, &original) != 0)
        return;
    termios wanted = original;
    // Data bits first: the stop-bits code depends on the character size.
    if (baudRate == 0 || !SetDataBits(wanted, dataBits) || !SetStopBits(wanted, stopBits)
        || !SetParity(wanted, parity))
        return;
    TLineSnapshot snapshot;
    if (!SaveLineRecord(Handle, snapshot))
        return;
    if (ApplyLineSettings(wanted, baudRate))
        AppliedParams = TLineParams{baudRate, dataBits, stopBits, parity};
    else
        RestoreLineRecord(Handle, snapshot);
    LearnLineTiming();
}

// What the reads need to know of a device just opened.
void TComPort::LearnDevice()
{
    LastWritten = Clock::time_point();
    AdapterLatency = std::chrono::microseconds(AdapterLatencyUs(DevicePath(PortName)));
    LearnLineTiming();
}

void TComPort::LearnLineTiming()
{
    termios record{};
    TLineSpeed speed;
    CharacterTime = std::chrono::nanoseconds(0);
    if (tcgetattr(Handle, &record) != 0 || !GetLineSpeed(Handle, speed) || speed.Input == 0)
        return;
    CharacterTime = std::chrono::nanoseconds(
        static_cast<std::int64_t>(CharacterBits(record) * 1e9 / speed.Input));
}

// A driver takes what it can of a record and reports success, so only reading the record back
// tells whether the device took all of it.
bool TComPort::ApplyLineSettings(const termios& wanted, std::uint32_t baudRate)
{
    if (tcsetattr(Handle, TCSANOW, &wanted) != 0 || !SetLineSpeed(Handle, baudRate))
        return false;
    termios actual{};
    TLineSpeed speed;
    return tcgetattr(Handle, &actual) == 0 && GetLineSpeed(Handle, speed)
           && SameCharacterFrame(actual, wanted) && speed.Input == baudRate
           && speed.Output == baudRate;
}

void TComPort::SetReadInterval(std::uint32_t interval)
{
    if (Handle < 0)
        return;
    ReadInterval = interval;
}

bool TComPort::WriteBytes(const ByteString& bytes)
{
    ReopenIfBack();
    if (Handle < 0)
        return false;
    // An answer that came after its read ended would otherwise pass for the answer to this one.
    tcflush(Handle, TCIFLUSH);
    const bool written = WriteAll(bytes);
    if (!written)
        NoteIfGone();
    return written;
}

bool TComPort::WriteAll(const ByteString& bytes)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteBoundMs);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(Handle, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EAGAIN) {
            if (WaitFor(Handle, POLLOUT, deadline) != TWait::Ready)
                return false;
        } else if (!(count < 0 && errno == EINTR)) {
            return false;
        }
    }
    // The answer's turnaround counts from the last byte leaving the port, not entering its queue.
    while (tcdrain(Handle) != 0 && errno == EINTR) {
    }
    LastWritten = Clock::now();
    return true;
}

bool TComPort::ReadBytes(ByteString& bytes)
{
    TReadTiming timing;
    return ReadAnswer(bytes, {}, timing);
}

bool TComPort::ReadAnswer(ByteString& bytes, const TAnswerLength& answerLength, TReadTiming& timing)
{
    return AwaitAnswer(0, bytes, answerLength, timing);
}

bool TComPort::AwaitAnswer(std::int32_t waitMs, ByteString& bytes,
                           const TAnswerLength& answerLength, TReadTiming& timing)
{
    bytes.clear();
    timing = TReadTiming{};
    timing.GapLimitUs = Microseconds(CharacterTime * 3 / 2 + AdapterLatency);
    if (Handle < 0)
        return false;
    TArrivals arrivals(timing, LastWritten == Clock::time_point() ? Clock::now() : LastWritten);
    const bool received = Listen(waitMs, bytes, arrivals) && ReadOn(bytes, answerLength, arrivals);
    if (!received) {
        bytes.clear();
        NoteIfGone();
    }
    return received;
}

// Takes what comes during the wait, noting when each piece came.
bool TComPort::Listen(std::int32_t waitMs, ByteString& bytes, TArrivals& arrivals)
{
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
    return TakeUntil(bytes, arrivals, [end] { return end; });
}

// The read proper. Bytes taken during the wait count as read at its start, as if they had
// waited in the queue.
bool TComPort::ReadOn(ByteString& bytes, const TAnswerLength& answerLength, TArrivals& arrivals)
{
    const auto start = Clock::now();
    // "Read all" takes what is queued at once, without waiting for it.
    if (ReadInterval == MAXDWORD && !TakeQueued(bytes, arrivals))
        return false;
    return TakeUntil(bytes, arrivals, [&] {
        return ReadDeadline(bytes, answerLength, start, std::max(start, arrivals.LastAt()));
    });
}

// deadline is asked again after each piece, since a piece may move it.
bool TComPort::TakeUntil(ByteString& bytes, TArrivals& arrivals,
                         const std::function<Clock::time_point()>& deadline)
{
    while (bytes.size() < ReadSize) {
        const TWait wait = WaitFor(Handle, POLLIN, deadline());
        if (wait == TWait::TimedOut)
            return true;
        if (wait == TWait::Gone || !TakeQueued(bytes, arrivals))
            return false;
    }
    return true;
}

bool TComPort::TakeQueued(ByteString& bytes, TArrivals& arrivals)
{
    const std::size_t before = bytes.size();
    if (!ReadQueued(bytes))
        return false;
    if (bytes.size() > before)
        arrivals.Note(Clock::now());
    return true;
}

// The read interval runs from the last byte; until the first one, only the bound counts. An
// answer not yet whole may outlast both, for as long as its missing bytes need.
Clock::time_point TComPort::ReadDeadline(const ByteString& bytes, const TAnswerLength& answerLength,
                                         Clock::time_point start, Clock::time_point last) const
{
    auto deadline = start + std::chrono::milliseconds(ReadBoundMs);
    if (ReadInterval == MAXDWORD)
        deadline = start;
    else if (!bytes.empty() && ReadInterval != 0)
        deadline = std::min(deadline, last + std::chrono::milliseconds(ReadInterval));
    if (bytes.empty() || !answerLength)
        return deadline;
    const std::size_t expected = answerLength(bytes);
    if (expected <= bytes.size())
        return deadline;
    const auto missing = static_cast<std::int64_t>(expected - bytes.size());
    const auto allowance = std::chrono::duration_cast<Clock::duration>(
        CharacterTime * missing + AdapterLatency + std::chrono::milliseconds(AnswerMarginMs));
    return std::max(deadline, last + allowance);
}

// Takes what the device has queued, up to ReadSize in all; false when the device is gone.
bool TComPort::ReadQueued(ByteString& bytes)
{
    std::uint8_t buffer[ReadSize];
    while (bytes.size() < ReadSize) {
        const ssize_t count = read(Handle, buffer, ReadSize - bytes.size());
        if (count > 0) {
            bytes.insert(bytes.end(), buffer, buffer + count);
        } else if (count < 0 && errno == EAGAIN) {
            return true;
        } else if (!(count < 0 && errno == EINTR)) {
            // read() == 0 on a terminal is a hang-up, since VMIN is 1.
            return false;
        }
    }
    return true;
}
