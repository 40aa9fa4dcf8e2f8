#include "tcp/HostLookup.h"

#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A lookup that may outlive its caller: getaddrinfo has no bound of its own, so it runs on a
// thread that the caller leaves behind when the bound passes first. Whoever is last frees it.
struct TPendingLookup {
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    THostAddresses Result;
};

addrinfo Hints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

THostAddresses Resolve(const std::string& host, const std::string& service, int flags)
{
    THostAddresses result;
    const addrinfo hints = Hints(flags);
    addrinfo* found = nullptr;
    result.Error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (result.Error != 0)
        return result;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        TSocketAddress address;
        std::memcpy(&address.Address, entry->ai_addr, entry->ai_addrlen);
        address.Length = entry->ai_addrlen;
        result.Addresses.push_back(address);
    }
    freeaddrinfo(found);
    return result;
}

} // namespace

THostAddresses LookUpHost(const std::string& host, std::uint16_t port,
                          std::chrono::steady_clock::time_point deadline)
{
    const std::string service = std::to_string(port);
    // An address needs no lookup, and takes no time.
    THostAddresses numeric = Resolve(host, service, AI_NUMERICHOST | AI_NUMERICSERV);
    if (numeric.Error != EAI_NONAME)
        return numeric;

    auto pending = std::make_shared<TPendingLookup>();
    std::thread([pending, host, service] {
        THostAddresses result = Resolve(host, service, AI_NUMERICSERV);
        const std::lock_guard guard(pending->Lock);
        pending->Result = std::move(result);
        pending->Done = true;
        pending->Finished.notify_all();
    }).detach();
    std::unique_lock guard(pending->Lock);
    if (!pending->Finished.wait_until(guard, deadline, [&] { return pending->Done; })) {
        THostAddresses late;
        late.TimedOut = true;
        return late;
    }
    return std::move(pending->Result);
}
