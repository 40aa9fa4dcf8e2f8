#pragma once

#include "tests/ui/ProgramFixture.h"
#include "ui/MonitorForm.h"
#include "ui/StatisticsForm.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QStringList>

// What the result windows show of the polls, as the operator reads it.

inline const QAbstractItemModel* MonitorRows(const TProgramFixture& run)
{
    return run.Program->Monitors().ListView2->model();
}

// A monitor row's direction, exception, error and bytes; its time of day is not ours to predict.
inline QStringList Row(const QAbstractItemModel* model, int row)
{
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->index(row, column).data().toString();
    return texts.mid(1);
}

// A statistics record's eight counters: requests, the six faults, no answer.
inline QList<int> Counters(const TMBStatistics& s)
{
    return {s.Requests,         s.LengthErrors, s.AddressErrors, s.CommandErrors,
            s.DataLengthErrors, s.CrcErrors,    s.DeviceErrors,  s.NoAnswer};
}

// The eight counters in the window's order: requests, no answer, then the faults.
inline QStringList StatisticsTexts(const TStatistics& window)
{
    QStringList texts;
    for (const QLineEdit* edit :
         {window.LabeledEdit1, window.LabeledEdit8, window.LabeledEdit2, window.LabeledEdit3,
          window.LabeledEdit7, window.LabeledEdit4, window.LabeledEdit5, window.LabeledEdit6})
        texts << edit->text();
    return texts;
}
