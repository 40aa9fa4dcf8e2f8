/*
 * Sets the icon, builds the whole program and checks that five of its windows carry an icon in
 * exactly four sizes, from 48 to 256 pixels.
 */
#include "ui/ProgramIcon.h"
#include "support/TempDir.h"
#include "ui/MainForm.h"
#include "ui/MonitorForm.h"
#include "ui/PortSettingsForm.h"
#include "ui/Program.h"
#include "ui/RegistersForm.h"
#include "ui/StatisticsForm.h"

#include <QTest>

class ProgramIconTest : public QObject {
    Q_OBJECT
private slots:
    void everyWindowShowsTheIconInEachSize();
};

void ProgramIconTest::everyWindowShowsTheIconInEachSize()
{
    const TTempDir folder;
    SetProgramIcon();
    TProgram program;
    TMainFormMB& main = *program.MainFormMB;
    const QList<QWidget*> windows = {&main, main.Registers.get(), &main.PortSettingsDialog(),
                                     &program.Monitors(), &program.Statistics()};
    for (QWidget* window : windows) {
        const QIcon icon = window->windowIcon();
        // Comes before the sizes because it names the window that has no icon; the comparison
        // below would not say which one failed.
        QVERIFY2(!icon.isNull(), qPrintable(window->objectName()));
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{48, 48}, {64, 64}, {128, 128}, {256, 256}}));
    }
}

QTEST_MAIN(ProgramIconTest)
#include "ProgramIconTest.moc"
