/*
 * Drives the monitor window the way a user would and checks what its list, menus, dialog,
 * clipboard and screen show. Each test feeds numbered or hand-made frames through AddFrame and
 * reads the result back from the view's model, the scroll bar or a saved file. A new window is
 * built before every test and data row and torn down after it, together with the error presenter
 * and the default locale. Scrolling and painting happen through queued events, so tests wait for a
 * state or pump events before they compare. Mouse and keyboard tests need the window shown first,
 * because widget positions and shortcuts depend on it.
 */
#include "ui/MonitorForm.h"
#include "kit/ErrorGuard.h"
#include "kit/FormFont.h"
#include "support/EventLoopWait.h"
#include "support/PaintCounter.h"
#include "support/ShownFrame.h"
#include "support/TempDir.h"
#include "ui/MonitorModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>
#include <memory>

// Lets QTest carry a ByteString in a data column. The macro has to stand at global scope, so it
// comes before the unnamed namespace.
Q_DECLARE_METATYPE(ByteString)

namespace {

// Each row's bytes tell its number, so any change of order shows.
TMBFrame NumberedFrame(int number)
{
    // The number goes into the last two bytes, high byte first: 500 is 0x01F4 and gives 01 03 01
    // F4. Numbers repeat from 65536 on, so tests must stay below that.
    return Frame({0x01, 0x03, std::uint8_t(number >> 8), std::uint8_t(number)});
}

// The message text expected for NumberedFrame of the same number, each byte led by a blank: 500
// gives " 01 03 01 F4".
QString NumberedMessage(int number)
{
    // The digits are padded to two and come out in lower case, so the whole string is turned to
    // upper case at the end.
    return QStringLiteral(" 01 03 %1 %2")
        .arg(number >> 8, 2, 16, QLatin1Char('0'))
        .arg(number & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// A frame that carries measured timing, with its error and exception codes left at what Frame sets
// by default.
TMBFrame Answer(ByteString raw, const TReadTiming& timing)
{
    TMBFrame frame = Frame(std::move(raw));
    frame.Timing = timing;
    return frame;
}

// Files cannot grow past a limit while it is set, as on a full disk.
class TFileSizeLimit {
public:
    // The limit applies to the whole process, so an object of this class should live just around
    // the write that has to fail.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &Saved);
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with an error the program can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged
        // process may raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        // The limit is lifted before the signal gets its default action back; in the other order a
        // write in between could end the process.
        setrlimit(RLIMIT_FSIZE, &Saved);
        std::signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit Saved{};
};

} // namespace

// QTest calls init and cleanup around each slot and each data row, so no rows, selection or scroll
// position carry over from one case to the next.
class MonitorFormTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowHasItsLayout();
    void rowTexts_data();
    void rowTexts();
    void timeColumnFollowsTheLocale();
    void rowsStayInArrivalOrder();
    void clearOnAnEmptyList();
    void clearEmptiesAFullListAndNewRowsStartAtTheTop();
    void viewFollowsTheNewestRow();
    void rowsAddedWhileHiddenAreInViewWhenShown();
    void clickingARowScrollsDown();
    void hiddenListScrollsWhenShown();
    void aPollIsPaintedOnce();
    void shownListMatchesAFullRepaint();
    void saveLogWritesTheChosenFormat_data();
    void saveLogWritesTheChosenFormat();
    void failedSaveShowsTheReasonAndLeavesNoFile();
    void copyPutsTheSelectedRowsOnTheClipboard();
    void tooltipShowsTheInstantAndTheAnswerTiming_data();
    void tooltipShowsTheInstantAndTheAnswerTiming();
    void aFrameWithItsTimeShowsThatInstant();

private:
    // Display text of one cell, as the list's model gives it.
    QString Cell(int row, int column) const;
    int RowCount() const;
    bool RowFullyVisible(int row) const;
    void ClickClear();
    void ShowWindow();
    void SaveThroughTheDialog(const QString& path);
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {});
    QStringList Row(int row) const;

    // Built in init and destroyed in cleanup; the helpers below use it without a null check.
    std::unique_ptr<TMonitors> Window;
    // Texts reported through the presenter that the failed-save test installs; emptied in cleanup.
    QStringList Errors;
};

void MonitorFormTest::init()
{
    Window = std::make_unique<TMonitors>();
}

void MonitorFormTest::cleanup()
{
    // The window goes first, while the presenter is still in place. The presenter's lambda holds
    // this object, so it is dropped before the texts it writes to are cleared.
    Window.reset();
    SetErrorPresenter({});
    Errors.clear();
    // The locale test changes the process-wide default, which would otherwise carry over into the
    // tests that run after it.
    QLocale::setDefault(QLocale::system());
}

QString MonitorFormTest::Cell(int row, int column) const
{
    // Reads through the model attached to the view, so a test sees what the list displays. A cell
    // without a value reads as an empty string.
    const QAbstractItemModel* model = Window->ListView2->model();
    return model->data(model->index(row, column)).toString();
}

int MonitorFormTest::RowCount() const
{
    return Window->ListView2->model()->rowCount();
}

bool MonitorFormTest::RowFullyVisible(int row) const
{
    const QTableView* view = Window->ListView2;
    // The rectangle is in viewport coordinates and invalid for a row that does not exist. A row
    // cut off at the edge counts as not visible, and only the first column is looked at.
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    return rect.isValid() && view->viewport()->rect().contains(rect);
}

// As an operator does it: a click on the menu bar's entry.
void MonitorFormTest::ClickClear()
{
    // The entry's place is known once the menu bar is laid out, so ShowWindow has to come before
    // this.
    QMenuBar* bar = Window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(Window->Clear1).center());
}

void MonitorFormTest::ShowWindow()
{
    Window->show();
    // Key sequences reach their shortcut only in an active window, hence the activation and the
    // wait. A failed check leaves just this helper: the test is marked as failed but its next
    // lines still run.
    QApplication::setActiveWindow(Window.get());
    QVERIFY(QTest::qWaitForWindowActive(Window.get()));
}

// As an operator saves: Ctrl+S, a name typed into the file dialog, Enter.
void MonitorFormTest::SaveThroughTheDialog(const QString& path)
{
    bool typed = false;
    // Queued before the shortcut is sent, because the modal dialog runs its own event loop inside
    // the key press. The timer fires in that loop and fills in the dialog while the line that
    // opened it has not returned.
    QTimer::singleShot(0, this, [&] {
        QFileDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        // No dialog appeared within the wait: typed stays false and the check at the end fails.
        if (!dialog)
            return;
        if (path.endsWith(QStringLiteral(".csv")))
            dialog->selectNameFilter(QStringLiteral("CSV (*.csv)"));
        // Typed text opens the name completer, whose popup would take the Enter.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The line edit is looked up by the object name it has in Qt's own file dialog; a native
        // dialog would have no such child.
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        // An accepted name closes the dialog. If it is still open, it has to be rejected, or its
        // event loop would never end and the test would hang.
        typed = !dialog->isVisible();
        if (!typed)
            dialog->reject();
    });
    QTest::keySequence(Window.get(), QKeySequence::Save);
    QVERIFY(typed);
}

void MonitorFormTest::ClickRow(int row, Qt::KeyboardModifiers modifiers)
{
    // Clicks the middle of the row's first column. The row has to be scrolled into view, since the
    // position is taken relative to the viewport.
    const QRect rect = Window->ListView2->visualRect(Window->ListView2->model()->index(row, 0));
    QTest::mouseClick(Window->ListView2->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// The five display texts of a row in column order; joined with tabs they are what the text log and
// the clipboard should hold.
QStringList MonitorFormTest::Row(int row) const
{
    QStringList texts;
    for (int column = 0; column < 5; ++column)
        texts << Cell(row, column);
    return texts;
}

void MonitorFormTest::windowHasItsLayout()
{
    // Sizes and column widths are final only after the window has been laid out on screen.
    ShowWindow();
    QCOMPARE(Window->objectName(), QStringLiteral("Monitors"));
    QCOMPARE(Window->windowTitle(), QStringLiteral("Monitor"));
    QCOMPARE(Window->windowType(), Qt::Tool);
    QCOMPARE(Window->pos(), QPoint(0, 0));
    QCOMPARE(Window->centralWidget(), Window->ListView2);
    QCOMPARE(Window->centralWidget()->size(), QSize(666, 295));
    QCOMPARE(Window->font(), FormFont());
    QCOMPARE(Window->ClearAction->objectName(), QStringLiteral("ClearAction"));

    const QList<QAction*> entries = Window->menuBar()->actions();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0]->objectName(), QStringLiteral("Clear1"));
    QCOMPARE(entries[0]->text(), QStringLiteral("Clear"));
    QCOMPARE(entries[1]->objectName(), QStringLiteral("SaveLog1"));
    QCOMPARE(entries[1]->text(), QStringLiteral("Save log..."));
    QCOMPARE(Window->SaveLogAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(Window->ListView2->selectionMode(), QAbstractItemView::ExtendedSelection);

    const QHeaderView* header = Window->ListView2->horizontalHeader();
    const QStringList titles{"Time", "RX/TX", "ExcCode", "ErrCode", "Message"};
    // The error column is wider than its stated 55 pixels: "4(Err.Length)" needs more.
    const int errorWidth = header->sectionSize(3);
    QVERIFY(errorWidth > 55);
    // The first three columns take 100 + 50 + 55 = 205 pixels and the message column takes what is
    // left. With a viewport of 660 and an error column of 90 that would be 365.
    const int remaining = Window->ListView2->viewport()->width() - 205 - errorWidth;
    const QList<int> widths{100, 50, 55, errorWidth, remaining};
    for (int column = 0; column < titles.size(); ++column) {
        QCOMPARE(Window->ListView2->model()->headerData(column, Qt::Horizontal).toString(),
                 titles[column]);
        QCOMPARE(header->sectionSize(column), widths[column]);
    }
    QVERIFY(!Window->ListView2->verticalHeader()->isVisible());

    // The message column follows the window's width.
    Window->resize(Window->width() + 100, Window->height());
    // The resize reaches the header through events, so the width is polled for up to five seconds.
    // All 100 extra pixels must go to the last column.
    MB_TRY_COMPARE(header->sectionSize(4), remaining + 100, 5000);
}

void MonitorFormTest::rowTexts_data()
{
    // clang-format off
    QTest::addColumn<int>("direction");
    QTest::addColumn<ByteString>("raw");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<int>("exceptionCode");
    // Expected texts of columns 1 to 4. The time column is left out because it depends on the
    // clock.
    QTest::addColumn<QStringList>("texts");

    // Both codes are set on purpose, so that blank cells can come only from the direction and not
    // from zero codes.
    QTest::newRow("TX leaves the codes empty, whatever the frame holds")
        << 0 << ByteString{0x01, 0x03, 0x00, 0x0A, 0x00, 0x01, 0xA4, 0x08} << 3 << 2
        << QStringList{"TX", "", "", " 01 03 00 0A 00 01 A4 08"};
    QTest::newRow("RX without fault shows exception code 0 and no error text")
        << 1 << ByteString{0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B} << 0 << 0
        << QStringList{"RX", "0", "", " 01 03 02 00 2A 39 9B"};
    QTest::newRow("RX frame length error") << 1 << ByteString{0x01, 0x03} << 1 << 0
                                           << QStringList{"RX", "0", "1(Err.Length)", " 01 03"};
    QTest::newRow("RX address error") << 1 << ByteString{0x02, 0x03} << 2 << 0
                                      << QStringList{"RX", "0", "2(Err.Addr)", " 02 03"};
    QTest::newRow("RX function error with exception code 2")
        << 1 << ByteString{0x01, 0x83, 0x02, 0xC0, 0xF1} << 3 << 2
        << QStringList{"RX", "2", "3(Err.Comm)", " 01 83 02 C0 F1"};
    QTest::newRow("RX data length error has the word of code 1")
        << 1 << ByteString{0x01, 0x03, 0x04} << 4 << 0
        << QStringList{"RX", "0", "4(Err.Length)", " 01 03 04"};
    QTest::newRow("RX CRC error") << 1 << ByteString{0x01, 0x03, 0x00} << 5 << 0
                                  << QStringList{"RX", "0", "5(Err.CRC)", " 01 03 00"};
    // 255 is the largest code a byte holds; it must appear as three decimal digits, not as FF.
    QTest::newRow("exception code above 99 in decimal") << 1 << ByteString{0x01} << 0 << 255
                                                        << QStringList{"RX", "255", "", " 01"};
    QTest::newRow("RX without answer: empty message")
        << 1 << ByteString{} << 1 << 0 << QStringList{"RX", "0", "1(Err.Length)", ""};
    QTest::newRow("TX empty frame") << 0 << ByteString{} << 0 << 0
                                    << QStringList{"TX", "", "", ""};
    QTest::newRow("digits A to F in upper case")
        << 0 << ByteString{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xFF, 0xA0} << 0 << 0
        << QStringList{"TX", "", "", " 0A 0B 0C 0D 0E 0F FF A0"};
    QTest::newRow("one byte 10 gives three characters") << 0 << ByteString{0x0A} << 0 << 0
                                                        << QStringList{"TX", "", "", " 0A"};
    QTest::newRow("zero bytes are bytes too") << 1 << ByteString{0x00, 0x00, 0x00} << 0 << 0
                                              << QStringList{"RX", "0", "", " 00 00 00"};
    // clang-format on
}

void MonitorFormTest::rowTexts()
{
    QFETCH(int, direction);
    QFETCH(ByteString, raw);
    QFETCH(int, errorCode);
    QFETCH(int, exceptionCode);
    QFETCH(QStringList, texts);

    // A row before it, so the row's bytes must be told from its neighbour's.
    Window->AddFrame(TX, Frame({0x11, 0x22}));
    Window->AddFrame(TFrameDirection(direction),
                     Frame(raw, std::uint8_t(errorCode), std::uint8_t(exceptionCode)));
    // The texts start at column 1, so column 1 is compared with texts[0] and column 4 with
    // texts[3].
    QCOMPARE(RowCount(), 2);
    for (int column = 1; column <= 4; ++column)
        QCOMPARE(Cell(1, column), texts[column - 1]);
    // The first row must still show its own bytes after the second was added.
    QCOMPARE(Cell(0, 4), QStringLiteral(" 11 22"));
}

void MonitorFormTest::timeColumnFollowsTheLocale()
{
    // Adds a row and checks its time text under the given locale. The clock is read on both sides
    // of the call because the second may change in between: read at 09:05:03 and then at 09:05:04,
    // either text is right.
    const auto addAndCheckTime = [this](const QLocale& locale) {
        const QTime before = QTime::currentTime();
        Window->AddFrame(TX, Frame({0x01}));
        const QTime after = QTime::currentTime();
        const TTimeRule rule = TimeRuleFor(locale);
        const QString shown = Cell(RowCount() - 1, 0);
        return shown == FormatTimeOfDay(rule, before.hour(), before.minute(), before.second())
               || shown == FormatTimeOfDay(rule, after.hour(), after.minute(), after.second());
    };

    const QLocale german(QLocale::German, QLocale::Germany);
    Window->setLocale(german);
    QVERIFY(addAndCheckTime(german));
    const QString germanTime = Cell(0, 0);

    const QLocale american(QLocale::English, QLocale::UnitedStates);
    Window->setLocale(american);
    QVERIFY(addAndCheckTime(american));
    // The American rule ends in AM or PM, so a row still formatted by the German rule would not
    // pass.
    QVERIFY(Cell(1, 0).endsWith(QStringLiteral("M")));
    // A row keeps the text of the rule in force when it was added; changing the locale affects
    // later rows only.
    QCOMPARE(Cell(0, 0), germanTime);

    // The operating system announcing new locale settings to the application.
    Window->unsetLocale();
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    // Setting the default sends no event by itself, so the change is announced by hand below. The
    // window's own locale had to be unset first, since a locale set on a widget takes precedence
    // over the default.
    QLocale::setDefault(korean);
    QEvent announcement(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &announcement);
    QVERIFY(addAndCheckTime(korean));
}

void MonitorFormTest::rowsStayInArrivalOrder()
{
    // Enough rows for the high byte to change as well: the last one, 2999, is 0x0BB7. Odd numbers
    // are received frames and even ones are sent.
    constexpr int count = 3000;
    for (int number = 0; number < count; ++number)
        Window->AddFrame(TFrameDirection(number % 2), NumberedFrame(number));
    QCOMPARE(RowCount(), count);
    for (int number = 0; number < count; ++number) {
        QCOMPARE(Cell(number, 4), NumberedMessage(number));
        QCOMPARE(Cell(number, 1), number % 2 ? QStringLiteral("RX") : QStringLiteral("TX"));
    }
}

void MonitorFormTest::clearOnAnEmptyList()
{
    ShowWindow();
    // Clearing without rows must leave the list usable: the next frame has to become row 0.
    ClickClear();
    QCOMPARE(RowCount(), 0);
    Window->AddFrame(TX, NumberedFrame(7));
    QCOMPARE(RowCount(), 1);
    QCOMPARE(Cell(0, 4), NumberedMessage(7));
}

void MonitorFormTest::clearEmptiesAFullListAndNewRowsStartAtTheTop()
{
    ShowWindow();
    for (int number = 0; number < 200; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    // Waits until the view has scrolled to the end, so that the clear happens with the scroll bar
    // far from the top.
    MB_TRY_VERIFY(RowFullyVisible(199), 5000);

    ClickClear();
    QCOMPARE(RowCount(), 0);

    // Numbers outside the first 200, so a row left over from before the clear could not pass for a
    // new one.
    Window->AddFrame(RX, NumberedFrame(500));
    Window->AddFrame(TX, NumberedFrame(501));
    QCOMPARE(RowCount(), 2);
    QCOMPARE(Cell(0, 4), NumberedMessage(500));
    QCOMPARE(Cell(1, 4), NumberedMessage(501));
    MB_TRY_VERIFY(RowFullyVisible(1), 5000);
    QVERIFY(RowFullyVisible(0));
    // A scroll offset kept from the old list would move row 0 away from the viewport's top edge.
    QCOMPARE(Window->ListView2->visualRect(Window->ListView2->model()->index(0, 0)).top(), 0);
}

void MonitorFormTest::viewFollowsTheNewestRow()
{
    ShowWindow();
    for (int number = 0; number < 500; ++number)
        Window->AddFrame(TFrameDirection(number % 2), NumberedFrame(number));
    MB_TRY_VERIFY(RowFullyVisible(499), 5000);

    // An operator who scrolled up to older rows is pulled back by the next frames, two lines
    // a row.
    Window->ListView2->scrollToTop();
    QScrollBar* bar = Window->ListView2->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    Window->AddFrame(TX, NumberedFrame(500));
    // One frame moves the bar from 0 to 2; the two frames after it add 2 x 2 lines, which makes 6.
    MB_TRY_COMPARE(bar->value(), 2, 5000);
    Window->AddFrame(TX, NumberedFrame(501));
    Window->AddFrame(RX, NumberedFrame(502));
    MB_TRY_COMPARE(bar->value(), 6, 5000);

    // Starts three lines short of the end. Three more rows put the end three lines further away,
    // and at two lines a row the view moves by exactly those six.
    bar->setValue(bar->maximum() - 3);
    for (int number = 503; number < 506; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    MB_TRY_VERIFY(RowFullyVisible(505), 5000);
    QCOMPARE(bar->value(), bar->maximum());
}

void MonitorFormTest::rowsAddedWhileHiddenAreInViewWhenShown()
{
    for (int number = 0; number < 300; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    // Runs the queued events while nothing is shown, so the test covers scrolling that came due on
    // a hidden list and has to take effect once it appears.
    QCoreApplication::processEvents();
    ShowWindow();
    MB_TRY_VERIFY(RowFullyVisible(299), 5000);
}

void MonitorFormTest::clickingARowScrollsDown()
{
    ShowWindow();
    for (int number = 0; number < 100; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    MB_TRY_VERIFY(RowFullyVisible(99), 5000);
    // Back at the top, row 3 is on screen to be clicked, and the bar starts from 0 for the count
    // below.
    Window->ListView2->scrollToTop();
    QScrollBar* bar = Window->ListView2->verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    // The click changes the selection and the focus row: two lines for each.
    const QRect row = Window->ListView2->visualRect(Window->ListView2->model()->index(3, 0));
    QTest::mouseClick(Window->ListView2->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(Window->ListView2->currentIndex().row(), 3);
    // Compared without waiting: both moves, 2 + 2 lines, have to be done by the time the click
    // returns.
    QCOMPARE(bar->value(), 4);
}

void MonitorFormTest::hiddenListScrollsWhenShown()
{
    ShowWindow();
    for (int number = 0; number < 200; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    MB_TRY_VERIFY(RowFullyVisible(199), 5000);
    // A current row already, so showing the window again changes no row's focus.
    Window->ListView2->setCurrentIndex(Window->Model->index(0, 0));
    // Comes after the current row is set, so that any scrolling caused by that is undone and the
    // count starts at 0.
    Window->ListView2->scrollToTop();
    Window->hide();

    // Three rows while hidden: six lines once the list can scroll again.
    for (int number = 200; number < 203; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    // Handles the queued events while the list is hidden. The lines owed, 3 x 2, must survive this
    // and be scrolled after the window is shown again.
    QCoreApplication::processEvents();
    ShowWindow();
    MB_TRY_COMPARE(Window->ListView2->verticalScrollBar()->value(), 6, 5000);
}

void MonitorFormTest::aPollIsPaintedOnce()
{
    ShowWindow();
    for (int number = 0; number < 100; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    MB_TRY_VERIFY(RowFullyVisible(99), 5000);
    // Whatever the view still has queued (its layout, its repaint) is done after a few passes.
    const auto settle = [] {
        // Several passes, because handling one event may post another, such as a layout that asks
        // for a repaint.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
    };
    settle();

    TPaintCounter paints;
    // Installed only after settling, so paints left from the first hundred rows are not counted.
    Window->ListView2->viewport()->installEventFilter(&paints);
    // A poll with three attempts: three requests and the last answer, no event between them.
    for (int number = 100; number < 104; ++number)
        Window->AddFrame(TFrameDirection(number == 103), NumberedFrame(number));
    MB_TRY_VERIFY(RowFullyVisible(103), 5000);
    // Gives a second paint the chance to arrive after the row is already visible, so that it would
    // be counted.
    settle();
    // The four frames must share one paint; a repaint for each row would give four.
    QCOMPARE(paints.Paints, 1);
}

// The list repaints only the rows it adds and moves the rest on screen; what the window shows
// must match a fresh paint of it at every step.
void MonitorFormTest::shownListMatchesAFullRepaint()
{
    ShowWindow();
    const auto settle = [] {
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
    };
    const auto matches = [this] {
        // One image is read back from the screen, the other is drawn anew by the widgets. Both are
        // converted to the same pixel format, so only visible differences count.
        const QImage shown = Window->screen()->grabWindow(Window->winId()).toImage();
        const QImage fresh = Window->grab().toImage();
        return shown.convertToFormat(QImage::Format_RGB32)
               == fresh.convertToFormat(QImage::Format_RGB32);
    };
    // Runs on through all steps, so each row has its own bytes. It ends at 20088, within the 16
    // bits NumberedFrame can hold.
    int number = 0;
    const auto addRows = [&](int rows) {
        // All rows of a step are added before any event is handled, so the view has to deal with
        // them as one batch.
        for (int row = 0; row < rows; ++row, ++number)
            Window->AddFrame(TFrameDirection(number % 2), NumberedFrame(number));
        settle();
    };
    // One batch of rows; the name is the message shown if the comparison after it fails.
    struct TStep {
        const char* Name;
        int Rows;
        bool ScrollUpFirst;
    };
    // The list grows to 1, 3, 12, 16, 17, 24, 26 and 86 rows, so the comparisons cover a list
    // being filled, one that begins to scroll and one that moves by many rows at once.
    const TStep steps[] = {{"first row", 1, false},
                           {"a poll's pair", 2, false},
                           {"up to a full list", 9, false},
                           {"past the bottom", 4, false},
                           {"one row at the bottom", 1, false},
                           {"a long poll", 7, false},
                           {"after scrolling up", 2, true},
                           {"many at once", 60, false}};
    for (const TStep& step : steps) {
        if (step.ScrollUpFirst) {
            // Leaves the view away from the end, so that the next rows arrive while older ones are
            // on display.
            Window->ListView2->verticalScrollBar()->setValue(3);
            settle();
        }
        addRows(step.Rows);
        QVERIFY2(matches(), step.Name);
    }

    // A long log: the slider has its least length and stays at the bottom, so the bar keeps
    // its look and is not painted again.
    addRows(20000);
    TPaintCounter barPaints;
    Window->ListView2->verticalScrollBar()->installEventFilter(&barPaints);
    addRows(2);
    // Checked before matches(), whose grab() paints the window's children, the scroll bar among
    // them, and would raise the count.
    QCOMPARE(barPaints.Paints, 0);
    QVERIFY(matches());
    Window->ListView2->verticalScrollBar()->setValue(0);
    settle();
    QVERIFY(barPaints.Paints > 0);
    QVERIFY(matches());
}

void MonitorFormTest::saveLogWritesTheChosenFormat_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("csv");
    QTest::newRow("text file") << "log.txt" << false;
    QTest::newRow("comma-separated file") << "log.csv" << true;
    QTest::newRow("CSV filter adds its suffix") << "named" << true;
    // clang-format on
}

void MonitorFormTest::saveLogWritesTheChosenFormat()
{
    QFETCH(QString, name);
    QFETCH(bool, csv);
    const TTempDir folder;
    ShowWindow();
    Window->AddFrame(TX, Frame({0x01, 0x03, 0x00, 0x0A, 0x00, 0x01, 0xA4, 0x08}));
    TReadTiming timing;
    timing.TurnaroundUs = 12345;
    timing.DurationUs = 2100;
    timing.LargestGapUs = 900;
    // The largest gap of 900 is below this limit of 1719, so the CSV line ends with 0 for no gap
    // inside the frame.
    timing.GapLimitUs = 1719;
    Window->AddFrame(RX, Answer({0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B}, timing));
    // A received frame without bytes, with error code 1: its byte and timing fields are expected
    // to be empty.
    Window->AddFrame(RX, Frame({}, 1));

    const QString path = QDir(QString::fromStdString(folder.Path())).filePath(name);
    // The CSV filter chosen with a bare name: the dialog adds ".csv".
    SaveThroughTheDialog(csv && !name.contains(u'.') ? path + QStringLiteral(".csv") : path);
    QVERIFY(Errors.isEmpty());
    QFile file(csv && !name.contains(u'.') ? path + QStringLiteral(".csv") : path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(csv ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    // Splitting leaves an empty piece after the last line end, so three rows give 4 pieces; the
    // CSV header makes it 5.
    QCOMPARE(lines.size(), 4 + int(csv));
    QVERIFY(lines.last().isEmpty());
    if (!csv) {
        for (int row = 0; row < 3; ++row)
            QCOMPARE(lines[row], Row(row).join(u'\t'));
        return;
    }
    QCOMPARE(lines[0], QStringLiteral("Time,Direction,ExcCode,ErrCode,Bytes,TurnaroundUs,"
                                      "DurationUs,LargestGapUs,GapInsideFrame"));
    const QStringList rows[] = {
        {"TX", "", "", "01 03 00 0A 00 01 A4 08", "", "", "", ""},
        {"RX", "0", "0", "01 03 02 00 2A 39 9B", "12345", "2100", "900", "0"},
        {"RX", "0", "1", "", "", "", "", ""},
    };
    for (int row = 0; row < 3; ++row) {
        // No field contains a comma, so a plain split is enough. Once the time stamp is taken off,
        // eight fields remain to compare.
        QStringList fields = lines[row + 1].split(u',');
        const QString stamp = fields.takeFirst();
        QCOMPARE(fields, rows[row]);
        // The instant to the millisecond, in the time of day the list shows.
        QVERIFY2(QDateTime::fromString(stamp, Qt::ISODateWithMs).isValid(), qPrintable(stamp));
        // 23 characters of date and time to the millisecond plus 6 of offset, such as +01:00. The
        // sign is therefore at index 23.
        QCOMPARE(stamp.size(), 29);
        QCOMPARE(stamp.mid(23, 1) == u"+" || stamp.mid(23, 1) == u"-", true);
        // The tooltip's first line has to be the very same stamp, so file and list agree on the
        // instant.
        QCOMPARE(Window->Model->data(Window->Model->index(row, 0), Qt::ToolTipRole)
                     .toString()
                     .section(u'\n', 0, 0),
                 stamp);
    }
}

void MonitorFormTest::failedSaveShowsTheReasonAndLeavesNoFile()
{
    // Collects the message in Errors. If the caption differs, the check returns from the lambda
    // before the text is added, and the count of one fails as well.
    SetErrorPresenter(
        [this](QWidget*, const QString& caption, const QString& text, const QString&) {
            QCOMPARE(caption, QStringLiteral("MB Tester TOLVEM"));
            Errors << text;
        });
    const TTempDir folder;
    ShowWindow();
    // The message column alone takes 12 characters a row, so 5000 rows need at least 60000 bytes,
    // far past the limit of 4096 set below.
    for (int number = 0; number < 5000; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    const QDir dir(QString::fromStdString(folder.Path()));
    {
        // The inner block ends the limit as soon as the save is over, before the results are
        // checked.
        const TFileSizeLimit limit(4096);
        SaveThroughTheDialog(dir.filePath(QStringLiteral("log.txt")));
    }
    QCOMPARE(Errors.size(), 1);
    QVERIFY2(Errors[0].startsWith(QStringLiteral("Cannot save the log to ")
                                  + dir.filePath(QStringLiteral("log.txt")) + u':'),
             qPrintable(Errors[0]));
    QVERIFY2(Errors[0].endsWith(QStringLiteral("File too large.")), qPrintable(Errors[0]));
    // Hidden files are listed too, so a partly written or temporary file would be noticed under
    // any name.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList());
}

void MonitorFormTest::copyPutsTheSelectedRowsOnTheClipboard()
{
    ShowWindow();
    for (int number = 0; number < 8; ++number)
        Window->AddFrame(TFrameDirection(number % 2), NumberedFrame(number));
    MB_TRY_VERIFY(RowFullyVisible(7), 5000);
    // A plain click selects row 1, Shift extends the selection to row 3 and Ctrl adds row 6
    // without dropping the others.
    ClickRow(1);
    ClickRow(3, Qt::ShiftModifier);
    ClickRow(6, Qt::ControlModifier);
    QStringList expected;
    // Each copied row ends with a line break, the last one included.
    for (int row : {1, 2, 3, 6})
        expected << Row(row).join(u'\t') + u'\n';

    // Emptied before each copy, so text from an earlier one cannot make the comparison pass.
    QApplication::clipboard()->clear();
    QTest::keySequence(Window->ListView2, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), expected.join(QString()));

    // The same from the list's context menu.
    QApplication::clipboard()->clear();
    const QRect row = Window->ListView2->visualRect(Window->Model->index(2, 4));
    // Queued before the event that opens the menu, so that it can run while the menu is up and
    // click its single entry.
    QTimer::singleShot(0, this, [] {
        (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QAction* copy = menu->actions().constFirst();
        QCOMPARE(copy->text(), QStringLiteral("Copy"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    });
    // Sent as a bare context menu event, without a mouse press that might change the selection.
    // The position is needed twice, in viewport and in screen coordinates.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, row.center(),
                                Window->ListView2->viewport()->mapToGlobal(row.center()));
    QCoreApplication::sendEvent(Window->ListView2->viewport(), &menuEvent);
    MB_TRY_COMPARE(QApplication::clipboard()->text(), expected.join(QString()), 5000);
}

void MonitorFormTest::tooltipShowsTheInstantAndTheAnswerTiming_data()
{
    // clang-format off
    QTest::addColumn<int>("direction");
    QTest::addColumn<qint64>("turnaroundUs");
    QTest::addColumn<qint64>("largestGapUs");
    QTest::addColumn<QString>("timing");

    // Microseconds are shown as milliseconds with three decimals: 8250 becomes 8.250 and the
    // duration of 1500 becomes 1.500.
    const QString measured =
        QStringLiteral("\nTurnaround: 8.250 ms\nDuration: 1.500 ms\nLargest silence: %1 ms");
    QTest::newRow("answer whose silences stay within the limit")
        << 1 << qint64(8250) << qint64(1719) << measured.arg(QStringLiteral("1.719"));
    // The limit is 1719. A silence of exactly that length is still within it; 1720 is the first
    // value reported as a gap.
    QTest::newRow("silence past the limit is a gap inside the frame")
        << 1 << qint64(8250) << qint64(1720)
        << measured.arg(QStringLiteral("1.720")) + QStringLiteral("\ngap inside the frame");
    // A turnaround of -1 stands for no answer. The silence of 5000 is past the limit, so a tooltip
    // that ignored the missing answer would show the gap line.
    QTest::newRow("no answer: the instant only") << 1 << qint64(-1) << qint64(5000) << QString();
    QTest::newRow("request: the instant only") << 0 << qint64(8250) << qint64(5000) << QString();
    // clang-format on
}

void MonitorFormTest::tooltipShowsTheInstantAndTheAnswerTiming()
{
    QFETCH(int, direction);
    QFETCH(qint64, turnaroundUs);
    QFETCH(qint64, largestGapUs);
    QFETCH(QString, timing);

    TReadTiming measured;
    measured.TurnaroundUs = turnaroundUs;
    measured.DurationUs = 1500;
    measured.LargestGapUs = largestGapUs;
    measured.GapLimitUs = 1719;
    const QDateTime before = QDateTime::currentDateTime();
    Window->AddFrame(TFrameDirection(direction), Answer({0x01, 0x03}, measured));
    const QDateTime after = QDateTime::currentDateTime();

    // Asks a column other than the time column, so the tooltip must not depend on pointing at the
    // time.
    const QString tip = Window->Model->data(Window->Model->index(0, 2), Qt::ToolTipRole).toString();
    const QString stamp = tip.section(u'\n', 0, 0);
    // All that follows the first line must match, so an empty expectation means the tooltip holds
    // the instant alone.
    QCOMPARE(tip.mid(stamp.size()), timing);
    const QDateTime shown = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    // One millisecond of slack at the lower end allows for rounding between two clock readings.
    QVERIFY2(shown >= before.addMSecs(-1) && shown <= after, qPrintable(stamp));
    // The time column must show the same instant as the tooltip, cut to the second.
    QCOMPARE(Cell(0, 0), FormatTimeOfDay(TimeRuleFor(Window->locale()), shown.time().hour(),
                                         shown.time().minute(), shown.time().second()));
}

// A poll stamps its frames where it runs, and the rows may reach the window much later: the row
// shows the frame's instant, to the millisecond, and only a frame without one takes the time of
// its arrival.
void MonitorFormTest::aFrameWithItsTimeShowsThatInstant()
{
    // One day, 1 h 2 min 3 s (3723 s) and 417 ms ago, so the time of arrival could not be taken
    // for it.
    const QDateTime sent = QDateTime::currentDateTime().addDays(-1).addSecs(-3723).addMSecs(-417);
    TMBFrame frame = Frame({0x01, 0x03});
    frame.At =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(sent.toMSecsSinceEpoch()));
    Window->AddFrame(TX, frame);
    const QDateTime before = QDateTime::currentDateTime();
    Window->AddFrame(RX, Frame({0x01, 0x03}));
    const QDateTime after = QDateTime::currentDateTime();

    const auto stamp = [this](int row) {
        const QString tip =
            Window->Model->data(Window->Model->index(row, 2), Qt::ToolTipRole).toString();
        return QDateTime::fromString(tip.section(u'\n', 0, 0), Qt::ISODateWithMs);
    };
    // Equality is that of instants to the millisecond, so the 417 ms must survive the way through
    // the frame and the tooltip.
    QCOMPARE(stamp(0), sent);
    const QTime time = sent.time();
    QCOMPARE(Cell(0, 0), FormatTimeOfDay(TimeRuleFor(Window->locale()), time.hour(), time.minute(),
                                         time.second()));
    // The second frame carries no time of its own, so its stamp must lie between the two clock
    // readings around the call.
    QVERIFY(stamp(1) >= before.addMSecs(-1) && stamp(1) <= after);
}

// Builds the QApplication that widgets need. The moc output is included below because a Q_OBJECT
// class defined in a source file has no header through which to get it.
QTEST_MAIN(MonitorFormTest)
#include "MonitorFormTest.moc"
