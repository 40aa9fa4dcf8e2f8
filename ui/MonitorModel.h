#pragma once

#include "modbus/PollCycle.h"
#include "modbus/RtuFrames.h"
#include "ui/MonitorLog.h"
#include "ui/TimeOfDay.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <deque>

// The traffic log behind the monitor list. The log has no bound, so a row is a small fixed
// record and its bytes go to one shared store; cell texts are made only when a row is shown.
class TMonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        TimeColumn,
        DirectionColumn,
        ExceptionColumn,
        ErrorColumn,
        MessageColumn,
        ColumnCount
    };

    explicit TMonitorModel(QObject* parent = nullptr);

    // Rows added from now on show their time by this rule; rows already added keep theirs.
    void SetTimeRule(const TTimeRule& rule);
    void AppendRow(TFrameDirection direction, const TMBFrame& frame, const TLocalTime& time);
    void Clear();
    std::size_t Size() const { return Rows.size(); }
    TLogRow LogRow(std::size_t row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // A row's bytes run from its Offset to the next row's (or to the store's end). Timings
    // are microseconds; 32 bits hold over half an hour, far beyond any read.
    struct TRow {
        std::uint64_t Offset : 40;
        std::uint64_t Rule : 16;
        std::uint64_t ExceptionCode : 8;
        std::int32_t Day;
        std::uint32_t MsOfDay : 27;
        std::uint32_t Direction : 1;
        std::uint32_t GapInsideFrame : 1;
        std::int32_t TurnaroundUs;
        std::int32_t DurationUs;
        std::int32_t LargestGapUs;
        std::int16_t UtcOffsetMinutes;
        std::uint8_t ErrorCode;
    };
    static_assert(sizeof(TRow) == 32);

    QString CellText(const TLogRow& row, int column) const;

    // Blocks, not one growing array: no copy of the whole log when it grows.
    std::deque<TRow> Rows;
    std::deque<std::uint8_t> Bytes;
    // A deque, so the rule a row points to stays put while rules are added.
    std::deque<TTimeRule> Rules;
    std::uint32_t CurrentRule = 0;
};
