#include "serial/ComPorts.h"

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
        if (remaining <= std::chrono::nanoseconds::zero()) return TWait::TimedOut;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>((remaining - seconds).count())};
        pollfd device{fd, events, 0};
        const int ready = ppoll(&device, 1, &timeout, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (device.revents & (POLLHUP | POLLERR | POLLNVAL))) return TWait::Gone;
        if (ready > 0) return TWait::Ready;
    }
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
    if (!OpenDevice(PortName) || !SetupBuffers()) {
        ReleaseDevice();
        return false;
    }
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
    if (name.starts_with('/')) return name;
    if (name.size() <= 3) return {};
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return {};
    unsigned number = 0;
    const char* digits = name.data() + 3;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(digits, end, number);
    if (error != std::errc() || stop != end || number == 0) return {};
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
    if (Handle < 0) return;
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
    if (!Gone)
        return;
    if (!OpenDevice(PortName) || !SetupBuffers()) {
        ReleaseDevice();
        return;
    }
    Gone.reset();
    Reopened = TWallClock::now();
    if (AppliedParams)
        SetParams(AppliedParams->BaudRate, AppliedParams->DataBits, AppliedParams->StopBits,
                  AppliedParams->Parity);
    SetReadInterval(ReadInterval);
}

void TComPort::SetParams(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                         std::uint8_t parity)
{
    termios original{};
    if (Handle < 0 || tcgetattr(Handle, &original) != 0) return;
    termios wanted = original;
    // Data bits first: the stop-bits code depends on the character size.
    if (baudRate == 0 || !SetDataBits(wanted, dataBits) || !SetStopBits(wanted, stopBits)
        || !SetParity(wanted, parity))
        return;
    TLineSnapshot snapshot;
    if (!SaveLineRecord(Handle, snapshot)) return;
    if (ApplyLineSettings(wanted, baudRate))
        AppliedParams = TLineParams{baudRate, dataBits, stopBits, parity};
    else
        RestoreLineRecord(Handle, snapshot);
}

// A driver takes what it can of a record and reports success, so only reading the record back
// tells whether the device took all of it.
bool TComPort::ApplyLineSettings(const termios& wanted, std::uint32_t baudRate)
{
    if (tcsetattr(Handle, TCSANOW, &wanted) != 0 || !SetLineSpeed(Handle, baudRate)) return false;
    termios actual{};
    TLineSpeed speed;
    return tcgetattr(Handle, &actual) == 0 && GetLineSpeed(Handle, speed)
           && SameCharacterFrame(actual, wanted) && speed.Input == baudRate
           && speed.Output == baudRate;
}

void TComPort::SetReadInterval(std::uint32_t interval)
{
    if (Handle < 0) return;
    ReadInterval = interval;
}

bool TComPort::WriteBytes(const ByteString& bytes)
{
    ReopenIfBack();
    if (Handle < 0) return false;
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
            if (WaitFor(Handle, POLLOUT, deadline) != TWait::Ready) return false;
        } else if (!(count < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

bool TComPort::ReadBytes(ByteString& bytes)
{
    bytes.clear();
    if (Handle < 0) return false;
    const bool received = ReadInterval == MAXDWORD ? ReadQueued(bytes) : ReadTimed(bytes);
    if (!received) {
        bytes.clear();
        NoteIfGone();
    }
    return received;
}

bool TComPort::ReadTimed(ByteString& bytes)
{
    const auto bound = Clock::now() + std::chrono::milliseconds(ReadBoundMs);
    auto lastByte = Clock::time_point();
    while (bytes.size() < ReadSize) {
        // The interval runs from the last byte; until the first one, only the bound counts.
        auto deadline = bound;
        if (!bytes.empty() && ReadInterval != 0)
            deadline = std::min(bound, lastByte + std::chrono::milliseconds(ReadInterval));
        const TWait wait = WaitFor(Handle, POLLIN, deadline);
        if (wait == TWait::TimedOut) return true;
        if (wait == TWait::Gone) return false;
        const std::size_t before = bytes.size();
        if (!ReadQueued(bytes)) return false;
        if (bytes.size() > before) lastByte = Clock::now();
    }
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
