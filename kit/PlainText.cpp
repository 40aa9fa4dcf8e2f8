#include "kit/PlainText.h"

#include <QLabel>
#include <QTextDocument>

void ShowAsPlainText(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
}

QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
