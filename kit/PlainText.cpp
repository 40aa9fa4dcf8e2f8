/*
 * Makes labels and tooltips show text literally, by fixing the label's format or escaping the
 * tip's text.
 */
#include "kit/PlainText.h"

#include <QComboBox>
#include <QLabel>
#include <QTextDocument>

void ShowAsPlainText(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
}

QString PlainToolTip(const QString& text)
{
    // Converting an empty text would give paragraph tags, and so a tip that is no longer empty.
    if (text.isEmpty())
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void ShowWholeTextInTip(QComboBox* list)
{
    QObject::connect(list, &QComboBox::currentTextChanged, list,
                     [list](const QString& text) { list->setToolTip(PlainToolTip(text)); });
    list->setToolTip(PlainToolTip(list->currentText()));
}
