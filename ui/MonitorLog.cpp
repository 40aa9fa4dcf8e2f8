/*
 * Turns a log row into text, both for the list's cells and tooltips and for the lines of a saved
 * file. The helpers append to a string the caller owns, so a long save builds its lines in one
 * buffer, while the QString functions wrap the same helpers and so spell bytes, errors and
 * instants the same way. TLogWriter chooses the line form by its format and remembers the last
 * time of day between calls, so one writer should serve a whole save. The header is a separate
 * call, made once before the first row.
 */
#include "ui/MonitorLog.h"

#include <charconv>
#include <cstdlib>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

struct TCivilDate {
    int Year;
    int Month;
    int Day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's civil_from_days); the
// zone database is not needed for a date already in local time.
TCivilDate CivilDate(std::int32_t days)
{
    // Moves day 0 to 1 March of year 0, so a leap day falls at the end of a counted year. Day 0
    // gives z 719468, era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306, which ends as
    // 1970-01-01.
    const std::int64_t z = std::int64_t{days} + 719468;
    // Division truncates toward zero, so a negative z is lowered first; this keeps dayOfEra within
    // 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = unsigned(z - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March here: 0 is March, 10 is January, 11 is February.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const auto month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February belong to the counted year that began the March before, hence the added
    // 1.
    return {int(std::int64_t(yearOfEra) + era * 400 + (month <= 2)), month, day};
}

// Writes exactly width digits from the right, padding with zeros and dropping higher digits: 7 at
// width 3 gives 007. The value must not be negative and the width must not exceed the buffer's 12.
void AppendDigits(std::string& out, int value, int width)
{
    char digits[12];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = char('0' + value % 10);
    out.append(digits, std::size_t(width));
}

void AppendNumber(std::string& out, std::int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room and its error code is not read.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void AppendIsoTimestamp(std::string& out, const TLocalTime& time)
{
    const TCivilDate date = CivilDate(time.Day);
    AppendDigits(out, date.Year, 4);
    out += '-';
    AppendDigits(out, date.Month, 2);
    out += '-';
    AppendDigits(out, date.Day, 2);
    out += 'T';
    const int ms = time.MsOfDay;
    AppendDigits(out, ms / 3'600'000, 2);
    out += ':';
    AppendDigits(out, ms / 60'000 % 60, 2);
    out += ':';
    AppendDigits(out, ms / 1000 % 60, 2);
    out += '.';
    AppendDigits(out, ms % 1000, 3);
    // The sign is written on its own and the parts come from the absolute value, or both would
    // carry it: -210 minutes gives -03:30.
    const int offset = time.UtcOffsetMinutes;
    out += offset < 0 ? '-' : '+';
    AppendDigits(out, std::abs(offset) / 60, 2);
    out += ':';
    AppendDigits(out, std::abs(offset) % 60, 2);
}

void AppendHexBytes(std::string& out, const TLogRow& row, bool spaceFirst)
{
    bool first = true;
    for (auto byte = row.FirstByte; byte != row.LastByte; ++byte) {
        // With spaceFirst false only the gaps between bytes get a space; a row without bytes adds
        // nothing either way.
        if (spaceFirst || !first)
            out += ' ';
        first = false;
        out += HexDigits[*byte >> 4];
        out += HexDigits[*byte & 0x0F];
    }
}

const char* ErrorWord(std::uint8_t code)
{
    switch (code) {
    case LengthError: return "(Err.Length)";
    case AddressError: return "(Err.Addr)";
    case FunctionError: return "(Err.Comm)";
    // A byte count that disagrees is a length fault too, so it shares the word.
    case DataLengthError: return "(Err.Length)";
    case CrcError: return "(Err.CRC)";
    default: return "";
    }
}

void AppendErrorText(std::string& out, std::uint8_t code)
{
    if (code == NoFrameError)
        return;
    // A code that ErrorWord does not know still shows as its bare number.
    AppendNumber(out, code);
    out += ErrorWord(code);
}

QString Milliseconds(std::int32_t microseconds)
{
    return QString::number(microseconds / 1000.0, 'f', 3) + QStringLiteral(" ms");
}

} // namespace

QString ErrorText(std::uint8_t code)
{
    std::string text;
    AppendErrorText(text, code);
    return QString::fromLatin1(text);
}

QString ByteText(const TLogRow& row)
{
    std::string text;
    AppendHexBytes(text, row, true);
    return QString::fromLatin1(text);
}

QString IsoTimestamp(const TLocalTime& time)
{
    std::string text;
    AppendIsoTimestamp(text, time);
    return QString::fromLatin1(text);
}

QString RowToolTip(const TLogRow& row)
{
    QString tip = IsoTimestamp(row.Time);
    // A sent row, or a received one without a measured turnaround, has only its instant to show.
    if (!row.Timed())
        return tip;
    tip += QStringLiteral("\nTurnaround: ") + Milliseconds(row.TurnaroundUs)
           + QStringLiteral("\nDuration: ") + Milliseconds(row.DurationUs)
           + QStringLiteral("\nLargest silence: ") + Milliseconds(row.LargestGapUs);
    if (row.GapInsideFrame)
        tip += QStringLiteral("\ngap inside the frame");
    return tip;
}

TLogFormat LogFormatForFile(const QString& path)
{
    return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? TLogFormat::Csv
                                                                      : TLogFormat::Text;
}

void TLogWriter::AppendHeader(std::string& out) const
{
    if (Format == TLogFormat::Csv)
        out += "Time,Direction,ExcCode,ErrCode,Bytes,TurnaroundUs,DurationUs,LargestGapUs,"
               "GapInsideFrame\r\n";
}

void TLogWriter::AppendLine(std::string& out, const TLogRow& row)
{
    if (Format == TLogFormat::Csv)
        AppendCsvLine(out, row);
    else
        AppendTextLine(out, row);
}

void TLogWriter::AppendTextLine(std::string& out, const TLogRow& row)
{
    out += TimeOfDayText(row);
    out += row.Received() ? "\tRX\t" : "\tTX\t";
    if (row.Received()) {
        AppendNumber(out, row.ExceptionCode);
        out += '\t';
        AppendErrorText(out, row.ErrorCode);
    } else {
        // A sent row leaves both code columns empty but keeps their tabs, so the bytes stay in the
        // fifth column.
        out += '\t';
    }
    out += '\t';
    AppendHexBytes(out, row, true);
    out += '\n';
}

// No field can hold a comma, a quote or a line break, so RFC 4180 needs no field quoted.
void TLogWriter::AppendCsvLine(std::string& out, const TLogRow& row) const
{
    AppendIsoTimestamp(out, row.Time);
    out += row.Received() ? ",RX," : ",TX,";
    if (row.Received()) {
        AppendNumber(out, row.ExceptionCode);
        out += ',';
        // The bare number, without the word the text format adds, keeps this field numeric.
        AppendNumber(out, row.ErrorCode);
    } else {
        out += ',';
    }
    out += ',';
    AppendHexBytes(out, row, false);
    if (row.Timed()) {
        for (const std::int32_t microseconds :
             {row.TurnaroundUs, row.DurationUs, row.LargestGapUs}) {
            out += ',';
            AppendNumber(out, microseconds);
        }
        out += row.GapInsideFrame ? ",1" : ",0";
    } else {
        // Four empty fields keep an untimed row at the header's nine.
        out += ",,,,";
    }
    out += "\r\n";
}

const std::string& TLogWriter::TimeOfDayText(const TLogRow& row)
{
    const int second = row.Time.SecondOfDay();
    // Rules are compared by address, and the null CachedRule makes the first call format. The
    // returned reference holds the right text only until the next call.
    if (row.Rule != CachedRule || second != CachedSecond) {
        CachedRule = row.Rule;
        CachedSecond = second;
        CachedTimeText = FormatTimeOfDay(*row.Rule, row.Time).toStdString();
    }
    return CachedTimeText;
}
