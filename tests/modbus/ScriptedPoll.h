#pragma once

// The scripted poll port of the poll tests, and the text log of everything a poll does.

#include "modbus/PollCycle.h"
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

using TScriptedRead = std::pair<bool, ByteString>;

inline const TScriptedRead Silence{true, {}};

// Only the counters that moved, by name: "statistics Requests=3 NoAnswer=3".
inline std::string StatisticsText(const TMBStatistics& s)
{
    const std::pair<const char*, std::int32_t> counters[] = {
        {"Requests", s.Requests},
        {"LengthErrors", s.LengthErrors},
        {"AddressErrors", s.AddressErrors},
        {"CommandErrors", s.CommandErrors},
        {"DataLengthErrors", s.DataLengthErrors},
        {"CrcErrors", s.CrcErrors},
        {"DeviceErrors", s.DeviceErrors},
        {"NoAnswer", s.NoAnswer},
    };
    std::string text = "statistics";
    for (const auto& [name, value] : counters)
        if (value != 0)
            text += std::string(" ") + name + "=" + std::to_string(value);
    return text == "statistics" ? "statistics all 0" : text;
}

inline std::string FrameText(TFrameDirection direction, const TMBFrame& frame)
{
    if (direction == TX)
        return "TX " + Hex(frame.Raw);
    return "RX code " + std::to_string(frame.ErrorCode) + " exc "
           + std::to_string(frame.ExceptionCode) + " [" + Hex(frame.Raw) + "]";
}

inline std::string ProcessText(bool isRequest, bool success, std::int32_t number)
{
    if (isRequest)
        return std::string(success ? "Request(" : "Request?(") + std::to_string(number) + ")";
    return success ? "True" : "False(" + std::to_string(number) + ")";
}

// A port that plays back scripted results, and reports that log every call in order as text.
// Run() logs both into Events; a poll whose port and reports live on different threads takes
// Port() and Reports() with a log each.
struct TScriptedPoll {
    std::deque<bool> WriteResults;
    std::deque<TScriptedRead> ReadResults;
    std::vector<std::string> Events;
    std::vector<ByteString> Written;
    TMBStatistics Statistics;
    std::int32_t AttemptIndex = -1;
    // A timed port waits and reads through AwaitAnswer; its n-th read reports a turnaround of
    // n ms.
    bool Timed = false;
    std::vector<std::int64_t> AttemptTurnarounds;
    std::int64_t ShownTurnaround = 0;
    std::size_t LengthOfFiveValues = 0;

    void Run(const TPollInputs& inputs)
    {
        TPollPort port = Port(Events);
        PollOnce(port, inputs, Reports(Statistics, Events), Statistics, AttemptIndex);
        ExpectUsedUp();
    }

    void ExpectUsedUp() const
    {
        EXPECT_TRUE(WriteResults.empty()) << "writes left unused";
        EXPECT_TRUE(ReadResults.empty()) << "reads left unused";
    }

    TPollPort Port(std::vector<std::string>& log)
    {
        TPollPort port;
        port.WriteBytes = [this, &log](const ByteString& bytes) { return Write(bytes, log); };
        port.ReadBytes = [this, &log](ByteString& bytes) { return ReadNext(bytes, log); };
        if (Timed)
            port.AwaitAnswer = [this, &log](std::int32_t waitMs, ByteString& bytes,
                                            const TAnswerLength& answerLength,
                                            TReadTiming& timing) {
                log.push_back("await " + std::to_string(waitMs));
                LengthOfFiveValues = answerLength(Bytes("01 03 0A 00"));
                timing.TurnaroundUs = 1000 * static_cast<std::int64_t>(Reads + 1);
                return ReadNext(bytes, log);
            };
        return port;
    }

    // counters is the record that the statistics report shows.
    TPollReports Reports(const TMBStatistics& counters, std::vector<std::string>& log)
    {
        TPollReports reports;
        reports.AttemptTimed = [this](const TReadTiming& timing) {
            AttemptTurnarounds.push_back(timing.TurnaroundUs);
        };
        reports.AddFrame = [this, &log](TFrameDirection direction, TMBFrame frame) {
            log.push_back(FrameText(direction, frame));
            if (direction == RX)
                ShownTurnaround = frame.Timing.TurnaroundUs;
        };
        reports.SetRegisterValue = [&log](std::uint16_t reg, std::uint16_t value) {
            log.push_back("register " + std::to_string(reg) + " = " + std::to_string(value));
        };
        reports.ShowStatistics = [&counters, &log] { log.push_back(StatisticsText(counters)); };
        reports.ShowProcess = [&log](bool isRequest, bool success, std::int32_t number) {
            log.push_back(ProcessText(isRequest, success, number));
        };
        reports.Sleep = [&log](std::int32_t ms) { log.push_back("sleep " + std::to_string(ms)); };
        return reports;
    }

    bool Write(const ByteString& bytes, std::vector<std::string>& log)
    {
        Written.push_back(bytes);
        if (WriteResults.empty()) {
            ADD_FAILURE() << "unscripted write";
            return false;
        }
        const bool ok = WriteResults.front();
        WriteResults.pop_front();
        log.push_back(ok ? "write" : "write failed");
        return ok;
    }

    bool ReadNext(ByteString& bytes, std::vector<std::string>& log)
    {
        if (ReadResults.empty()) {
            ADD_FAILURE() << "unscripted read";
            return false;
        }
        const auto [ok, scripted] = ReadResults.front();
        ReadResults.pop_front();
        ++Reads;
        log.push_back("read");
        bytes = scripted;
        return ok;
    }

    int Reads = 0;
};

// The port's calls in a log: what a poll asks of the line rather than shows.
inline bool IsPortCall(const std::string& event)
{
    return event == "write" || event == "write failed" || event == "read"
           || event.starts_with("await ");
}
