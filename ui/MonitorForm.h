#pragma once

#include "modbus/PollCycle.h"
#include "modbus/RtuFrames.h"
#include "ui/TimeOfDay.h"

#include <QMainWindow>
#include <QRect>
#include <QScrollBar>
#include <QTableView>

#include <cstdint>

class QAction;
class TMonitorModel;

// The range grows with every row, yet the bar looks different only when its slider moves or
// it reaches an end; it repaints just then. Between a held change's steps (the range grown, the
// value not yet moved) it may look otherwise for a moment; only the end of the change counts.
class TMonitorScrollBar : public QScrollBar {
    Q_OBJECT
public:
    using QScrollBar::QScrollBar;

    void HoldRepaint();
    void ReleaseRepaint();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct TLook {
        QRect Slider;
        bool AtMinimum = false;
        bool AtMaximum = false;
        bool operator==(const TLook&) const = default;
    };
    TLook CurrentLook() const;

    TLook Painted;
    bool Held = false;
};

// The list lays its rows out only when control returns to the event loop; the window asks for
// that layout itself before it scrolls, so the scroll range counts every row added.
// A layout after rows were only appended repaints those rows alone, not the whole list: the
// scroll that follows moves the painted rows and repaints just the lines it uncovers.
class TMonitorView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

    void LayOutRows() { executeDelayedItemsLayout(); }
    void doItemsLayout() override;
    void reset() override;

protected:
    bool event(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    void UpdateRows(int first, int last);

    // Rows appended since the last layout; empty when none, or when anything else changed.
    int FirstAppended = -1;
    int LastAppended = -1;
    bool LayoutChanged = false;
};

class TMonitors : public QMainWindow {
    Q_OBJECT
public:
    explicit TMonitors(QWidget* parent = nullptr);

    void AddFrame(TFrameDirection direction, TMBFrame frame);
    void ClearActionExecute();
    void SaveLogActionExecute();
    void CopyActionExecute();
    void ListView2Change();

    QAction* ClearAction = nullptr;
    QAction* Clear1 = nullptr;
    QAction* SaveLogAction = nullptr;
    QAction* SaveLog1 = nullptr;
    QAction* CopyAction = nullptr;
    // A table rather than a tree: a tree view lays out every row again after each insertion
    // and keeps a record per row, which grows without bound with the log.
    TMonitorView* ListView2 = nullptr;
    TMonitorScrollBar* ListView2Bar = nullptr;
    TMonitorModel* Model = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QAction* AddMenuCommand(QAction*& entry, const QString& name, const QString& caption,
                            const QString& entryName, void (TMonitors::*handler)());
    void CreateMenu();
    void CreateListView2();
    void ReadTimeRule();
    QString ChooseLogFile();
    void ScrollDown(std::int64_t lines);
    void ScheduleScrollPass();
    void ScrollPass();

    TTimeOfDayClock Clock;
    // Lines still to scroll: rows added since the last pass, and any change while hidden.
    std::int64_t PendingLines = 0;
    bool ScrollPassPending = false;
};
