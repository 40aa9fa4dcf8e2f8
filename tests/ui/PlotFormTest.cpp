/*
 * Drives the register window and the plot window as an operator would, then compares the series,
 * the drawn graphs and the saved files with expected values. Tests take one of two routes. On the
 * first, ChooseShowAs, SelectRows and PlotSelectedRows open a plot from the register table, and
 * Poll feeds it through TRegisters. On the second, PlotOf builds a plot window without a table and
 * feeds it with AddPoll. Registers->PlotForm may be used once PlotSelectedRows has run, and the
 * register window is activated again before more rows are picked from it.
 */
#include "ui/PlotForm.h"
#include "kit/ErrorGuard.h"
#include "support/TempDir.h"
#include "tests/ui/ContextMenu.h"
#include "tests/ui/PlotCsvReader.h"
#include "ui/PlotCanvas.h"
#include "ui/RegistersForm.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTreeView>
#include <QtTest>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

enum TColumn { RegColumn, DataColumn };

constexpr double Gap = PlotGap;
// A second of plot time.
constexpr TPlotTime Second = 1'000'000;
// 2026-12-21 09:00:00 UTC.
constexpr TPlotTime Morning = 1'797'843'600 * Second;
// The same moment as Morning in seconds, the unit of the x axis, while samples carry microseconds.
// Sample 99 of a plot sampled once a second lies at MorningKey + 99.
constexpr double MorningKey = 1'797'843'600.0;

// Values as a test compares them: a gap equals a gap.
QList<QString> Texts(const std::vector<double>& values)
{
    // NaN is not equal to itself, so the numbers could not be compared directly. Seventeen
    // significant digits are enough to tell any two different doubles apart.
    QList<QString> texts;
    for (double value : values)
        texts << (std::isnan(value) ? QStringLiteral("gap") : QString::number(value, 'g', 17));
    return texts;
}

std::vector<double> LineValues(const TPlotSeries& series, std::size_t line)
{
    std::vector<double> values;
    for (std::size_t sample = 0; sample < series.Size(); ++sample)
        values.push_back(series.Value(line, sample));
    return values;
}

// Reads the points the canvas handed to the graph, not the series behind it, so the canvas must
// have been refreshed since the last sample.
std::vector<double> DrawnValues(const QCPGraph* graph)
{
    std::vector<double> values;
    for (const QCPGraphData& point : *graph->data())
        values.push_back(point.value);
    return values;
}

QStringList LineNames(const TPlotForm& plot)
{
    QStringList names;
    for (int line = 0; line < plot.Canvas->graphCount(); ++line)
        names << plot.Canvas->graph(line)->name();
    return names;
}

void Activate(QWidget* window)
{
    // Waits until the window system reports the window active, so that the clicks and menus that
    // follow reach this window and not the one used before.
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

} // namespace

// Qt Test runs each private slot as a test of its own, with init before it and cleanup after it.
// The helpers stand outside the slots section so that they are not run as tests.
class PlotFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void plotTakesEachRowAsShowAsReadsIt();
    void aPollWithoutAValueLeavesAGap();
    void aPlotHasSixteenLinesAtMost();
    void clearStartsOver();
    void csvExportReadsBackTheSamePoints();
    void csvExportThroughItsDialog();
    void pngExportIsThePicture();
    void aFailedExportNamesTheFile();
    void wheelZoomsDragPansAndDoubleClickAutoscales();
    void pauseHoldsThePicture();
    void crosshairShowsTheTimeAndTheValues();

private:
    void Fill(std::int32_t start, const QList<std::uint16_t>& values);
    void SelectRows(const QList<int>& rows);
    void ChooseShowAs(const QString& caption);
    void PlotSelectedRows();
    // A poll's end with these values for registers from start on.
    void Poll(TPlotTime at, std::uint16_t start, const QList<std::uint16_t>& values);
    // A plot window of its own with one line of samples once a second.
    void PlotOf(const std::vector<double>& values);

    std::unique_ptr<TRegisters> Registers;
    // Set by PlotOf alone; it stays null in the tests that plot through Registers, whose window is
    // Registers->PlotForm.
    std::unique_ptr<TPlotForm> Plot;
    // The error texts shown since init, collected here in place of message boxes that would wait
    // for a click.
    QStringList Errors;
};

void PlotFormTest::init()
{
    Errors.clear();
    // The presenter captures this test object, so cleanup has to take it down again.
    SetErrorPresenter(
        [this](QWidget*, const QString&, const QString& text, const QString&) { Errors << text; });
    // HexMode lives outside this class, so a value left by an earlier test would carry over.
    HexMode = false;
    Registers = std::make_unique<TRegisters>();
    Registers->resize(240, 498);
    Activate(Registers.get());
}

void PlotFormTest::cleanup()
{
    // The windows go before the presenter, so an error reported while they close still lands in
    // Errors.
    Plot.reset();
    Registers.reset();
    SetErrorPresenter(nullptr);
}

void PlotFormTest::Fill(std::int32_t start, const QList<std::uint16_t>& values)
{
    // Row 0 shows register start, and the rows run on from there without holes. No poll ends here,
    // so filling the table adds no sample to a plot.
    Registers->FillRows(start, std::int32_t(values.size()));
    for (int i = 0; i < values.size(); ++i)
        Registers->SetRegisterValue(std::uint16_t(start + i), values[i]);
}

void PlotFormTest::SelectRows(const QList<int>& rows)
{
    bool first = true;
    for (int row : rows) {
        const QModelIndex index = Registers->Model->index(row, RegColumn);
        // The click needs a point inside the viewport, so the row is scrolled into view before its
        // rectangle is asked for.
        Registers->ListView1->scrollTo(index);
        // The first click carries no modifier and replaces the old selection; the later ones hold
        // Ctrl and add to it.
        QTest::mouseClick(Registers->ListView1->viewport(), Qt::LeftButton,
                          first ? Qt::NoModifier : Qt::ControlModifier,
                          Registers->ListView1->visualRect(index).center());
        first = false;
    }
}

void PlotFormTest::ChooseShowAs(const QString& caption)
{
    // The captions are the path through the menu: the submenu first, then the format in it. A line
    // keeps the format that was set when it was plotted, so this comes before PlotSelectedRows.
    QVERIFY(ChooseFromContextMenu(Registers->ListView1->viewport(), QPoint(20, 10),
                                  {QStringLiteral("Show as"), caption})
                .Chosen);
}

void PlotFormTest::PlotSelectedRows()
{
    QVERIFY(ChooseFromContextMenu(Registers->ListView1->viewport(), QPoint(20, 10),
                                  {QStringLiteral("Plot")})
                .Chosen);
    // Callers dereference PlotForm right after this. The first call opens the window, and later
    // calls add their lines to the same one.
    QVERIFY(Registers->PlotForm);
}

void PlotFormTest::Poll(TPlotTime at, std::uint16_t start, const QList<std::uint16_t>& values)
{
    for (int i = 0; i < values.size(); ++i)
        Registers->SetRegisterValue(std::uint16_t(start + i), values[i]);
    // Ending the poll is what takes the sample, so the values have to be set before it. An empty
    // list gives a sample with a gap on each line.
    Registers->PollEnded(at);
}

void PlotFormTest::PlotOf(const std::vector<double>& values)
{
    Plot = std::make_unique<TPlotForm>();
    Plot->AddLine(QStringLiteral("1000 Signed"), TPlotForm::TValueKind::Integer);
    // Sample i lies i seconds after Morning, so with three values the last is at MorningKey + 2.
    for (std::size_t i = 0; i < values.size(); ++i)
        Plot->AddPoll(Morning + TPlotTime(i) * Second, std::vector<double>{values[i]});
    Activate(Plot.get());
    // Draws at once instead of waiting for the refresh timer, so the tests can read axis ranges
    // and items straight away.
    Plot->Canvas->Refresh();
}

// Each line keeps the format it was plotted with, whatever the table shows later; a 32-bit
// format plots the pair a row belongs to, and a register plotted already is not plotted again.
void PlotFormTest::plotTakesEachRowAsShowAsReadsIt()
{
    // 21.5f is 0x41AC0000, so high is 0x41AC and low is 0. Setting the sign bit turns high into
    // 0xC1AC, which the second poll uses for -21.5.
    const auto bits = std::bit_cast<std::uint32_t>(21.5f);
    const auto high = std::uint16_t(bits >> 16), low = std::uint16_t(bits);
    Fill(1000, {0, 0, 0, 0, 0, 0});

    ChooseShowAs(QStringLiteral("Signed"));
    SelectRows({0});
    PlotSelectedRows();
    Activate(Registers.get());
    ChooseShowAs(QStringLiteral("Unsigned"));
    SelectRows({1});
    PlotSelectedRows();
    Activate(Registers.get());
    ChooseShowAs(QStringLiteral("32-bit float (ABCD)"));
    // Row 3 is register 1003, the second half of its pair; the line must still be named and read
    // as 1002:1003.
    SelectRows({3});
    PlotSelectedRows();
    Activate(Registers.get());
    ChooseShowAs(QStringLiteral("32-bit float (CDAB)"));
    // Rows 4 and 5 belong to one pair and give one line. Row 0 belongs to the pair 1000:1001,
    // whose first register is plotted already, so it adds nothing and four lines remain.
    SelectRows({4, 5, 0});
    PlotSelectedRows();
    QVERIFY(Registers->PlotForm->isVisible());

    const TPlotForm& plot = *Registers->PlotForm;
    QCOMPARE(LineNames(plot), (QStringList{"1000 Signed", "1001", "1002:1003 32-bit float (ABCD)",
                                           "1004:1005 32-bit float (CDAB)"}));

    Activate(Registers.get());
    ChooseShowAs(QStringLiteral("Hex"));
    // The same word 0xFFFE goes to a signed and an unsigned line and must read as -2 and 65534.
    // The last two pairs hold 21.5 in opposite word order.
    Poll(Morning, 1000, {0xFFFE, 0xFFFE, high, low, low, high});
    Poll(Morning + Second, 1000, {0x8000, 7, high, 0, 0, 0xC1AC});
    const TPlotSeries& series = plot.Series();
    QCOMPARE(series.Size(), std::size_t(2));
    QCOMPARE(series.Time(0), Morning);
    QCOMPARE(series.Time(1), Morning + Second);
    QCOMPARE(Texts(LineValues(series, 0)), Texts({-2, -32768}));
    QCOMPARE(Texts(LineValues(series, 1)), Texts({65534, 7}));
    QCOMPARE(Texts(LineValues(series, 2)), Texts({21.5, std::bit_cast<float>(high << 16)}));
    QCOMPARE(Texts(LineValues(series, 3)), Texts({21.5, -21.5}));
}

// A value counts for the poll it came in, and only for it: a register a poll did not bring,
// or one half of a pair, is a gap, and a failed poll is a gap on every line.
void PlotFormTest::aPollWithoutAValueLeavesAGap()
{
    Fill(1000, {0, 0, 0});
    ChooseShowAs(QStringLiteral("32-bit signed (ABCD)"));
    // Row 0 plots the pair 1000:1001 and row 2 the single register 1002, so one poll can bring a
    // value to one line and leave a gap on the other.
    SelectRows({0});
    PlotSelectedRows();
    Activate(Registers.get());
    ChooseShowAs(QStringLiteral("Unsigned"));
    SelectRows({2});
    PlotSelectedRows();

    // Both words at 0xFFFF make the signed pair -1. The next poll brings register 1000 alone,
    // which is half a pair, and the one after it brings nothing.
    Poll(Morning, 1000, {0xFFFF, 0xFFFF, 12});
    Poll(Morning + 1 * Second, 1000, {0});
    Poll(Morning + 2 * Second, 1000, {});
    // Register 1000 is missing here. The 0 it got two polls ago must not be joined with the new 1,
    // so the pair is a gap while 1002 gets 13.
    Poll(Morning + 3 * Second, 1001, {1, 13});
    Poll(Morning + 4 * Second, 1000, {0, 1, 14});
    // Rows rebuilt elsewhere: the plotted registers still take the values that reach the window.
    Registers->FillRows(2000, 2);
    Poll(Morning + 5 * Second, 1000, {0, 2, 15});

    const TPlotSeries& series = Registers->PlotForm->Series();
    QCOMPARE(Texts(LineValues(series, 0)), Texts({-1, Gap, Gap, Gap, 1, 2}));
    QCOMPARE(Texts(LineValues(series, 1)), Texts({12, Gap, Gap, 13, 14, 15}));

    // The window draws the gaps as breaks.
    Activate(Registers->PlotForm.get());
    Registers->PlotForm->Canvas->Refresh();
    QCOMPARE(Texts(DrawnValues(Registers->PlotForm->Canvas->graph(0))),
             Texts({-1, Gap, Gap, Gap, 1, 2}));
}

void PlotFormTest::aPlotHasSixteenLinesAtMost()
{
    Registers->FillRows(0, 20);
    Registers->ListView1->setFocus();
    // Selects all 20 rows, four more than a plot takes. The first 16 are kept, so the last line is
    // register 15, and the status text counts the other four.
    QTest::keyClick(Registers->ListView1, Qt::Key_A, Qt::ControlModifier);
    PlotSelectedRows();
    const TPlotForm& plot = *Registers->PlotForm;
    QCOMPARE(plot.LineCount(), std::size_t(16));
    QCOMPARE(LineNames(plot).last(), QStringLiteral("15"));
    QCOMPARE(plot.StatusText->text(),
             QStringLiteral("The plot draws 16 lines at most: 4 rows not added."));

    Poll(Morning, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    QCOMPARE(Texts(LineValues(plot.Series(), 15)), Texts({16}));
}

void PlotFormTest::clearStartsOver()
{
    Fill(1000, {5, 6});
    SelectRows({0, 1});
    PlotSelectedRows();
    Poll(Morning, 1000, {5, 6});
    TPlotForm& plot = *Registers->PlotForm;
    Activate(&plot);
    plot.ClearAction->trigger();
    QCOMPARE(plot.LineCount(), std::size_t(0));
    QCOMPARE(plot.Series().Size(), std::size_t(0));
    QCOMPARE(plot.Canvas->graphCount(), 0);
    // No line is left after clearing, so this poll must not add a sample.
    Poll(Morning + Second, 1000, {5, 6});
    QCOMPARE(plot.Series().Size(), std::size_t(0));

    Activate(Registers.get());
    SelectRows({1});
    PlotSelectedRows();
    Poll(Morning + 2 * Second, 1000, {5, 6});
    // The reference taken before clearing still serves, because the rows go to the same window.
    // The single value shows that the new line starts with the poll after it was added.
    QCOMPARE(LineNames(plot), QStringList{"1001"});
    QCOMPARE(Texts(LineValues(plot.Series(), 0)), Texts({6}));
}

void PlotFormTest::csvExportReadsBackTheSamePoints()
{
    const TTempDir folder;
    Fill(1000, {0, 0, 0});
    ChooseShowAs(QStringLiteral("32-bit float (CDAB)"));
    SelectRows({0});
    PlotSelectedRows();
    Activate(Registers.get());
    ChooseShowAs(QStringLiteral("Signed"));
    SelectRows({2});
    PlotSelectedRows();
    // In CDAB order the low word comes first, so 0xCCCD and 0x3DCC make 0x3DCCCCCD, the float
    // nearest to 0.1. The odd microseconds would be lost if times were written in milliseconds.
    Poll(Morning + 123'457, 1000, {0xCCCD, 0x3DCC, 0xFFFF});
    // A poll without values still needs its row, with a time and two empty fields.
    Poll(Morning + Second, 1000, {});
    Poll(Morning + 2 * Second + 1, 1002, {0x7FFF});

    TPlotForm& plot = *Registers->PlotForm;
    plot.SaveCsv(QString::fromStdString(folder.Path() + "/plot.csv"));
    const TPlotCsv read = ReadPlotCsv(folder.ReadFile("plot.csv"));
    QCOMPARE(read.Names,
             (std::vector<std::string>{"1000:1001 32-bit float (CDAB)", "1002 Signed"}));
    QCOMPARE(read.Times, (std::vector<std::int64_t>{Morning + 123'457, Morning + Second,
                                                    Morning + 2 * Second + 1}));
    QCOMPARE(Texts(read.Values[0]), Texts(LineValues(plot.Series(), 0)));
    QCOMPARE(Texts(read.Values[1]), Texts(LineValues(plot.Series(), 1)));
    // The expected value is the float widened to double, about 0.10000000149. A file holding a
    // plain 0.1 would fail here.
    QCOMPARE(Texts(read.Values[0]), Texts({double(0.1f), Gap, Gap}));
}

void PlotFormTest::csvExportThroughItsDialog()
{
    const TTempDir folder;
    PlotOf({3, Gap, 4});
    // Queued before the action is triggered, because the trigger does not return until the modal
    // dialog closes. The timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, this, [&folder] {
        (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; });
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectFile(QString::fromStdString(folder.Path() + "/morning"));
        // accept is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
    Plot->ExportCsvAction->trigger();
    QVERIFY(Errors.isEmpty());
    // The name was chosen without a suffix, so finding morning.csv also shows that the export adds
    // it.
    const TPlotCsv read = ReadPlotCsv(folder.ReadFile("morning.csv"));
    QCOMPARE(Texts(read.Values[0]), Texts({3, Gap, 4}));
}

void PlotFormTest::pngExportIsThePicture()
{
    const TTempDir folder;
    PlotOf({1, 3, 2});
    Plot->SavePng(QString::fromStdString(folder.Path() + "/plot.png"));
    const QImage image(QString::fromStdString(folder.Path() + "/plot.png"));
    // The picture is saved in device pixels, so on a screen with a ratio of 2 it is twice the
    // widget's size each way.
    QCOMPARE(image.size(), Plot->Canvas->size() * Plot->Canvas->devicePixelRatioF());
    // A loaded PNG may use another pixel format than the pixmap, and QImage counts that as a
    // difference, so both are brought to one format first.
    QCOMPARE(image, Plot->Canvas->toPixmap().toImage().convertToFormat(image.format()));
}

void PlotFormTest::aFailedExportNamesTheFile()
{
    PlotOf({1});
    const std::function<void(const QString&)> saves[] = {
        [this](const QString& path) { Plot->SaveCsv(path); },
        [this](const QString& path) { Plot->SavePng(path); }};
    for (const auto& save : saves) {
        try {
            save(QStringLiteral("/nonexistent-folder/plot"));
            QFAIL("saved into a folder that does not exist");
        } catch (const std::runtime_error& error) {
            // What follows the colon is left out of the comparison, and the whole message is
            // printed if the start does not match.
            QVERIFY2(QString::fromUtf8(error.what())
                         .startsWith(
                             QStringLiteral("Cannot save the plot to /nonexistent-folder/plot: ")),
                     error.what());
        }
    }
}

void PlotFormTest::wheelZoomsDragPansAndDoubleClickAutoscales()
{
    std::vector<double> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(i % 10);
    PlotOf(values);
    TPlotCanvas& canvas = *Plot->Canvas;
    const QCPRange all = canvas.xAxis->range();
    QVERIFY(Plot->AutoscaleAction->isChecked());
    // Autoscale leaves a margin, so the range lies strictly outside the first and last samples, at
    // 0 and 99 seconds.
    QVERIFY(all.lower < MorningKey && all.upper > MorningKey + 99);

    const QPoint centre = canvas.axisRect()->rect().center();
    // An angle of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(centre, canvas.mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &wheel);
    const QCPRange zoomed = canvas.xAxis->range();
    QVERIFY2(zoomed.size() < all.size() * 0.95, qPrintable(QString::number(zoomed.size())));
    // Zooming by hand has to switch autoscale off in the menu action and in the canvas alike, or
    // the next refresh would undo the zoom.
    QVERIFY(!Plot->AutoscaleAction->isChecked());
    QVERIFY(!canvas.Autoscale());

    QTest::mousePress(&canvas, Qt::LeftButton, {}, centre);
    QTest::mouseMove(&canvas, centre + QPoint(100, 0));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, centre + QPoint(100, 0));
    const QCPRange panned = canvas.xAxis->range();
    // Dragging to the right pulls earlier times into view, so the lower end falls while the width
    // stays.
    QVERIFY2(panned.lower < zoomed.lower, qPrintable(QString::number(panned.lower - zoomed.lower)));
    QCOMPARE(panned.size(), zoomed.size());
    // A new sample does not move the operator's view.
    Plot->AddPoll(Morning + 100 * Second, std::vector<double>{5});
    // Two refresh periods give the canvas time to move the view if it were going to.
    QTest::qWait(TPlotCanvas::RefreshMs * 2);
    QCOMPARE(canvas.xAxis->range().lower, panned.lower);

    QTest::mouseDClick(&canvas, Qt::LeftButton, {}, centre);
    QVERIFY(Plot->AutoscaleAction->isChecked());
    QVERIFY(canvas.xAxis->range().upper > MorningKey + 100);
}

void PlotFormTest::pauseHoldsThePicture()
{
    PlotOf({1, 2, 3});
    TPlotCanvas& canvas = *Plot->Canvas;
    Plot->PauseAction->trigger();
    QVERIFY(Plot->PauseAction->isChecked());
    const QCPRange held = canvas.xAxis->range();
    // The sample lies far outside the held view on both axes, at 10 seconds and a value of 50, so
    // any rescaling would show.
    Plot->AddPoll(Morning + 10 * Second, std::vector<double>{50});
    QTest::qWait(TPlotCanvas::RefreshMs * 2);
    QCOMPARE(canvas.xAxis->range().upper, held.upper);
    // Pausing holds the drawing, not the collecting: the fourth sample is stored.
    QCOMPARE(Plot->Series().Size(), std::size_t(4));

    Plot->PauseAction->trigger();
    // The picture catches up on a timed refresh, so the test waits for the range to change instead
    // of reading it at once.
    QVERIFY(QTest::qWaitFor([&] { return canvas.xAxis->range().upper > MorningKey + 10; }));
    QVERIFY(canvas.yAxis->range().upper > 50);
}

void PlotFormTest::crosshairShowsTheTimeAndTheValues()
{
    PlotOf({-2, Gap, 7, 8});
    TPlotCanvas& canvas = *Plot->Canvas;
    const QDateTime morning = QDateTime::fromMSecsSinceEpoch(Morning / 1000);
    const QString time = morning.addMSecs(2500).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Halfway between 7 at 2 seconds and 8 at 3 seconds the text gives the earlier value, under
    // the time of the cursor rather than that of the sample.
    QCOMPARE(canvas.CrosshairText(MorningKey + 2.5), time + QStringLiteral("\n1000 Signed: 7"));
    // At 1.2 seconds the gap at 1 second applies; neither -2 nor 7 may be borrowed from its
    // neighbours.
    QVERIFY(canvas.CrosshairText(MorningKey + 1.2).endsWith(QStringLiteral(": no value")));
    // Before the first sample the text is the time alone, with no row for the line.
    QVERIFY(!canvas.CrosshairText(MorningKey - 5).contains(u'\n'));

    // Looks the label up among the canvas items by type and gives null if there is none, so the
    // first check below shows that it exists before any hover.
    const auto label = [&canvas]() -> QCPItemText* {
        for (int item = 0; item < canvas.itemCount(); ++item)
            if (auto* text = qobject_cast<QCPItemText*>(canvas.item(item)))
                return text;
        return nullptr;
    };
    QVERIFY(label());
    const QPoint at(int(canvas.xAxis->coordToPixel(MorningKey + 2.5)),
                    canvas.axisRect()->rect().center().y());
    // A hover with no button held; QTest's mouseMove moves the cursor, which offscreen does not.
    QMouseEvent hover(QEvent::MouseMove, at, canvas.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&canvas, &hover);
    QVERIFY(label()->visible());
    // The position was cut to a whole pixel, so the expected text is worked out from that pixel
    // and not from 2.5 seconds.
    QCOMPARE(label()->text(), canvas.CrosshairText(canvas.xAxis->pixelToCoord(at.x())));
    QVERIFY(label()->text().endsWith(QStringLiteral("1000 Signed: 7")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&canvas, &leave);
    QVERIFY(!label()->visible());
}

// Supplies a main that creates the QApplication and runs the slots. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(PlotFormTest)
#include "PlotFormTest.moc"
