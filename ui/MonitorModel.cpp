#include "ui/MonitorModel.h"

#include <algorithm>
#include <array>

namespace {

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

QString ErrorText(std::uint8_t code)
{
    if (code == NoFrameError)
        return {};
    return QString::number(code) + QLatin1String(ErrorWord(code));
}

} // namespace

TMonitorModel::TMonitorModel(QObject* parent) : QAbstractTableModel(parent), Rules{TTimeRule{}} {}

void TMonitorModel::SetTimeRule(const TTimeRule& rule)
{
    // Locales are few, so the table of rules stays small however often the setting changes.
    const auto known = std::find(Rules.begin(), Rules.end(), rule);
    CurrentRule = std::uint32_t(known - Rules.begin());
    if (known == Rules.end())
        Rules.push_back(rule);
}

void TMonitorModel::AppendRow(TFrameDirection direction, const TMBFrame& frame, int secondOfDay)
{
    const int row = int(Rows.size());
    beginInsertRows({}, row, row);
    Rows.push_back({Bytes.size(), std::uint32_t(secondOfDay), CurrentRule, direction,
                    frame.ExceptionCode, frame.ErrorCode});
    Bytes.insert(Bytes.end(), frame.Raw.begin(), frame.Raw.end());
    endInsertRows();
}

void TMonitorModel::Clear()
{
    beginResetModel();
    // Fresh containers, so the blocks and their index go back to the system too.
    Rows = std::deque<TRow>();
    Bytes = std::deque<std::uint8_t>();
    endResetModel();
}

int TMonitorModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Rows.size());
}

int TMonitorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TMonitorModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return CellText(std::size_t(index.row()), index.column());
}

QVariant TMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const std::array<const char*, ColumnCount> headers{"Time", "RX/TX", "ExcCode",
                                                              "ErrCode", "Message"};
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

QString TMonitorModel::CellText(std::size_t row, int column) const
{
    const TRow& record = Rows[row];
    const bool received = record.Direction == RX;
    switch (column) {
    case TimeColumn:
        return TimeText(record);
    case DirectionColumn:
        return received ? QStringLiteral("RX") : QStringLiteral("TX");
    case ExceptionColumn:
        return received ? QString::number(record.ExceptionCode) : QString();
    case ErrorColumn:
        return received ? ErrorText(record.ErrorCode) : QString();
    default:
        return ByteText(row);
    }
}

QString TMonitorModel::TimeText(const TRow& row) const
{
    const int second = int(row.SecondOfDay);
    return FormatTimeOfDay(Rules[row.Rule], second / 3600, second / 60 % 60, second % 60);
}

QString TMonitorModel::ByteText(std::size_t row) const
{
    static const char digits[] = "0123456789ABCDEF";
    const auto first = Bytes.begin() + std::ptrdiff_t(Rows[row].Offset);
    const auto last = row + 1 < Rows.size() ? Bytes.begin() + std::ptrdiff_t(Rows[row + 1].Offset)
                                            : Bytes.end();
    QString text;
    text.reserve(3 * (last - first));
    for (auto byte = first; byte != last; ++byte) {
        text += u' ';
        text += QLatin1Char(digits[*byte >> 4]);
        text += QLatin1Char(digits[*byte & 0x0F]);
    }
    return text;
}
