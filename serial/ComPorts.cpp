#include "serial/ComPorts.h"

#include "serial/AdapterLatency.h"
#include "serial/BaudRate.h"
#include "serial/LineDevice.h"
#include "serial/LineSettings.h"
#include "serial/WaitFor.h"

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

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Microseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

} // namespace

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
    // Judged before it is opened: opening some devices acts by itself, and a terminal or
    // console is no line to send requests on.
    if (const TDeviceJudgement judgement = JudgeDevicePath(path); !IsSerialLine(judgement.Kind))
        return Refuse(FaultOfDevice(name, path, judgement));
    // Two programs on one line spoil each other's traffic, whether or not the other one locked
    // it; a pseudo-terminal's creator is the line's far end and does not count.
    if (std::vector<std::string> holders = DeviceHolders(path); !holders.empty())
        return Refuse(FaultOfHolders(name, path, std::move(holders)));
    Handle = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Handle < 0)
        return Refuse(name, path, errno);
    // TIOCEXCL does not hold against root; the lock does, through any path to the device, and
    // shows careful programs that the line is taken.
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
    return Refuse(FaultOfOpen(name, path, error));
}

bool TComPort::Refuse(TOpenFault fault)
{
    OpenFault = std::move(fault);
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
    LastReceived.reset();
    Unsettled = false;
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
    CharacterTime = ::CharacterTime(speed.Input, CharacterBits(record));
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
    const bool written = AwaitTurn() && WriteAll(bytes);
    if (!written)
        NoteIfGone();
    return written;
}

// A master must not talk over a slave, and an answer that comes after its read ended would
// otherwise pass for the answer to this request: the line must fall silent first.
bool TComPort::AwaitTurn()
{
    const TRequestRule rule{CharacterTime, AdapterLatency, std::chrono::milliseconds(WriteBoundMs)};
    TLineSinceRequest line{LastReceived, Unsettled, Clock::now()};
    for (;;) {
        if (!DiscardQueued(line))
            return false;
        const TLineStep step = rule.Next(line, Clock::now());
        if (step.Done)
            break;
        if (const TWait wait = WaitFor(Handle, POLLIN, step.Until, StopFd);
            wait == TWait::Gone || wait == TWait::Stopped)
            return false;
    }
    LastReceived = line.LastReceived;
    Unsettled = false;
    return true;
}

// False when the device is gone.
bool TComPort::DiscardQueued(TLineSinceRequest& line)
{
    ByteString discarded;
    if (!ReadQueued(discarded))
        return false;
    if (!discarded.empty()) {
        line.LastReceived = Clock::now();
        line.Unsettled = true;
    }
    return true;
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
            if (WaitFor(Handle, POLLOUT, deadline, StopFd) != TWait::Ready)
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
    Stopped = false;
    TArrivals arrivals(timing, LastWritten == Clock::time_point() ? Clock::now() : LastWritten);
    const bool received = Listen(waitMs, bytes, arrivals) && ReadOn(bytes, answerLength, arrivals);
    if (arrivals.Any())
        LastReceived = arrivals.LastAt();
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
    return TakeUntil(bytes, arrivals, [&](TLineClock::time_point now) {
        return bytes.size() >= ReadSize || now >= end ? TLineStep::Finished()
                                                      : TLineStep::WaitUntil(end);
    });
}

TReadRule TComPort::ReadRule(bool answer) const
{
    TReadRule rule;
    rule.ReadInterval = ReadInterval;
    rule.Bound = std::chrono::milliseconds(ReadBoundMs);
    rule.ReadSize = ReadSize;
    rule.CharacterTime = CharacterTime;
    rule.AdapterLatency = AdapterLatency;
    rule.AnswerMargin = std::chrono::milliseconds(AnswerMarginMs);
    rule.Answer = answer;
    return rule;
}

// The read proper. Bytes taken during the wait count as read at its start, as if they had
// waited in the queue.
bool TComPort::ReadOn(ByteString& bytes, const TAnswerLength& answerLength, TArrivals& arrivals)
{
    const TReadRule rule = ReadRule(static_cast<bool>(answerLength));
    TReadSoFar soFar;
    soFar.Start = Clock::now();
    // "Read all" takes what is queued at once, without waiting for it.
    if (ReadInterval == MAXDWORD && !TakeQueued(bytes, arrivals))
        return false;
    const bool read = TakeUntil(bytes, arrivals, [&](TLineClock::time_point now) {
        soFar.Received = bytes.size();
        soFar.Last = std::max(soFar.Start, arrivals.LastAt());
        soFar.Told = answerLength && !bytes.empty() ? answerLength(bytes) : 0;
        return rule.Next(soFar, now);
    });
    // The rest of an answer cut short may still be on its way.
    Unsettled = read && (Stopped || rule.EndedShort(soFar));
    return read;
}

// next is asked again after each piece, since a piece may move the end.
bool TComPort::TakeUntil(ByteString& bytes, TArrivals& arrivals,
                         const std::function<TLineStep(TLineClock::time_point now)>& next)
{
    for (;;) {
        const TLineStep step = next(Clock::now());
        if (step.Done)
            return true;
        const TWait wait = WaitFor(Handle, POLLIN, step.Until, StopFd);
        if (wait == TWait::Stopped) {
            Stopped = true;
            return true;
        }
        if (wait == TWait::Gone || (wait == TWait::Ready && !TakeQueued(bytes, arrivals)))
            return false;
    }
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
