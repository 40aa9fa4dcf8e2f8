#include "ui/Program.h"

#include "ui/MainForm.h"
#include "ui/MonitorForm.h"
#include "ui/RegistersForm.h"
#include "ui/StatisticsForm.h"

namespace {

// Only the main window ends the program when closed; the others just hide.
void MakeSecondary(QWidget* window)
{
    window->setAttribute(Qt::WA_QuitOnClose, false);
}

} // namespace

TProgram::TProgram()
{
    MainFormMB = std::make_unique<TMainFormMB>();
    Monitors = std::make_unique<TMonitors>();
    Statistics = std::make_unique<TStatistics>();
    MakeSecondary(Monitors.get());
    MakeSecondary(Statistics.get());
    MakeSecondary(MainFormMB->Registers.get());
    MainFormMB->AttachResultWindows(Monitors.get(), Statistics.get());
}

TProgram::~TProgram() = default;
