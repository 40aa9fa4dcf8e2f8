/*
 * Builds the main window at once and puts off the two result windows until its first paint or the
 * first call that needs them. The event filter, the main window's callback and the two accessors
 * lead to CreateResultWindows, which does its work once. The main window gets plain pointers to
 * the new windows, while TProgram keeps ownership.
 */
#include "ui/Program.h"

#include "ui/MainForm.h"
#include "ui/MonitorForm.h"
#include "ui/RegistersForm.h"
#include "ui/StatisticsForm.h"

#include <QEvent>

#include <functional>
#include <utility>

namespace {

// Only the main window ends the program when closed; the others just hide.
void MakeSecondary(QWidget* window)
{
    window->setAttribute(Qt::WA_QuitOnClose, false);
}

// Runs then, once, queued after the watched window's first paint.
class TAfterFirstPaint : public QObject {
public:
    TAfterFirstPaint(QWidget* window, std::function<void()> then)
        : QObject(window), Then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Removed before the call is queued, so a second paint cannot queue another.
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this] { Then(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> Then;
};

} // namespace

TProgram::TProgram()
{
    MainFormMB = std::make_unique<TMainFormMB>();
    MakeSecondary(MainFormMB->Registers.get());
    MainFormMB->OnResultWindowsNeeded([this] { CreateResultWindows(); });
    // The window becomes the filter's QObject parent and deletes it.
    new TAfterFirstPaint(MainFormMB.get(), [this] { CreateResultWindows(); });
}

// Defined here because the unique_ptr members need the complete window types to delete them.
TProgram::~TProgram() = default;

TMonitors& TProgram::Monitors()
{
    CreateResultWindows();
    return *MonitorsWindow;
}

TStatistics& TProgram::Statistics()
{
    CreateResultWindows();
    return *StatisticsWindow;
}

void TProgram::CreateResultWindows()
{
    if (MonitorsWindow)
        return;
    MonitorsWindow = std::make_unique<TMonitors>();
    StatisticsWindow = std::make_unique<TStatistics>();
    MakeSecondary(MonitorsWindow.get());
    MakeSecondary(StatisticsWindow.get());
    MainFormMB->AttachResultWindows(MonitorsWindow.get(), StatisticsWindow.get());
}
