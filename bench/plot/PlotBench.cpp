// The plot window with 16 lines of a million samples each, offscreen at 1000 x 600: memory per
// point, and how long a repaint takes after each thing that makes one (the budget is 30 ms):
//   plot_bench [SAMPLES_PER_LINE [PNG]]        (default 1000000; PNG: where to save the window)

#include "ui/PlotCanvas.h"
#include "ui/PlotForm.h"

#include <QApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

// Fills one plot window through AddPoll, then times a series of repaints on its canvas, each case
// passing a closure to Measure and its figures to Print. The cases share the canvas and run in
// order: the first appends samples, the later ones set the x range themselves, and the full range
// is put back before the plain replots. The last case runs the decimation by itself, without
// painting.
constexpr double BudgetMs = 30;
constexpr int Runs = 25;

std::size_t HeapBytes()
{
    // Large blocks are mapped outside the malloc arenas and counted in hblkhd, so uordblks alone
    // would miss big sample arrays.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct TFigure {
    double MedianMs;
    double WorstMs;
};

TFigure Measure(const std::function<void(int run)>& repaint)
{
    std::vector<double> ms;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        repaint(run);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With 25 sorted runs the median is element 12, with twelve runs on either side.
    return {ms[ms.size() / 2], ms.back()};
}

void Print(const char* what, const TFigure& figure)
{
    // The verdict goes by the median, so a single slow run shows under worst without changing it.
    std::printf("  %-44s median %6.2f ms  worst %6.2f ms  %s\n", what, figure.MedianMs,
                figure.WorstMs, figure.MedianMs <= BudgetMs ? "within budget" : "OVER BUDGET");
}

// Sixteen lines of a polled device: slow waves at different speeds, some noise, a failed poll
// now and then.
void Fill(TPlotForm& plot, std::size_t samples)
{
    // A fixed seed gives the same noise and gaps on every start, which keeps the figures
    // comparable.
    std::mt19937 random(20261221);
    std::normal_distribution<double> noise(0, 3);
    std::bernoulli_distribution failed(0.001);
    // Samples lie 1'000'000 clock units apart and the last falls one step before now, so polls
    // added later at the current time follow it in order.
    const TPlotTime start = PlotClockNow() - TPlotTime(samples) * 1'000'000;
    std::vector<double> values(TPlotSeries::MaxLines);
    for (std::size_t sample = 0; sample < samples; ++sample) {
        // Drawn once per sample, not per line: a failed poll leaves a gap in all lines at once,
        // about 1000 times in a million samples.
        const bool gap = failed(random);
        for (std::size_t line = 0; line < values.size(); ++line)
            values[line] = gap ? PlotGap
                               : 100 * std::sin(double(sample) / 40000 * double(line + 1))
                                     + double(line) * 60 + noise(random);
        plot.AddPoll(start + TPlotTime(sample) * 1'000'000, values);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::size_t samples = argc > 1 ? std::size_t(std::atoll(argv[1])) : 1'000'000;

    // Taken before the form exists, so the growth printed later covers the window and its buffers
    // as well as the samples.
    const std::size_t heapBefore = HeapBytes();
    TPlotForm plot;
    for (std::size_t line = 0; line < TPlotSeries::MaxLines; ++line)
        plot.AddLine(QStringLiteral("Register %1").arg(1000 + line),
                     TPlotForm::TValueKind::Integer);
    QElapsedTimer filling;
    filling.start();
    Fill(plot, samples);
    const double fillMs = double(filling.nsecsElapsed()) / 1e6;
    plot.resize(1000, 600);
    plot.show();
    TPlotCanvas& canvas = *plot.Canvas;
    canvas.Refresh();
    // Lets the shown window handle its pending events before the canvas and axis sizes are read.
    QApplication::processEvents();
    const double points = double(samples) * TPlotSeries::MaxLines;

    std::printf("Plot window, %zu lines of %zu samples (%.0f points), canvas %d x %d, axis rect "
                "%d columns\n",
                TPlotSeries::MaxLines, samples, points, canvas.width(), canvas.height(),
                canvas.axisRect()->width());
    std::printf("  memory: series %.2f bytes a point, whole heap growth %.2f bytes a point "
                "(budget 16)\n",
                double(plot.Series().Bytes()) / points, double(HeapBytes() - heapBefore) / points);
    // Milliseconds times 1000 over the sample count: 3000 ms for a million polls prints 3.000 us.
    // The time includes generating the values in Fill.
    std::printf("  adding a poll of 16 values: %.3f us\n", fillMs * 1000 / double(samples));

    // A copy, taken before the next case appends polls, so every later case works from the same
    // range.
    const QCPRange all = canvas.xAxis->range();
    Print("whole range, autoscaled (a new poll)", Measure([&](int) {
              plot.AddPoll(PlotClockNow(), std::vector<double>(TPlotSeries::MaxLines, 50.0));
              canvas.Refresh();
          }));
    // From here the cases choose the x range, so autoscaling is switched off first.
    canvas.SetAutoscale(false);
    // Run 0 shifts by 1 % of the range and run 24 by 25 %, always from the original range, so no
    // two runs draw the same view.
    Print("pan over the whole range (a drag)", Measure([&](int run) {
              const double shift = all.size() * 0.01 * (run + 1);
              canvas.xAxis->setRange(all.lower + shift, all.upper + shift);
              canvas.replot();
          }));
    // A twentieth on each side of the centre makes a tenth; the centre moves on by 0.1 % of the
    // range each run.
    Print("zoom to a tenth (a wheel turn)", Measure([&](int run) {
              const double centre = all.center() + all.size() * 0.001 * run;
              canvas.xAxis->setRange(centre - all.size() / 20, centre + all.size() / 20);
              canvas.replot();
          }));
    for (const int seconds : {1000, 100}) {
        // The label adds dots when a sample has more than four columns to itself: with 900
        // columns, 100 samples qualify (400 < 900) and 1000 do not.
        const QByteArray what = QStringLiteral("zoom to %1 samples%2")
                                    .arg(seconds)
                                    .arg(seconds * 4 < canvas.axisRect()->width() ? ", dots" : "")
                                    .toLatin1();
        Print(what.constData(), Measure([&](int run) {
                  const double from = all.lower + all.size() * 0.5 + run;
                  canvas.xAxis->setRange(from, from + seconds);
                  canvas.replot();
              }));
    }
    // Without this the saved picture and the replots below would show only the last 100-sample
    // zoom.
    canvas.xAxis->setRange(all);
    canvas.replot();
    if (argc > 2)
        plot.grab().save(QString::fromLocal8Bit(argv[2]));
    Print("replot alone, same data", Measure([&](int) { canvas.replot(); }));
    canvas.setNotAntialiasedElements(QCP::aePlottables);
    Print("replot alone, no antialiasing", Measure([&](int) { canvas.replot(); }));
    // No replot follows, so the next case paints the buffer that the last replot left.
    canvas.setNotAntialiasedElements(QCP::aeNone);
    Print("window exposed (paint from the buffer)", Measure([&](int) { canvas.repaint(); }));

    // What the decimation alone takes of a repaint over the whole range.
    const std::vector<std::size_t> bounds =
        ColumnBounds(plot.Series(), plot.Series().Time(0),
                     plot.Series().Time(plot.Series().Size() - 1), canvas.axisRect()->width());
    // One buffer serves all lines, and the column bounds are computed beforehand, so the timing
    // leaves out finding them.
    std::vector<TPlotPoint> decimated;
    std::size_t drawn = 0;
    Print("of which decimation, 16 lines", Measure([&](int) {
              // Reset in each run; otherwise the total would add up over all 25.
              drawn = 0;
              for (std::size_t line = 0; line < TPlotSeries::MaxLines; ++line) {
                  DecimateLine(plot.Series(), line, bounds, decimated);
                  drawn += decimated.size();
              }
          }));
    // For example, 57,600 points over 16 lines and 900 columns print as 4.0.
    std::printf("  points handed to QCustomPlot for the whole range: %zu (%.1f per line and "
                "column)\n",
                drawn, double(drawn) / TPlotSeries::MaxLines / canvas.axisRect()->width());
    return 0;
}
