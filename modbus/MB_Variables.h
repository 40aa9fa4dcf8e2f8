#pragma once

#include "settings/MBSettings.h"

#include <cstdint>

struct TMBStatistics {
    std::int32_t Requests = 0;
    std::int32_t LengthErrors = 0;
    std::int32_t AddressErrors = 0;
    std::int32_t CommandErrors = 0;
    std::int32_t DataLengthErrors = 0;
    std::int32_t CrcErrors = 0;
    std::int32_t DeviceErrors = 0;
    std::int32_t NoAnswer = 0;
};

// Counters wrap instead of overflowing: a tool left polling for months must not hit
// undefined behaviour.
void Increment(std::int32_t& counter);

// Process-wide records, touched only on the GUI thread.
extern TMBSettings MBSettings;
extern TMBStatistics MBStatistics;
extern std::int32_t AttemptIndex;
