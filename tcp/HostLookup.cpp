#include "tcp/HostLookup.h"

#include "serial/WaitFor.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A lookup that may outlive its caller: getaddrinfo has no bound of its own, so it runs on a
// thread that the caller leaves behind when the bound passes or it is stopped first. Whoever is
// last frees it. Done is a descriptor, so that the caller waits for it and its stop at once.
struct TPendingLookup {
    TPendingLookup() : Done(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TPendingLookup()
    {
        if (Done >= 0)
            close(Done);
    }
    TPendingLookup(const TPendingLookup&) = delete;
    TPendingLookup& operator=(const TPendingLookup&) = delete;

    const int Done;
    std::mutex Lock;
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
                          std::chrono::steady_clock::time_point deadline, int stopFd)
{
    const std::string service = std::to_string(port);
    // An address needs no lookup, and takes no time.
    THostAddresses numeric = Resolve(host, service, AI_NUMERICHOST | AI_NUMERICSERV);
    if (numeric.Error != EAI_NONAME)
        return numeric;

    auto pending = std::make_shared<TPendingLookup>();
    if (pending->Done < 0) {
        THostAddresses failed;
        failed.Error = EAI_SYSTEM;
        return failed;
    }
    std::thread([pending, host, service] {
        THostAddresses result = Resolve(host, service, AI_NUMERICSERV);
        const std::lock_guard guard(pending->Lock);
        pending->Result = std::move(result);
        const std::uint64_t one = 1;
        while (write(pending->Done, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }).detach();
    const TWait wait = WaitFor(pending->Done, POLLIN, deadline, stopFd);
    if (wait != TWait::Ready) {
        THostAddresses unfinished;
        unfinished.TimedOut = wait == TWait::TimedOut;
        unfinished.Stopped = wait == TWait::Stopped;
        return unfinished;
    }
    const std::lock_guard guard(pending->Lock);
    return std::move(pending->Result);
}
