/*
 * Plots a sample series as lines thinned to the width of the plot, with a crosshair that reads out
 * values. New samples only set Stale and start a one-shot timer, so a burst of them costs one
 * Refresh, which prepares ranges and points and then replots. A drag or zoom arrives through the
 * axes' rangeChanged signals and ends autoscaling; Ranging marks the changes the canvas makes
 * itself. While Held, neither the timer nor a show redraws the plot and the ranges are not fitted.
 * The series is kept by pointer, not copied.
 */
#include "ui/PlotCanvas.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr double MicrosecondsPerKey = 1e6;
// Margin above and below the values in view, as a share of their range.
constexpr double ValueMargin = 0.05;
// The same before the first sample and after the last, as a share of the time between them.
constexpr double TimeMargin = 0.01;

// Axis keys are seconds, as the date ticker expects, while samples carry microseconds: 1,500,000
// becomes 1.5.
double KeyOf(TPlotTime time)
{
    return double(time) / MicrosecondsPerKey;
}

TPlotTime TimeOf(double key)
{
    // Rounded, not truncated, because a key held as a double can lie just below the whole
    // microsecond it stands for.
    return static_cast<TPlotTime>(std::llround(key * MicrosecondsPerKey));
}

// Stands in until SetSeries is called, so Series is never null.
const TPlotSeries NoSamples;

// Dots show the samples once they stand this many columns apart on average.
constexpr int ColumnsPerDot = 4;

} // namespace

TPlotCanvas::TPlotCanvas(QWidget* parent) : QCustomPlot(parent), Series(&NoSamples)
{
    // Without tracking, moves would arrive only while a button is down and the crosshair would not
    // follow the cursor.
    setMouseTracking(true);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    TimeTicker.reset(new QCPAxisTickerDateTime);
    TimeTicker->setDateTimeSpec(Qt::LocalTime);
    xAxis->setTicker(TimeTicker);
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    legend->setBrush(QColor(255, 255, 255, 215));
    legend->setVisible(false);

    // Its own buffer: the crosshair moves without the lines being drawn again.
    addLayer(QStringLiteral("crosshair"), nullptr, QCustomPlot::limAbove);
    CrosshairLayer = layer(QStringLiteral("crosshair"));
    CrosshairLayer->setMode(QCPLayer::lmBuffered);
    const QPen crosshairPen(QColor(90, 90, 90), 0, Qt::DashLine);
    CrosshairTime = new QCPItemStraightLine(this);
    CrosshairValue = new QCPItemStraightLine(this);
    CrosshairLabel = new QCPItemText(this);
    for (QCPAbstractItem* item :
         std::initializer_list<QCPAbstractItem*>{CrosshairTime, CrosshairValue, CrosshairLabel}) {
        item->setLayer(CrosshairLayer);
        item->setVisible(false);
        item->setSelectable(false);
    }
    CrosshairTime->setPen(crosshairPen);
    CrosshairValue->setPen(crosshairPen);
    // The label is placed in widget pixels, so its distance from the cursor does not change with
    // the zoom.
    CrosshairLabel->position->setType(QCPItemPosition::ptAbsolute);
    CrosshairLabel->setTextAlignment(Qt::AlignLeft);
    CrosshairLabel->setPadding(QMargins(4, 2, 4, 2));
    CrosshairLabel->setBrush(QColor(255, 255, 225, 230));
    CrosshairLabel->setPen(QPen(QColor(120, 120, 120)));

    RefreshTimer.setSingleShot(true);
    connect(&RefreshTimer, &QTimer::timeout, this, [this] {
        // Things may have changed while the timer ran: a hold may have begun, or another Refresh
        // may already have drawn the samples.
        if (Stale && !Held)
            Refresh();
    });
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        // Prepare sets the range itself; taken for the operator's move, that would switch
        // autoscaling off at the first fit.
        if (Ranging)
            return;
        OperatorMoved();
        // The new range needs its own points. No replot is asked for, as QCustomPlot replots after
        // a drag or a wheel step.
        Decimate();
        UpdateTimeFormat();
    });
    connect(yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!Ranging)
            OperatorMoved();
    });
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] { SetAutoscale(true); });
    connect(this, &QCustomPlot::mouseMove, this, &TPlotCanvas::MoveCrosshair);
    // Comes last because it also sets the font of the crosshair label, which must exist by then.
    ApplyFont();
}

// The series must outlive its use here, until another one is set.
void TPlotCanvas::SetSeries(const TPlotSeries& series)
{
    Series = &series;
    SamplesAdded();
}

QCPGraph* TPlotCanvas::AddLine(const QString& name, const QColor& colour)
{
    QCPGraph* graph = addGraph();
    graph->setName(name);
    graph->setPen(QPen(colour, 1));
    // Decimate has already thinned the points to the plot's columns.
    graph->setAdaptiveSampling(false);
    // A line's place here is also its index in the series, so lines must be added in the series'
    // order.
    Lines.push_back(graph);
    legend->setVisible(true);
    Stale = true;
    return graph;
}

void TPlotCanvas::RemoveLines()
{
    clearGraphs();
    // clearGraphs deletes the graphs, so these pointers must go before Refresh walks the list.
    Lines.clear();
    legend->setVisible(false);
    HideCrosshair();
    Refresh();
}

void TPlotCanvas::SetAutoscale(bool on)
{
    // Switching off leaves the ranges as they are; switching on fits them at once.
    Autoscaling = on;
    if (on)
        Refresh();
}

void TPlotCanvas::SetHeld(bool held)
{
    Held = held;
    // Samples that came during the hold are drawn now, through the usual timer.
    if (!held && Stale)
        SamplesAdded();
}

void TPlotCanvas::SamplesAdded()
{
    Stale = true;
    // A running timer is not restarted, or steady samples would put the redraw off again and
    // again. A hidden canvas stays stale until showEvent.
    if (Held || !isVisible() || RefreshTimer.isActive())
        return;
    RefreshTimer.start(RefreshMs);
}

void TPlotCanvas::Refresh()
{
    Prepare();
    replot();
}

void TPlotCanvas::Prepare()
{
    Stale = false;
    // The axis rect's width, the columns of the decimation, follows the window's size and the
    // tick labels only once the layout has run.
    updateLayout();
    Ranging = true;
    const bool fit = Autoscaling && !Held;
    if (fit && Series->Size() > 0) {
        const double first = KeyOf(Series->Time(0));
        // A single sample still gets a second of time around it.
        const double last = std::max(KeyOf(Series->Time(Series->Size() - 1)), first + 1);
        // Room for the dots of the first and last samples.
        const double margin = (last - first) * TimeMargin;
        xAxis->setRange(first - margin, last + margin);
    }
    // Has to follow the time range, which selects the samples, and precede FitValues, which reads
    // the thinned points.
    Decimate();
    if (fit)
        FitValues();
    Ranging = false;
    UpdateTimeFormat();
}

void TPlotCanvas::Decimate()
{
    const QCPRange range = xAxis->range();
    // At least one column, even when the layout leaves the plot no width.
    const int columns = std::max(1, axisRect()->width());
    const std::vector<std::size_t> bounds =
        ColumnBounds(*Series, TimeOf(range.lower), TimeOf(range.upper), columns);
    for (std::size_t line = 0; line < Lines.size() && line < Series->LineCount(); ++line) {
        DecimateLine(*Series, line, bounds, Points);
        GraphData.resize(qsizetype(Points.size()));
        for (std::size_t i = 0; i < Points.size(); ++i)
            GraphData[qsizetype(i)] = {KeyOf(Points[i].Time), Points[i].Value};
        QCPGraph* graph = Lines[line];
        // True promises points already sorted by key, so QCustomPlot skips its own sort.
        graph->data()->set(GraphData, true);
        // With 800 columns, 199 points get dots and 200 do not. A graph without a connecting line
        // keeps its own scatter style, which may be all that shows it.
        if (graph->lineStyle() != QCPGraph::lsNone)
            graph->setScatterStyle(Points.size() * ColumnsPerDot < std::size_t(columns)
                                       ? QCPScatterStyle(QCPScatterStyle::ssDisc, 4)
                                       : QCPScatterStyle(QCPScatterStyle::ssNone));
    }
}

void TPlotCanvas::FitValues()
{
    double lowest = INFINITY, highest = -INFINITY;
    for (QCPGraph* graph : Lines) {
        // Only lines on the left axis count, since only that axis is set below.
        if (graph->valueAxis() != yAxis)
            continue;
        for (const QCPGraphData& point : *graph->data()) {
            if (std::isnan(point.value))
                continue;
            lowest = std::min(lowest, point.value);
            highest = std::max(highest, point.value);
        }
    }
    // True only when no value was found; the old range then stays.
    if (lowest > highest)
        return;
    // Values from 0 to 100 give -5 to 105. A flat line has no range to take a share of: 50 gives
    // 45 to 55, and 0 gives -1 to 1.
    const double margin = highest > lowest ? (highest - lowest) * ValueMargin
                                           : std::max(1.0, std::abs(lowest) * 0.1);
    yAxis->setRange(lowest - margin, highest + margin);
}

void TPlotCanvas::UpdateTimeFormat()
{
    const double span = xAxis->range().size();
    if (span < 10)
        TimeTicker->setDateTimeFormat(QStringLiteral("HH:mm:ss.zzz"));
    else if (span < 86400)
        TimeTicker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    else
        TimeTicker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd\nHH:mm"));
}

void TPlotCanvas::OperatorMoved()
{
    // The signal goes out once, at the move that ends autoscaling, not at each step of a drag.
    if (!Autoscaling)
        return;
    Autoscaling = false;
    emit AutoscaleEnded();
}

QString TPlotCanvas::CrosshairText(double key) const
{
    const TPlotTime at = TimeOf(key);
    QString text = QDateTime::fromMSecsSinceEpoch(std::llround(key * 1000))
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The last sample at or before the time: the value the line holds there.
    const std::size_t next = Series->LowerBound(at + 1);
    // No sample lies at or before the cursor, so the time stands alone.
    if (next == 0)
        return text;
    for (std::size_t line = 0; line < Lines.size() && line < Series->LineCount(); ++line) {
        const double value = Series->Value(line, next - 1);
        const QString shown = ValueText           ? ValueText(line, value)
                              : std::isnan(value) ? QStringLiteral("no value")
                                                  : QString::number(value, 'g', 10);
        // ValueText can leave a line out by returning a null string; an empty but non-null one
        // still shows the name.
        if (!shown.isNull())
            text += u'\n' + Lines[line]->name() + QStringLiteral(": ") + shown;
    }
    return text;
}

void TPlotCanvas::MoveCrosshair(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (!axisRect()->rect().contains(at.toPoint())) {
        HideCrosshair();
        return;
    }
    const double key = xAxis->pixelToCoord(at.x());
    const double value = yAxis->pixelToCoord(at.y());
    // Each straight line runs on without end through two points, so 0 and 1 only set its
    // direction.
    CrosshairTime->point1->setCoords(key, 0);
    CrosshairTime->point2->setCoords(key, 1);
    CrosshairValue->point1->setCoords(0, value);
    CrosshairValue->point2->setCoords(1, value);
    CrosshairLabel->setText(CrosshairText(key));
    // Beside the cursor, on the side with room.
    const QRect inside = axisRect()->rect();
    const bool right = at.x() < inside.center().x();
    const bool below = at.y() < inside.center().y();
    // The alignment picks the label's corner nearest the cursor: left of centre, its left edge
    // sits 12 pixels to the right.
    CrosshairLabel->setPositionAlignment((right ? Qt::AlignLeft : Qt::AlignRight)
                                         | (below ? Qt::AlignTop : Qt::AlignBottom));
    CrosshairLabel->position->setCoords(at.x() + (right ? 12 : -12), at.y() + (below ? 12 : -12));
    for (QCPAbstractItem* item :
         std::initializer_list<QCPAbstractItem*>{CrosshairTime, CrosshairValue, CrosshairLabel})
        item->setVisible(true);
    CrosshairLayer->replot();
}

void TPlotCanvas::HideCrosshair()
{
    // The three items are shown and hidden together, so the label speaks for all and moves outside
    // the plot cost no replot.
    if (!CrosshairLabel->visible())
        return;
    for (QCPAbstractItem* item :
         std::initializer_list<QCPAbstractItem*>{CrosshairTime, CrosshairValue, CrosshairLabel})
        item->setVisible(false);
    CrosshairLayer->replot();
}

// QCustomPlot takes its fonts once, when made; the window's font comes later.
void TPlotCanvas::changeEvent(QEvent* event)
{
    QCustomPlot::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ApplyFont();
}

void TPlotCanvas::ApplyFont()
{
    for (QCPAxis* axis : axisRect()->axes()) {
        axis->setTickLabelFont(font());
        axis->setLabelFont(font());
    }
    legend->setFont(font());
    CrosshairLabel->setFont(font());
}

void TPlotCanvas::resizeEvent(QResizeEvent* event)
{
    // QCustomPlot replots at once on a resize: the new width needs its decimation first.
    setViewport(rect());
    Prepare();
    QCustomPlot::resizeEvent(event);
}

void TPlotCanvas::showEvent(QShowEvent* event)
{
    QCustomPlot::showEvent(event);
    // Draws at once what SamplesAdded passed over while the canvas was hidden.
    if (Stale && !Held)
        Refresh();
}

void TPlotCanvas::leaveEvent(QEvent* event)
{
    QCustomPlot::leaveEvent(event);
    // No further move arrives once the cursor has left, so the crosshair would otherwise stay
    // behind.
    HideCrosshair();
}
