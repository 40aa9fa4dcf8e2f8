/*
 * Checks the log's text and CSV forms, its time stamps and the choice of format by file name,
 * without a window or a file. Rows go into a TMonitorModel with fixed local times, and Lines turns
 * the whole model into one string to compare. Fixed times make each expected line exact to the
 * last character.
 */
#include "ui/MonitorLog.h"
#include "support/ShownFrame.h"
#include "ui/MonitorModel.h"

#include <QTest>

namespace {

// One writer serves all rows, as anything it remembers from one line to the next must not spoil a
// later line. The header is requested for both formats; for text it adds nothing.
std::string Lines(const TMonitorModel& model, TLogFormat format)
{
    TLogWriter writer(format);
    std::string text;
    writer.AppendHeader(text);
    for (std::size_t row = 0; row < model.Size(); ++row)
        writer.AppendLine(text, model.LogRow(row));
    return text;
}

// 2026-12-21 (day 20808) at 09:05:03.042 local time.
constexpr TLocalTime Morning{20808, (9 * 3600 + 5 * 60 + 3) * 1000 + 42, 60};

} // namespace

class MonitorLogTest : public QObject {
    Q_OBJECT
private slots:
    void isoTimestamp_data();
    void isoTimestamp();
    void textLinesAreTheListsColumns();
    void csvLinesCarryTheInstantAndTheTiming();
    void formatFollowsTheFileName();
};

void MonitorLogTest::isoTimestamp_data()
{
    // clang-format off
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("msOfDay");
    QTest::addColumn<int>("offsetMinutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch, UTC") << 0 << 0 << 0 << "1970-01-01T00:00:00.000+00:00";
    // The offset is -210 minutes and must read -03:30, with the sign once and the minutes
    // positive.
    QTest::newRow("last millisecond of February in a common year, west of UTC")
        << 19416 << 86'399'999 << -(3 * 60 + 30) << "2023-02-28T23:59:59.999-03:30";
    QTest::newRow("29 February of a leap year")
        << 19782 << 1 << 345 << "2024-02-29T00:00:00.001+05:45";
    // Day -1 is the day before the epoch, while the milliseconds still count forward from its
    // midnight: 43'200'000 is noon.
    QTest::newRow("before the epoch") << -1 << 43'200'000 << 0 << "1969-12-31T12:00:00.000+00:00";
    QTest::newRow("a morning in December")
        << Morning.Day << Morning.MsOfDay << 60 << "2026-12-21T09:05:03.042+01:00";
    // clang-format on
}

void MonitorLogTest::isoTimestamp()
{
    QFETCH(int, day);
    QFETCH(int, msOfDay);
    QFETCH(int, offsetMinutes);
    QFETCH(QString, text);
    QCOMPARE(IsoTimestamp({day, msOfDay, std::int16_t(offsetMinutes)}), text);
}

void MonitorLogTest::textLinesAreTheListsColumns()
{
    TMonitorModel model;
    // Added before the rule changes, so this row keeps its 24-hour time. Its codes 3 and 2 stay
    // out of the line because it was sent.
    model.AppendRow(TX, Frame({0x01, 0x03, 0x00, 0x0A}, 3, 2), Morning);
    TTimeRule twelveHour;
    twelveHour.TwelveHour = true;
    twelveHour.LeadingZero = false;
    twelveHour.PmDesignator = QStringLiteral("오후");
    model.SetTimeRule(twelveHour);
    // Another rule, its second twice, then the next second: no stale time text.
    TLocalTime afternoon = Morning;
    // Twelve hours on, 21:05:03, which the new rule writes as 9:05:03 without a leading zero.
    afternoon.MsOfDay += 12 * 3'600'000;
    model.AppendRow(RX, Frame({0x01, 0x83, 0x02, 0xC0, 0xF1}, 3, 2), afternoon);
    model.AppendRow(RX, Frame({}, 1), afternoon);
    afternoon.MsOfDay += 1000;
    model.AppendRow(RX, Frame({0x0A}, 4), afternoon);

    QCOMPARE(QString::fromStdString(Lines(model, TLogFormat::Text)),
             QStringLiteral("09:05:03\tTX\t\t\t 01 03 00 0A\n"
                            "9:05:03 오후\tRX\t2\t3(Err.Comm)\t 01 83 02 C0 F1\n"
                            "9:05:03 오후\tRX\t0\t1(Err.Length)\t\n"
                            "9:05:04 오후\tRX\t0\t4(Err.Length)\t 0A\n"));
    // The expected text above is also held against the model's own cells, so log and list cannot
    // drift apart.
    for (int row = 0; row < 4; ++row) {
        QStringList cells;
        for (int column = 0; column < TMonitorModel::ColumnCount; ++column)
            cells << model.data(model.index(row, column)).toString();
        QCOMPARE(QString::fromStdString(Lines(model, TLogFormat::Text)).split(u'\n')[row],
                 cells.join(u'\t'));
    }
}

void MonitorLogTest::csvLinesCarryTheInstantAndTheTiming()
{
    TMonitorModel model;
    model.AppendRow(TX, Frame({0x01, 0x03}), Morning);
    TMBFrame answer = Frame({0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B});
    // Turnaround, duration, largest gap and gap limit. As 2500 is more than 1719, the last CSV
    // field is 1; the exception answer below, with 400, gets 0.
    answer.Timing = {104'200, 5'900, 2'500, 1'719};
    model.AppendRow(RX, answer, Morning);
    TMBFrame silent = Frame({}, 1);
    // A duration without an answer must not reach the file: all four timing fields stay empty.
    silent.Timing.DurationUs = 7;
    model.AppendRow(RX, silent, Morning);
    TMBFrame exception = Frame({0x01, 0x83, 0x02, 0xC0, 0xF1}, 0, 2);
    exception.Timing = {30'000, 1'000, 400, 1'719};
    model.AppendRow(RX, exception, Morning);

    QCOMPARE(
        Lines(model, TLogFormat::Csv),
        std::string("Time,Direction,ExcCode,ErrCode,Bytes,TurnaroundUs,DurationUs,"
                    "LargestGapUs,GapInsideFrame\r\n"
                    "2026-12-21T09:05:03.042+01:00,TX,,,01 03,,,,\r\n"
                    "2026-12-21T09:05:03.042+01:00,RX,0,0,01 03 02 00 2A 39 9B,104200,5900,"
                    "2500,1\r\n"
                    "2026-12-21T09:05:03.042+01:00,RX,0,1,,,,,\r\n"
                    "2026-12-21T09:05:03.042+01:00,RX,2,0,01 83 02 C0 F1,30000,1000,400,0\r\n"));
}

void MonitorLogTest::formatFollowsTheFileName()
{
    QCOMPARE(LogFormatForFile(QStringLiteral("/tmp/a.csv")), TLogFormat::Csv);
    // The suffix counts in either case, but a file merely named csv, without a dot, is text.
    QCOMPARE(LogFormatForFile(QStringLiteral("/tmp/A.CSV")), TLogFormat::Csv);
    QCOMPARE(LogFormatForFile(QStringLiteral("/tmp/a.txt")), TLogFormat::Text);
    QCOMPARE(LogFormatForFile(QStringLiteral("/tmp/csv")), TLogFormat::Text);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(MonitorLogTest)
#include "MonitorLogTest.moc"
