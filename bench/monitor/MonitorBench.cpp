// Times the monitor window's log with its view shown: a million rows through AddFrame, the
// memory they take, a poll's rows with the event-loop pass after them (and the paints it
// costs), repainting a screen of rows, each at 10 rows and at a million, and saving the
// million rows as text and as CSV.
#include "support/PaintCounter.h"
#include "support/ShownFrame.h"
#include "ui/MonitorForm.h"
#include "ui/MonitorLogFile.h"
#include "ui/MonitorModel.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeView>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The size the log is filled up to before the second set of figures.
constexpr int MillionRows = 1'000'000;
constexpr int Repaints = 100;
constexpr int Polls = 50;

double MsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Times one run of work, including whatever the callable itself triggers, such as an event-loop
// pass.
double TimedMs(const std::function<void()>& work)
{
    const auto start = TClock::now();
    work();
    return MsSince(start);
}

// Heap bytes in use: blocks from malloc's arenas plus those it mapped separately. Large blocks are
// usually mapped, so a big array could be missed without the second term.
std::size_t AllocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A read request for five registers and its answer: 8 and 15 bytes.
const TMBFrame Request = Frame({0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9});
const TMBFrame Response = Frame(
    {0x01, 0x03, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x6F, 0x9C});
// Requests and answers alternate in equal numbers, so a row carries (8 + 15) / 2 = 11.5 frame
// bytes on average.
constexpr double BytesPerRow = (8.0 + 15.0) / 2;

// Even rows are requests and odd rows answers, starting with a request on each call. An even count
// therefore keeps the two equal, and a count of 2 is one poll.
void AddRows(TMonitors& window, int count)
{
    for (int row = 0; row < count; ++row)
        window.AddFrame(TFrameDirection(row % 2), row % 2 ? Response : Request);
}

double PaintMs(TMonitors& window)
{
    // The image is made once, outside the timing, so that only the drawing of the view is
    // averaged.
    QImage image(window.ListView2->size(), QImage::Format_ARGB32_Premultiplied);
    return TimedMs([&] {
               for (int run = 0; run < Repaints; ++run)
                   window.ListView2->render(&image);
           })
           / Repaints;
}

// One poll adds a TX and an RX row; the window then gets the event loop back.
void PollPassMs(TMonitors& window, double& median, double& worst, double& paints)
{
    // Lives only for this call; Qt drops an event filter when its object is destroyed, so it need
    // not be removed.
    TPaintCounter counter;
    window.ListView2->viewport()->installEventFilter(&counter);
    std::vector<double> ms;
    for (int run = 0; run < Polls; ++run)
        ms.push_back(TimedMs([&] {
            AddRows(window, 2);
            // Inside the timed work on purpose: the layout and painting that the new rows cause
            // happen here, not in AddRows.
            QCoreApplication::processEvents();
        }));
    std::sort(ms.begin(), ms.end());
    median = ms[ms.size() / 2];
    worst = ms.back();
    // 50 paints over 50 polls give 1.00, one repaint a poll.
    paints = double(counter.Paints) / Polls;
}

void ReportScreen(TMonitors& window, const char* when)
{
    double median = 0;
    double worst = 0;
    double paints = 0;
    // Runs before the printf, so the row count and the repaint time are taken with the rows it
    // added already in the log.
    PollPassMs(window, median, worst, paints);
    std::printf("%-22s rows %8d  repaint %6.3f ms  poll pass median %7.3f ms worst %7.3f ms, "
                "%.2f paints\n",
                when, window.Model->rowCount(), PaintMs(window), median, worst, paints);
}

void ReportSave(const TMonitors& window, const QString& path)
{
    // The two calls differ only in the path, so its ending is what sets text apart from CSV.
    const double ms = TimedMs(
        [&] { SaveLog(*window.Model, path, [](std::size_t, std::size_t) { return true; }); });
    std::printf("save %d rows to %s: %.1f ms, %.1f MB\n", window.Model->rowCount(),
                qPrintable(QFileInfo(path).fileName()), ms, double(QFileInfo(path).size()) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which reads the variable as it is built. A platform set
    // by the user is kept, to run the bench on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TMonitors window;
    window.show();
    QCoreApplication::processEvents();

    AddRows(window, 10);
    QCoreApplication::processEvents();
    ReportScreen(window, "small log");

    // Counted from the model, since the small-log pass has added its own 100 rows to the first 10.
    const int burst = MillionRows - window.Model->rowCount();
    const std::size_t before = AllocatedBytes();
    // No events are handled during the burst, so work the view puts off falls into layoutMs, and
    // the two memory readings separate the model from the layout.
    const double appendMs = TimedMs([&] { AddRows(window, burst); });
    const std::size_t modelOnly = AllocatedBytes();
    const double layoutMs = TimedMs([] { QCoreApplication::processEvents(); });
    const std::size_t laidOut = AllocatedBytes();
    std::printf("append %d rows: %.1f ms (%.0f ns a row); first pass after: %.1f ms\n", burst,
                appendMs, appendMs * 1e6 / burst, layoutMs);
    std::printf("memory a row beyond its %.1f frame bytes: model %.1f B, with the view's "
                "layout %.1f B\n",
                BytesPerRow, double(modelOnly - before) / burst - BytesPerRow,
                double(laidOut - before) / burst - BytesPerRow);

    ReportScreen(window, "million-row log");

    // Removes itself and the saved logs when main returns.
    const QTemporaryDir folder;
    ReportSave(window, folder.filePath(QStringLiteral("log.txt")));
    ReportSave(window, folder.filePath(QStringLiteral("log.csv")));

    const double clearMs = TimedMs([&] {
        window.ClearActionExecute();
        QCoreApplication::processEvents();
    });
    // Compared with the memory before the burst, when the small log was still held. The sizes
    // become double before the subtraction, so a result below zero prints as such and does not
    // wrap.
    std::printf("clear: %.1f ms, memory left over %.1f MB\n", clearMs,
                (double(AllocatedBytes()) - double(before)) / 1e6);
    return 0;
}
