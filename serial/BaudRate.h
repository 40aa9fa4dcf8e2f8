#pragma once

#include <chrono>
#include <cstdint>

// Line speeds and the whole line record through the kernel's termios2, which takes any rate
// (14400 and 256000 have no B constant). Its header cannot be included with <termios.h>, so
// this interface names no kernel type.

// Sets both speeds, last of all line settings: the constant of a standard rate, BOTHER for any
// other. Rate 0 is refused, since it would hang the line up.
bool SetLineSpeed(int fd, std::uint32_t baudRate);

// One character's time on the line: bits (start, data, parity and stop bits; ten for 8N1) at
// baudRate; zero for rate 0.
std::chrono::nanoseconds CharacterTime(std::uint32_t baudRate, double bits = 10);

struct TLineSpeed {
    std::uint32_t Input = 0;
    std::uint32_t Output = 0;
};
bool GetLineSpeed(int fd, TLineSpeed& speed);

// The device's line record as the kernel holds it, speeds included, so that restoring it
// undoes any change exactly (a later TCSETS would keep a BOTHER speed that was set meanwhile).
struct TLineSnapshot {
    alignas(8) unsigned char Record[64];
};
bool SaveLineRecord(int fd, TLineSnapshot& snapshot);
bool RestoreLineRecord(int fd, const TLineSnapshot& snapshot);
