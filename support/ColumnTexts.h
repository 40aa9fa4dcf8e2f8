#pragma once

#include <QAbstractItemModel>
#include <QStringList>

// A list's column as the operator reads it, top to bottom.
inline QStringList ColumnTexts(const QAbstractItemModel* model, int column)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}
