#pragma once

#include "modbus/MB_Variables.h"
#include "modbus/TurnaroundHistogram.h"

#include <QWidget>

class QLineEdit;
class TAttemptPlot;
class TAttemptTimeline;
class TTurnaroundHistogramPlot;

class TStatistics : public QWidget {
    Q_OBJECT
public:
    explicit TStatistics(QWidget* parent = nullptr);

    // Writes all eight edits from the counters, shown or not.
    void ShowStatistics(const TMBStatistics& statistics);
    // The three turnaround fields under the counters, in milliseconds, empty without samples,
    // and the histogram's picture.
    void ShowTurnaround(const TTurnaroundHistogram& turnarounds);
    // The picture of the attempts over time; attempts must outlive the window or the next call.
    void ShowAttempts(const TAttemptTimeline& attempts);

    QLineEdit* LabeledEdit1 = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    QLineEdit* LabeledEdit3 = nullptr;
    QLineEdit* LabeledEdit4 = nullptr;
    QLineEdit* LabeledEdit5 = nullptr;
    QLineEdit* LabeledEdit6 = nullptr;
    QLineEdit* LabeledEdit7 = nullptr;
    QLineEdit* LabeledEdit8 = nullptr;
    QLineEdit* LabeledEdit9 = nullptr;
    QLineEdit* LabeledEdit10 = nullptr;
    QLineEdit* LabeledEdit11 = nullptr;
    // Under the fields, sharing the rest of the window.
    TTurnaroundHistogramPlot* HistogramPlot = nullptr;
    TAttemptPlot* AttemptPlot = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int FieldsBottom = 0;
};
