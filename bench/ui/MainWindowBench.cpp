// What polling costs the GUI thread in the real main window, and how long the tool takes to
// its first painted main window next to an empty QMainWindow. Offscreen, one poll a second (the
// fastest "Request delay (s)" allows) against an in-process libmodbus slave on a
// pseudo-terminal, with the monitor hidden, shown, and then with the plot window shown holding
// 16 lines of a million samples each:
//   main_window_bench [POLLS]        (default 15 polls per figure)

#include "kit/DeferredIcons.h"
#include "support/ModbusSlave.h"
#include "support/PaintCounter.h"
#include "support/TempDir.h"
#include "support/WatchedProcess.h"
#include "ui/MainForm.h"
#include "ui/MonitorForm.h"
#include "ui/MonitorModel.h"
#include "ui/PlotForm.h"
#include "ui/PortSettingsForm.h"
#include "ui/Program.h"
#include "ui/ProgramIcon.h"
#include "ui/RegistersForm.h"
#include "ui/StatisticsForm.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <QTreeView>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

double ClockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the event loop as the tool does, idle between events, for milliseconds.
void RunFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TPollFigures {
    double ThreadCpuMs = 0;
    double ProcessCpuMs = 0;
    double Paints = 0;
    // Between two requests reaching the slave: the poll period as the line sees it.
    double MedianPeriodMs = 0;
    double WorstPeriodMs = 0;
};

// When each request reached the slave; the slave's thread writes, the GUI thread reads.
struct TRequestTimes {
    std::mutex Lock;
    std::vector<double> Ms;
    // The same moments by the wall clock, which the monitor's rows tell.
    std::vector<double> WallMs;

    void Add()
    {
        const std::lock_guard<std::mutex> guard(Lock);
        Ms.push_back(ClockMs(CLOCK_MONOTONIC));
        WallMs.push_back(ClockMs(CLOCK_REALTIME));
    }
    std::vector<double> Walls()
    {
        const std::lock_guard<std::mutex> guard(Lock);
        return WallMs;
    }
    std::vector<double> PeriodsFrom(std::size_t first)
    {
        const std::lock_guard<std::mutex> guard(Lock);
        std::vector<double> periods;
        for (std::size_t request = first + 1; request < Ms.size(); ++request)
            periods.push_back(Ms[request] - Ms[request - 1]);
        return periods;
    }
    std::size_t Count()
    {
        const std::lock_guard<std::mutex> guard(Lock);
        return Ms.size();
    }
};

// Both clocks over whole seconds of polling, so the indicator timers' work between polls counts.
TPollFigures MeasurePolls(const TModbusSlave& slave, TPaintCounter& counter, TRequestTimes& times,
                          int polls)
{
    RunFor(2000);
    const int requests = slave.Requests();
    const std::size_t firstRequest = times.Count();
    const int paints = counter.Paints;
    const double thread = ClockMs(CLOCK_THREAD_CPUTIME_ID);
    const double process = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
    RunFor(polls * 1000);
    const double made = std::max(1, slave.Requests() - requests);
    std::vector<double> periods = times.PeriodsFrom(firstRequest);
    std::sort(periods.begin(), periods.end());
    return {(ClockMs(CLOCK_THREAD_CPUTIME_ID) - thread) / made,
            (ClockMs(CLOCK_PROCESS_CPUTIME_ID) - process) / made, (counter.Paints - paints) / made,
            periods.empty() ? 0 : periods[periods.size() / 2],
            periods.empty() ? 0 : periods.back()};
}

// Each request row's time in the monitor less the moment its request reached the slave, for the
// polls since first (ms, median and worst): a row stamped on the poll's thread lies within a
// millisecond of it (its time of day is whole milliseconds), one stamped when the GUI thread took
// it over lags by the wait for the answer and the gathering of the reports.
std::pair<double, double> RequestRowLag(const TMonitors& monitors, TRequestTimes& times,
                                        std::size_t first)
{
    std::vector<double> rows;
    const std::size_t count = static_cast<std::size_t>(monitors.Model->rowCount());
    for (std::size_t row = 0; row < count; ++row) {
        const TLogRow shown = monitors.Model->LogRow(row);
        const TLocalTime& time = shown.Time;
        if (shown.Direction == TX)
            rows.push_back(double(time.Day) * 86'400'000 + time.MsOfDay
                           - double(time.UtcOffsetMinutes) * 60'000);
    }
    const std::vector<double> arrivals = times.Walls();
    // The rows and the requests of one poll each: matched from the last backwards.
    std::vector<double> lags;
    for (std::size_t back = 1; back <= std::min(rows.size(), arrivals.size() - first); ++back)
        lags.push_back(rows[rows.size() - back] - arrivals[arrivals.size() - back]);
    std::sort(lags.begin(), lags.end());
    if (lags.empty())
        return {0, 0};
    return {lags[lags.size() / 2], lags.back()};
}

// Every row of the registers window plotted, each line holding samples once a second up to
// now, as a long run would have left them.
void FillPlot(TRegisters& registers, std::size_t samples)
{
    registers.ListView1->selectAll();
    registers.PlotActionExecute();
    TPlotForm& plot = *registers.PlotForm;
    std::vector<double> values(plot.LineCount());
    const TPlotTime start = PlotClockNow() - TPlotTime(samples) * 1'000'000;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        for (std::size_t line = 0; line < values.size(); ++line)
            values[line] = 100 * std::sin(double(sample) / 40000 * double(line + 1));
        plot.AddPoll(start + TPlotTime(sample) * 1'000'000, values);
    }
    plot.resize(1000, 600);
}

int PollBench(int argc, char** argv, int polls)
{
    QApplication application(argc, argv);
    TModbusSlave slave;
    const TTempDir settingsFolder;
    TProgram program;
    TMainFormMB& main = *program.MainFormMB;
    main.show();
    TPaintCounter counter;
    application.installEventFilter(&counter);

    TFormPortSettings& dialog = main.PortSettingsDialog();
    dialog.ComboBox1->addItem(QString::fromStdString(slave.PortPath()));
    dialog.ComboBox1->setCurrentIndex(dialog.ComboBox1->count() - 1);
    main.ButtonSetPort();
    main.LabeledEdit3->setText(QStringLiteral("1"));
    main.LabeledEdit6->setText(QStringLiteral("20"));
    // Sixteen registers, so the plot can draw its sixteen lines.
    main.LabeledEdit5->setText(QStringLiteral("16"));
    TRequestTimes times;
    slave.SetRequestHook([&times] { times.Add(); });
    main.ButtonStartClick();

    std::printf("GUI CPU per poll, one poll a second, %d polls each (ms; paint events per poll; "
                "poll period at the slave, median and worst)\n",
                polls);
    const auto print = [](const char* name, const TPollFigures& figures) {
        std::printf("  %-22s thread %.3f  process %.3f  paints %.1f  period %.1f / %.1f\n", name,
                    figures.ThreadCpuMs, figures.ProcessCpuMs, figures.Paints,
                    figures.MedianPeriodMs, figures.WorstPeriodMs);
    };
    print("monitor hidden", MeasurePolls(slave, counter, times, polls));
    program.Statistics().show();
    print("statistics shown", MeasurePolls(slave, counter, times, polls));
    program.Statistics().hide();
    const std::size_t shownFrom = times.Count();
    program.Monitors().show();
    print("monitor shown", MeasurePolls(slave, counter, times, polls));
    const auto [lagMs, worstLagMs] = RequestRowLag(program.Monitors(), times, shownFrom);
    std::printf("  request rows' time less the request's arrival at the slave: median %.1f ms, "
                "worst %.1f ms\n",
                lagMs, worstLagMs);
    program.Monitors().hide();
    FillPlot(*main.Registers, 1'000'000);
    main.Registers->PlotForm->show();
    print("plot shown, 16 x 10^6", MeasurePolls(slave, counter, times, polls));
    std::printf("  target: thread <= 1.0 with the monitor hidden. With the poll on the GUI thread, "
                "30 polls on this\n  machine: hidden thread 1.07-1.56, process 1.18-1.69; shown "
                "thread 1.63-2.19, process 2.00-2.63\n");
    main.ButtonFinishClick();
    slave.SetRequestHook({});
    return 0;
}

// Child mode: prints the monotonic clock at entering main and at the end of the first paint of
// the window, and the process CPU time by then, in ms.
enum TStartUpWindow { ToolWindow, EmptyWindow, HelloWindow };

int StartUpChild(int argc, char** argv, TStartUpWindow which)
{
    const double entered = ClockMs(CLOCK_MONOTONIC);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MB Tester TOLVEM"));
    const TTempDir settingsFolder;
    std::unique_ptr<TProgram> program;
    std::unique_ptr<QMainWindow> empty;
    QWidget* window = nullptr;
    if (which == ToolWindow) {
        // As the tool's own main() starts.
        QApplication::setDesktopFileName(QStringLiteral("mbtester"));
        DeferExtensionIcons();
        SetProgramIcon();
        program = std::make_unique<TProgram>();
        window = program->MainFormMB.get();
    } else {
        empty = std::make_unique<QMainWindow>();
        // Any text at all loads the font database, which an empty window never does.
        if (which == HelloWindow)
            empty->setCentralWidget(new QLabel(QStringLiteral("Hello, world")));
        window = empty.get();
    }

    // Read in the first call queued after the first paint, when the whole tree has painted: what
    // the program queues after it (the tool makes its hidden windows then) comes later.
    struct TFirstPaint : QObject {
        double PaintedMs = 0;
        double CpuMs = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        PaintedMs = ClockMs(CLOCK_MONOTONIC);
                        CpuMs = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
                        QCoreApplication::quit();
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }
    } firstPaint;
    window->installEventFilter(&firstPaint);
    window->show();
    application.exec();
    std::printf("%.3f %.3f %.3f\n", entered, firstPaint.PaintedMs, firstPaint.CpuMs);
    return 0;
}

struct TStartUp {
    double FromSpawnMs;
    double FromMainMs;
    double CpuMs;
};

// The child prints its three figures on a line of their own; Qt may say more around them.
TStartUp RunChild(const std::string& self, const char* mode)
{
    const double spawned = ClockMs(CLOCK_MONOTONIC);
    TWatchedProcess child({self, mode});
    std::istringstream lines(child.ReadToEnd(std::chrono::seconds(60)));
    double entered = 0, painted = 0, cpu = 0;
    bool read = false;
    for (std::string line; !read && std::getline(lines, line);) {
        char end = 0;
        read = std::sscanf(line.c_str(), "%lf %lf %lf%c", &entered, &painted, &cpu, &end) == 3;
    }
    if (!read || child.Wait() != 0) {
        std::fprintf(stderr, "start-up child %s failed\n", mode);
        std::exit(1);
    }
    return {painted - spawned, painted - entered, cpu};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void StartUpBench(const std::string& self)
{
    constexpr int Runs = 21;
    std::vector<TStartUp> tool, empty, hello;
    for (int run = 0; run < Runs; ++run) {
        tool.push_back(RunChild(self, "--start-up-tool"));
        empty.push_back(RunChild(self, "--start-up-empty"));
        hello.push_back(RunChild(self, "--start-up-hello"));
    }
    const auto median = [](const std::vector<TStartUp>& runs, double TStartUp::*field) {
        std::vector<double> values;
        for (const TStartUp& run : runs)
            values.push_back(run.*field);
        return Median(values);
    };
    std::printf("Start-up to the end of the first paint, median of %d runs (ms)\n", Runs);
    for (const auto& [name, field] : {std::pair{"from spawn", &TStartUp::FromSpawnMs},
                                      std::pair{"from main", &TStartUp::FromMainMs},
                                      std::pair{"process CPU", &TStartUp::CpuMs}}) {
        const double toolMs = median(tool, field);
        const double emptyMs = median(empty, field);
        const double helloMs = median(hello, field);
        std::printf("  %-11s  empty QMainWindow %5.1f  with a label %5.1f  tool %5.1f  ratio to "
                    "empty %.2f, to label %.2f\n",
                    name, emptyMs, helloMs, toolMs, toolMs / emptyMs, toolMs / helloMs);
    }
    std::printf("  target: from spawn, to label <= 1.40. With every window made before the first "
                "paint and the\n  icon decoded at once, on this machine: 1.63-1.75\n");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--start-up-tool")
        return StartUpChild(argc, argv, ToolWindow);
    if (mode == "--start-up-empty")
        return StartUpChild(argc, argv, EmptyWindow);
    if (mode == "--start-up-hello")
        return StartUpChild(argc, argv, HelloWindow);
    const int polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    StartUpBench(std::filesystem::read_symlink("/proc/self/exe").string());
    return PollBench(argc, argv, polls);
}
