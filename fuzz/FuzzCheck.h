#pragma once

#include "serial/ByteString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: libFuzzer saves the input that caused the abort.
inline void Check(bool holds, const char* invariant)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

// Reads a fuzz input front to back; past its end every read gives zeros or nothing.
class TFuzzInput {
public:
    TFuzzInput(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

    bool Empty() const { return Position >= Size; }

    std::uint8_t Byte() { return Empty() ? 0 : Data[Position++]; }

    // Big-endian, so seeds read like the frames they hold.
    std::uint32_t Bits(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | Byte();
        return value;
    }

    ByteString Take(std::size_t count)
    {
        ByteString bytes;
        while (count-- > 0 && !Empty())
            bytes.push_back(Data[Position++]);
        return bytes;
    }

    ByteString Rest() { return Take(Size - Position); }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position = 0;
};
