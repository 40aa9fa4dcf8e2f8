/*
 * Runs the program's scan window against simulated Modbus slaves on a serial port or over TCP. A
 * typical test starts a slave, starts the program on its port through TProgramFixture, opens the
 * window with OpenScan, types the range and clicks Start. The scan goes on while the event loop
 * turns, so a test waits for Start to be enabled again before it reads the rows, label and
 * progress bar. The scan and the main window share one port, so tests also check that the main
 * window's polling and port controls are off during a scan and back on afterwards.
 */
#include "tests/ui/ProgramFixture.h"
#include "tests/ui/ShownResults.h"

#include "kit/LabeledEdit.h"
#include "kit/ListSelection.h"
#include "support/ModbusSlave.h"
#include "tools/slave/SlaveLine.h"
#include "tools/slave/SlaveTcp.h"
#include "ui/MonitorForm.h"
#include "ui/ScanForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <QTimer>

namespace {

// Upper limit for a scan to end. The wait stops as soon as its condition holds, so a generous
// value costs time only when a test fails.
constexpr int ScanBoundMs = 20000;

// The window as the operator reaches it: "Scan..." clicked in the active main window's menu.
TScanForm* OpenScan(const TProgramFixture& run)
{
    TMainFormMB& main = run.Main();
    TProgramFixture::Activate(&main);
    run.ClickMenu(main.Scan);
    // Null when no scan window has come up, which is why callers check the result before using it.
    TScanForm* scan = TProgramFixture::ShownWindow<TScanForm>();
    if (scan)
        TProgramFixture::Activate(scan);
    return scan;
}

// Types the first address, the last address and the starting register. The count in LabeledEdit4
// is left as it is, so a test that reads several items sets it separately.
void SetRange(TScanForm& scan, const QString& first, const QString& last, const QString& reg)
{
    TProgramFixture::Retype(scan.LabeledEdit1, first);
    TProgramFixture::Retype(scan.LabeledEdit2, last);
    TProgramFixture::Retype(scan.LabeledEdit3, reg);
}

// What the main window offers for polling or replacing the port.
QList<bool> PortAndOnEnabled(const TMainFormMB& main)
{
    // Callers compare the list as a whole: all true while the port is free, all false while a scan
    // holds it.
    return {main.ButtonStart->isEnabled(), main.COMPort->isEnabled(), main.ComboBox2->isEnabled()};
}

// One entry per table row, in table order: the address, then the text of its answer. A silent
// address has no row.
QList<QStringList> AnswerRows(const TScanForm& scan)
{
    QList<QStringList> rows;
    for (int row = 0; row < scan.ListView1->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = scan.ListView1->topLevelItem(row);
        rows << QStringList{item->text(0), item->text(1)};
    }
    return rows;
}

// What the main window offers, as often as the event loop lets it look, while the scan runs.
struct TWhileScanning {
    // Keeps references to both windows, so it must not outlive them; a test declares it after the
    // fixture, which makes it go first.
    TWhileScanning(const TMainFormMB& main, const TScanForm& scan)
    {
        QObject::connect(&Sampler, &QTimer::timeout, [this, &main, &scan] {
            // Samples outside a scan are dropped, since the controls are rightly enabled then and
            // would spoil the comparison.
            if (scan.Scanning())
                Seen << PortAndOnEnabled(main);
        });
        Sampler.start(5);
    }
    // The connection ends with the timer, so the captured this is not used once the struct is
    // gone.
    QTimer Sampler;
    QList<QList<bool>> Seen;
};

} // namespace

class ScanWindowTest : public QObject {
    Q_OBJECT
private slots:
    void findsTheSlaveAndCountsNothing();
    void exceptionProvesADevice();
    void findsBothAddressesOfTheSimulatedSlave();
    void readsWithEachReadFunction_data();
    void readsWithEachReadFunction();
    void scansOverModbusTcp();
    void stopAndCloseEndTheScanAfterTheAttempt();
    void refusedWhilePolling();
    void adapterUnpluggedMidScanStops();
    void withoutAnOpenPortSaysSo();
    void refusesInputs_data();
    void refusesInputs();
};

void ScanWindowTest::findsTheSlaveAndCountsNothing()
{
    // Declared before the fixture and so destroyed after it: the slave's end of the line outlives
    // the program that uses it.
    TModbusSlave slave(3);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    // The slave ignores the request that follows one for another address; a second attempt
    // reaches it.
    run.Retype(main.LabeledEdit2, QStringLiteral("2"));
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    // Cleared after the program has started, so a count above zero at the end could only come from
    // what follows.
    MBStatistics = TMBStatistics{};
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    SetRange(*scan, QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1000"));

    // Built before Start is clicked, so that sampling covers the scan from its beginning.
    const TWhileScanning during(main, *scan);
    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    QCOMPARE(PortAndOnEnabled(main), (QList<bool>{false, false, false}));
    QVERIFY(!scan->ButtonStart->isEnabled());
    QVERIFY(scan->ButtonStop->isEnabled());
    // The main window's start button is disabled now, so this click must have no effect and the
    // polling timer must stay idle.
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QVERIFY(!main.Timer1.isActive());

    MB_TRY_VERIFY(scan->ButtonStart->isEnabled(), ScanBoundMs);
    // Without this check, an empty list would pass the next comparison with no sample taken.
    QVERIFY(!during.Seen.isEmpty());
    QCOMPARE(during.Seen, QList<QList<bool>>(during.Seen.size(), {false, false, false}));
    QCOMPARE(AnswerRows(*scan),
             (QList<QStringList>{{"3", QString::number(TModbusSlave::Pattern(1000))}}));
    // Addresses 2 and 3 make two steps; the silent one counts as a step too.
    QCOMPARE(scan->ProgressBar1->value(), 2);
    QCOMPARE(scan->ProgressBar1->maximum(), 2);
    QCOMPARE(scan->Label1->text(), QStringLiteral("Done: 1 answered"));
    QVERIFY(!scan->ButtonStop->isEnabled());
    QCOMPARE(PortAndOnEnabled(main), (QList<bool>{true, true, true}));
    QCOMPARE(slave.Requests(), 1);
    // All eight counters are still zero: the scan's traffic stays out of the statistics, and the
    // next line expects none of it in the monitor's list either.
    QCOMPARE(Counters(MBStatistics), QList<int>(8, 0));
    QCOMPARE(run.Program->Monitors().ListView2->model()->rowCount(), 0);
    QVERIFY(run.Boxes.empty());
}

void ScanWindowTest::exceptionProvesADevice()
{
    TModbusSlave slave(1);
    TProgramFixture run;
    run.StartOnPort(slave.PortPath());
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    // First and last may be equal, which scans a single address. The slave refuses register 10
    // with an exception, and that reply still gets a row, since only a device that is there can
    // send it.
    SetRange(*scan, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("10"));

    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(scan->ButtonStart->isEnabled(), ScanBoundMs);
    QCOMPARE(AnswerRows(*scan), (QList<QStringList>{{"1", "exception 2 (illegal data address)"}}));
    QVERIFY(run.Boxes.empty());
}

void ScanWindowTest::findsBothAddressesOfTheSimulatedSlave()
{
    TSimSlaveOptions options;
    options.Addresses = {2, 3};
    TSimSlaveThread simulated(options);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(simulated.DevicePath());
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    // The range runs one address past the simulated ones on either side, so 1 and 4 stay silent
    // and must leave no row.
    SetRange(*scan, QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("100"));
    // A count of 2 reads registers 100 and 101, shown in one cell with a space between them.
    TProgramFixture::Retype(scan->LabeledEdit4, QStringLiteral("2"));

    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(scan->ButtonStart->isEnabled(), ScanBoundMs);
    const auto values = [](int address) {
        return QStringLiteral("%1 %2")
            .arg(TSimSlave::Pattern(address, 100))
            .arg(TSimSlave::Pattern(address, 101));
    };
    QCOMPARE(AnswerRows(*scan), (QList<QStringList>{{"2", values(2)}, {"3", values(3)}}));
    QCOMPARE(scan->Label1->text(), QStringLiteral("Done: 2 answered"));
    QCOMPARE(simulated.Slave().Replies(), 2);
    QVERIFY(run.Boxes.empty());
}

void ScanWindowTest::readsWithEachReadFunction_data()
{
    QTest::addColumn<QString>("function");
    // The caption is what the register field should be labelled once the function is chosen; the
    // table tells the test which of the slave's stores holds the expected values.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("table");
    QTest::newRow("01 coils") << "01"
                              << "Coil" << int(CoilTable);
    QTest::newRow("02 discrete inputs") << "02"
                                        << "Input" << int(DiscreteInputTable);
    QTest::newRow("03 holding registers") << "03"
                                          << "Register" << int(HoldingTable);
    QTest::newRow("04 input registers") << "04"
                                        << "Register" << int(InputRegisterTable);
}

// The function chosen as an operator chooses it; each address that answers shows the items it
// read, bits as 0 and 1.
void ScanWindowTest::readsWithEachReadFunction()
{
    QFETCH(QString, function);
    QFETCH(QString, caption);
    QFETCH(int, table);
    TSimSlaveOptions options;
    options.Addresses = {2, 3};
    TSimSlaveThread simulated(options);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(simulated.DevicePath());
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    QCOMPARE(SelectedText(scan->ComboBox1), QStringLiteral("03"));
    // The keys typed next need the list to have the focus.
    scan->ComboBox1->setFocus(Qt::MouseFocusReason);
    TProgramFixture::TypeIntoList(scan->ComboBox1, function, true);
    QCOMPARE(EditCaption(scan->LabeledEdit3)->text(), caption);
    SetRange(*scan, QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("100"));
    TProgramFixture::Retype(scan->LabeledEdit4, QStringLiteral("3"));

    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    QVERIFY(!scan->ComboBox1->isEnabled());
    MB_TRY_VERIFY(scan->ButtonStart->isEnabled(), ScanBoundMs);
    QVERIFY(scan->ComboBox1->isEnabled());
    const TSimSlave& slave = simulated.Slave();
    // Builds the expected text from the slave's own data for items 100 to 102, taken from the
    // table that belongs to the function under test.
    const auto values = [&slave, table](int address) {
        QStringList texts;
        for (int item = 100; item < 103; ++item)
            texts << QString::number(table == CoilTable ? slave.Coil(address, item)
                                     : table == DiscreteInputTable
                                         ? slave.DiscreteInput(address, item)
                                     : table == HoldingTable ? slave.Register(address, item)
                                                             : slave.InputRegister(address, item));
        return texts.join(u' ');
    };
    QCOMPARE(AnswerRows(*scan), (QList<QStringList>{{"2", values(2)}, {"3", values(3)}}));
    QVERIFY(run.Boxes.empty());
}

void ScanWindowTest::scansOverModbusTcp()
{
    TSimSlaveOptions options;
    options.Addresses = {2, 3};
    TSimTcpSlaveThread simulated(TTcpLink::ModbusTcp, options);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(simulated.Name());
    // Checked first, so that a failed connection shows up here and not as a scan without answers.
    QVERIFY(main.SerialPort->Connected());
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    SetRange(*scan, QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("100"));

    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(scan->ButtonStart->isEnabled(), ScanBoundMs);
    // The count field was not touched and one value per address is expected, so the window has to
    // open with a count of 1.
    QCOMPARE(AnswerRows(*scan),
             (QList<QStringList>{{"2", QString::number(TSimSlave::Pattern(2, 100))},
                                 {"3", QString::number(TSimSlave::Pattern(3, 100))}}));
    QCOMPARE(scan->Label1->text(), QStringLiteral("Done: 2 answered"));
    QVERIFY(run.Boxes.empty());
}

void ScanWindowTest::stopAndCloseEndTheScanAfterTheAttempt()
{
    TModbusSlave slave(1);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    // Only the register is typed. The range keeps its opening values, which begin at address 1,
    // the one this slave answers to.
    TProgramFixture::Retype(scan->LabeledEdit3, QStringLiteral("1000"));

    // Stop is served while the first attempt waits, and takes effect at its end.
    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    QTest::mouseClick(scan->ButtonStop, Qt::LeftButton);
    QVERIFY(scan->Scanning());
    // The port stays reserved until the attempt is over, although Stop has been pressed.
    QCOMPARE(PortAndOnEnabled(main), (QList<bool>{false, false, false}));
    MB_TRY_VERIFY(scan->ButtonStart->isEnabled(), ScanBoundMs);
    QCOMPARE(scan->Label1->text(), QStringLiteral("Stopped before address 2"));
    // The attempt under way is finished and not cut off, so address 1 counts as one step and its
    // answer is kept as a row.
    QCOMPARE(scan->ProgressBar1->value(), 1);
    QCOMPARE(AnswerRows(*scan),
             (QList<QStringList>{{"1", QString::number(TModbusSlave::Pattern(1000))}}));
    QCOMPARE(PortAndOnEnabled(main), (QList<bool>{true, true, true}));
    QCOMPARE(slave.Requests(), 1);

    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    // Closing during a scan is accepted and hides the window at once, while the attempt runs to
    // its end. The window object is read again below, so closing must not delete it.
    QVERIFY(scan->close());
    QVERIFY(!scan->isVisible());
    MB_TRY_VERIFY(!scan->Scanning(), ScanBoundMs);
    QVERIFY(!main.PortBusy());
    // One more than after the first run: the second scan also ended after its first address.
    QCOMPARE(slave.Requests(), 2);
    QCOMPARE(PortAndOnEnabled(main), (QList<bool>{true, true, true}));
    QVERIFY(run.Boxes.empty());
}

void ScanWindowTest::refusedWhilePolling()
{
    TModbusSlave slave(1);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QVERIFY(main.ButtonFinish->isEnabled());
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);

    // The refusal comes as a message when Start is clicked, and polling goes on: the main window's
    // OFF button is still enabled afterwards.
    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(),
             QStringList{QStringLiteral("Polling is running: press OFF before scanning")});
    QVERIFY(!scan->Scanning());
    QVERIFY(!scan->ButtonStop->isEnabled());
    QVERIFY(main.ButtonFinish->isEnabled());
    QVERIFY(TProgramFixture::SwitchOff(main));
}

void ScanWindowTest::adapterUnpluggedMidScanStops()
{
    TPtyPair line;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(line.SlavePath());
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    SetRange(*scan, QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("1000"));

    // Pulled out while the first address's answer is awaited.
    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    // Reading all 8 bytes shows that the first request has left the program before the line is
    // cut. That is the length of a Modbus RTU read request: address 1, function 1, start 2, count
    // 2, CRC 2.
    QCOMPARE(line.ReadMaster(8).size(), std::size_t(8));
    line.CloseMaster();
    MB_TRY_VERIFY(scan->ButtonStart->isEnabled(), ScanBoundMs);
    // The request to address 1 had already gone out and is merely unanswered; the closed line
    // shows at the next send, so the message names address 2.
    QCOMPARE(scan->Label1->text(),
             QStringLiteral("Stopped at address 2: the port took no request"));
    QCOMPARE(scan->ListView1->topLevelItemCount(), 0);
    QCOMPARE(PortAndOnEnabled(main), (QList<bool>{true, true, true}));
}

void ScanWindowTest::withoutAnOpenPortSaysSo()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    const QString noPort = QStringLiteral("No port is open: choose one under COM PORT...");
    // Two ways of having no port give the same message: no port object yet, and, further down, an
    // object whose device could not be opened.
    QVERIFY(!main.SerialPort);
    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{noPort});

    run.OpenPortThroughDialog(QString::fromStdString(run.Folder.Path() + "/no-such-device"));
    QVERIFY(main.SerialPort && !main.SerialPort->Connected());
    // Drops any box the failed opening brought, so the comparison sees only the one from Start.
    run.Boxes.clear();
    TProgramFixture::Activate(scan);
    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{noPort});
    QVERIFY(!scan->Scanning());
    QCOMPARE(PortAndOnEnabled(main), (QList<bool>{true, true, true}));
}

void ScanWindowTest::refusesInputs_data()
{
    // clang-format off
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("message");
    // Each row breaks one rule and keeps the other fields valid, so its message can come only from
    // that rule.
    QTest::newRow("text that is no integer") << "one"
                                             << "247"
                                             << "1"
                                             << "'one' is not a valid integer value.";
    QTest::newRow("first above last") << "9"
                                      << "8"
                                      << "1"
                                      << "The first address is above the last.";
    QTest::newRow("count 0") << "1"
                             << "247"
                             << "0"
                             << "The count goes from 1 to 125.";
    // Addresses 1 and 2 would be valid, but a range with one end outside the limits is refused as
    // a whole and not trimmed.
    QTest::newRow("range reaching the broadcast")
        << "0"
        << "2"
        << "1"
        << "Addresses go from 1 to 247: 0 is the broadcast, 248 to 255 are reserved.";
    QTest::newRow("range reaching the reserved addresses")
        << "246"
        << "250"
        << "1"
        << "Addresses go from 1 to 247: 0 is the broadcast, 248 to 255 are reserved.";
    // clang-format on
}

void ScanWindowTest::refusesInputs()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, count);
    QFETCH(QString, message);
    TModbusSlave slave(1);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    TScanForm* scan = OpenScan(run);
    QVERIFY(scan);
    TProgramFixture::Retype(scan->LabeledEdit1, first);
    TProgramFixture::Retype(scan->LabeledEdit2, last);
    TProgramFixture::Retype(scan->LabeledEdit4, count);

    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    // Has to precede the reads of element 0: a failed QCOMPARE leaves the test, so an empty list
    // is not indexed.
    QCOMPARE(run.Boxes.size(), std::size_t(1));
    QCOMPARE(run.Boxes[0].Caption, QStringLiteral("MB Tester TOLVEM"));
    QCOMPARE(run.Boxes[0].Text, message);
    QVERIFY(!scan->Scanning());
    QVERIFY(scan->ButtonStart->isEnabled());
    QCOMPARE(PortAndOnEnabled(main), (QList<bool>{true, true, true}));
    // No request at all shows that the fields are checked before anything goes out on the port.
    QCOMPARE(slave.Requests(), 0);
}

QTEST_MAIN(ScanWindowTest)
#include "ScanWindowTest.moc"
