/*
 * Writes a slave check's report as Markdown for people and as JSON for programs, and reads the
 * JSON back into a TCheckReport. Most helpers come in pairs, one turning a value into text or JSON
 * and the other turning it back, so a change to one side needs the same change in its partner. The
 * Markdown has no reader. Whatever makes a JSON report unacceptable reaches the caller of
 * ParseReportJson as std::invalid_argument.
 */
#include "modbus/CheckReport.h"

#include "modbus/CheckProbe.h"
#include "modbus/RawRequest.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace {

using nlohmann::json;

constexpr const char* FormatName = "mbtester-check";
// The parser accepts this exact number only, so raising it makes reports already saved unreadable
// unless ParseReportJson is taught the older layout.
constexpr int FormatVersion = 1;

// The position in each array is the code held in the line description, for writing and for reading
// alike: parity 2 is 'E' and stop bits 1 is "1.5". Reordering an array changes what the codes
// mean.
constexpr std::array<char, 5> ParityLetters = {'N', 'O', 'E', 'M', 'S'};
constexpr std::array<const char*, 3> StopBitTexts = {"1", "1.5", "2"};
// Sets the order of the counts in Summary and the names VerdictOf recognises. A verdict left out
// of this list would be neither counted nor read back.
constexpr std::array<TVerdict, 4> Verdicts = {TVerdict::Pass, TVerdict::Fail,
                                              TVerdict::NotSupported, TVerdict::NotRun};

std::string ParityText(std::uint8_t parity)
{
    // A code past the table becomes "?" instead of indexing outside it; ParityCode does not accept
    // that text.
    return parity < ParityLetters.size() ? std::string(1, ParityLetters[parity]) : "?";
}

std::string StopBitsText(std::uint8_t stopBits)
{
    return stopBits < StopBitTexts.size() ? StopBitTexts[stopBits] : "?";
}

// Backslashes the characters that make markup anywhere within a line; the texts never begin a
// line, so the characters that matter only there stay as they are. Line breaks become spaces.
std::string Escaped(const std::string& text)
{
    // The input is walked byte by byte. All characters escaped are ASCII, so the bytes of a
    // multi-byte UTF-8 character pass through unchanged. An unescaped bar or line break would
    // split a table cell or row; "a|b_c" becomes "a\|b\_c", and a CR LF pair becomes two spaces.
    std::string out;
    for (const char c : text) {
        if (c == '\n' || c == '\r')
            out += ' ';
        else if (std::string_view("\\`*_[]<>|~&").find(c) != std::string_view::npos)
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

std::string Summary(const std::vector<TProbeResult>& results)
{
    std::string text;
    // One pass over the results per verdict, so a verdict nobody got is still listed with 0. Five
    // results, four passed and one failed, give the counts 4, 1, 0 and 0 in that order.
    for (const TVerdict verdict : Verdicts) {
        int count = 0;
        for (const TProbeResult& result : results)
            count += result.Verdict == verdict;
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + VerdictName(verdict);
    }
    return text;
}

std::string TimingText(const TReadTiming& timing)
{
    if (!timing.HasAnswer())
        return "";
    // The leading spaces set the times off from the bytes, as this text is appended to an RX line.
    return "  (turnaround " + Milliseconds(timing.TurnaroundUs) + ", duration "
           + Milliseconds(timing.DurationUs) + ", largest silence "
           + Milliseconds(timing.LargestGapUs) + ")";
}

void AppendExchanges(std::string& out, const std::vector<TProbeExchange>& exchanges)
{
    if (exchanges.empty())
        return;
    // The blank line closes the paragraph before the fence. Inside the fence Markdown is not
    // interpreted, so the bytes and remarks go in without Escaped.
    out += "\n```\n";
    for (const TProbeExchange& exchange : exchanges) {
        out += "TX " + HexText(exchange.Sent) + (exchange.Written ? "" : "  (not written)") + "\n";
        // A request that was never written gets no RX line, which keeps it apart from one that
        // went out and met silence, shown as "(nothing)".
        if (exchange.Written)
            out += "RX " + (exchange.Received.empty() ? "(nothing)" : HexText(exchange.Received))
                   + TimingText(exchange.Timing) + "\n";
    }
    out += "```\n";
}

json RangeJson(const TItemRange& range)
{
    // A braced list whose elements are all pairs starting with a string becomes a JSON object in
    // nlohmann::json, not an array.
    return {{"first", range.First}, {"count", range.Count}};
}

TItemRange RangeOf(const json& value)
{
    return {value.at("first").get<std::int32_t>(), value.at("count").get<std::int32_t>()};
}

json ExchangeJson(const TProbeExchange& exchange)
{
    json value = {{"sent", HexText(exchange.Sent)},
                  {"written", exchange.Written},
                  {"received", HexText(exchange.Received)}};
    // Without an answer the key is left out altogether rather than filled with zeros; ExchangeOf
    // tests for its presence.
    if (exchange.Timing.HasAnswer())
        value["timing"] = {{"turnaroundUs", exchange.Timing.TurnaroundUs},
                           {"durationUs", exchange.Timing.DurationUs},
                           {"largestGapUs", exchange.Timing.LargestGapUs},
                           {"gapLimitUs", exchange.Timing.GapLimitUs}};
    return value;
}

ByteString HexField(const json& value)
{
    // ParseHexBytes reports bad text through its Error field, which is turned into an exception
    // here so that one damaged byte string rejects the whole report.
    const THexBytes bytes = ParseHexBytes(value.get<std::string>());
    if (!bytes.Error.empty())
        throw std::invalid_argument("Bytes that are no hex: " + bytes.Error);
    return bytes.Bytes;
}

TProbeExchange ExchangeOf(const json& value)
{
    TProbeExchange exchange;
    exchange.Sent = HexField(value.at("sent"));
    exchange.Written = value.at("written").get<bool>();
    exchange.Received = HexField(value.at("received"));
    // An exchange without this key keeps the default Timing. Once the key is there, all four
    // values are required, since at throws for a missing one.
    if (value.contains("timing")) {
        const json& timing = value.at("timing");
        exchange.Timing.TurnaroundUs = timing.at("turnaroundUs").get<std::int64_t>();
        exchange.Timing.DurationUs = timing.at("durationUs").get<std::int64_t>();
        exchange.Timing.LargestGapUs = timing.at("largestGapUs").get<std::int64_t>();
        exchange.Timing.GapLimitUs = timing.at("gapLimitUs").get<std::int64_t>();
    }
    return exchange;
}

TVerdict VerdictOf(const std::string& name)
{
    // Compares with the names VerdictName gives, so renaming a verdict there also changes which
    // saved reports can be read.
    for (const TVerdict verdict : Verdicts)
        if (name == VerdictName(verdict))
            return verdict;
    throw std::invalid_argument("No verdict is called '" + name + "'");
}

TCheckLink LinkOf(const std::string& name)
{
    for (const TCheckLink link :
         {TCheckLink::Serial, TCheckLink::RtuOverTcp, TCheckLink::ModbusTcp})
        if (name == LinkName(link))
            return link;
    throw std::invalid_argument("No link is called '" + name + "'");
}

std::uint8_t ParityCode(const std::string& letter)
{
    for (std::size_t i = 0; i < ParityLetters.size(); ++i)
        if (letter == std::string(1, ParityLetters[i]))
            return static_cast<std::uint8_t>(i);
    throw std::invalid_argument("No parity is called '" + letter + "'");
}

std::uint8_t StopBitsCode(const std::string& text)
{
    for (std::size_t i = 0; i < StopBitTexts.size(); ++i)
        if (text == StopBitTexts[i])
            return static_cast<std::uint8_t>(i);
    throw std::invalid_argument("No stop bits are called '" + text + "'");
}

} // namespace

std::string ReportTime(std::time_t moment)
{
    std::tm local{};
    // localtime_r fills the caller's own structure, whereas localtime shares one between calls.
    localtime_r(&moment, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // Zones lie within a day of UTC.
    const int minutes = static_cast<int>(local.tm_gmtoff / 60 % (24 * 60));
    // The sign is split off because division and remainder both keep it in C++: -210 minutes would
    // give -3 and -30. With the magnitude 210 the result is "-03:30".
    const int magnitude = minutes < 0 ? -minutes : minutes;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return std::string(text) + zone;
}

std::string LineText(const TLineDescription& line)
{
    // Gives the usual short form: 9600 baud, 8 data bits, parity code 0 and stop bits code 0
    // become "9600 8N1".
    return std::to_string(line.BaudRate) + " " + std::to_string(line.DataBits)
           + ParityText(line.Parity) + StopBitsText(line.StopBits);
}

std::string ReportMarkdown(const TCheckReport& report)
{
    const TCheckInputs& inputs = report.Inputs;
    std::string out = "# Slave check of address " + std::to_string(inputs.Address) + "\n\n";
    out += "| Setting | Value |\n|---|---|\n";
    // Only the value is escaped, since the names passed below are literals without markup.
    const auto row = [&out](const std::string& name, const std::string& value) {
        out += "| " + name + " | " + Escaped(value) + " |\n";
    };
    row("Tool", report.Tool);
    row("Time", report.Time);
    row("Port", report.Line.Port);
    // Baud rate, character time and adapter latency are shown for a serial line only; for the TCP
    // links the link's name stands in their place.
    if (inputs.Link == TCheckLink::Serial)
        row("Line", LineText(report.Line) + ", a character " + Milliseconds(inputs.CharacterTimeUs)
                        + ", adapter latency " + Milliseconds(inputs.AdapterLatencyUs));
    else
        row("Line", LinkName(inputs.Link));
    row("Response delay", std::to_string(inputs.RespondDelay) + " ms");
    row("Attempts", std::to_string(inputs.FailTryCount));
    row("First item tried", std::to_string(inputs.Register));
    row("Writes", inputs.Writes ? "registers " + std::to_string(inputs.WritableRegisters.First)
                                      + " (" + std::to_string(inputs.WritableRegisters.Count)
                                      + "), coils " + std::to_string(inputs.WritableCoils.First)
                                      + " (" + std::to_string(inputs.WritableCoils.Count) + ")"
                                : "off");
    row("Requests", std::to_string(report.Requests));
    row("Verdicts", Summary(report.Results));

    out += "\n## Verdicts\n\n| Probe | Verdict | Found |\n|---|---|---|\n";
    for (const TProbeResult& result : report.Results)
        out += "| " + Escaped(result.Title) + " | " + VerdictName(result.Verdict) + " | "
               + Escaped(result.Found) + " |\n";

    out += "\n## Probes\n";
    for (const TProbeResult& result : report.Results) {
        out += "\n### " + Escaped(result.Title) + ": " + VerdictName(result.Verdict) + "\n\n";
        // The Id is not passed through Escaped because backslashes inside a code span are shown
        // literally.
        out += "Probe `" + result.Id + "`. Expected: " + Escaped(result.Expected) + "\n\n";
        out += "Found: " + Escaped(result.Found) + "\n";
        AppendExchanges(out, result.Exchanges);
    }
    return out;
}

std::string ReportJson(const TCheckReport& report)
{
    const TCheckInputs& inputs = report.Inputs;
    // Starting from an explicit array makes a report without results write [] here; a default json
    // value would be written as null.
    json probes = json::array();
    for (const TProbeResult& result : report.Results) {
        json exchanges = json::array();
        for (const TProbeExchange& exchange : result.Exchanges)
            exchanges.push_back(ExchangeJson(exchange));
        probes.push_back({{"id", result.Id},
                          {"title", result.Title},
                          {"expected", result.Expected},
                          {"verdict", VerdictName(result.Verdict)},
                          {"found", result.Found},
                          {"exchanges", exchanges}});
    }
    // ParseReportJson looks these keys up by the same names, so rename them in both places. The
    // serial settings are written for every link, because the parser requires them whatever the
    // link is. The summary is for readers of the file: the parser ignores it, and it can be
    // recomputed from the probes.
    const json value = {{"format", FormatName},
                        {"formatVersion", FormatVersion},
                        {"tool", report.Tool},
                        {"time", report.Time},
                        {"line",
                         {{"port", report.Line.Port},
                          {"link", LinkName(inputs.Link)},
                          {"baudRate", report.Line.BaudRate},
                          {"dataBits", report.Line.DataBits},
                          {"parity", ParityText(report.Line.Parity)},
                          {"stopBits", StopBitsText(report.Line.StopBits)},
                          {"characterTimeUs", inputs.CharacterTimeUs},
                          {"adapterLatencyUs", inputs.AdapterLatencyUs}}},
                        {"address", inputs.Address},
                        {"respondDelayMs", inputs.RespondDelay},
                        {"failTryCount", inputs.FailTryCount},
                        {"firstItem", inputs.Register},
                        {"timingRequests", inputs.TimingRequests},
                        {"writes",
                         {{"enabled", inputs.Writes},
                          {"registers", RangeJson(inputs.WritableRegisters)},
                          {"coils", RangeJson(inputs.WritableCoils)}}},
                        {"requests", report.Requests},
                        {"summary", Summary(report.Results)},
                        {"probes", probes}};
    // A port's name need not be UTF-8; JSON must be.
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

TCheckReport ParseReportJson(const std::string& text)
{
    try {
        const json value = json::parse(text);
        // Checked before anything else, so that a foreign JSON file is refused as such and not for
        // the first field it lacks. A file without these keys makes at throw, which ends in the
        // handler below.
        if (value.at("format") != FormatName || value.at("formatVersion") != FormatVersion)
            throw std::invalid_argument("Not a report of a slave check");
        TCheckReport report;
        report.Tool = value.at("tool").get<std::string>();
        report.Time = value.at("time").get<std::string>();
        const json& line = value.at("line");
        report.Line.Port = line.at("port").get<std::string>();
        report.Line.BaudRate = line.at("baudRate").get<std::uint32_t>();
        report.Line.DataBits = line.at("dataBits").get<std::uint8_t>();
        report.Line.Parity = ParityCode(line.at("parity").get<std::string>());
        report.Line.StopBits = StopBitsCode(line.at("stopBits").get<std::string>());
        // A reference into the report, so the assignments below fill report.Inputs directly.
        TCheckInputs& inputs = report.Inputs;
        // Reports from before the TCP links are of serial lines.
        if (line.contains("link"))
            inputs.Link = LinkOf(line.at("link").get<std::string>());
        inputs.CharacterTimeUs = line.at("characterTimeUs").get<std::int64_t>();
        inputs.AdapterLatencyUs = line.at("adapterLatencyUs").get<std::int64_t>();
        inputs.Address = value.at("address").get<std::int32_t>();
        inputs.RespondDelay = value.at("respondDelayMs").get<std::int32_t>();
        inputs.FailTryCount = value.at("failTryCount").get<std::int32_t>();
        inputs.Register = value.at("firstItem").get<std::int32_t>();
        inputs.TimingRequests = value.at("timingRequests").get<std::int32_t>();
        const json& writes = value.at("writes");
        inputs.Writes = writes.at("enabled").get<bool>();
        inputs.WritableRegisters = RangeOf(writes.at("registers"));
        inputs.WritableCoils = RangeOf(writes.at("coils"));
        report.Requests = value.at("requests").get<std::int32_t>();
        for (const json& probe : value.at("probes")) {
            TProbeResult result;
            result.Id = probe.at("id").get<std::string>();
            result.Title = probe.at("title").get<std::string>();
            result.Expected = probe.at("expected").get<std::string>();
            // A verdict name that is not known throws, which gives up the whole report instead of
            // skipping this probe.
            result.Verdict = VerdictOf(probe.at("verdict").get<std::string>());
            result.Found = probe.at("found").get<std::string>();
            for (const json& exchange : probe.at("exchanges"))
                result.Exchanges.push_back(ExchangeOf(exchange));
            report.Results.push_back(std::move(result));
        }
        return report;
    } catch (const json::exception& error) {
        // Malformed text, missing keys and values of the wrong type all arrive here and are
        // rethrown as the one type callers need to catch. The std::invalid_argument thrown by the
        // helpers and the format check is no json::exception, so it passes by with its own
        // message.
        throw std::invalid_argument(std::string("Not a report of a slave check: ") + error.what());
    }
}
