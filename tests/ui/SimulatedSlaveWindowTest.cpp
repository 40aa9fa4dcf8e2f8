/*
 * Starts the simulated slave as a child process and drives the program's own windows against it,
 * from the port dialog to an answered poll. The slave's link is found through a runtime folder
 * that both sides look in, so the slave must be up before the program starts and lists its ports.
 * At the end the program is destroyed first, then the slave is ended by a signal and must leave no
 * link behind.
 */
#include "tests/ui/ProgramFixture.h"

#include "support/ColumnTexts.h"
#include "support/RuntimeFolder.h"
#include "support/SlaveProgram.h"

#include "settings/PortNames.h"
#include "ui/MonitorForm.h"
#include "ui/RegistersForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <filesystem>

namespace {

// mbtester-slave with its defaults, its link in a runtime folder of the test's own, which the
// tool looks in too while the test runs.
struct TSlaveInOwnRuntimeFolder {
    // Declared first, so the folder exists before the two members that take its path, and is
    // removed only after both are gone.
    QTemporaryDir Runtime{QDir::tempPath() + QStringLiteral("/mbtester-runtime-XXXXXX")};
    TRuntimeFolder Scope{Runtime.path().toStdString()};
    TSlaveProgram Program{{}, Runtime.path().toStdString()};
};

// As an operator chooses from a list: open it with F4, go to the last entry, Enter.
void ChooseLastEntry(QComboBox* list)
{
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F4);
    QAbstractItemView* popup = list->view();
    // The popup is a window of its own; keys sent before it is exposed could be lost. A failure
    // here returns from this helper only, so the caller compares the chosen text itself.
    QVERIFY(QTest::qWaitForWindowExposed(popup->window()));
    QTest::keyClick(popup, Qt::Key_End);
    QTest::keyClick(popup, Qt::Key_Return);
}

} // namespace

class SimulatedSlaveWindowTest : public QObject {
    Q_OBJECT
private slots:
    void pollsTheSimulatedSlaveChosenFromItsListEntry();
};

void SimulatedSlaveWindowTest::pollsTheSimulatedSlaveChosenFromItsListEntry()
{
    TSlaveInOwnRuntimeFolder slave;
    QVERIFY2(!slave.Program.Device().empty(), slave.Program.ReadUntil("").c_str());
    const QString link = QString::fromStdString(SimulatedSlaveLink());
    QVERIFY(link.startsWith(slave.Runtime.path()));

    TProgramFixture run;
    TMainFormMB& main = run.Start();
    main.show();
    QApplication::setActiveWindow(&main);
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QCOMPARE(main.ComboBox2->itemText(main.ComboBox2->count() - 1), link);

    run.WithDialog([&link](TFormPortSettings& dialog) {
        ChooseLastEntry(dialog.ComboBox1);
        QCOMPARE(dialog.ComboBox1->currentText(), link);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    QVERIFY(run.Boxes.empty());
    QVERIFY(main.SerialPort && main.SerialPort->Connected());
    QCOMPARE(main.Label5->text(), link);

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    const QAbstractItemModel* monitor = run.Program->Monitors().ListView2->model();
    MB_TRY_COMPARE(monitor->rowCount(), 2, 10000);
    QVERIFY(TProgramFixture::SwitchOff(main));
    QCOMPARE(monitor->index(1, 1).data().toString(), QStringLiteral("RX"));
    QCOMPARE(monitor->index(1, 3).data().toString(), QString());
    QCOMPARE(ColumnTexts(main.Registers->ListView1->model(), 1),
             (QStringList{"1000", "1001", "1002", "1003", "1004"}));
    QCOMPARE(main.Panel6->text(), QStringLiteral("True"));

    run.Program.reset();
    // Ended as Ctrl+C or a service manager would.
    kill(slave.Program.Child, SIGTERM);
    QCOMPARE(slave.Program.Wait(), 0);
    // symlink_status looks at the link itself; following it would make a dangling leftover look
    // like no link at all.
    QVERIFY(!std::filesystem::exists(std::filesystem::symlink_status(link.toStdString())));
}

QTEST_MAIN(SimulatedSlaveWindowTest)
#include "SimulatedSlaveWindowTest.moc"
