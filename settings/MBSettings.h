#pragma once

#include <cstdint>
#include <string>

// The nine persisted settings; see settings/SettingsStore.h for the file.
struct TMBSettings {
    std::string Port;
    std::string BR;
    std::string DataBits;
    std::string StopBits;
    std::string Parity;
    std::uint32_t ReadIntervalTimeout = 0;
    std::int32_t RespondDelay = 0;
    std::int32_t FailTryCount = 0;
    std::int32_t RequestDelay = 0;
};
