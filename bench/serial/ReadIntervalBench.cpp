// How long after a response's last byte a read with a read interval returns: the interval
// itself plus the wake-up latency of this machine. A thread plays the slave on a
// pseudo-terminal and answers each request at once; the port reads as a poll does.

#include "serial/ComPorts.h"
#include "serial/PtyPair.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Reads = 300;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Measure(std::uint32_t interval)
{
    TPtyPair pair;
    TComPort port;
    port.SetPortName(pair.SlavePath());
    if (!port.Connected) {
        std::printf("cannot open %s\n", pair.SlavePath().c_str());
        return;
    }
    port.SetParams(19200, 8, 0, 0);
    port.SetReadInterval(interval);

    const ByteString request = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x05, 0x05, 0xB9};
    const ByteString response(15, 0x5A);
    std::vector<Clock::time_point> lastByte(Reads);
    std::vector<Clock::time_point> returned(Reads);
    int shortReads = 0;

    std::thread slave([&] {
        for (int i = 0; i < Reads; ++i) {
            if (pair.ReadMaster(request.size()) != request)
                return;
            pair.WriteMaster(response);
            lastByte[i] = Clock::now();
        }
    });
    for (int i = 0; i < Reads; ++i) {
        ByteString bytes;
        port.WriteBytes(request);
        port.ReadBytes(bytes);
        returned[i] = Clock::now();
        if (bytes.size() != response.size())
            ++shortReads;
    }
    slave.join();

    std::vector<double> after(Reads);
    for (int i = 0; i < Reads; ++i)
        after[i] = Milliseconds(returned[i] - lastByte[i]);
    std::sort(after.begin(), after.end());
    std::printf("interval %2u ms  return after last byte: median %6.2f ms"
                "  p99 %6.2f ms  worst %6.2f ms  (over the interval: median %5.2f, worst %5.2f)"
                "  reads %d, incomplete %d\n",
                interval, after[Reads / 2], after[Reads * 99 / 100], after.back(),
                after[Reads / 2] - interval, after.back() - interval, Reads, shortReads);
}

} // namespace

int main()
{
    for (const std::uint32_t interval : {5u, 20u})
        Measure(interval);
    return 0;
}
