#pragma once

#include "modbus/PollCycle.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// One read as a script gives it: whether it succeeded, and the bytes it returned.
struct TScriptedRead {
    bool Succeeded = true;
    ByteString Bytes;
};

// The port of the poll and scan tests and of the fuzz targets: it plays back a script, each write
// taking the next write result and each read the next read, and tells every call as it comes,
// so a test can put the calls in one log with the reports. Header-only and without gtest, since
// the fuzz targets build apart.
class TScriptedPort {
public:
    std::deque<bool> WriteResults;
    std::deque<TScriptedRead> ReadResults;
    // When set, the results come from here instead of the lists, as the poll asks for them.
    std::function<bool()> NextWrite;
    std::function<TScriptedRead()> NextRead;
    // Told of a write or read past the script ("write", "read"), which then fails.
    std::function<void(const std::string& what)> Unscripted;
    // Told of each call: "write" or "write failed" with the bytes, "read" with the bytes read,
    // or "await N" (the response delay) before a timed read.
    std::function<void(const std::string& call, const ByteString& bytes)> OnCall;
    // Waits and reads through AwaitAnswer, as a TComPort does; the n-th read reports a turnaround
    // of n ms. Otherwise the poll sleeps and calls ReadBytes, and gets no timing.
    bool Timed = false;

    // Every write, taken or not, and every read's result, in order.
    std::vector<ByteString> Written;
    std::vector<TScriptedRead> Given;
    // The answer scan the last timed read was given.
    TAnswerScan AnswerScan;

    // The port as the poll and the scan use it; this object must outlive it.
    TPollPort Port()
    {
        TPollPort port;
        port.WriteBytes = [this](const ByteString& bytes) { return Write(bytes); };
        port.ReadBytes = [this](ByteString& bytes) { return Read(bytes); };
        if (Timed)
            port.AwaitAnswer = [this](std::int32_t waitMs, ByteString& bytes,
                                      const TAnswerScan& scan, TReadTiming& timing) {
                Tell("await " + std::to_string(waitMs), {});
                AnswerScan = scan;
                timing.TurnaroundUs = 1000 * static_cast<std::int64_t>(Given.size() + 1);
                return Read(bytes);
            };
        return port;
    }

private:
    bool Write(const ByteString& bytes)
    {
        Written.push_back(bytes);
        bool taken = false;
        if (NextWrite) {
            taken = NextWrite();
        } else if (!WriteResults.empty()) {
            taken = WriteResults.front();
            WriteResults.pop_front();
        } else if (Unscripted) {
            Unscripted("write");
        }
        Tell(taken ? "write" : "write failed", bytes);
        return taken;
    }

    bool Read(ByteString& bytes)
    {
        TScriptedRead read{false, {}};
        if (NextRead) {
            read = NextRead();
        } else if (!ReadResults.empty()) {
            read = std::move(ReadResults.front());
            ReadResults.pop_front();
        } else if (Unscripted) {
            Unscripted("read");
        }
        Given.push_back(read);
        Tell("read", read.Bytes);
        bytes = read.Bytes;
        return read.Succeeded;
    }

    void Tell(const std::string& call, const ByteString& bytes)
    {
        if (OnCall)
            OnCall(call, bytes);
    }
};
