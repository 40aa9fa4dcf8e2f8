#include "ui/ProgramIcon.h"

#include <QApplication>
#include <QIcon>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void LoadIconResource()
{
    Q_INIT_RESOURCE(mbtester);
}

void SetProgramIcon()
{
    LoadIconResource();
    QIcon icon;
    for (const int size : {48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/mbtester.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}
