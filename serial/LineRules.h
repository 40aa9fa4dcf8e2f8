#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// The port's two decisions that depend on time, as plain values: when a read ends and when the
// next request may go out. They take the bytes and times seen so far and the present moment, and
// never read a clock; the port does the waiting.

using TLineClock = std::chrono::steady_clock;

// Done, or go on waiting (and taking what comes) until Until.
struct TLineStep {
    bool Done = true;
    TLineClock::time_point Until;

    static TLineStep Finished() { return {}; }
    static TLineStep WaitUntil(TLineClock::time_point until) { return {false, until}; }
};

// The silence that separates two frames: three and a half character times, and never less than
// 1.75 ms, the fixed value the Modbus serial line takes above 19200 baud.
std::chrono::nanoseconds FrameSilence(std::chrono::nanoseconds characterTime);

// What a read has seen so far.
struct TReadSoFar {
    TLineClock::time_point Start; // when the read proper began, after any response wait
    std::size_t Received = 0;
    TLineClock::time_point Last; // when the last piece came; meaningless while Received is 0
    // The whole answer's length as its bytes tell it; 0 while they do not (or for a plain read).
    std::size_t Told = 0;
};

// When one read ends. The port fills in its own bound, size and margin.
struct TReadRule {
    static constexpr std::uint32_t ReadAll = 0xFFFFFFFFu;
    // No Modbus answer is shorter: an exception is address, function, code and CRC.
    static constexpr std::size_t ShortestAnswer = 5;

    // Milliseconds of silence after a byte; ReadAll takes what is queued at the start; 0 is off.
    std::uint32_t ReadInterval = 0;
    // A read that its interval does not end ends this long after its start.
    std::chrono::milliseconds Bound{0};
    std::size_t ReadSize = 0;
    std::chrono::nanoseconds CharacterTime{0};
    // How long the adapter holds received bytes before it hands them over (a USB latency timer).
    std::chrono::nanoseconds AdapterLatency{0};
    // Beyond the missing bytes' wire time and the latency, for the scheduler's pauses.
    std::chrono::milliseconds AnswerMargin{0};
    // Whether the read takes a Modbus answer: then it waits for the missing bytes of an answer
    // begun, ShortestAnswer at least, from its first byte on.
    bool Answer = false;

    TLineStep Next(const TReadSoFar& soFar, TLineClock::time_point now) const;
    // Whether a read that ended with soFar left an answer unfinished.
    bool EndedShort(const TReadSoFar& soFar) const;

private:
    std::size_t Expected(const TReadSoFar& soFar) const;
};

// What the line has done since the last request.
struct TLineSinceRequest {
    // When the last byte came off the line; nothing since the port opened.
    std::optional<TLineClock::time_point> LastReceived;
    // The last answer ended short, or bytes came after its read had ended: the slave may still
    // be talking.
    bool Unsettled = false;
    // When the request was handed to the port.
    TLineClock::time_point Asked;
};

// When the next request may go out: a frame's silence after the last byte received and, when the
// line is unsettled, the adapter's latency on top, so that bytes still held there show first.
// A line that never falls silent holds a request back at most Bound.
struct TRequestRule {
    std::chrono::nanoseconds CharacterTime{0};
    std::chrono::nanoseconds AdapterLatency{0};
    std::chrono::milliseconds Bound{0};

    TLineStep Next(const TLineSinceRequest& line, TLineClock::time_point now) const;
};
