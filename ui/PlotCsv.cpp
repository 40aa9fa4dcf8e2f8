/*
 * Appends a series as CSV text to the caller's string, so an export can build it in chunks and
 * write it elsewhere. The header comes first, then rows by sample number. The writer keeps the
 * last second's formatted date and UTC offset between rows, and adds only the microseconds afresh.
 */
#include "ui/PlotCsv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::int64_t MicrosecondsPerSecond = 1'000'000;

// Rounds down for a positive divisor, where / rounds toward zero: -1 microsecond gives second -1
// and leaves 999999 for the fraction, not a negative one.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

void AppendNumber(std::string& out, double value)
{
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room here.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// A field as RFC 4180 writes it: quoted, with quotes doubled, when it holds a comma, a quote or
// a line end.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char character : text) {
        if (character == '"')
            quoted += '"';
        quoted += character;
    }
    return quoted + '"';
}

} // namespace

void TPlotCsvWriter::AppendHeader(std::string& out, std::span<const std::string> names) const
{
    out += "Time";
    for (std::size_t line = 0; line < Series.LineCount(); ++line) {
        out += ',';
        // A line without a name still gets its comma, so the header has as many fields as the
        // rows.
        if (line < names.size())
            out += CsvField(names[line]);
    }
    out += "\r\n";
}

void TPlotCsvWriter::AppendRow(std::string& out, std::size_t sample)
{
    AppendTime(out, Series.Time(sample));
    for (std::size_t line = 0; line < Series.LineCount(); ++line) {
        out += ',';
        const double value = Series.Value(line, sample);
        if (!std::isnan(value))
            AppendNumber(out, value);
    }
    out += "\r\n";
}

void TPlotCsvWriter::AppendTime(std::string& out, TPlotTime at)
{
    const std::int64_t second = FloorDivide(at, MicrosecondsPerSecond);
    // INT64_MIN is no possible quotient by a million, so the first row always fills the cache.
    if (second != CachedSecond) {
        const auto seconds = static_cast<std::time_t>(second);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        CachedDateTime = text;
        const long offsetMinutes = local.tm_gmtoff / 60;
        std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                      std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
        CachedOffset = text;
        CachedSecond = second;
    }
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06lld",
                  static_cast<long long>(at - second * MicrosecondsPerSecond));
    out += CachedDateTime;
    out += fraction;
    out += CachedOffset;
}
