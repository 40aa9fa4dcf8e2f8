#include "ui/StatisticsForm.h"
#include "kit/LabeledEdit.h"
#include "tests/ui/WholeTexts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// The edits as the operator reads them, top to bottom.
QList<QLineEdit*> EditsTopToBottom(const TStatistics& form)
{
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
    void eightDigitCountersShowWhole();

private:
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
    // The eight counters' 228 pixels, and three turnaround rows under them; wider for a wider
    // face.
    QVERIFY(PlacedAsStated(Form->rect(), QRect(0, 0, 203, 228 + 3 * 27)));
    QCOMPARE(Form->pos(), QPoint(0, 0));
    QCOMPARE(Form->font().pixelSize(), 11);
    QCOMPARE(Form->findChildren<QLineEdit*>().size(), 11);
}

void StatisticsFormTest::editsStandInOneColumnWithTheirCaptions_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("caption");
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
    QCOMPARE(label->geometry().right() + 1, edit->x() - 3);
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
    QCOMPARE(TextsTopToBottom(*Form), QStringList(8, text) + QStringList(3, QString()));
}

void StatisticsFormTest::showTurnaroundWritesMilliseconds()
{
    TTurnaroundHistogram turnarounds;
    Form->ShowTurnaround(turnarounds);
    QCOMPARE(TextsTopToBottom(*Form).mid(8), QStringList(3, QString()));

    for (std::int64_t microseconds : {104'250, 2'000, 3'100'000, 9'960})
        turnarounds.Add(microseconds);
    Form->ShowTurnaround(turnarounds);
    QCOMPARE(Form->LabeledEdit9->text(), QStringLiteral("2.0"));
    QCOMPARE(Form->LabeledEdit11->text(), QStringLiteral("3100.0"));
    // Known to its bucket only: within a bucket's half width of the lower middle, 9.96 ms.
    const double median = Form->LabeledEdit10->text().toDouble();
    QVERIFY2(median > 9.96 / 1.075 && median < 9.96 * 1.075,
             qPrintable(Form->LabeledEdit10->text()));
    QCOMPARE(TextsTopToBottom(*Form).mid(0, 8), QStringList(8, QString()));

    turnarounds.Reset();
    Form->ShowTurnaround(turnarounds);
    QCOMPARE(TextsTopToBottom(*Form).mid(8), QStringList(3, QString()));
}

// A line edit scrolls a text wider than itself to its end, which hides the leading digits; a
// year of polls a second stays within eight.
void StatisticsFormTest::eightDigitCountersShowWhole()
{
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

QTEST_MAIN(StatisticsFormTest)
#include "StatisticsFormTest.moc"
