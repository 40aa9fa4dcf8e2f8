#pragma once

#include "modbus/PollCycle.h"
#include "serial/ReadTiming.h"
#include "ui/TimeOfDay.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <string>

// One row of the traffic log as the monitor keeps it, unpacked; its bytes stay in the log's
// shared store.
struct TLogRow {
    using TByteIterator = std::deque<std::uint8_t>::const_iterator;

    TLocalTime Time;
    const TTimeRule* Rule = nullptr;
    TFrameDirection Direction = TX;
    std::uint8_t ExceptionCode = 0;
    std::uint8_t ErrorCode = 0;
    // Microseconds; TurnaroundUs is -1 for a row without a measured answer.
    std::int32_t TurnaroundUs = -1;
    std::int32_t DurationUs = 0;
    std::int32_t LargestGapUs = 0;
    bool GapInsideFrame = false;
    TByteIterator FirstByte;
    TByteIterator LastByte;

    bool Received() const { return Direction == RX; }
    bool Timed() const { return Received() && TurnaroundUs >= 0; }
};

// The list's cell texts.
QString ErrorText(std::uint8_t code);
// " 01 03 0A": a space before each byte.
QString ByteText(const TLogRow& row);
// 2026-12-21T09:05:03.042+01:00
QString IsoTimestamp(const TLocalTime& time);
QString RowToolTip(const TLogRow& row);

// .txt: the five columns as the list shows them, tab-separated, one line a row. .csv: RFC 4180
// with a header row, CR LF line ends, the instant to the millisecond and the answer timing.
enum class TLogFormat { Text, Csv };

TLogFormat LogFormatForFile(const QString& path);

// Appends rows to UTF-8 text; keeps the time text of the last second it wrote, since a log's
// rows come many to a second and writing a time of day is the dearest part of a line.
class TLogWriter {
public:
    explicit TLogWriter(TLogFormat format) : Format(format) {}

    void AppendHeader(std::string& out) const;
    void AppendLine(std::string& out, const TLogRow& row);

private:
    void AppendTextLine(std::string& out, const TLogRow& row);
    void AppendCsvLine(std::string& out, const TLogRow& row) const;
    const std::string& TimeOfDayText(const TLogRow& row);

    TLogFormat Format;
    const TTimeRule* CachedRule = nullptr;
    int CachedSecond = -1;
    std::string CachedTimeText;
};
