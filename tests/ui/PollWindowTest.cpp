#include "tests/ui/ProgramFixture.h"
#include "tests/ui/ShownResults.h"

#include "kit/ListSelection.h"
#include "support/ModbusSlave.h"
#include "support/PaintCounter.h"
#include "tests/ui/ContextMenu.h"
#include "ui/MonitorForm.h"
#include "ui/MonitorModel.h"
#include "ui/PlotForm.h"
#include "ui/RegistersForm.h"
#include "ui/StatisticsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace {

QStringList TurnaroundTexts(const TStatistics& window)
{
    return {window.LabeledEdit9->text(), window.LabeledEdit10->text(),
            window.LabeledEdit11->text()};
}

// A silent slave costs each attempt the 1 s read bound and two response delays.
constexpr int SilentAttemptMs = 1300;

// The registers window's rows 1 and 2 shown as signed values and added to a plot, as the
// operator does it; false when a menu did not offer its entry.
bool PlotSecondAndThirdRows(TProgramFixture& run)
{
    TMainFormMB& main = run.Main();
    run.ClickMenu(main.Resisters);
    TRegisters& registers = *main.Registers;
    TProgramFixture::Activate(&registers);
    QWidget* rows = registers.ListView1->viewport();
    const bool shownAs =
        ChooseFromContextMenu(rows, QPoint(20, 10),
                              {QStringLiteral("Show as"), QStringLiteral("Signed")})
            .Chosen;
    for (int row : {1, 2})
        QTest::mouseClick(rows, Qt::LeftButton, row == 1 ? Qt::NoModifier : Qt::ControlModifier,
                          registers.ListView1->visualRect(registers.Model->index(row, 0)).center());
    const bool plotted =
        ChooseFromContextMenu(rows, QPoint(20, 10), {QStringLiteral("Plot")}).Chosen;
    TProgramFixture::Activate(&main);
    return shownAs && plotted && registers.PlotForm;
}

// A monitor row's instant, by the wall clock, in milliseconds since the epoch.
std::int64_t RowEpochMs(const TProgramFixture& run, std::size_t row)
{
    const TLocalTime time = run.Program->Monitors().Model->LogRow(row).Time;
    return std::int64_t{time.Day} * 86'400'000 + time.MsOfDay
           - std::int64_t{time.UtcOffsetMinutes} * 60'000;
}

} // namespace

class PollWindowTest : public QObject {
    Q_OBJECT
private slots:
    void onPollsTheSlaveAndEveryWindowShowsIt();
    void offDuringAPollTakesEffectAtItsEnd();
    void windowServesClicksAndMenusWhileThePollWaits();
    void closingDuringAPollEndsItAtTheCurrentRead_data();
    void closingDuringAPollEndsItAtTheCurrentRead();
    void singleWriteChangesTheSlaveAndReturnsToIdle();
    void onWithoutPortRefusesWithZeroedCounters();
    void periodZeroPollsOnce();
    void turnaroundsSinceOnReachTheStatistics();
    void silentSlaveEndsInFalseAfterEveryAttempt();
    void plotFollowsEveryGoodAnswerAndBreaksAtFailedPolls();
    void aBusyWindowShowsThePollAtItsOwnTimes();
};

void PollWindowTest::onPollsTheSlaveAndEveryWindowShowsIt()
{
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    QVERIFY(main.SerialPort->Connected());
    QVERIFY(StatisticsTexts(run.Program->Statistics()).join(QString()).isEmpty());

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QVERIFY(!main.ButtonStart->isEnabled());
    MB_TRY_VERIFY(MonitorRows(run)->rowCount() == 2 && !main.PortBusy(), 10000);
    QCOMPARE(Row(MonitorRows(run), 0), (QStringList{"TX", "", "", " 01 03 03 E8 00 05 05 B9"}));
    const QStringList rx = Row(MonitorRows(run), 1);
    QCOMPARE(rx.mid(0, 3), (QStringList{"RX", "0", ""}));
    QVERIFY2(rx[3].startsWith(QStringLiteral(" 01 03 0A")), qPrintable(rx[3]));

    QStringList expected;
    for (int reg = 1000; reg < 1005; ++reg)
        expected << QString::number(TModbusSlave::Pattern(reg));
    QCOMPARE(ColumnTexts(main.Registers->ListView1->model(), 1), expected);
    QCOMPARE(StatisticsTexts(run.Program->Statistics()),
             (QStringList{"1", "0", "0", "0", "0", "0", "0", "0"}));
    QCOMPARE(MBStatistics.Requests, 1);
    QCOMPARE(main.Panel6->text(), QStringLiteral("True"));

    QVERIFY(TProgramFixture::SwitchOff(main));
    QVERIFY(!main.Timer1.isActive());
    QVERIFY(run.Boxes.empty());
}

// OFF is served at once but the poll runs to its end, every attempt included; the controls turn
// idle then, with the focus on ON.
void PollWindowTest::offDuringAPollTakesEffectAtItsEnd()
{
    TModbusSlave slave;
    slave.SetSilent(true);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit2, QStringLiteral("2"));
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    run.Retype(main.LabeledEdit3, QStringLiteral("1"));

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_COMPARE(slave.Requests(), 1, 5000);
    QTest::mouseClick(main.ButtonFinish, Qt::LeftButton);
    QVERIFY(!main.Timer1.isActive());
    QVERIFY(main.PortBusy());
    for (QWidget* control : std::initializer_list<QWidget*>{main.ButtonStart, main.ComboBox2,
                                                            main.LabeledEdit6, main.ComboBox1})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(!main.COMPort->isEnabled());

    MB_TRY_VERIFY(main.ButtonStart->isEnabled(), 3 * SilentAttemptMs);
    QVERIFY(!main.ButtonFinish->isEnabled());
    QVERIFY(main.ComboBox2->isEnabled() && main.COMPort->isEnabled());
    QVERIFY(!main.Timer1.isActive());
    QVERIFY(!main.PortBusy());
    QCOMPARE(slave.Requests(), 2);
    QCOMPARE(MonitorRows(run)->rowCount(), 3);
    QCOMPARE(Row(MonitorRows(run), 2)[0], QStringLiteral("RX"));
    QCOMPARE(main.Panel6->text(), QStringLiteral("False(2)"));
    QCOMPARE(QApplication::focusWidget(), main.ButtonStart);
    QVERIFY(run.Boxes.empty());
}

void PollWindowTest::windowServesClicksAndMenusWhileThePollWaits()
{
    TModbusSlave slave;
    slave.SetSilent(true);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit2, QStringLiteral("2"));
    // Each attempt waits 2 s: time enough for the clicks before the second request.
    run.Retype(main.LabeledEdit6, QStringLiteral("500"));
    TPaintCounter indicator;
    main.Label3->installEventFilter(&indicator);

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_COMPARE(slave.Requests(), 1, 5000);
    // The request's row and indicator come while its answer is awaited, and the window paints.
    MB_TRY_COMPARE(MonitorRows(run)->rowCount(), 1, 500);
    MB_TRY_VERIFY(indicator.Paints > 0, 500);
    for (QAction* entry : {main.Monitor, main.statistic, main.Resisters}) {
        TProgramFixture::Activate(&main);
        run.ClickMenu(entry);
    }
    QVERIFY(run.Program->Monitors().isVisible());
    QVERIFY(run.Program->Statistics().isVisible());
    QVERIFY(main.Registers->isVisible());
    QVERIFY(main.PortBusy());
    QCOMPARE(slave.Requests(), 1);

    QVERIFY(TProgramFixture::SwitchOff(main, 5000));
    QCOMPARE(slave.Requests(), 2);
    QCOMPARE(MonitorRows(run)->rowCount(), 3);
    QCOMPARE(main.Panel6->text(), QStringLiteral("False(2)"));
    QVERIFY(run.Boxes.empty());
}

void PollWindowTest::closingDuringAPollEndsItAtTheCurrentRead_data()
{
    QTest::addColumn<QString>("responseDelay");
    QTest::newRow("half a second") << QStringLiteral("500");
    QTest::newRow("30 s, far beyond the bound of a read") << QStringLiteral("30000");
}

// The wait under way ends within the bound of a read, whatever the response delay; no further
// attempt is made, nothing more is shown, and the port is closed.
void PollWindowTest::closingDuringAPollEndsItAtTheCurrentRead()
{
    QFETCH(QString, responseDelay);
    TModbusSlave slave;
    slave.SetSilent(true);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit2, QStringLiteral("3"));
    run.Retype(main.LabeledEdit6, responseDelay);

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_COMPARE(slave.Requests(), 1, 5000);
    MB_TRY_COMPARE(MonitorRows(run)->rowCount(), 1, 500);
    QElapsedTimer closing;
    closing.start();
    QVERIFY(main.close());
    QVERIFY2(closing.elapsed() < 2 * TComPort::ReadBoundMs,
             qPrintable(QString::number(closing.elapsed())));
    QVERIFY(!main.PortBusy());
    QVERIFY(!main.SerialPort->Connected());
    QVERIFY(!main.Timer1.isActive());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(slave.Requests(), 1);
    QCOMPARE(MonitorRows(run)->rowCount(), 1);
    QCOMPARE(MBStatistics.Requests, 0);
    QVERIFY(run.Boxes.empty());
}

void PollWindowTest::singleWriteChangesTheSlaveAndReturnsToIdle()
{
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    QTest::keyClick(main.ComboBox1, Qt::Key_Down);
    run.Retype(main.LabeledEdit4, QStringLiteral("1002"));
    run.Retype(main.LabeledEdit5, QStringLiteral("4321"));

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), main.ButtonFinish);
    MB_TRY_VERIFY(main.ButtonStart->isEnabled(), 10000);
    QVERIFY(!main.Timer1.isActive());
    QVERIFY(!main.ButtonFinish->isEnabled());
    QVERIFY(!main.PortBusy());
    QCOMPARE(QApplication::focusWidget(), main.ButtonStart);
    QCOMPARE(slave.Register(1002), std::uint16_t(4321));
    QCOMPARE(Row(MonitorRows(run), 1), (QStringList{"RX", "0", "", " 01 06 03 EA 10 E1 65 F2"}));
    QCOMPARE(main.Registers->ListView1->model()->index(0, 1).data().toString(), QString());
    QVERIFY(run.Boxes.empty());
}

void PollWindowTest::onWithoutPortRefusesWithZeroedCounters()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    MBStatistics.CrcErrors = 9;
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{QStringLiteral("Выберите порт")});
    // Under the Russian text, in English, what to do.
    QVERIFY2(run.Boxes[0].Informative.contains(QStringLiteral("\"COM PORT...\""))
                 && run.Boxes[0].Informative.contains(QStringLiteral("ON")),
             qPrintable(run.Boxes[0].Informative));
    QCOMPARE(StatisticsTexts(run.Program->Statistics()), QStringList(8, QStringLiteral("0")));
    QVERIFY(main.ButtonStart->isEnabled());
    QVERIFY(!main.Timer1.isActive());
}

// Polls of three attempts against a slave that leaves out every second answer and spoils every
// third: the first poll is answered at once; the second is silent, spoilt and silent again, and
// fails; the third is answered at once.
void PollWindowTest::turnaroundsSinceOnReachTheStatistics()
{
    TModbusSlave slave;
    slave.ScheduleFault(TFaultKind::Silence, 2);
    slave.ScheduleFault(TFaultKind::BadCrc, 3);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    const TStatistics& statistics = run.Program->Statistics();
    run.Retype(main.LabeledEdit2, QStringLiteral("3"));
    run.Retype(main.LabeledEdit3, QStringLiteral("1"));
    run.Retype(main.LabeledEdit6, QStringLiteral("0"));

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QCOMPARE(TurnaroundTexts(statistics), QStringList(3, QString()));
    MB_TRY_VERIFY(MBStatistics.Requests >= 5 && !main.PortBusy(), 20000);
    QVERIFY(TProgramFixture::SwitchOff(main));
    const QStringList shown = TurnaroundTexts(statistics);
    bool numbers[3] = {};
    const double min = shown[0].toDouble(&numbers[0]);
    const double median = shown[1].toDouble(&numbers[1]);
    const double max = shown[2].toDouble(&numbers[2]);
    QVERIFY2(numbers[0] && numbers[1] && numbers[2], qPrintable(shown.join(QLatin1Char(' '))));
    QVERIFY(min >= 0 && min <= median && median <= max);

    // Each poll's end tells which of its attempts failed: answered; silent, spoilt, silent;
    // answered.
    const TPlotSeries& attempts = main.AttemptsSinceOn().Series();
    QCOMPARE(attempts.Size(), std::size_t(MBStatistics.Requests));
    using TLine = TAttemptTimeline::TLine;
    const std::vector<TLine> kinds = {TLine::Answered, TLine::FailedSilent, TLine::FailedAnswer,
                                      TLine::FailedSilent, TLine::Answered};
    int withBytes = 0;
    for (std::size_t attempt = 0; attempt < attempts.Size(); ++attempt) {
        const bool silent = !std::isnan(attempts.Value(TLine::FailedSilent, attempt));
        withBytes += silent ? 0 : 1;
        if (attempt > 0)
            QVERIFY(attempts.Time(attempt - 1) <= attempts.Time(attempt));
        if (attempt >= kinds.size())
            continue;
        for (const TLine line : {TLine::Answered, TLine::FailedAnswer, TLine::FailedSilent})
            QCOMPARE(std::isnan(attempts.Value(line, attempt)), line != kinds[attempt]);
    }
    QCOMPARE(attempts.Value(TLine::FailedSilent, 1), 0.0);
    QVERIFY(attempts.Value(TLine::FailedAnswer, 2) > 0);
    // The silent attempts bring no turnaround.
    QCOMPARE(main.TurnaroundsSinceOn().Count(), withBytes);

    // ON zeroes them with the counters.
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QCOMPARE(TurnaroundTexts(statistics), QStringList(3, QString()));
    QCOMPARE(main.TurnaroundsSinceOn().Count(), 0);
    QCOMPARE(main.AttemptsSinceOn().Series().Size(), std::size_t(0));
    QVERIFY(TProgramFixture::SwitchOff(main));
}

void PollWindowTest::periodZeroPollsOnce()
{
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit3, QStringLiteral("0"));

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(MonitorRows(run)->rowCount() == 2 && !main.PortBusy(), 10000);
    QVERIFY(!main.Timer1.isActive());
    QVERIFY(main.ButtonFinish->isEnabled());
    QCOMPARE(slave.Requests(), 1);
}

void PollWindowTest::silentSlaveEndsInFalseAfterEveryAttempt()
{
    TModbusSlave slave;
    slave.SetSilent(true);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit2, QStringLiteral("3"));
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    // One poll: the next would follow at once, as the poll outlasts a period.
    run.Retype(main.LabeledEdit3, QStringLiteral("0"));

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(MonitorRows(run)->rowCount() == 4 && !main.PortBusy(), 4 * SilentAttemptMs);
    QVERIFY(TProgramFixture::SwitchOff(main));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(Row(MonitorRows(run), row)[0], QStringLiteral("TX"));
    QCOMPARE(Row(MonitorRows(run), 3), (QStringList{"RX", "0", "1(Err.Length)", ""}));
    QCOMPARE(main.Panel6->text(), QStringLiteral("False(3)"));
    QCOMPARE(StatisticsTexts(run.Program->Statistics()),
             (QStringList{"3", "3", "0", "0", "0", "0", "0", "0"}));
}

// Through the windows as an operator uses them: two rows plotted as signed values, then polls
// of which every second answer is spoilt, so every second poll fails.
void PollWindowTest::plotFollowsEveryGoodAnswerAndBreaksAtFailedPolls()
{
    TModbusSlave slave;
    slave.SetRegister(1001, 0xFFFE);
    slave.ScheduleFault(TFaultKind::BadCrc, 2);
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit3, QStringLiteral("1"));
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));

    QVERIFY(PlotSecondAndThirdRows(run));
    const TPlotSeries& plot = main.Registers->PlotForm->Series();
    const TPlotTime before = PlotClockNow();
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(plot.Size() >= 4, 20000);
    // OFF takes effect at the end of a poll under way, which brings its sample too.
    QVERIFY(TProgramFixture::SwitchOff(main));
    const TPlotTime after = PlotClockNow();
    const std::size_t polls = plot.Size();

    const double signed1002 = std::int16_t(TModbusSlave::Pattern(1002));
    QVERIFY(polls == 4 || polls == 5);
    for (std::size_t poll = 0; poll < polls; ++poll) {
        QVERIFY(plot.Time(poll) >= before && plot.Time(poll) <= after);
        if (poll > 0)
            QVERIFY(plot.Time(poll) - plot.Time(poll - 1) >= 500'000);
        const bool answered = poll % 2 == 0;
        QCOMPARE(std::isnan(plot.Value(0, poll)), !answered);
        QCOMPARE(std::isnan(plot.Value(1, poll)), !answered);
        if (answered) {
            QCOMPARE(plot.Value(0, poll), -2.0);
            QCOMPARE(plot.Value(1, poll), signed1002);
        }
    }
    // The timing picture's attempts follow the same polls.
    const TPlotSeries& attempts = main.AttemptsSinceOn().Series();
    QCOMPARE(attempts.Size(), polls);
    QVERIFY(!std::isnan(attempts.Value(TAttemptTimeline::Answered, 0)));
    QVERIFY(!std::isnan(attempts.Value(TAttemptTimeline::FailedAnswer, 1)));

    // Polling stopped: the plot keeps what it has, and no more comes.
    QTest::qWait(1500);
    QCOMPARE(plot.Size(), polls);
    QVERIFY(run.Boxes.empty());
}

// The GUI thread busy through a whole poll takes its reports over only afterwards: the monitor's
// rows, the attempt in the timing picture and the plot's sample still carry the poll's own times.
void PollWindowTest::aBusyWindowShowsThePollAtItsOwnTimes()
{
    using namespace std::chrono;
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit3, QStringLiteral("0"));
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    QVERIFY(PlotSecondAndThirdRows(run));
    const TPlotSeries& plot = main.Registers->PlotForm->Series();

    const TPlotTime before = PlotClockNow();
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(main.PortBusy(), 5000);
    // Busy with something else for a second, far longer than the poll.
    QVERIFY(slave.WaitUntilIdle());
    std::this_thread::sleep_for(1s);
    const TPlotTime busyEnd = PlotClockNow();
    MB_TRY_VERIFY(MonitorRows(run)->rowCount() == 2 && !main.PortBusy(), 10000);

    for (std::size_t row = 0; row < 2; ++row) {
        const std::int64_t at = RowEpochMs(run, row);
        QVERIFY2(at >= before / 1000 && at < busyEnd / 1000 - 500,
                 qPrintable(QString::number(row)));
    }
    QVERIFY(RowEpochMs(run, 0) <= RowEpochMs(run, 1));
    const TPlotSeries& attempts = main.AttemptsSinceOn().Series();
    QCOMPARE(attempts.Size(), std::size_t(1));
    QCOMPARE(plot.Size(), std::size_t(1));
    for (const TPlotTime at : {attempts.Time(0), plot.Time(0)})
        QVERIFY(at >= before && at < busyEnd - 500'000);
    QCOMPARE(plot.Time(0), attempts.Time(0));
    QVERIFY(run.Boxes.empty());
}

QTEST_MAIN(PollWindowTest)
#include "PollWindowTest.moc"
