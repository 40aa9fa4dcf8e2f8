// The check's report: its JSON read back to the same report, its Markdown with every outside
// text escaped, and the refusal of JSON that is no report.
#include "modbus/CheckReport.h"
#include "tests/modbus/CheckVerdicts.h"
#include "tests/modbus/DirectLine.h"
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace {

// A report of a real check of the simulated slave, stopped during its writes so that every
// verdict but "not supported" comes, and one made up to hold the rest: bytes not written,
// nothing received, text with markup and quotes.
TCheckReport CheckedReport()
{
    TDirectLine line(TSimSlaveOptions{});
    // TDirectLine answers this function itself with exception 01, which gives the report its "not
    // supported" verdict.
    line.Refused = {ReportServerId};
    line.TurnaroundUs = 5'000;
    TCheckInputs inputs;
    inputs.CharacterTimeUs = Character;
    inputs.Writes = true;
    inputs.WritableRegisters = {10, 3};
    inputs.WritableCoils = {20, 5};
    TSlaveCheck check(inputs);
    TPollPort port = line.Port();
    const TLineHooks hooks = line.Hooks();
    // Steps until write-05 has its first exchange, so that the stop falls among the write probes.
    // Until that probe has a result, ResultOf gives an empty one, whose Exchanges are empty too,
    // and the loop goes on. Finished() ends it should the probe never exchange anything.
    while (!check.Finished() && ResultOf(check.Results(), "write-05").Exchanges.empty())
        check.Step(port, hooks);
    check.Stop();
    // Stop does not finish the check by itself: it is stepped on until it says so, and only then
    // are its requests and results copied.
    while (!check.Finished())
        check.Step(port, hooks);

    TCheckReport report;
    report.Tool = "mbtester 1.0.0";
    report.Time = "2026-12-21T14:03:07+01:00";
    // The port name mixes Markdown and HTML markup with a ready-made entity, "&amp;", which must
    // come out as text and not as a plain ampersand.
    report.Line = {"/dev/serial/by-id/usb-FTDI|<b>*x*_[1](y)`z`&amp;", 1200, 8, EvenParity,
                   TwoStopBits};
    report.Inputs = inputs;
    report.Requests = check.Requests();
    report.Results = check.Results();
    TProbeResult made;
    made.Id = "made-up";
    made.Title = "A probe with \"quotes\", a \\ and a line\nbreak";
    made.Verdict = TVerdict::Fail;
    made.Found = "data \"<script>*bold*|`code`\"";
    // The first exchange has Written false and shows as "(not written)"; the second was written
    // but has no received bytes and shows as "RX (nothing)".
    made.Exchanges = {{Bytes("01 03 00 00 00 01 84 0A"), false, {}, {}},
                      {Bytes("01 03"), true, {}, {}}};
    report.Results.push_back(made);
    return report;
}

// Compares field by field, so that a failure names what differs. It does not cover everything: of
// the inputs it looks only at the character time and the number of writable coils.
void ExpectSameReport(const TCheckReport& read, const TCheckReport& written)
{
    EXPECT_EQ(read.Tool, written.Tool);
    EXPECT_EQ(read.Time, written.Time);
    EXPECT_EQ(read.Line.Port, written.Line.Port);
    // LineText leaves the port name out, hence the separate comparison above.
    EXPECT_EQ(LineText(read.Line), LineText(written.Line));
    EXPECT_EQ(read.Inputs.CharacterTimeUs, written.Inputs.CharacterTimeUs);
    EXPECT_EQ(read.Inputs.WritableCoils.Count, written.Inputs.WritableCoils.Count);
    EXPECT_EQ(read.Requests, written.Requests);
    // The loop indexes both lists with one counter, so unequal sizes must end the comparison here.
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(read.Results.size(), written.Results.size());
    for (std::size_t i = 0; i < read.Results.size(); ++i) {
        const TProbeResult& a = read.Results[i];
        const TProbeResult& b = written.Results[i];
        SCOPED_TRACE(b.Id);
        EXPECT_EQ(a.Id, b.Id);
        EXPECT_EQ(a.Verdict, b.Verdict);
        EXPECT_EQ(a.Title, b.Title);
        EXPECT_EQ(a.Expected, b.Expected);
        EXPECT_EQ(a.Found, b.Found);
        ASSERT_EQ(a.Exchanges.size(), b.Exchanges.size());
        for (std::size_t e = 0; e < a.Exchanges.size(); ++e) {
            EXPECT_EQ(Hex(a.Exchanges[e].Sent), Hex(b.Exchanges[e].Sent));
            EXPECT_EQ(a.Exchanges[e].Written, b.Exchanges[e].Written);
            EXPECT_EQ(Hex(a.Exchanges[e].Received), Hex(b.Exchanges[e].Received));
            EXPECT_EQ(a.Exchanges[e].Timing.TurnaroundUs, b.Exchanges[e].Timing.TurnaroundUs);
            EXPECT_EQ(a.Exchanges[e].Timing.LargestGapUs, b.Exchanges[e].Timing.LargestGapUs);
        }
    }
}

TEST(CheckReport, JsonReadsBackToTheSameReport)
{
    const TCheckReport report = CheckedReport();
    std::set<TVerdict> verdicts;
    for (const TProbeResult& result : report.Results)
        verdicts.insert(result.Verdict);
    // Pass, fail, not supported and not run: if one were missing, the round trip below would pass
    // without having tried its name in the JSON.
    ASSERT_EQ(verdicts.size(), 4u) << "the report holds every verdict";

    const std::string json = ReportJson(report);
    const TCheckReport read = ParseReportJson(json);
    ExpectSameReport(read, report);
    // Writing the read report again must give the same text, which also catches a loss in fields
    // that ExpectSameReport does not compare.
    EXPECT_EQ(ReportJson(read), json);
}

TEST(CheckReport, JsonTakesAPortNameThatIsNoUtf8)
{
    TCheckReport report = CheckedReport();
    // The bytes FF and FE occur nowhere in UTF-8. Each is replaced by U+FFFD, which is EF BF BD,
    // so this name does not read back as it was, while the report stays readable.
    report.Line.Port = "/dev/tty\xFF\xFE";
    const TCheckReport read = ParseReportJson(ReportJson(report));
    EXPECT_EQ(read.Line.Port, "/dev/tty\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(read.Results.size(), report.Results.size());
}

TEST(CheckReport, MarkdownEscapesWhatCameFromOutside)
{
    const std::string page = ReportMarkdown(CheckedReport());
    EXPECT_NE(page.find("| Port | /dev/serial/by-id/usb-FTDI\\|\\<b\\>\\*x\\*\\_\\[1\\](y)\\`z\\`"
                        "\\&amp; |\n"),
              std::string::npos);
    // The character time is the one in the inputs, not one worked out from the line shown:
    // Character is for 8N1, 10 bits at 1200 baud or 8.33 ms, whereas 8E2 has 12 bits and would
    // take 10 ms.
    EXPECT_NE(page.find("| Line | 1200 8E2, a character 8.33 ms, adapter latency 0.00 ms |\n"),
              std::string::npos);
    // The line break in the title must become a space, since a raw one would end the table row.
    EXPECT_NE(page.find("| A probe with \"quotes\", a \\\\ and a line break | fail | "
                        "data \"\\<script\\>\\*bold\\*\\|\\`code\\`\" |\n"),
              std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // Each probe's exchanges as a monitor shows them, in a block of their own.
    EXPECT_NE(page.find("### 17 Report Server ID: not supported\n"), std::string::npos);
    // Function 11 hex is refused as 11 | 80 = 91 hex with code 01, and the line's 5'000
    // microseconds show as 5.00 ms. The text sought ends there, leaving the other timings open.
    EXPECT_NE(page.find("```\nTX 01 11 C0 2C\nRX 01 91 01 8C 50  (turnaround 5.00 ms, "),
              std::string::npos);
    EXPECT_NE(page.find("```\nTX 01 03 00 00 00 01 84 0A  (not written)\nTX 01 03\n"
                        "RX (nothing)\n```\n"),
              std::string::npos);
    EXPECT_NE(page.find("| Verdicts | "), std::string::npos);
}

TEST(CheckReport, KeepsTheLinkAndTakesReportsWrittenBeforeLinksWereNamed)
{
    TCheckReport report = CheckedReport();
    report.Inputs.Link = TCheckLink::ModbusTcp;
    // The baud rate of 0 must not show: for this link the Line row holds the link's name instead
    // of a rate and format.
    report.Line = {"tcp://plc:502", 0, 8, NoParity, OneStopBit};
    const std::string json = ReportJson(report);
    EXPECT_EQ(ParseReportJson(json).Inputs.Link, TCheckLink::ModbusTcp);
    EXPECT_NE(ReportMarkdown(report).find("| Line | Modbus TCP |\n"), std::string::npos);

    std::string older = ReportJson(CheckedReport());
    const std::string link = "\"link\": \"serial line\",";
    ASSERT_NE(older.find(link), std::string::npos);
    // Without its link member the text stands for an older report, which must read as a serial
    // line. The ASSERT above matters because erasing at npos would throw.
    older.erase(older.find(link), link.size());
    EXPECT_EQ(ParseReportJson(older).Inputs.Link, TCheckLink::Serial);
    // A link that is named but unknown is refused, unlike a missing one. The 10 is the length of
    // "Modbus TCP".
    EXPECT_THROW(
        ParseReportJson(std::string(json).replace(json.find("Modbus TCP"), 10, "Token Ring")),
        std::invalid_argument);
}

TEST(CheckReport, ParseRefusesWhatIsNoReport)
{
    const std::string good = ReportJson(CheckedReport());
    // Changes the first occurrence only. If the text sought is not in the JSON, replace throws
    // std::out_of_range outside EXPECT_THROW and the test fails, so a change in how the JSON is
    // written cannot turn a case into a test of the good report.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each altered text has one thing wrong. The last keeps the JSON well formed: "requests"
    // becomes a string, and the old number moves to a new member "x".
    for (const std::string& text : {std::string("not json"), std::string("{}"),
                                    replaced("\"mbtester-check\"", "\"something-else\""),
                                    replaced("\"formatVersion\": 1", "\"formatVersion\": 2"),
                                    replaced("\"verdict\": \"pass\"", "\"verdict\": \"maybe\""),
                                    replaced("\"parity\": \"E\"", "\"parity\": \"X\""),
                                    replaced("\"sent\": \"01", "\"sent\": \"0G"),
                                    replaced("\"requests\": ", "\"requests\": \"many\", \"x\": ")})
        EXPECT_THROW(ParseReportJson(text), std::invalid_argument) << text.substr(0, 80);
}

TEST(CheckReport, TimeIsLocalWithItsOffsetAndTheLineIsNamedShort)
{
    const char* zone = std::getenv("TZ");
    // Copied because setenv may invalidate what getenv returned; afterwards zone only tells
    // whether TZ was set.
    const std::string saved = zone ? zone : "";
    // A POSIX zone needs no zone files: 5 hours 30 minutes east of UTC.
    setenv("TZ", "IST-5:30", 1);
    // Makes the C library take up the changed TZ; not every conversion to local time reads it
    // again by itself.
    tzset();
    EXPECT_EQ(ReportTime(0), "1970-01-01T05:30:00+05:30");
    setenv("TZ", "XST8", 1);
    tzset();
    // 86'400 seconds is midnight UTC on 2 January, and 8 hours west of UTC that is still 16:00 on
    // the day before.
    EXPECT_EQ(ReportTime(86'400), "1970-01-01T16:00:00-08:00");
    // A TZ that was not set is removed again, as an empty one is not the same as none.
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    EXPECT_EQ(LineText({"", 19200, 8, EvenParity, OneStopBit}), "19200 8E1");
    EXPECT_EQ(LineText({"", 9600, 7, OddParity, TwoStopBits}), "9600 7O2");
    EXPECT_EQ(LineText({"", 110, 5, MarkParity, OneAndHalfStopBits}), "110 5M1.5");
}

} // namespace
