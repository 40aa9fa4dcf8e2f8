#pragma once

#include "modbus/RtuFrames.h"

#include <QMainWindow>

#include <cstdint>

class QAction;
class QTreeView;
class TMonitorModel;

class TMonitors : public QMainWindow {
    Q_OBJECT
public:
    explicit TMonitors(QWidget* parent = nullptr);

    void AddFrame(std::uint8_t direction, TMBFrame frame);
    void ClearActionExecute();

    QAction* ClearAction = nullptr;
    QTreeView* ListView2 = nullptr;
    TMonitorModel* Model = nullptr;
};
