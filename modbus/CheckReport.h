#pragma once

#include "modbus/SlaveCheck.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The line a check ran on, as the port settings name it.
struct TLineDescription {
    std::string Port;
    std::uint32_t BaudRate = 0;
    std::uint8_t DataBits = 8;
    // A TParityCode and a TStopBitsCode.
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
};

// A finished (or stopped) check as evidence to hand on: one entry per probe, with the tool, the
// line and the time.
struct TCheckReport {
    // "mbtester 1.0.0".
    std::string Tool;
    // ISO 8601 local time with its UTC offset; see ReportTime.
    std::string Time;
    TLineDescription Line;
    TCheckInputs Inputs;
    std::int32_t Requests = 0;
    std::vector<TProbeResult> Results;
};

// "2026-12-21T14:03:07+01:00" for a moment in local time.
std::string ReportTime(std::time_t moment);

// "19200 8N1"; stop bits 1.5 as "1.5".
std::string LineText(const TLineDescription& line);

// A page for people: the settings, a table of the verdicts, then each probe with what it sent
// and got. Every text that came from outside (the port's name, the slave's words) is escaped, so
// it shows as typed and never as markup.
std::string ReportMarkdown(const TCheckReport& report);

// The same for programs; ParseReportJson reads it back to the same report.
std::string ReportJson(const TCheckReport& report);
// Throws std::invalid_argument when text is no report of this format.
TCheckReport ParseReportJson(const std::string& text);
