#pragma once

#include <memory>

class TMainFormMB;
class TMonitors;
class TStatistics;

// The windows of one run, created in the order the tool starts them: the main window (which
// creates the registers window and the port dialog), then the monitor and statistics windows.
class TProgram {
public:
    TProgram();
    ~TProgram();

    std::unique_ptr<TMainFormMB> MainFormMB;
    std::unique_ptr<TMonitors> Monitors;
    std::unique_ptr<TStatistics> Statistics;
};
