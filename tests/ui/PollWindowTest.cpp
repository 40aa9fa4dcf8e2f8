#include "tests/ui/ProgramFixture.h"

#include "kit/ListSelection.h"
#include "support/ModbusSlave.h"
#include "tests/ui/ContextMenu.h"
#include "ui/MonitorForm.h"
#include "ui/PlotForm.h"
#include "ui/RegistersForm.h"
#include "ui/StatisticsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include <atomic>
#include <cmath>
#include <functional>

namespace {

const QAbstractItemModel* MonitorRows(const TProgramFixture& run)
{
    return run.Program->Monitors->ListView2->model();
}

QStringList Row(const QAbstractItemModel* model, int row)
{
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->index(row, column).data().toString();
    return texts.mid(1); // the time of day is not ours to predict
}

QStringList StatisticsTexts(const TStatistics& window)
{
    QStringList texts;
    for (const QLineEdit* edit :
         {window.LabeledEdit1, window.LabeledEdit8, window.LabeledEdit2, window.LabeledEdit3,
          window.LabeledEdit7, window.LabeledEdit4, window.LabeledEdit5, window.LabeledEdit6})
        texts << edit->text();
    return texts;
}

} // namespace

class PollWindowTest : public QObject {
    Q_OBJECT
private slots:
    void onPollsTheSlaveAndEveryWindowShowsIt();
    void offDuringAPollStopsAfterIt();
    void singleWriteChangesTheSlaveAndReturnsToIdle();
    void onWithoutPortRefusesWithZeroedCounters();
    void periodZeroPollsOnce();
    void turnaroundsSinceOnReachTheStatistics();
    void silentSlaveEndsInFalseAfterEveryAttempt();
    void plotFollowsEveryGoodAnswerAndBreaksAtFailedPolls();
};

void PollWindowTest::onPollsTheSlaveAndEveryWindowShowsIt()
{
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    QVERIFY(main.SerialPort->Connected);
    QVERIFY(StatisticsTexts(*run.Program->Statistics).join(QString()).isEmpty());

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QVERIFY(!main.ButtonStart->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(MonitorRows(run)->rowCount(), 2, 10000);
    QCOMPARE(Row(MonitorRows(run), 0), (QStringList{"TX", "", "", " 01 03 03 E8 00 05 05 B9"}));
    const QStringList rx = Row(MonitorRows(run), 1);
    QCOMPARE(rx.mid(0, 3), (QStringList{"RX", "0", ""}));
    QVERIFY2(rx[3].startsWith(QStringLiteral(" 01 03 0A")), qPrintable(rx[3]));

    QStringList expected;
    for (int reg = 1000; reg < 1005; ++reg)
        expected << QString::number(TModbusSlave::Pattern(reg));
    QCOMPARE(ColumnTexts(main.Registers->ListView1->model(), 1), expected);
    QCOMPARE(StatisticsTexts(*run.Program->Statistics),
             (QStringList{"1", "0", "0", "0", "0", "0", "0", "0"}));
    QCOMPARE(main.Panel6->text(), QStringLiteral("True"));

    QTest::mouseClick(main.ButtonFinish, Qt::LeftButton);
    QVERIFY(!main.Timer1.isActive());
    QVERIFY(main.ButtonStart->isEnabled());
    QVERIFY(run.Boxes.empty());
}

void PollWindowTest::offDuringAPollStopsAfterIt()
{
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit3, QStringLiteral("1"));

    // The port itself waits for the answer, so the click comes from the slave while it is asked.
    std::atomic<bool> clicked = false;
    slave.SetRequestHook([&clicked, post = TProgramFixture::ClickPoster(main.ButtonFinish)] {
        if (!clicked.exchange(true))
            post();
    });
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(main.ButtonStart->isEnabled(), 10000);
    QVERIFY(clicked);
    QVERIFY(!main.Timer1.isActive());
    QCOMPARE(MonitorRows(run)->rowCount(), 2);
    QCOMPARE(Row(MonitorRows(run), 1)[0], QStringLiteral("RX"));
    QCOMPARE(slave.Requests(), 1);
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
    QTRY_VERIFY_WITH_TIMEOUT(main.ButtonStart->isEnabled(), 10000);
    QVERIFY(!main.Timer1.isActive());
    QVERIFY(!main.ButtonFinish->isEnabled());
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
    QCOMPARE(StatisticsTexts(*run.Program->Statistics), QStringList(8, QStringLiteral("0")));
    QVERIFY(main.ButtonStart->isEnabled());
    QVERIFY(!main.Timer1.isActive());
}

void PollWindowTest::turnaroundsSinceOnReachTheStatistics()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const TStatistics& statistics = *run.Program->Statistics;
    const auto turnaroundTexts = [&statistics] {
        return QStringList{statistics.LabeledEdit9->text(), statistics.LabeledEdit10->text(),
                           statistics.LabeledEdit11->text()};
    };
    const auto timed = [](std::int64_t turnaroundUs) {
        TReadTiming timing;
        timing.TurnaroundUs = turnaroundUs;
        return timing;
    };

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QCOMPARE(turnaroundTexts(), QStringList(3, QString()));

    // Three attempts of one poll: a bad answer, silent, answered.
    const TPollReports reports = main.PollReports();
    reports.AttemptTimed(timed(7'500));
    reports.AttemptTimed(timed(-1));
    reports.AttemptTimed(timed(21'000));
    reports.ShowStatistics();
    reports.ShowProcess(false, true, 0);
    QCOMPARE(statistics.LabeledEdit9->text(), QStringLiteral("7.5"));
    QCOMPARE(statistics.LabeledEdit11->text(), QStringLiteral("21.0"));
    QCOMPARE(main.Turnarounds.Count(), 2);
    // The poll's end tells which attempts failed: all but the answered last.
    const TPlotSeries& attempts = main.Attempts.Series();
    QCOMPARE(attempts.Size(), std::size_t(3));
    QVERIFY(std::isnan(attempts.Value(TAttemptTimeline::Answered, 0)));
    QCOMPARE(attempts.Value(TAttemptTimeline::FailedAnswer, 0), 7.5);
    QCOMPARE(attempts.Value(TAttemptTimeline::FailedSilent, 1), 0.0);
    QCOMPARE(attempts.Value(TAttemptTimeline::Answered, 2), 21.0);
    QVERIFY(attempts.Time(0) <= attempts.Time(1) && attempts.Time(1) <= attempts.Time(2));

    // ON zeroes them with the counters.
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QCOMPARE(turnaroundTexts(), QStringList(3, QString()));
    QCOMPARE(main.Turnarounds.Count(), 0);
    QCOMPARE(main.Attempts.Series().Size(), std::size_t(0));
}

void PollWindowTest::periodZeroPollsOnce()
{
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit3, QStringLiteral("0"));

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(MonitorRows(run)->rowCount(), 2, 10000);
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

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(MonitorRows(run)->rowCount(), 4, 20000);
    QTest::mouseClick(main.ButtonFinish, Qt::LeftButton);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(Row(MonitorRows(run), row)[0], QStringLiteral("TX"));
    QCOMPARE(Row(MonitorRows(run), 3), (QStringList{"RX", "0", "1(Err.Length)", ""}));
    QCOMPARE(main.Panel6->text(), QStringLiteral("False(3)"));
    QCOMPARE(StatisticsTexts(*run.Program->Statistics),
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

    run.ClickMenu(main.Resisters);
    TRegisters& registers = *main.Registers;
    TProgramFixture::Activate(&registers);
    QWidget* rows = registers.ListView1->viewport();
    QVERIFY(ChooseFromContextMenu(rows, QPoint(20, 10),
                                  {QStringLiteral("Show as"), QStringLiteral("Signed")})
                .Chosen);
    for (int row : {1, 2})
        QTest::mouseClick(rows, Qt::LeftButton, row == 1 ? Qt::NoModifier : Qt::ControlModifier,
                          registers.ListView1->visualRect(registers.Model->index(row, 0)).center());
    QVERIFY(ChooseFromContextMenu(rows, QPoint(20, 10), {QStringLiteral("Plot")}).Chosen);
    const TPlotSeries& plot = registers.PlotForm->Series();

    TProgramFixture::Activate(&main);
    const TPlotTime before = PlotClockNow();
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return plot.Size() >= 4; }, 20000));
    QTest::mouseClick(main.ButtonFinish, Qt::LeftButton);
    const TPlotTime after = PlotClockNow();

    const double signed1002 = std::int16_t(TModbusSlave::Pattern(1002));
    QCOMPARE(plot.Size(), std::size_t(4));
    for (std::size_t poll = 0; poll < 4; ++poll) {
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
    const TPlotSeries& attempts = main.Attempts.Series();
    QCOMPARE(attempts.Size(), std::size_t(4));
    QVERIFY(!std::isnan(attempts.Value(TAttemptTimeline::Answered, 0)));
    QVERIFY(!std::isnan(attempts.Value(TAttemptTimeline::FailedAnswer, 1)));

    // Polling stopped: the plot keeps what it has, and no more comes.
    QTest::qWait(1500);
    QCOMPARE(plot.Size(), std::size_t(4));
    QVERIFY(run.Boxes.empty());
}

QTEST_MAIN(PollWindowTest)
#include "PollWindowTest.moc"
