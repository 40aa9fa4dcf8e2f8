#pragma once

#include <cstdint>
#include <vector>

// Frames use all 256 byte values, zero included, so bytes travel as a counted sequence.
using ByteString = std::vector<std::uint8_t>;
