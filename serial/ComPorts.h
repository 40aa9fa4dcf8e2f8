#pragma once

#include "serial/ByteString.h"
#include "serial/LineRules.h"
#include "serial/OpenFault.h"
#include "serial/ReadTiming.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct termios;

// The stop-bits and parity codes of SetParams, numbered as the port settings dialog lists them.
enum TStopBitsCode : std::uint8_t { OneStopBit = 0, OneAndHalfStopBits = 1, TwoStopBits = 2 };
enum TParityCode : std::uint8_t {
    NoParity = 0,
    OddParity = 1,
    EvenParity = 2,
    MarkParity = 3,
    SpaceParity = 4,
};

// How many bytes the whole answer has, judged by the bytes read so far; 0 while they do not tell.
using TAnswerLength = std::function<std::size_t(const ByteString& soFar)>;

// The serial device object. It shows nothing and throws nothing: every failure is a false
// result or a false Connected flag.
class TComPort {
public:
    using TWallClock = std::chrono::system_clock;
    static constexpr std::uint32_t MAXDWORD = TReadRule::ReadAll;
    // Bound of a read that its interval does not end, and of a write the line does not take.
    static constexpr int ReadBoundMs = 1000;
    static constexpr int WriteBoundMs = 1000;
    static constexpr std::size_t ReadSize = 512;
    // Beyond the missing bytes' wire time and the adapter's latency, for the scheduler's pauses.
    static constexpr int AnswerMarginMs = 50;

    TComPort() = default;
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Stores the name and opens it; callers read Connected.
    void SetPortName(const std::string& name);
    std::string GetPortName() const { return PortName; }
    bool Open();
    void Close();
    // stopBits is a TStopBitsCode (one and a half for 5 data bits only), parity a TParityCode.
    // All four take effect or none: a value outside these tables or one the device does not
    // take leaves the line as it was.
    void SetParams(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t stopBits,
                   std::uint8_t parity);
    // Milliseconds of silence after a byte that end a read; MAXDWORD reads only what is queued,
    // 0 reads until ReadSize bytes or ReadBoundMs.
    void SetReadInterval(std::uint32_t interval);
    // The whole frame, or false within WriteBoundMs. It goes out when the line has been silent
    // for a frame's silence (TRequestRule), after an answer that did not end cleanly for the
    // adapter's latency too; what comes meanwhile, and input waiting before it, is discarded,
    // since it cannot answer this write. A device that went away is opened again first if it
    // is back under the port's name, with the line settings and interval it had.
    bool WriteBytes(const ByteString& bytes);
    // At most ReadSize bytes, the rest staying queued. True with no bytes when none came; false
    // with none when there is no device or it went away.
    bool ReadBytes(ByteString& bytes);
    // ReadBytes for an answer whose length its first bytes tell: lines hand answers over in
    // pieces with silences longer than a short read interval, so while the bytes so far are the
    // start of a longer answer (any answer has TReadRule::ShortestAnswer bytes at least), the
    // read goes on for as long as the missing bytes need at the line's speed, plus the adapter's
    // latency and AnswerMarginMs, counted from the last byte. Then, or once the answer is whole,
    // it ends as ReadBytes does. timing tells how the bytes came, from the end of the last write.
    bool ReadAnswer(ByteString& bytes, const TAnswerLength& answerLength, TReadTiming& timing);
    // Waits waitMs for the answer to a request just written, then reads it as ReadAnswer does.
    // The wait watches the line, so the timing sees each piece when it comes, not when the read
    // begins; what came meanwhile is read as if it had waited in the queue.
    bool AwaitAnswer(std::int32_t waitMs, ByteString& bytes, const TAnswerLength& answerLength,
                     TReadTiming& timing);
    // A descriptor that the port's waits watch beside the device, -1 for none: once it is
    // readable, a wait under way and every later one end at once, so that whoever holds the port
    // can be stopped within a system call rather than a response delay. A write then fails, and
    // a read ends with what it has, as if its time were up.
    void SetStopDescriptor(int fd) { StopFd = fd; }

    std::uint32_t GetReadInterval() const { return ReadInterval; }
    // Why the last Open failed; Kind None after one that succeeded.
    const TOpenFault& GetOpenFault() const { return OpenFault; }
    // Set while the device is gone: a write or read found it hung up (an adapter pulled out).
    // Connected stays true, since the port still stands for that device.
    std::optional<TWallClock::time_point> GoneSince() const { return Gone; }
    // When the device last came back and was opened again; empty while it is gone.
    std::optional<TWallClock::time_point> ReopenedAt() const { return Reopened; }
    // The device path a port name designates, or empty for no device: "COMn" in any case, n from
    // 1, is /dev/ttyS(n-1) ("COM1" is /dev/ttyS0); a name beginning with "/" is a path as it
    // stands.
    static std::string DevicePath(const std::string& name);

    bool Connected = false;

    struct TLineParams {
        std::uint32_t BaudRate;
        std::uint8_t DataBits;
        std::uint8_t StopBits;
        std::uint8_t Parity;
    };
    // The line settings the device took last; empty while none took.
    const std::optional<TLineParams>& LineParams() const { return AppliedParams; }

private:
    bool AttachDevice();
    bool OpenDevice(const std::string& name);
    bool SetupBuffers();
    bool Refuse(const std::string& name, const std::string& path, int error);
    bool Refuse(TOpenFault fault);
    void ReleaseDevice();
    void NoteIfGone();
    void ReopenIfBack();
    bool AwaitTurn();
    bool DiscardQueued(TLineSinceRequest& line);
    bool WriteAll(const ByteString& bytes);
    bool ApplyLineSettings(const termios& wanted, std::uint32_t baudRate);
    void LearnDevice();
    void LearnLineTiming();
    TReadRule ReadRule(bool answer) const;
    bool Listen(std::int32_t waitMs, ByteString& bytes, TArrivals& arrivals);
    bool ReadOn(ByteString& bytes, const TAnswerLength& answerLength, TArrivals& arrivals);
    bool TakeUntil(ByteString& bytes, TArrivals& arrivals,
                   const std::function<TLineStep(TLineClock::time_point now)>& next);
    bool TakeQueued(ByteString& bytes, TArrivals& arrivals);
    bool ReadQueued(ByteString& bytes);

    int Handle = -1;
    int StopFd = -1;
    // The stop descriptor ended the read under way.
    bool Stopped = false;
    std::string PortName;
    std::uint32_t ReadInterval = 0;
    // One character's time on the line as set now, and the adapter's delivery latency.
    std::chrono::nanoseconds CharacterTime{0};
    std::chrono::microseconds AdapterLatency{0};
    std::chrono::steady_clock::time_point LastWritten;
    // When the last byte came off the line, and whether the slave may still be talking.
    std::optional<std::chrono::steady_clock::time_point> LastReceived;
    bool Unsettled = false;
    TOpenFault OpenFault;
    std::optional<TLineParams> AppliedParams;
    std::optional<TWallClock::time_point> Gone;
    std::optional<TWallClock::time_point> Reopened;
};
