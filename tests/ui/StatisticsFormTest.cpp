/*
 * Checks the statistics window by itself, with no port or poll: each test fills counters, a
 * turnaround histogram or an attempt timeline by hand, passes them to the form and reads back its
 * fields and plots. Times go in as microseconds and are shown as milliseconds. The fields are
 * compared in their order on screen, because their object names follow another one. The drawing
 * tests also depend on whether the window is shown, so they count replots or wait for the window
 * before they look.
 */
#include "ui/StatisticsForm.h"
#include "kit/LabeledEdit.h"
#include "tests/ui/WholeTexts.h"
#include "ui/AttemptTimeline.h"
#include "ui/TurnaroundPictures.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The edits as the operator reads them, top to bottom.
QList<QLineEdit*> EditsTopToBottom(const TStatistics& form)
{
    // findChildren gives the edits in the order of the object tree, which need not be the order on
    // screen. Sorting by y is enough because the edits stand in one column, each at a height of
    // its own.
    QList<QLineEdit*> edits = form.findChildren<QLineEdit*>();
    std::sort(edits.begin(), edits.end(),
              [](const QLineEdit* a, const QLineEdit* b) { return a->y() < b->y(); });
    return edits;
}

QStringList TextsTopToBottom(const TStatistics& form)
{
    QStringList texts;
    for (const QLineEdit* edit : EditsTopToBottom(form))
        texts << edit->text();
    return texts;
}

} // namespace

class StatisticsFormTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so texts, size and visibility left by one never
    // reach the next.
    void init();
    void cleanup();

    void windowLooksLikeTheCounterPanel();
    void editsStandInOneColumnWithTheirCaptions_data();
    void editsStandInOneColumnWithTheirCaptions();
    void editsReadLikePlainTextAndStartEmpty();
    void showStatisticsWritesTheCounterEachFieldNames();
    void showStatisticsWritesPlainDecimal_data();
    void showStatisticsWritesPlainDecimal();
    void showTurnaroundWritesMilliseconds();
    void picturesShareTheRoomUnderTheFields();
    void histogramPictureShowsEveryBucket();
    void attemptPictureMarksTheFailedAttempts();
    void picturesAreDrawnOnlyWhileShown();
    void eightDigitCountersShowWhole();

private:
    // Owned from init() to cleanup(). It is never shown by init(); a test that needs a visible
    // window shows it itself.
    std::unique_ptr<TStatistics> Form;
};

void StatisticsFormTest::init()
{
    Form = std::make_unique<TStatistics>();
}

void StatisticsFormTest::cleanup()
{
    Form.reset();
}

void StatisticsFormTest::windowLooksLikeTheCounterPanel()
{
    QCOMPARE(Form->objectName(), QStringLiteral("Statistics"));
    QCOMPARE(Form->windowTitle(), QStringLiteral("Statistics"));
    QVERIFY(Form->windowFlags().testFlag(Qt::Tool));
    // The eight counters' 228 pixels, three turnaround rows under them, then the two pictures,
    // wider than the fields so that their axes have room.
    constexpr int FieldsBottom = 228 + 3 * 27;
    // 228 + 81 puts the end of the fields at 309, and two pictures of 190 make the height 689. The
    // second picture therefore starts at 499.
    QCOMPARE(Form->size(), QSize(420, FieldsBottom + 2 * 190));
    QCOMPARE(Form->pos(), QPoint(0, 0));
    QCOMPARE(Form->font().pixelSize(), 11);
    QCOMPARE(Form->findChildren<QLineEdit*>().size(), 11);
    Form->show();
    QCOMPARE(Form->HistogramPlot->geometry(), QRect(0, FieldsBottom, 420, 190));
    QCOMPARE(Form->AttemptPlot->geometry(), QRect(0, FieldsBottom + 190, 420, 190));
}

// A larger window gives its room to the pictures; the fields stay where they are.
void StatisticsFormTest::picturesShareTheRoomUnderTheFields()
{
    Form->show();
    // Copies the rectangles before the resize; reading them through the edits afterwards would
    // compare each place with itself.
    const QList<QRect> fields = [this] {
        QList<QRect> places;
        for (const QLineEdit* edit : EditsTopToBottom(*Form))
            places << edit->geometry();
        return places;
    }();
    // 901 - 309 leaves 592 pixels, an even number, so each picture gets 296 and the second starts
    // at 309 + 296 = 605.
    Form->resize(700, 901);
    QCOMPARE(Form->HistogramPlot->geometry(), QRect(0, 309, 700, 296));
    QCOMPARE(Form->AttemptPlot->geometry(), QRect(0, 605, 700, 296));
    for (int field = 0; field < fields.size(); ++field)
        QCOMPARE(EditsTopToBottom(*Form)[field]->geometry(), fields[field]);
}

void StatisticsFormTest::histogramPictureShowsEveryBucket()
{
    Form->show();
    TTurnaroundHistogram turnarounds;
    Form->ShowTurnaround(turnarounds);
    QVERIFY(Form->HistogramPlot->Bars->data()->isEmpty());

    // In milliseconds these run from 2.0 to 3100.0, the ends that the range check on the
    // horizontal axis uses. The three samples near 2 ms are why the vertical axis must reach at
    // least 3.
    const std::vector<std::int64_t> samples{2'000, 2'010, 2'020, 9'960, 104'250, 3'100'000};
    for (std::int64_t microseconds : samples)
        turnarounds.Add(microseconds);
    Form->ShowTurnaround(turnarounds);
    // A step from each bucket's lower edge, from the first bucket with answers to the last,
    // closed by a step down at the last one's end.
    std::int64_t drawn = 0;
    double previousKey = 0;
    const QCPGraphDataContainer& steps = *Form->HistogramPlot->Bars->data();
    for (auto step = steps.constBegin(); step != steps.constEnd(); ++step) {
        QVERIFY(step->key >= previousKey);
        previousKey = step->key;
        // A step's value is its bucket's count, so the sum over the steps equals the number of
        // samples only if no bucket is left out or drawn twice. The closing zeros add nothing.
        drawn += std::int64_t(step->value);
    }
    QCOMPARE(drawn, std::int64_t(samples.size()));
    QCOMPARE(steps.constBegin()->value, 0.0);
    QCOMPARE((steps.constEnd() - 1)->value, 0.0);
    const QCPRange shown = Form->HistogramPlot->xAxis->range();
    QVERIFY(shown.lower < 2.0 && shown.upper > 3100.0);
    QVERIFY(Form->HistogramPlot->yAxis->range().upper >= 3);
}

void StatisticsFormTest::attemptPictureMarksTheFailedAttempts()
{
    TAttemptTimeline attempts;
    constexpr TPlotTime Second = 1'000'000;
    constexpr TPlotTime Morning = 1'797'843'600 * Second;
    // An attempt is timed first and judged later: PollEnded gives the verdict for the attempts
    // since the previous PollEnded. So 12'000 and -1 both belong to the failed poll, the first
    // with an answer after 12 ms and the second, marked by -1, with none.
    attempts.AttemptTimed(Morning, 4'500);
    attempts.PollEnded(true);
    attempts.AttemptTimed(Morning + Second, 12'000);
    attempts.AttemptTimed(Morning + 2 * Second, -1);
    attempts.PollEnded(false);
    attempts.AttemptTimed(Morning + 3 * Second, 5'500);
    attempts.PollEnded(true);
    Form->ShowAttempts(attempts);
    Form->show();
    QApplication::setActiveWindow(Form.get());
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    Form->AttemptPlot->Refresh();

    // Values of one graph without its NaN points, which QCustomPlot treats as gaps in a line and
    // which compare unequal even to themselves.
    const auto drawn = [this](int line) {
        QList<double> values;
        for (const QCPGraphData& point : *Form->AttemptPlot->graph(line)->data())
            if (!std::isnan(point.value))
                values << point.value;
        return values;
    };
    QCOMPARE(drawn(TAttemptTimeline::Answered), (QList<double>{4.5, 5.5}));
    QCOMPARE(drawn(TAttemptTimeline::FailedAnswer), QList<double>{12.0});
    QCOMPARE(drawn(TAttemptTimeline::FailedSilent), QList<double>{0.0});
    // Nothing came back: along the top, on an axis of its own.
    QCPGraph* silent = Form->AttemptPlot->graph(TAttemptTimeline::FailedSilent);
    QCOMPARE(silent->valueAxis(), Form->AttemptPlot->yAxis2);
    // Pixel coordinates grow downwards, so a small distance from the top of the axis rectangle
    // means the marks lie along its upper edge.
    QVERIFY(silent->valueAxis()->coordToPixel(0) < Form->AttemptPlot->axisRect()->top() + 10);
    QVERIFY(Form->AttemptPlot->yAxis->range().contains(12.0));
    // The time axis is in seconds while the timeline takes microseconds, hence the division by
    // 1e6.
    QVERIFY(Form->AttemptPlot->xAxis->range().contains(double(Morning + 3 * Second) / 1e6));
}

// A poll shows its statistics whether the window is open or not; the pictures, dearer than the
// rest of a poll, are drawn only while they are seen, and once when the window opens.
void StatisticsFormTest::picturesAreDrawnOnlyWhileShown()
{
    int replots[2] = {0, 0};
    // Lets replots already queued while the form was built run before the counting starts;
    // otherwise they would be counted as drawn by a poll.
    QCoreApplication::processEvents();
    connect(Form->HistogramPlot, &QCustomPlot::beforeReplot, this, [&] { ++replots[0]; });
    connect(Form->AttemptPlot, &QCustomPlot::beforeReplot, this, [&] { ++replots[1]; });
    TTurnaroundHistogram turnarounds;
    TAttemptTimeline attempts;
    // Three polls of 4, 5 and 6 ms. The longest field must read 6.0 afterwards although the window
    // was never shown: the texts are kept up to date, only the drawing waits.
    for (int poll = 0; poll < 3; ++poll) {
        turnarounds.Add(4'000 + poll * 1'000);
        attempts.AttemptTimed(1'797'843'600'000'000 + poll * 1'000'000, 4'000 + poll * 1'000);
        attempts.PollEnded(true);
        Form->ShowStatistics(TMBStatistics{});
        Form->ShowTurnaround(turnarounds);
        Form->ShowAttempts(attempts);
        // Gives a queued replot its chance to run, so that a count of zero means none was asked
        // for and not that one is still pending.
        QCoreApplication::processEvents();
    }
    QCOMPARE(replots[0], 0);
    QCOMPARE(replots[1], 0);
    QCOMPARE(Form->LabeledEdit11->text(), QStringLiteral("6.0"));

    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    // At least one, not exactly one, since showing and laying out a window may draw more than
    // once. The events are then drained so that the count taken as a baseline below has settled.
    QTRY_VERIFY_WITH_TIMEOUT(replots[0] >= 1 && replots[1] >= 1, 2000);
    QCoreApplication::processEvents();
    std::int64_t drawn = 0;
    // The heights add up to the three samples collected while hidden, so opening the window draws
    // the latest data without another poll.
    for (const QCPGraphData& step : *Form->HistogramPlot->Bars->data())
        drawn += std::int64_t(step.value);
    QCOMPARE(drawn, std::int64_t(3));
    QCOMPARE(Form->AttemptPlot->graph(TAttemptTimeline::Answered)->data()->size(), 3);

    // Shown, each poll draws them again.
    const int opened = replots[0];
    turnarounds.Add(7'000);
    Form->ShowTurnaround(turnarounds);
    QTRY_COMPARE_WITH_TIMEOUT(replots[0], opened + 1, 2000);
    Form->hide();
    // Hidden again after having been shown: the count must stay where the last visible poll left
    // it.
    Form->ShowTurnaround(turnarounds);
    QCoreApplication::processEvents();
    QCOMPARE(replots[0], opened + 1);
}

// One row per field, in screen order. The tops start at 8 and go up by 27, so the eleventh field
// stands at 8 + 10 * 27 = 278. A field added between two others moves every top below it.
void StatisticsFormTest::editsStandInOneColumnWithTheirCaptions_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("caption");
    // Only the beginning of the tool tip; the test compares with startsWith, so the rest of the
    // text may change freely.
    QTest::addColumn<QString>("tip");

    QTest::newRow("requests first")
        << "LabeledEdit1" << 8 << "Количесво запросов" << "Requests";
    QTest::newRow("no answer second, under a later name")
        << "LabeledEdit8" << 35 << "Нет ответа" << "No answer";
    QTest::newRow("length errors")
        << "LabeledEdit2" << 62 << "Ошибок длины посылки" << "Frame length errors";
    QTest::newRow("address errors")
        << "LabeledEdit3" << 89 << "Ошибок адреса" << "Address errors";
    QTest::newRow("command errors fifth, under a later name")
        << "LabeledEdit7" << 116 << "Ошибок команды" << "Command errors";
    QTest::newRow("data length errors")
        << "LabeledEdit4" << 143 << "Ошибок длины данных" << "Data length errors";
    QTest::newRow("crc errors")
        << "LabeledEdit5" << 170 << "Ошибок CRC" << "CRC errors";
    QTest::newRow("device errors last of the counters")
        << "LabeledEdit6" << 197 << "Ошибок Устройства" << "Device errors";
    QTest::newRow("turnaround minimum under the counters")
        << "LabeledEdit9" << 224 << "Turnaround min (ms)" << "Shortest";
    QTest::newRow("turnaround median")
        << "LabeledEdit10" << 251 << "Turnaround median (ms)" << "Median";
    QTest::newRow("turnaround maximum")
        << "LabeledEdit11" << 278 << "Turnaround max (ms)" << "Longest";
    // clang-format on
}

void StatisticsFormTest::editsStandInOneColumnWithTheirCaptions()
{
    QFETCH(QString, name);
    QFETCH(int, top);
    QFETCH(QString, caption);
    QFETCH(QString, tip);

    auto* edit = Form->findChild<QLineEdit*>(name);
    QVERIFY(edit);
    QVERIFY(PlacedAsStated(edit->geometry(), QRect(136, top, 57, 21)));
    // One column, whatever the face.
    QCOMPARE(edit->x(), Form->LabeledEdit1->x());
    QCOMPARE(edit->accessibleName(), caption);

    const QLabel* label = EditCaption(edit);
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->buddy(), edit);
    // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the first one after
    // the label. Three pixels stay free between caption and field.
    QCOMPARE(label->geometry().right() + 1, edit->x() - 3);
    // center() rounds to whole pixels, so labels and edits of different heights may differ by one
    // and still be aligned.
    QVERIFY(qAbs(label->geometry().center().y() - edit->geometry().center().y()) <= 1);
    QVERIFY2(label->x() >= 0, "caption runs off the window's left edge");
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(caption));
    // The caption keeps its text; the tip says in English what the field counts.
    QVERIFY2(edit->toolTip().startsWith(tip), qPrintable(edit->toolTip()));
    QCOMPARE(label->toolTip(), edit->toolTip());
}

void StatisticsFormTest::editsReadLikePlainTextAndStartEmpty()
{
    for (const QLineEdit* edit : EditsTopToBottom(*Form)) {
        QVERIFY(edit->isReadOnly());
        QVERIFY(!edit->hasFrame());
        QCOMPARE(edit->palette().color(QPalette::Base), Form->palette().color(QPalette::Window));
        QCOMPARE(edit->text(), QString());
    }
}

void StatisticsFormTest::showStatisticsWritesTheCounterEachFieldNames()
{
    // Eight different values, so that two swapped counters cannot pass unnoticed. NoAnswer holds
    // 108 and is expected second, where its field stands on screen.
    TMBStatistics statistics;
    statistics.Requests = 101;
    statistics.LengthErrors = 102;
    statistics.AddressErrors = 103;
    statistics.CommandErrors = 104;
    statistics.DataLengthErrors = 105;
    statistics.CrcErrors = 106;
    statistics.DeviceErrors = 107;
    statistics.NoAnswer = 108;
    Form->ShowStatistics(statistics);

    QCOMPARE(TextsTopToBottom(*Form).mid(0, 8),
             (QStringList{"101", "108", "102", "103", "104", "105", "106", "107"}));
}

void StatisticsFormTest::showStatisticsWritesPlainDecimal_data()
{
    // clang-format off
    QTest::addColumn<std::int32_t>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero after ON") << 0 << "0";
    QTest::newRow("no thousands separator") << 12345 << "12345";
    QTest::newRow("largest counter") << std::numeric_limits<std::int32_t>::max() << "2147483647";
    QTest::newRow("a wrapped counter keeps its minus") << -7 << "-7";
    QTest::newRow("smallest counter") << std::numeric_limits<std::int32_t>::min()
                                      << "-2147483648";
    // clang-format on
}

void StatisticsFormTest::showStatisticsWritesPlainDecimal()
{
    QFETCH(std::int32_t, value);
    QFETCH(QString, text);

    TMBStatistics statistics;
    statistics.Requests = statistics.LengthErrors = statistics.AddressErrors =
        statistics.CommandErrors = statistics.DataLengthErrors = statistics.CrcErrors =
            statistics.DeviceErrors = statistics.NoAnswer = value;
    Form->ShowStatistics(statistics);
    // The eight counters carry the value and the three turnaround fields stay empty:
    // ShowStatistics must not write to them.
    QCOMPARE(TextsTopToBottom(*Form), QStringList(8, text) + QStringList(3, QString()));
}

void StatisticsFormTest::showTurnaroundWritesMilliseconds()
{
    TTurnaroundHistogram turnarounds;
    // Without samples there is no minimum, median or maximum, so the fields stay empty instead of
    // showing 0.0.
    Form->ShowTurnaround(turnarounds);
    QCOMPARE(TextsTopToBottom(*Form).mid(8), QStringList(3, QString()));

    // Added out of order, so neither the first nor the last sample is the shortest or the longest.
    // Sorted they are 2.0, 9.96, 104.25 and 3100.0 ms; with an even number the median is the lower
    // of the two middle ones, 9.96.
    for (std::int64_t microseconds : {104'250, 2'000, 3'100'000, 9'960})
        turnarounds.Add(microseconds);
    Form->ShowTurnaround(turnarounds);
    QCOMPARE(Form->LabeledEdit9->text(), QStringLiteral("2.0"));
    QCOMPARE(Form->LabeledEdit11->text(), QStringLiteral("3100.0"));
    // Known to its bucket only: within a bucket's half width of the lower middle, 9.96 ms.
    const double median = Form->LabeledEdit10->text().toDouble();
    // The factor 1.075 allows roughly 9.27 to 10.71 ms. The shortest and longest are compared
    // exactly, as they are not rounded to a bucket.
    QVERIFY2(median > 9.96 / 1.075 && median < 9.96 * 1.075,
             qPrintable(Form->LabeledEdit10->text()));
    QCOMPARE(TextsTopToBottom(*Form).mid(0, 8), QStringList(8, QString()));

    // An emptied histogram must clear the fields again, not leave the last figures standing.
    turnarounds.Reset();
    Form->ShowTurnaround(turnarounds);
    QCOMPARE(TextsTopToBottom(*Form).mid(8), QStringList(3, QString()));
}

// A line edit scrolls a text wider than itself to its end, which hides the leading digits; a
// year of polls a second stays within eight.
void StatisticsFormTest::eightDigitCountersShowWhole()
{
    // A year has 31,536,000 seconds, which is eight digits; 99999999 is the largest number of that
    // length. With a field 57 pixels wide, the 4 free pixels leave 53 for the digits.
    TMBStatistics statistics;
    statistics.Requests = statistics.LengthErrors = statistics.AddressErrors =
        statistics.CommandErrors = statistics.DataLengthErrors = statistics.CrcErrors =
            statistics.DeviceErrors = statistics.NoAnswer = 99999999;
    Form->ShowStatistics(statistics);
    Form->show();
    QApplication::setActiveWindow(Form.get());
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    // QLineEdit keeps 2 pixels free on either side of its text.
    for (const QLineEdit* edit : EditsTopToBottom(*Form))
        QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) + 4 <= edit->width(),
                 qPrintable(edit->objectName()));
}

// Supplies a main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(StatisticsFormTest)
#include "StatisticsFormTest.moc"
