#pragma once

#include "modbus/MB_Variables.h"

#include <QWidget>

class QLineEdit;

class TStatistics : public QWidget {
    Q_OBJECT
public:
    explicit TStatistics(QWidget* parent = nullptr);

    // Writes all eight edits from the counters, shown or not.
    void ShowStatistics(const TMBStatistics& statistics);

    QLineEdit* LabeledEdit1 = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    QLineEdit* LabeledEdit3 = nullptr;
    QLineEdit* LabeledEdit4 = nullptr;
    QLineEdit* LabeledEdit5 = nullptr;
    QLineEdit* LabeledEdit6 = nullptr;
    QLineEdit* LabeledEdit7 = nullptr;
    QLineEdit* LabeledEdit8 = nullptr;
};
