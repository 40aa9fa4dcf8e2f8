/*
 * Turns an exported CSV text back into names, times and values, so that tests can compare them
 * with the series it was written from. ReadPlotCsv cuts the text at CR LF and splits each line
 * with Fields; the first line gives the names, and each later one gives a ParseTime result and one
 * number per name. The header has to come first, because its width sizes Values and is what the
 * rows are checked against. Input that fails a check throws std::runtime_error.
 */
#pragma once

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// Reads a plot's CSV back, on its own terms: RFC 4180 fields, ISO 8601 local times with their
// UTC offset, values as numbers, an empty field as a gap.
struct TPlotCsv {
    std::vector<std::string> Names;
    std::vector<std::int64_t> Times;
    // Values[line][row]; NaN for an empty field.
    std::vector<std::vector<double>> Values;
};

namespace plot_csv_reader {

inline std::vector<std::string> Fields(const std::string& line)
{
    // Starts with one empty field, so even an empty line yields a first field for the caller to
    // read.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char character = line[i];
        // A doubled quote inside quotes stands for one quote and must be tested before the plain
        // quote, which would end the quoting: "a ""b""" reads as a "b".
        if (quoted && character == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (character == '"')
            quoted = !quoted;
        else if (character == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += character;
    }
    return fields;
}

// 2026-12-21T09:05:03.042125+01:00 to microseconds since the epoch.
inline std::int64_t ParseTime(const std::string& text)
{
    int year, month, day, hour, minute, second, offsetHours, offsetMinutes;
    long long micros;
    char sign;
    // The length check holds the fraction to six digits and refuses trailing text. Without it, .5
    // would be read as 5 microseconds instead of 500,000.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6lld%c%2d:%2d", &year, &month, &day,
                    &hour, &minute, &second, &micros, &sign, &offsetHours, &offsetMinutes)
            != 10
        || text.size() != 32 || (sign != '+' && sign != '-'))
        throw std::runtime_error("not an ISO 8601 time: " + text);
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / month / day};
    // Local time is ahead of UTC by a positive offset, so the offset is subtracted: 09:05:03+01:00
    // becomes 08:05:03 UTC.
    const std::int64_t offset = (sign == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes) * 60;
    const std::int64_t seconds =
        date.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second - offset;
    // The fraction counts forward before the epoch too: 00:59:58.5+01:00 on 1970-01-01 gives -2
    // seconds plus 500,000, which is -1,500,000.
    return seconds * 1'000'000 + micros;
}

} // namespace plot_csv_reader

inline TPlotCsv ReadPlotCsv(const std::string& text)
{
    using namespace plot_csv_reader;
    TPlotCsv csv;
    std::size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            throw std::runtime_error("a line without CR LF");
        const std::vector<std::string> fields = Fields(text.substr(start, end - start));
        start = end + 2;
        if (header) {
            if (fields[0] != "Time")
                throw std::runtime_error("header does not begin with Time");
            csv.Names.assign(fields.begin() + 1, fields.end());
            csv.Values.resize(csv.Names.size());
            header = false;
            continue;
        }
        if (fields.size() != csv.Names.size() + 1)
            throw std::runtime_error("a row of another width than the header");
        csv.Times.push_back(ParseTime(fields[0]));
        for (std::size_t line = 0; line < csv.Names.size(); ++line) {
            const std::string& field = fields[line + 1];
            double value = std::numeric_limits<double>::quiet_NaN();
            if (!field.empty()) {
                const auto [end, error] =
                    std::from_chars(field.data(), field.data() + field.size(), value);
                // The number must fill the field, so 12x is refused rather than read as 12.
                if (error != std::errc{} || end != field.data() + field.size())
                    throw std::runtime_error("not a number: " + field);
            }
            csv.Values[line].push_back(value);
        }
    }
    return csv;
}
