#pragma once

#include "serial/ByteString.h"

#include <cstddef>
#include <functional>

// How the bytes a read has taken so far stand, as the link's framing judges them.
struct TAnswerSoFar {
    // Leading bytes that are whole answers to other requests: the read drops them and goes on
    // as if they had never come, until its bound if nothing else comes.
    std::size_t Foreign = 0;
    // How many bytes the whole answer after them has, as its bytes tell; 0 while they do not.
    std::size_t Length = 0;
};

using TAnswerScan = std::function<TAnswerSoFar(const ByteString& soFar)>;
