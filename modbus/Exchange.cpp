/*
 * Carries out one request on the line and records it: the frame is written, the answer awaited,
 * and both go to AddFrame when it is set. The hooks supply the clock and the waiting, so the
 * timing follows what the caller passes in.
 */
#include "modbus/Exchange.h"

#include "modbus/TcpFrames.h"

#include <algorithm>
#include <chrono>
#include <thread>

TLineHooks RealLineHooks()
{
    TLineHooks hooks;
    hooks.Sleep = [](std::int64_t microseconds) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::max<std::int64_t>(0, microseconds)));
    };
    hooks.NowUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    return hooks;
}

bool IsModbusTcp(const TPollPort& port)
{
    return port.Framing && port.Framing->GetKind() == TFraming::TKind::ModbusTcp;
}

TExchange Exchange(TPollPort& port, const ByteString& frame, std::int32_t delayMs,
                   const TLineHooks& hooks)
{
    TExchange exchange;
    exchange.Sent = frame;
    exchange.AddressAt = IsModbusTcp(port) ? MbapHeaderSize - 1 : 0;
    exchange.StartedAtUs = hooks.NowUs();
    exchange.Written = port.WriteBytes(frame);
    exchange.WrittenAtUs = hooks.NowUs();
    // After a failed write both times are set, but Answer stays as constructed and AddFrame hears
    // nothing.
    if (!exchange.Written)
        return exchange;
    if (hooks.AddFrame)
        hooks.AddFrame(TX, SentFrame(frame));
    const std::size_t at = exchange.AddressAt;
    // A frame too short to hold these bytes yields 0 instead of a read past its end.
    const std::uint8_t address = frame.size() <= at ? 0 : frame[at];
    const std::uint8_t function = frame.size() <= at + 1 ? 0 : frame[at + 1];
    const auto sleep = [&hooks](std::int32_t milliseconds) {
        // The product is taken in 64 bits, since 32 would overflow past 2147483 ms.
        hooks.Sleep(std::int64_t{1000} * milliseconds);
    };
    AwaitResponse(port, std::max<std::int32_t>(0, delayMs), sleep, address, function,
                  exchange.Answer);
    if (hooks.AddFrame)
        hooks.AddFrame(RX, exchange.Answer);
    return exchange;
}
