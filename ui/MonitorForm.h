#pragma once

#include "modbus/PollCycle.h"
#include "modbus/RtuFrames.h"
#include "ui/TimeOfDay.h"

#include <QMainWindow>
#include <QTableView>

#include <cstdint>

class QAction;
class TMonitorModel;

class TMonitors : public QMainWindow {
    Q_OBJECT
public:
    explicit TMonitors(QWidget* parent = nullptr);

    void AddFrame(TFrameDirection direction, TMBFrame frame);
    void ClearActionExecute();
    void ListView2Change();

    QAction* ClearAction = nullptr;
    QAction* Clear1 = nullptr;
    // A table rather than a tree: a tree view lays out every row again after each insertion
    // and keeps a record per row, which grows without bound with the log.
    QTableView* ListView2 = nullptr;
    TMonitorModel* Model = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateMenu();
    void CreateListView2();
    void ReadTimeRule();
    void ScheduleFollowNewestRow();
    void FollowNewestRow();

    TTimeOfDayClock Clock;
    bool FollowPending = false;
};
