// How long the main window keeps an event waiting while it polls: another thread posts an event
// every 20 ms, stamped with its time, and the window's thread notes when it handles it. Offscreen,
// the real windows against an in-process libmodbus slave, "Fail Try Count" 3, "Resp. delay (ms)"
// 100, "Request delay (s)" 1; a silent slave, then one that answers:
//   event_latency_bench [SECONDS]        (default 20 seconds a case)

#include "support/ModbusSlave.h"
#include "support/TempDir.h"
#include "ui/MainForm.h"
#include "ui/PortSettingsForm.h"
#include "ui/Program.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto PostEvery = std::chrono::milliseconds(20);

class TStampedEvent : public QEvent {
public:
    static QEvent::Type Kind() { return static_cast<QEvent::Type>(QEvent::User + 19); }
    TStampedEvent() : QEvent(Kind()), Posted(Clock::now()) {}
    const Clock::time_point Posted;
};

// Lives on the GUI thread and notes each stamped event's wait.
class TLatencyProbe : public QObject {
public:
    std::vector<double> WaitsMs;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != TStampedEvent::Kind())
            return QObject::event(event);
        const auto posted = static_cast<TStampedEvent*>(event)->Posted;
        WaitsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        return true;
    }
};

double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void RunFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Posts from its own thread on a fixed schedule, whatever the window is doing: a stall shows in
// every event that waited through it, not in one.
std::vector<double> MeasureWhilePolling(TMainFormMB& main, std::chrono::seconds duration)
{
    TLatencyProbe probe;
    std::atomic<bool> done = false;
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(100);
    std::thread poster([&probe, &done, start, duration] {
        for (auto at = start; at < start + duration; at += PostEvery) {
            std::this_thread::sleep_until(at);
            QCoreApplication::postEvent(&probe, new TStampedEvent);
        }
        done = true;
    });
    main.ButtonStartClick();
    while (!done)
        RunFor(std::chrono::milliseconds(50));
    poster.join();
    // The events still queued behind a poll count too.
    const auto expected = static_cast<std::size_t>(duration / PostEvery);
    while (probe.WaitsMs.size() < expected)
        RunFor(std::chrono::milliseconds(50));
    main.ButtonFinishClick();
    while (main.ButtonFinish->isEnabled())
        RunFor(std::chrono::milliseconds(50));
    return probe.WaitsMs;
}

void Report(const char* name, const std::vector<double>& waits)
{
    std::printf("  %-32s events %5zu  median %7.2f  p99 %7.2f  max %7.2f\n", name, waits.size(),
                Quantile(waits, 0.5), Quantile(waits, 0.99),
                *std::max_element(waits.begin(), waits.end()));
}

void RunCase(const char* name, bool silent, std::chrono::seconds duration)
{
    TModbusSlave slave;
    slave.SetSilent(silent);
    const TTempDir settingsFolder;
    TProgram program;
    TMainFormMB& main = *program.MainFormMB;
    main.show();
    TFormPortSettings& dialog = main.PortSettingsDialog();
    dialog.ComboBox1->addItem(QString::fromStdString(slave.PortPath()));
    dialog.ComboBox1->setCurrentIndex(dialog.ComboBox1->count() - 1);
    main.ButtonSetPort();
    main.LabeledEdit2->setText(QStringLiteral("3"));
    main.LabeledEdit6->setText(QStringLiteral("100"));
    main.LabeledEdit3->setText(QStringLiteral("1"));
    RunFor(std::chrono::milliseconds(200));
    const std::vector<double> waits = MeasureWhilePolling(main, duration);
    Report(name, waits);
    std::printf("  %-32s requests %d\n", "", slave.Requests());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QApplication application(argc, argv);
    std::printf("Event latency while polling, an event posted every 20 ms for %d s (ms)\n",
                seconds);
    RunCase("silent slave, 3 attempts", true, std::chrono::seconds(seconds));
    RunCase("answering slave", false, std::chrono::seconds(seconds));
    std::printf("  target: p99 <= 20, max <= 50 in both. With the poll on the GUI thread, on this "
                "machine:\n  silent slave median 1937.12, p99 3568.07, max 3602.91; answering "
                "slave median 0.05,\n  p99 84.04, max 84.21\n");
    return 0;
}
