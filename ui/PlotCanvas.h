#pragma once

#include "ui/PlotSeries.h"

#include <qcustomplot.h>

#include <QTimer>

#include <functional>
#include <vector>

// A plot of a TPlotSeries over the time of day, drawn through QCustomPlot from the series'
// decimation: whatever the number of samples in view, each line hands the library a few points
// per pixel column. The operator drags to pan and turns the wheel to zoom, which ends the
// autoscale; a double-click brings it back. A crosshair follows the mouse with the time and each
// line's value there.
class TPlotCanvas : public QCustomPlot {
    Q_OBJECT
public:
    explicit TPlotCanvas(QWidget* parent = nullptr);

    // What it draws, empty until set; series must outlive the canvas or the next call.
    void SetSeries(const TPlotSeries& series);

    // The graph of the series' next line, a plain line by default; dots mark its samples where
    // they stand apart. A graph moved to the right-hand axis stays out of the autoscale.
    QCPGraph* AddLine(const QString& name, const QColor& colour);
    void RemoveLines();

    // The whole time range and, over it, the range of the values.
    void SetAutoscale(bool on);
    bool Autoscale() const { return Autoscaling; }
    // Held: new samples neither move nor redraw the picture.
    void SetHeld(bool held);

    // New samples came: redrawn soon, at most every RefreshMs while shown and not held.
    void SamplesAdded();
    // Decimates the samples in view again and replots at once.
    void Refresh();

    // The crosshair's text for a time, as it shows it.
    QString CrosshairText(double key) const;
    // Formats a line's value for the crosshair; numbers as they are by default.
    std::function<QString(std::size_t line, double value)> ValueText;

    static constexpr int RefreshMs = 100;

signals:
    // The operator panned or zoomed, which ended the autoscale.
    void AutoscaleEnded();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Ranges and decimation as Refresh needs them, without the replot.
    void Prepare();
    void Decimate();
    void FitValues();
    void UpdateTimeFormat();
    void ApplyFont();
    void OperatorMoved();
    void MoveCrosshair(QMouseEvent* event);
    void HideCrosshair();

    const TPlotSeries* Series;
    std::vector<QCPGraph*> Lines;
    bool Autoscaling = true;
    bool Held = false;
    bool Stale = false;
    // Set while the canvas itself changes the time range, so only the operator's changes end
    // the autoscale.
    bool Ranging = false;
    QTimer RefreshTimer;
    QSharedPointer<QCPAxisTickerDateTime> TimeTicker;
    QCPLayer* CrosshairLayer = nullptr;
    QCPItemStraightLine* CrosshairTime = nullptr;
    QCPItemStraightLine* CrosshairValue = nullptr;
    QCPItemText* CrosshairLabel = nullptr;
    std::vector<TPlotPoint> Points;
    QVector<QCPGraphData> GraphData;
};
