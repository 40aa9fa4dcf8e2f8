#pragma once

#include "modbus/PollCycle.h"
#include "modbus/RtuFrames.h"
#include "ui/TimeOfDay.h"

#include <QMainWindow>
#include <QTableView>

#include <cstdint>

class QAction;
class TMonitorModel;

// The list lays its rows out only when control returns to the event loop; the window asks for
// that layout itself before it scrolls, so the scroll range counts every row added.
class TMonitorView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

    void LayOutRows() { executeDelayedItemsLayout(); }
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
