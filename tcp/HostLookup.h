#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct TSocketAddress {
    sockaddr_storage Address{};
    socklen_t Length = 0;
};

struct THostAddresses {
    std::vector<TSocketAddress> Addresses;
    // The lookup's EAI_ code when it failed; 0 when it found addresses or ran out of time.
    int Error = 0;
    bool TimedOut = false;
    // stopFd became readable first.
    bool Stopped = false;
};

// The stream addresses of host (a name, or an IPv4 or IPv6 address) and port, looked up before
// deadline, or until stopFd (-1 for none) becomes readable.
THostAddresses LookUpHost(const std::string& host, std::uint16_t port,
                          std::chrono::steady_clock::time_point deadline, int stopFd = -1);
