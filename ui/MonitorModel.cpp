/*
 * Keeps the log as packed records beside one store of bytes, and serves it to the view and to the
 * file writer. AppendRow packs a frame and LogRow unpacks it again; cells, tooltips and saving all
 * read through LogRow. Records and bytes grow together and are cleared together, which keeps each
 * Offset valid. An unpacked row holds iterators into the byte store, so it must be used up before
 * the next AppendRow or Clear.
 */
#include "ui/MonitorModel.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Values too large for 32 bits stop at the maximum: 3,000,000,000 becomes 2,147,483,647. The lower
// bound of -1 keeps a negative turnaround recognisable as unmeasured.
std::int32_t ClampedUs(std::int64_t microseconds)
{
    return std::int32_t(
        std::clamp<std::int64_t>(microseconds, -1, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// The default rule at index 0 gives rows added before the first SetTimeRule a rule to point to.
TMonitorModel::TMonitorModel(QObject* parent) : QAbstractTableModel(parent), Rules{TTimeRule{}}
{
}

void TMonitorModel::SetTimeRule(const TTimeRule& rule)
{
    // Locales are few, so the table of rules stays small however often the setting changes.
    const auto known = std::find(Rules.begin(), Rules.end(), rule);
    // For a new rule the search ends at the end, so the index equals the table's size, which is
    // just where push_back then puts it.
    CurrentRule = std::uint32_t(known - Rules.begin());
    if (known == Rules.end())
        Rules.push_back(rule);
}

void TMonitorModel::AppendRow(TFrameDirection direction, const TMBFrame& frame,
                              const TLocalTime& time)
{
    const int row = int(Rows.size());
    const TReadTiming& timing = frame.Timing;
    // Qt needs this announcement before the data changes. The matching end call waits for the
    // bytes too, since a view may read the new row as soon as it is told.
    beginInsertRows({}, row, row);
    TRow record{};
    // Taken before the bytes go in, so it marks where they start: after a first frame of 8 bytes,
    // the second row's offset is 8.
    record.Offset = Bytes.size();
    record.Rule = CurrentRule;
    record.ExceptionCode = frame.ExceptionCode;
    record.Day = time.Day;
    record.MsOfDay = std::uint32_t(time.MsOfDay);
    record.Direction = direction == RX;
    record.GapInsideFrame = timing.GapInsideFrame();
    record.TurnaroundUs = timing.HasAnswer() ? ClampedUs(timing.TurnaroundUs) : -1;
    record.DurationUs = ClampedUs(timing.DurationUs);
    record.LargestGapUs = ClampedUs(timing.LargestGapUs);
    record.UtcOffsetMinutes = time.UtcOffsetMinutes;
    record.ErrorCode = frame.ErrorCode;
    Rows.push_back(record);
    Bytes.insert(Bytes.end(), frame.Raw.begin(), frame.Raw.end());
    endInsertRows();
}

// The rules stay, so CurrentRule remains a valid index for the rows that follow.
void TMonitorModel::Clear()
{
    beginResetModel();
    // Fresh containers, so the blocks and their index go back to the system too.
    Rows = std::deque<TRow>();
    Bytes = std::deque<std::uint8_t>();
    endResetModel();
}

TLogRow TMonitorModel::LogRow(std::size_t row) const
{
    const TRow& record = Rows[row];
    TLogRow result;
    result.Time = {record.Day, std::int32_t(record.MsOfDay), record.UtcOffsetMinutes};
    result.Rule = &Rules[record.Rule];
    result.Direction = record.Direction ? RX : TX;
    result.ExceptionCode = std::uint8_t(record.ExceptionCode);
    result.ErrorCode = record.ErrorCode;
    result.TurnaroundUs = record.TurnaroundUs;
    result.DurationUs = record.DurationUs;
    result.LargestGapUs = record.LargestGapUs;
    result.GapInsideFrame = record.GapInsideFrame;
    result.FirstByte = Bytes.begin() + std::ptrdiff_t(record.Offset);
    // The next row's offset ends this one's bytes. A frame without bytes gives two equal
    // iterators.
    result.LastByte = row + 1 < Rows.size() ? Bytes.begin() + std::ptrdiff_t(Rows[row + 1].Offset)
                                            : Bytes.end();
    return result;
}

int TMonitorModel::rowCount(const QModelIndex& parent) const
{
    // A table has no rows beneath a cell, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(Rows.size());
}

int TMonitorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TMonitorModel::data(const QModelIndex& index, int role) const
{
    // Also turns away an index from another model or one beyond the present rows, so LogRow gets a
    // row that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return CellText(LogRow(std::size_t(index.row())), index.column());
    if (role == Qt::ToolTipRole)
        return RowToolTip(LogRow(std::size_t(index.row())));
    return {};
}

QVariant TMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const std::array<const char*, ColumnCount> headers{"Time", "RX/TX", "ExcCode", "ErrCode",
                                                              "Message"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= ColumnCount)
        return {};
    return QString::fromLatin1(headers[section]);
}

Qt::ItemFlags TMonitorModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString TMonitorModel::CellText(const TLogRow& row, int column) const
{
    const bool received = row.Received();
    switch (column) {
    case TimeColumn: return FormatTimeOfDay(*row.Rule, row.Time);
    case DirectionColumn: return received ? QStringLiteral("RX") : QStringLiteral("TX");
    // Sent rows leave the code cells blank instead of showing a 0 that looks like a result.
    case ExceptionColumn: return received ? QString::number(row.ExceptionCode) : QString();
    case ErrorColumn: return received ? ErrorText(row.ErrorCode) : QString();
    default: return ByteText(row);
    }
}
