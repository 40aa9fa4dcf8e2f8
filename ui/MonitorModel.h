#pragma once

#include "modbus/PollCycle.h"
#include "modbus/RtuFrames.h"
#include "ui/TimeOfDay.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <deque>
#include <vector>

// The traffic log behind the monitor list. The log has no bound, so a row is a small fixed
// record and its bytes go to one shared store; cell texts are made only when a row is shown.
class TMonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { TimeColumn, DirectionColumn, ExceptionColumn, ErrorColumn, MessageColumn,
                   ColumnCount };

    explicit TMonitorModel(QObject* parent = nullptr);

    // Rows added from now on show their time by this rule; rows already added keep theirs.
    void SetTimeRule(const TTimeRule& rule);
    void AppendRow(TFrameDirection direction, const TMBFrame& frame, int secondOfDay);
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // A row's bytes run from its Offset to the next row's (or to the store's end).
    struct TRow {
        std::uint64_t Offset;
        std::uint32_t SecondOfDay : 17;
        std::uint32_t Rule : 15;
        std::uint8_t Direction;
        std::uint8_t ExceptionCode;
        std::uint8_t ErrorCode;
    };
    static_assert(sizeof(TRow) == 16);

    QString CellText(std::size_t row, int column) const;
    QString TimeText(const TRow& row) const;
    QString ByteText(std::size_t row) const;

    // Blocks, not one growing array: no copy of the whole log when it grows.
    std::deque<TRow> Rows;
    std::deque<std::uint8_t> Bytes;
    std::vector<TTimeRule> Rules;
    std::uint32_t CurrentRule = 0;
};
