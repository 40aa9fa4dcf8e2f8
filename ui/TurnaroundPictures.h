#pragma once

#include "ui/PlotCanvas.h"

#include <qcustomplot.h>

class TAttemptTimeline;
class TTurnaroundHistogram;

// The answers' turnaround since ON as the histogram keeps it: a bar per bucket over a
// logarithmic axis of milliseconds. Drawn while shown, and when it comes into view: a replot
// costs more than the rest of a poll's work on the GUI thread.
class TTurnaroundHistogramPlot : public QCustomPlot {
    Q_OBJECT
public:
    explicit TTurnaroundHistogramPlot(QWidget* parent = nullptr);

    // turnarounds must outlive the picture, or the next call.
    void Show(const TTurnaroundHistogram& turnarounds);

    QCPGraph* Bars = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyFont();
    void Draw();

    const TTurnaroundHistogram* Turnarounds = nullptr;
    bool Stale = false;
};

// Each attempt's turnaround over time since ON: the answers the polls took as a line, failed
// attempts as red crosses, at their turnaround when bytes came back and along the top when
// nothing did.
class TAttemptPlot : public TPlotCanvas {
    Q_OBJECT
public:
    explicit TAttemptPlot(QWidget* parent = nullptr);

    // attempts must outlive the picture, or the next call.
    void Show(const TAttemptTimeline& attempts);
};
