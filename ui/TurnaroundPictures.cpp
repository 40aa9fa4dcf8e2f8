#include "ui/TurnaroundPictures.h"

#include "modbus/TurnaroundHistogram.h"
#include "ui/AttemptTimeline.h"

#include <cmath>

namespace {

const QColor AnswerColour(31, 119, 180);
const QColor FailedColour(214, 39, 40);

double Milliseconds(double microseconds)
{
    return microseconds / 1000.0;
}

// Where a bucket begins and ends on the picture's axis: the open first and last buckets are
// drawn as wide as the others.
double DrawnLowerUs(int bucket)
{
    const double width = std::pow(10.0, 1.0 / TTurnaroundHistogram::BucketsPerDecade);
    return bucket == 0 ? TTurnaroundHistogram::BucketLowerUs(1) / width
                       : TTurnaroundHistogram::BucketLowerUs(bucket);
}

void ApplyFontTo(QCustomPlot& plot)
{
    for (QCPAxis* axis : plot.axisRect()->axes()) {
        axis->setTickLabelFont(plot.font());
        axis->setLabelFont(plot.font());
    }
    plot.legend->setFont(plot.font());
}

} // namespace

TTurnaroundHistogramPlot::TTurnaroundHistogramPlot(QWidget* parent) : QCustomPlot(parent)
{
    xAxis->setScaleType(QCPAxis::stLogarithmic);
    // Powers of two: a label every doubling reads well where the answers span less than a
    // decade, as they mostly do.
    const auto ticker = QSharedPointer<QCPAxisTickerLog>::create();
    ticker->setLogBase(2);
    ticker->setSubTickCount(0);
    xAxis->setTicker(ticker);
    xAxis->setNumberFormat(QStringLiteral("gb"));
    xAxis->setLabel(QStringLiteral("Turnaround (ms)"));
    yAxis->setLabel(QStringLiteral("Answers"));
    // Answers are counted: whole numbers on the axis.
    const auto counts = QSharedPointer<QCPAxisTickerFixed>::create();
    counts->setTickStep(1);
    counts->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    yAxis->setTicker(counts);
    Bars = addGraph();
    Bars->setName(QStringLiteral("Answers"));
    Bars->setLineStyle(QCPGraph::lsStepLeft);
    Bars->setPen(QPen(AnswerColour));
    Bars->setBrush(QColor(AnswerColour.red(), AnswerColour.green(), AnswerColour.blue(), 110));
    xAxis->setRange(1, 1000);
    yAxis->setRange(0, 1);
    ApplyFont();
}

void TTurnaroundHistogramPlot::Show(const TTurnaroundHistogram& turnarounds)
{
    Turnarounds = &turnarounds;
    Stale = true;
    if (isVisible())
        Draw();
}

void TTurnaroundHistogramPlot::showEvent(QShowEvent* event)
{
    QCustomPlot::showEvent(event);
    if (Stale)
        Draw();
}

void TTurnaroundHistogramPlot::Draw()
{
    Stale = false;
    const TTurnaroundHistogram& turnarounds = *Turnarounds;
    int first = TTurnaroundHistogram::BucketCount, last = -1;
    std::int64_t most = 0;
    for (int bucket = 0; bucket < TTurnaroundHistogram::BucketCount; ++bucket) {
        const std::int64_t samples = turnarounds.BucketSamples(bucket);
        if (samples == 0)
            continue;
        first = std::min(first, bucket);
        last = bucket;
        most = std::max(most, samples);
    }
    QVector<QCPGraphData> steps;
    if (last >= 0) {
        steps.push_back({Milliseconds(DrawnLowerUs(first)), 0});
        for (int bucket = first; bucket <= last; ++bucket)
            steps.push_back(
                {Milliseconds(DrawnLowerUs(bucket)), double(turnarounds.BucketSamples(bucket))});
        const double end = Milliseconds(DrawnLowerUs(last + 1));
        steps.push_back({end, 0});
        // At least a decade, so the logarithmic axis has its ticks.
        const double low = Milliseconds(DrawnLowerUs(first));
        const double widen = std::sqrt(std::max(1.0, 10 * low / end));
        xAxis->setRange(low / widen / 1.2, end * widen * 1.2);
        yAxis->setRange(0, double(most) * 1.1);
    }
    Bars->data()->set(steps, true);
    replot(rpQueuedReplot);
}

void TTurnaroundHistogramPlot::changeEvent(QEvent* event)
{
    QCustomPlot::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ApplyFont();
}

void TTurnaroundHistogramPlot::ApplyFont()
{
    ApplyFontTo(*this);
}

TAttemptPlot::TAttemptPlot(QWidget* parent) : TPlotCanvas(parent)
{
    yAxis->setLabel(QStringLiteral("Turnaround (ms)"));
    AddLine(QStringLiteral("answered"), AnswerColour);
    // A mark of its own for each kind of failure, so the legend tells them apart.
    const std::pair<QString, QCPScatterStyle::ScatterShape> failures[] = {
        {QStringLiteral("failed"), QCPScatterStyle::ssCross},
        {QStringLiteral("no answer"), QCPScatterStyle::ssTriangleInverted}};
    for (const auto& [name, shape] : failures) {
        QCPGraph* failed = AddLine(name, FailedColour);
        failed->setLineStyle(QCPGraph::lsNone);
        failed->setScatterStyle(QCPScatterStyle(shape, FailedColour, 7));
    }
    // Along the top, whatever the turnarounds' range: a fixed axis of its own.
    QCPGraph* silent = graph(TAttemptTimeline::FailedSilent);
    silent->setValueAxis(yAxis2);
    yAxis2->setRange(-1, 0.04);
    legend->setVisible(true);
    ValueText = [](std::size_t line, double value) {
        if (std::isnan(value))
            return QString();
        if (line == TAttemptTimeline::FailedSilent)
            return QStringLiteral("yes");
        return QString::number(value, 'f', 1) + QStringLiteral(" ms");
    };
}

void TAttemptPlot::Show(const TAttemptTimeline& attempts)
{
    SetSeries(attempts.Series());
}
