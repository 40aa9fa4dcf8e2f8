// The slave check from its window, as an operator runs it over the open port: against libmodbus
// and the simulated slave to its end within the bound the engine states, stopped during its
// writes, exported and read back, refused while the port is another's, and the program closed
// during it.
#include "tests/ui/ProgramFixture.h"
#include "tests/ui/ShownResults.h"

#include "modbus/CheckReport.h"
#include "support/ModbusSlave.h"
#include "support/TcpFarEnd.h"
#include "tests/modbus/CheckVerdicts.h"
#include "tools/slave/SlaveLine.h"
#include "ui/CheckSlaveForm.h"
#include "ui/MonitorForm.h"
#include "ui/ScanForm.h"
#include "ui/SendRawForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace {

// A check that fails to end is given up on long before the many minutes its bound allows.
constexpr int CheckWaitMs = 120000;

// The port at 1200 baud: 3.5 characters are 29 ms, far above the jitter of a pseudo-terminal,
// so that a slave answering at once breaks the silence before an answer and one answering
// 40 ms late keeps it, every time.
TMainFormMB& StartAt1200Baud(TProgramFixture& run, const std::string& path)
{
    TMainFormMB& main = run.Start();
    run.WithDialog([&path](TFormPortSettings& dialog) {
        TProgramFixture::TypeIntoList(dialog.ComboBox1, QString::fromStdString(path), true);
        TProgramFixture::TypeIntoList(dialog.ComboBox2, QStringLiteral("1200"), true);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    TProgramFixture::Activate(&main);
    // Each request waits the response delay; a short one keeps the check short.
    TProgramFixture::Retype(main.LabeledEdit6, QStringLiteral("10"));
    return main;
}

// Gives null when no check window shows, so callers verify the pointer before they use it.
TCheckSlaveForm* OpenCheck(const TProgramFixture& run)
{
    TMainFormMB& main = run.Main();
    TProgramFixture::Activate(&main);
    run.ClickMenu(main.CheckSlave);
    TCheckSlaveForm* check = TProgramFixture::ShownWindow<TCheckSlaveForm>();
    if (check)
        TProgramFixture::Activate(check);
    return check;
}

// Into the field as the operator does it: a click, then the text typed over what it holds.
void Type(QLineEdit* edit, const QString& text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    TProgramFixture::Retype(edit, text);
}

// Ten registers and sixteen coils from the same number: with 1010 these are registers 1010 to 1019
// and coils 1010 to 1025, the ranges the tests compare with the slave's patterns afterwards.
void EnableWrites(TCheckSlaveForm& check, int first)
{
    // A check box takes a click only on its indicator and caption. The centre of a box stretched
    // wider than its caption can miss both, so the click goes 8 pixels from the left edge.
    QTest::mouseClick(check.CheckBox1, Qt::LeftButton, {},
                      QPoint(8, check.CheckBox1->height() / 2));
    Type(check.LabeledEdit2, QString::number(first));
    Type(check.LabeledEdit3, QStringLiteral("10"));
    Type(check.LabeledEdit4, QString::number(first));
    Type(check.LabeledEdit5, QStringLiteral("16"));
}

// What the main window offers for polling, scanning or replacing the port.
QList<bool> PortOffered(const TMainFormMB& main)
{
    return {main.ButtonStart->isEnabled(), main.COMPort->isEnabled(), main.ComboBox2->isEnabled(),
            main.Scan->isEnabled()};
}

// What the main window offers, as often as the event loop lets it look, while the check runs,
// and the longest the loop went without looking, which a held window makes long.
struct TWhileChecking {
    // The timer's handler keeps references to both windows and to this object, so the windows must
    // outlive it. Destroying Sampler ends the connection.
    TWhileChecking(const TMainFormMB& main, const TCheckSlaveForm& check)
    {
        QObject::connect(&Sampler, &QTimer::timeout, [this, &main, &check] {
            // Samples from before the start or after the end would show the port offered, and are
            // left out.
            if (!check.Checking())
                return;
            // SinceLast is first started by the first sample, so there is no gap to measure until
            // one has been taken.
            if (!Seen.isEmpty())
                LongestGapMs = std::max(LongestGapMs, SinceLast.elapsed());
            SinceLast.start();
            Seen << PortOffered(main);
        });
        Sampler.start(5);
    }
    QTimer Sampler;
    QList<QList<bool>> Seen;
    QElapsedTimer SinceLast;
    qint64 LongestGapMs = 0;
};

// The verdict column as the window shows it.
QStringList ShownVerdicts(const TCheckSlaveForm& check)
{
    // Rows are read from top to bottom, so a comparison with VerdictNames also checks that the
    // window keeps the order of the report.
    QStringList verdicts;
    for (int row = 0; row < check.ListView1->topLevelItemCount(); ++row)
        verdicts << check.ListView1->topLevelItem(row)->text(1);
    return verdicts;
}

QStringList VerdictNames(const std::vector<TProbeResult>& results)
{
    QStringList names;
    for (const TProbeResult& result : results)
        names << QString::fromLatin1(VerdictName(result.Verdict));
    return names;
}

// Export, a file type chosen in the dialog, a name typed, Enter.
bool ExportThroughTheDialog(TCheckSlaveForm& check, const QString& path, const QString& filter)
{
    // The timer is set before the click because a modal dialog runs its own event loop inside that
    // click: the handler has to run in there, and typed is read once the click has returned.
    bool typed = false;
    QTimer::singleShot(0, &check, [&] {
        QFileDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        if (!dialog)
            return;
        dialog->selectNameFilter(filter);
        // This is the object name of the name field in Qt's own file dialog. A native dialog has
        // no such child.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        // A dialog still visible after Enter did not accept the name. It is rejected so that the
        // click on Export can return instead of waiting on it.
        typed = !dialog->isVisible();
        if (!typed)
            dialog->reject();
    });
    QTest::mouseClick(check.ButtonExport, Qt::LeftButton);
    return typed;
}

// A file that cannot be opened gives an empty text, which then fails the caller's comparison.
std::string FileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// The check as the operator runs it, with the time it took.
qint64 RunToItsEnd(TCheckSlaveForm& check)
{
    // The wait can also end because CheckWaitMs ran out, so the caller still has to verify that
    // the check is over before it reads the results.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(check.ButtonStart, Qt::LeftButton);
    (void)QTest::qWaitFor([&check] { return !check.Checking(); }, CheckWaitMs);
    return clock.elapsed();
}

} // namespace

// Qt Test runs each private slot as a test, except refusesInputs_data, which supplies the rows for
// refusesInputs. Each test builds its own program and far end, so none depends on the state of a
// port another one left.
class CheckSlaveWindowTest : public QObject {
    Q_OBJECT
private slots:
    void checksTheLibmodbusSlaveWithinItsBoundAndCountsNothing();
    void checksTheSimulatedSlaveAndExportsWhatItFound();
    void stopDuringTheWritesRestoresTheValues();
    void closingTheProgramDuringTheWritesRestoresThemFirst();
    void refusedWhileThePortIsAnothers();
    void refusedWhileATcpPortConnects();
    void refusesInputs_data();
    void refusesInputs();
};

// libmodbus 3.1.6 drops a 43 request as a frame with a bad CRC, and answers at once.
void CheckSlaveWindowTest::checksTheLibmodbusSlaveWithinItsBoundAndCountsNothing()
{
    // Declared before the program, the slave is destroyed after it, so the far end is still there
    // while the program shuts down.
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = StartAt1200Baud(run, slave.PortPath());
    // The counters live outside the fixture. They are zeroed here so that the zeros expected at
    // the end speak of this check alone.
    MBStatistics = TMBStatistics{};
    TCheckSlaveForm* check = OpenCheck(run);
    QVERIFY(check);
    QCOMPARE(check->LabeledEdit1->text(), QStringLiteral("1"));
    EnableWrites(*check, 1010);

    // Set up before the click, so that sampling covers the check from its first turn of the event
    // loop.
    const TWhileChecking during(main, *check);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    // The click returns with the check still under way; it goes on while the event loop runs in
    // the wait below.
    QVERIFY(check->Checking());
    QCOMPARE(PortOffered(main), (QList<bool>{false, false, false, false}));
    QVERIFY(!check->ButtonStart->isEnabled());
    QVERIFY(check->ButtonStop->isEnabled());
    MB_TRY_VERIFY(!check->Checking(), CheckWaitMs);
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed <= check->WorstCaseMs(),
             qPrintable(QStringLiteral("%1 ms, above the bound of %2 ms")
                            .arg(elapsed)
                            .arg(check->WorstCaseMs())));
    // Without a sample the next comparison would hold for two empty lists and prove nothing.
    QVERIFY(!during.Seen.isEmpty());
    // The expected list is as long as the one seen, so a single sample with one of the four
    // controls enabled fails the test.
    QCOMPARE(during.Seen, QList<QList<bool>>(during.Seen.size(), {false, false, false, false}));
    QCOMPARE(PortOffered(main), (QList<bool>{true, true, true, true}));
    QVERIFY(check->LastReport());
    const TCheckReport& report = *check->LastReport();
    // An empty text means that the verdicts are as expected. The silence probe fails here because
    // this slave answers at once, sooner than the 29 ms that 3.5 characters take at 1200 baud.
    QCOMPARE(
        QString::fromStdString(VerdictDifferences(
            report.Results, PassBut({{"function-43-14", Fail}, {"timing-silence-before", Fail}}))),
        QString());
    QCOMPARE(ShownVerdicts(*check), VerdictNames(report.Results));
    QCOMPARE(check->ProgressBar1->value(), check->ProgressBar1->maximum());
    QVERIFY(check->Label1->text().startsWith(QStringLiteral("Done: 42 pass, 2 fail")));
    QCOMPARE(report.Line.BaudRate, 1200u);
    // The response delay typed into the main window by StartAt1200Baud has reached the check.
    QCOMPARE(report.Inputs.RespondDelay, 10);
    // Every request and every read's result in the monitor; nothing in the statistics.
    QCOMPARE(run.Program->Monitors().ListView2->model()->rowCount(), 2 * report.Requests);
    QCOMPARE(Counters(MBStatistics), QList<int>(8, 0));
    // Sixteen coils were open to writes but only ten registers, so from 1020 on just the coils are
    // compared. Their patterns show that the check put back what it wrote.
    for (int item = 1010; item < 1026; ++item) {
        QCOMPARE(slave.Coil(item), TModbusSlave::CoilPattern(item));
        if (item < 1020)
            QCOMPARE(slave.Register(item), TModbusSlave::Pattern(item));
    }
    QVERIFY(run.Boxes.empty());
    std::printf("The check of the libmodbus slave took %lld ms of at most %lld ms; the window "
                "looked %lld times, at most %lld ms apart\n",
                static_cast<long long>(elapsed), static_cast<long long>(check->WorstCaseMs()),
                static_cast<long long>(during.Seen.size()),
                static_cast<long long>(during.LongestGapMs));
}

void CheckSlaveWindowTest::checksTheSimulatedSlaveAndExportsWhatItFound()
{
    TSimSlaveOptions options;
    // 40 ms is above the 29 ms of silence required at 1200 baud, so the timing probe passes too
    // and PassBut needs no exception.
    options.LatencyMs = 40;
    TSimSlaveThread simulated(options);
    TProgramFixture run;
    StartAt1200Baud(run, simulated.DevicePath());
    TCheckSlaveForm* check = OpenCheck(run);
    QVERIFY(check);
    EnableWrites(*check, 10);
    // There is nothing to export until a check has left a report.
    QVERIFY(!check->ButtonExport->isEnabled());

    const qint64 elapsed = RunToItsEnd(*check);
    QVERIFY(!check->Checking());
    QVERIFY2(elapsed <= check->WorstCaseMs(), qPrintable(QString::number(elapsed)));
    std::printf("The check of the simulated slave, answering 40 ms late, took %lld ms of at most "
                "%lld ms\n",
                static_cast<long long>(elapsed), static_cast<long long>(check->WorstCaseMs()));
    QVERIFY(check->LastReport());
    // This refers into the window's last report, so no further check may be started while it is in
    // use.
    const std::vector<TProbeResult>& results = check->LastReport()->Results;
    QCOMPARE(QString::fromStdString(VerdictDifferences(results, PassBut({}))), QString());
    QCOMPARE(ShownVerdicts(*check), VerdictNames(results));
    QVERIFY(check->ButtonExport->isEnabled());

    const QString json = QString::fromStdString(run.Folder.Path() + "/check.json");
    QVERIFY(ExportThroughTheDialog(*check, json, QStringLiteral("JSON (*.json)")));
    // Reading the file back compares what was exported with the report in memory: the verdicts,
    // the number of requests and the line settings.
    const TCheckReport read = ParseReportJson(FileText(json));
    QCOMPARE(VerdictNames(read.Results), VerdictNames(results));
    QCOMPARE(read.Requests, check->LastReport()->Requests);
    QCOMPARE(QString::fromStdString(read.Tool), QStringLiteral("mbtester " MB_VERSION));
    QCOMPARE(QString::fromStdString(LineText(read.Line)), QStringLiteral("1200 8N1"));
    QCOMPARE(read.Line.Port, simulated.DevicePath());

    // Without a suffix typed, the file type chosen gives it.
    const QString page = QString::fromStdString(run.Folder.Path() + "/check");
    QVERIFY(ExportThroughTheDialog(*check, page, QStringLiteral("Markdown (*.md)")));
    const std::string markdown = FileText(page + QStringLiteral(".md"));
    // The export must match what ReportMarkdown makes of the same report. The heading checked next
    // guards against both being empty or wrong alike.
    QCOMPARE(QString::fromStdString(markdown),
             QString::fromStdString(ReportMarkdown(*check->LastReport())));
    QVERIFY(markdown.starts_with("# Slave check of address 1\n"));
    QVERIFY(run.Boxes.empty());
}

void CheckSlaveWindowTest::stopDuringTheWritesRestoresTheValues()
{
    TSimSlaveThread simulated;
    TProgramFixture run;
    TMainFormMB& main = StartAt1200Baud(run, simulated.DevicePath());
    TCheckSlaveForm* check = OpenCheck(run);
    QVERIFY(check);
    EnableWrites(*check, 10);
    // The slave's own memory, read directly, so that neither the wait for the first write nor the
    // final comparison sends anything over the line.
    TSimSlave& slave = simulated.Slave();

    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    // The first write has reached the slave.
    MB_TRY_VERIFY(slave.Register(1, 10) != TSimSlave::Pattern(1, 10), CheckWaitMs);
    // Register 10 now differs from its pattern, so the stop arrives with a written value still to
    // be put back.
    QTest::mouseClick(check->ButtonStop, Qt::LeftButton);
    // Stop only asks for the end: the check goes on until the values are restored, and the port
    // stays withheld from the main window for that time.
    QVERIFY(check->Checking());
    QVERIFY(!check->ButtonStop->isEnabled());
    QCOMPARE(check->Label1->text(), QStringLiteral("Stopping after the request under way; what "
                                                   "was written will be restored"));
    QCOMPARE(PortOffered(main), (QList<bool>{false, false, false, false}));
    MB_TRY_VERIFY(!check->Checking(), CheckWaitMs);

    QVERIFY(check->Label1->text().startsWith(QStringLiteral("Stopped: ")));
    QCOMPARE(PortOffered(main), (QList<bool>{true, true, true, true}));
    const std::vector<TProbeResult>& results = check->LastReport()->Results;
    // The restoring runs and gets its verdict although the check was stopped, while the broadcast
    // probe is left out and gives the stop as its reason.
    QCOMPARE(ResultOf(results, "write-restore").Verdict, TVerdict::Pass);
    QCOMPARE(ResultOf(results, "write-broadcast").Verdict, TVerdict::NotRun);
    QCOMPARE(QString::fromStdString(ResultOf(results, "write-broadcast").Found),
             QStringLiteral("stopped"));
    // Coils 10 to 25 and registers 10 to 19, the ranges EnableWrites opened, must hold their
    // patterns again.
    for (int item = 10; item < 26; ++item) {
        QCOMPARE(slave.Coil(1, item), TSimSlave::CoilPattern(1, item));
        if (item < 20)
            QCOMPARE(slave.Register(1, item), TSimSlave::Pattern(1, item));
    }
    QVERIFY(run.Boxes.empty());
}

void CheckSlaveWindowTest::closingTheProgramDuringTheWritesRestoresThemFirst()
{
    TSimSlaveThread simulated;
    TProgramFixture run;
    TMainFormMB& main = StartAt1200Baud(run, simulated.DevicePath());
    TCheckSlaveForm* check = OpenCheck(run);
    QVERIFY(check);
    EnableWrites(*check, 10);
    TSimSlave& slave = simulated.Slave();

    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(slave.Register(1, 10) != TSimSlave::Pattern(1, 10), CheckWaitMs);
    // The close is refused while written values are still in the slave. The window stays visible
    // and then closes without a second request, once the check has ended.
    QVERIFY(!main.close());
    QVERIFY(main.isVisible());
    MB_TRY_VERIFY(!main.isVisible(), CheckWaitMs);

    // The main window is hidden by now, but the check window and its report can still be read.
    QVERIFY(!check->Checking());
    QCOMPARE(ResultOf(check->LastReport()->Results, "write-restore").Verdict, TVerdict::Pass);
    for (int item = 10; item < 20; ++item)
        QCOMPARE(slave.Register(1, item), TSimSlave::Pattern(1, item));
}

// The port is in turn not open, held by polling, held by a scan and held by the check itself. The
// list of boxes is emptied before each new stage, so each comparison sees just the refusal of its
// own stage.
void CheckSlaveWindowTest::refusedWhileThePortIsAnothers()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    TCheckSlaveForm* check = OpenCheck(run);
    QVERIFY(check);
    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(),
             QStringList{QStringLiteral("No port is open: choose one under COM PORT...")});
    QVERIFY(!check->Checking());

    TModbusSlave slave;
    run.Boxes.clear();
    run.OpenPortThroughDialog(QString::fromStdString(slave.PortPath()));
    TProgramFixture::Activate(&main);
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    // An enabled OFF button shows that polling has begun. It is looked at again after the refusal,
    // which must leave polling running.
    QVERIFY(main.ButtonFinish->isEnabled());
    TProgramFixture::Activate(check);
    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{QStringLiteral("Polling is running: press OFF first")});
    QVERIFY(!check->Checking());
    QVERIFY(main.ButtonFinish->isEnabled());
    QVERIFY(TProgramFixture::SwitchOff(main));

    // A scan holds the port: each address that does not answer keeps it a second.
    run.Boxes.clear();
    run.ClickMenu(main.Scan);
    TScanForm* scan = TProgramFixture::ShownWindow<TScanForm>();
    QVERIFY(scan);
    TProgramFixture::Activate(scan);
    // Five addresses, 5 to 9, can keep the scan going for about five seconds, long enough to try
    // the check against it.
    TProgramFixture::Retype(scan->LabeledEdit1, QStringLiteral("5"));
    TProgramFixture::Retype(scan->LabeledEdit2, QStringLiteral("9"));
    QTest::mouseClick(scan->ButtonStart, Qt::LeftButton);
    QVERIFY(scan->Scanning());
    TProgramFixture::Activate(check);
    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{QStringLiteral("A scan is running: stop it first")});
    QVERIFY(!check->Checking());
    TProgramFixture::Activate(scan);
    QTest::mouseClick(scan->ButtonStop, Qt::LeftButton);
    // The scan does not end with the click on Stop, and the next stage needs the port free.
    MB_TRY_VERIFY(!scan->Scanning(), 10000);

    // While the check holds the port, the scan waits and the raw send is refused.
    run.Boxes.clear();
    TProgramFixture::Activate(check);
    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    QVERIFY(check->Checking());
    QVERIFY(!scan->isEnabled());
    run.ClickMenuEntry(main.Tools, main.RawSend);
    TSendRawForm* raw = TProgramFixture::ShownWindow<TSendRawForm>();
    QVERIFY(raw);
    TProgramFixture::Activate(raw);
    // A well-formed request, so that the box can only be about the port and not about the text
    // typed.
    TProgramFixture::Retype(raw->LabeledEdit1, QStringLiteral("01 03 00 00 00 01"));
    QTest::mouseClick(raw->ButtonSend, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{QStringLiteral("A check is running: stop it first")});
    QVERIFY(!raw->Sending());
    TProgramFixture::Activate(check);
    QTest::mouseClick(check->ButtonStop, Qt::LeftButton);
    // Without writes, nothing is to be restored.
    QCOMPARE(check->Label1->text(), QStringLiteral("Stopping after the request under way"));
    MB_TRY_VERIFY(!check->Checking(), CheckWaitMs);
    // The scan window was disabled while the check held the port and must be usable again, as must
    // the main window's controls.
    QVERIFY(scan->isEnabled());
    QCOMPARE(PortOffered(main), (QList<bool>{true, true, true, true}));
}

// The connect runs on the worker, which holds the port until its end: the check and the raw send
// wait for it.
void CheckSlaveWindowTest::refusedWhileATcpPortConnects()
{
    const TFullListener full;
    TProgramFixture run;
    // The name has to be in the settings before the program starts, since the list offers it from
    // there.
    run.Folder.WriteFile("MB.ini", "PORT=" + full.Name() + "\r\n");
    TMainFormMB& main = run.Start();
    TCheckSlaveForm* check = OpenCheck(run);
    QVERIFY(check);
    TProgramFixture::Activate(&main);
    // The raw window is opened and filled in before the connect begins, so that while it is
    // pending only the two clicks remain to be made.
    run.ClickMenuEntry(main.Tools, main.RawSend);
    TSendRawForm* raw = TProgramFixture::ShownWindow<TSendRawForm>();
    QVERIFY(raw);
    TProgramFixture::Activate(raw);
    TProgramFixture::Retype(raw->LabeledEdit1, QStringLiteral("01 03 00 00 00 01"));

    // The saved name, offered last in the main window's list.
    TProgramFixture::Activate(&main);
    TProgramFixture::ChooseFromPopup(main.ComboBox2, main.ComboBox2->count() - 1);
    // Checked before and after the two clicks: if the connect had ended in between, the refusals
    // would not be put to the test.
    QVERIFY(main.PortBusy());
    TProgramFixture::Activate(check);
    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    TProgramFixture::Activate(raw);
    QTest::mouseClick(raw->ButtonSend, Qt::LeftButton);
    QVERIFY(main.PortBusy());
    const QString refusal = QStringLiteral("The port is connecting: try again once it is open");
    // The same text twice, once from the check and once from the raw send.
    QCOMPARE(run.BoxTexts(), (QStringList{refusal, refusal}));
    QVERIFY(!check->Checking());
    QVERIFY(!raw->Sending());

    // The connect's end, whose failure has its own box; the windows take the port again.
    MB_TRY_VERIFY(!main.PortBusy(), ConnectBoundMs + 2000);
    // The boxes were not cleared, so the list shows the order too: both refusals first, then the
    // message that the port failed to open.
    QCOMPARE(run.BoxTexts(),
             (QStringList{refusal, refusal, QStringLiteral("Ошибка открытия порта")}));
    QVERIFY(check->ButtonStart->isEnabled());
    QVERIFY(raw->ButtonSend->isEnabled());
    QCOMPARE(PortOffered(main), (QList<bool>{true, true, true, true}));
}

void CheckSlaveWindowTest::refusesInputs_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<QString>("registers");
    QTest::addColumn<QString>("message");
    // The register count is typed in only by rows with writes switched on; in the others it has no
    // effect.
    QTest::newRow("address that is no integer") << "one" << false << "0"
                                                << "'one' is not a valid integer value.";
    QTest::newRow("broadcast address") << "0" << false << "0"
                                       << "A check needs a unicast address, 1 to 247.";
    // Zero registers, with the coil count left as the window starts with it, make no range to
    // write to.
    QTest::newRow("writes to nothing") << "1" << true << "0"
                                       << "Writes need a register range or a coil range.";
    // 124 is one more than a single function 16 request can carry.
    QTest::newRow("more registers than 16 writes") << "1" << true << "124"
                                                   << "Writable registers: up to 123 from a "
                                                      "register 0 to 65535.";
}

void CheckSlaveWindowTest::refusesInputs()
{
    QFETCH(QString, address);
    QFETCH(bool, writes);
    QFETCH(QString, registers);
    QFETCH(QString, message);
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    TCheckSlaveForm* check = OpenCheck(run);
    QVERIFY(check);
    Type(check->LabeledEdit1, address);
    if (writes) {
        QTest::mouseClick(check->CheckBox1, Qt::LeftButton, {},
                          QPoint(8, check->CheckBox1->height() / 2));
        Type(check->LabeledEdit3, registers);
    }

    QTest::mouseClick(check->ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{message});
    QVERIFY(!check->Checking());
    QVERIFY(check->ButtonStart->isEnabled());
    QCOMPARE(PortOffered(main), (QList<bool>{true, true, true, true}));
    // The input is refused before anything is sent: the slave has seen no request.
    QCOMPARE(slave.Requests(), 0);
}

// Supplies main with a QApplication. The generated file below is included because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(CheckSlaveWindowTest)
#include "CheckSlaveWindowTest.moc"
