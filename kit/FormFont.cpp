#include "kit/FormFont.h"

#include <QFontDatabase>
#include <QWidget>

QFont FormFont(int pixelSize, bool bold)
{
    // Pixel sizes, not points: the layout is in pixels and must not grow with the screen's DPI.
    // Asked once: without Tahoma installed, each question is a fresh fontconfig match, a
    // millisecond or more of start-up for every window.
    static const QString family = QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                                      ? QStringLiteral("Tahoma")
                                      : QStringLiteral("Liberation Sans");
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void SetUpForm(QWidget* form, const QString& objectName, const QString& caption)
{
    form->setObjectName(objectName);
    form->setWindowTitle(caption);
    form->setFont(FormFont());
}
