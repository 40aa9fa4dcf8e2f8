#pragma once

#include <memory>

class TMainFormMB;
class TMonitors;
class TStatistics;

// The windows of one run, created in the order the tool starts them: the main window (which
// creates the registers window), then the monitor and statistics windows. Those two are made
// right after the main window's first paint, so that it shows sooner, or at once when anything
// needs one of them before then.
class TProgram {
public:
    TProgram();
    ~TProgram();

    std::unique_ptr<TMainFormMB> MainFormMB;
    TMonitors& Monitors();
    TStatistics& Statistics();

private:
    void CreateResultWindows();

    std::unique_ptr<TMonitors> MonitorsWindow;
    std::unique_ptr<TStatistics> StatisticsWindow;
};
