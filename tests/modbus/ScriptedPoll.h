#pragma once

// The scripted port as the poll tests drive it, and the text log of everything a poll does.

#include "modbus/PollCycle.h"
#include "support/ScriptedPort.h"
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// The scripted port, with reports that log every call in order as text beside the port's.
// Run() logs both into Events; a poll whose port and reports live on different threads takes
// PollPort() and Reports() with a log each.
struct TScriptedPoll {
    TScriptedPort Port;
    std::vector<std::string> Events;
    TMBStatistics Statistics;
    std::int32_t AttemptIndex = -1;
    std::vector<std::int64_t> AttemptTurnarounds;
    std::int64_t ShownTurnaround = 0;
    // The link's framing; RTU when none.
    TFraming* Framing = nullptr;

    TScriptedPoll()
    {
        Port.Unscripted = [](const std::string& what) { ADD_FAILURE() << "unscripted " << what; };
    }

    void Run(const TPollInputs& inputs)
    {
        TPollPort port = PollPort(Events);
        PollOnce(port, inputs, Reports(Statistics, Events), Statistics, AttemptIndex);
        ExpectUsedUp();
    }

    void ExpectUsedUp() const
    {
        EXPECT_TRUE(Port.WriteResults.empty()) << "writes left unused";
        EXPECT_TRUE(Port.ReadResults.empty()) << "reads left unused";
    }

    // The port as the poll uses it, its calls told in log; this object must outlive it.
    TPollPort PollPort(std::vector<std::string>& log)
    {
        Port.OnCall = [&log](const std::string& call, const ByteString&) { log.push_back(call); };
        TPollPort port = Port.Port();
        port.Framing = Framing;
        return port;
    }

    // counters is the record that the statistics report shows.
    TPollReports Reports(const TMBStatistics& counters, std::vector<std::string>& log)
    {
        TPollReports reports;
        reports.AttemptTimed = [this](const TReadTiming& timing, auto) {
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
};

// The port's calls in a log: what a poll asks of the line rather than shows.
inline bool IsPortCall(const std::string& event)
{
    return event == "write" || event == "write failed" || event == "read"
           || event.starts_with("await ");
}
