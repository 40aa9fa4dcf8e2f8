#pragma once

#include "modbus/MB_Variables.h"
#include "modbus/TurnaroundHistogram.h"

#include <QWidget>

class QLineEdit;

class TStatistics : public QWidget {
    Q_OBJECT
public:
    explicit TStatistics(QWidget* parent = nullptr);

    // Writes all eight edits from the counters, shown or not.
    void ShowStatistics(const TMBStatistics& statistics);
    // The three turnaround fields under the counters, in milliseconds; empty without samples.
    void ShowTurnaround(const TTurnaroundHistogram& turnarounds);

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
};
