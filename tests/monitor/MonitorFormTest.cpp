/*
 * Drives the real monitor window through its public members and checks what an operator would see
 * in its table. Each test gets a fresh window, adds frames with AddFrame and reads the result back
 * through the table's model, or through the view's geometry where scrolling matters. Frames carry
 * their own number in their bytes, so a message text identifies the row it belongs to. Tests that
 * click or look at visible rows show the window first, and use the retrying macros where the view
 * catches up in the event loop.
 */
#include "ui/FormFont.h"
#include "ui/MonitorForm.h"
#include "ui/MonitorModel.h"

#include <QAction>
#include <QHeaderView>
#include <QLocale>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QTime>

#include <memory>

// QTest's data columns pass values through QVariant, which needs the type declared as a metatype.
// The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ByteString)

namespace {

// Both codes default to 0, so a test that only cares about the bytes or the order of rows can
// leave them out.
TMBFrame Frame(ByteString raw, std::uint8_t errorCode = 0, std::uint8_t exceptionCode = 0)
{
    TMBFrame frame;
    frame.ErrorCode = errorCode;
    frame.Raw = std::move(raw);
    frame.ExceptionCode = exceptionCode;
    return frame;
}

// Each row's bytes tell its number, so any change of order shows.
TMBFrame NumberedFrame(int number)
{
    // The number is split into its high and low byte, so it is recovered in full only up to 65535.
    // Number 500 becomes the bytes 01 F4.
    return Frame({0x01, 0x03, std::uint8_t(number >> 8), std::uint8_t(number)});
}

// Builds the text expected for NumberedFrame independently of the window's own formatting: each
// byte is a space and two upper-case hex digits. Number 500 gives " 01 03 01 F4", with the leading
// space.
QString NumberedMessage(int number)
{
    return QStringLiteral(" 01 03 %1 %2")
        .arg(number >> 8, 2, 16, QLatin1Char('0'))
        .arg(number & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

class MonitorFormTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function, and for a data-driven one
    // around each data row, so no rows, scroll position or locale pass from one to the next.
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

private:
    QString Cell(int row, int column) const;
    int RowCount() const;
    bool RowFullyVisible(int row) const;
    void ClickClear();
    void ShowWindow();

    // Owned here so that cleanup can destroy it between tests. It is null outside a running test.
    std::unique_ptr<TMonitors> Window;
};

void MonitorFormTest::init()
{
    Window = std::make_unique<TMonitors>();
}

void MonitorFormTest::cleanup()
{
    Window.reset();
    // timeColumnFollowsTheLocale changes the default locale of the whole process. Restoring it
    // here rather than in that test also covers the case where a check fails and the test returns
    // early.
    QLocale::setDefault(QLocale::system());
}

QString MonitorFormTest::Cell(int row, int column) const
{
    // Reading the model instead of the painted view works for rows scrolled out of sight and while
    // the window is hidden.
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
    // The rectangle is in the viewport's coordinates, so it can be compared with the viewport's
    // own. An index that does not exist gives an invalid rectangle and counts as not visible, and
    // a row cut off at an edge fails because contains wants all of it.
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    return rect.isValid() && view->viewport()->rect().contains(rect);
}

// As an operator does it: a click on the menu bar's entry.
void MonitorFormTest::ClickClear()
{
    QMenuBar* bar = Window->menuBar();
    // The entry's geometry is relative to the menu bar, which is therefore the widget that gets
    // the click. The tests call ShowWindow first, so that the bar has been laid out.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(Window->Clear1).center());
}

void MonitorFormTest::ShowWindow()
{
    Window->show();
    // Clicks and visible rows depend on a finished layout, so wait until the window is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
}

void MonitorFormTest::windowHasItsLayout()
{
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
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0]->objectName(), QStringLiteral("Clear1"));
    QCOMPARE(entries[0]->text(), QStringLiteral("Clear"));

    const QHeaderView* header = Window->ListView2->horizontalHeader();
    const QStringList titles{"Time", "RX/TX", "ExcCode", "ErrCode", "Message"};
    // The first four columns take 100 + 50 + 55 + 55 = 260 pixels, and the message column is
    // expected to fill the rest of the viewport.
    const int remaining = Window->ListView2->viewport()->width() - 260;
    const QList<int> widths{100, 50, 55, 55, remaining};
    for (int column = 0; column < titles.size(); ++column) {
        QCOMPARE(Window->ListView2->model()->headerData(column, Qt::Horizontal).toString(),
                 titles[column]);
        QCOMPARE(header->sectionSize(column), widths[column]);
    }
    QVERIFY(!Window->ListView2->verticalHeader()->isVisible());

    // The message column follows the window's width.
    Window->resize(Window->width() + 100, Window->height());
    // The new width may reach the header only after events are processed, so the comparison is
    // retried instead of made once.
    QTRY_COMPARE(header->sectionSize(4), remaining + 100);
}

void MonitorFormTest::rowTexts_data()
{
    // Direction and codes travel as plain int and are cast back in rowTexts: 0 is TX and 1 is RX.
    // The texts are those of columns 1 to 4, without the time.
    QTest::addColumn<int>("direction");
    QTest::addColumn<ByteString>("raw");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<int>("exceptionCode");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("TX leaves the codes empty, whatever the frame holds")
        << 0 << ByteString{0x01, 0x03, 0x00, 0x0A, 0x00, 0x01, 0xA4, 0x08} << 3 << 2
        << QStringList{"TX", "", "", " 01 03 00 0A 00 01 A4 08"};
    // An exception code of 0 is shown as a digit, while an error code of 0 leaves its column
    // blank.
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
    // Codes 1 and 4 share one word, so only the number in front tells them apart.
    QTest::newRow("RX data length error has the word of code 1")
        << 1 << ByteString{0x01, 0x03, 0x04} << 4 << 0
        << QStringList{"RX", "0", "4(Err.Length)", " 01 03 04"};
    QTest::newRow("RX CRC error") << 1 << ByteString{0x01, 0x03, 0x00} << 5 << 0
                                  << QStringList{"RX", "0", "5(Err.CRC)", " 01 03 00"};
    // 255 is the largest value the one-byte code can hold.
    QTest::newRow("exception code above 99 in decimal") << 1 << ByteString{0x01} << 0 << 255
                                                        << QStringList{"RX", "255", "", " 01"};
    QTest::newRow("RX without answer: empty message")
        << 1 << ByteString{} << 1 << 0 << QStringList{"RX", "0", "1(Err.Length)", ""};
    QTest::newRow("TX empty frame") << 0 << ByteString{} << 0 << 0
                                    << QStringList{"TX", "", "", ""};
    QTest::newRow("digits A to F in upper case")
        << 0 << ByteString{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xFF, 0xA0} << 0 << 0
        << QStringList{"TX", "", "", " 0A 0B 0C 0D 0E 0F FF A0"};
    // The three characters are the separating space, 0 and A: a byte below 16 keeps its leading
    // zero.
    QTest::newRow("one byte 10 gives three characters") << 0 << ByteString{0x0A} << 0 << 0
                                                        << QStringList{"TX", "", "", " 0A"};
    QTest::newRow("zero bytes are bytes too") << 1 << ByteString{0x00, 0x00, 0x00} << 0 << 0
                                              << QStringList{"RX", "0", "", " 00 00 00"};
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
    QCOMPARE(RowCount(), 2);
    // Column 0 is skipped because it holds the time of arrival, which no fixed text can match.
    // That is why texts is indexed one lower.
    for (int column = 1; column <= 4; ++column)
        QCOMPARE(Cell(1, column), texts[column - 1]);
    // Adding the second row must not have altered the first one.
    QCOMPARE(Cell(0, 4), QStringLiteral(" 11 22"));
}

void MonitorFormTest::timeColumnFollowsTheLocale()
{
    // Adds one row and tells whether its time is right in the given locale. The clock may move on
    // to the next second during AddFrame, so the time is taken before and after and either is
    // accepted: a row added around 10:00:59 may show that or 10:01:00. The result is returned so
    // that QVERIFY can stand in the test itself and end it on failure.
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
    // Kept to prove below that a later change of locale leaves rows already in the list as they
    // were.
    const QString germanTime = Cell(0, 0);

    const QLocale american(QLocale::English, QLocale::UnitedStates);
    Window->setLocale(american);
    QVERIFY(addAndCheckTime(american));
    // American time ends in AM or PM, so this fails if the row were still written by the German
    // rule.
    QVERIFY(Cell(1, 0).endsWith(QStringLiteral("M")));
    QCOMPARE(Cell(0, 0), germanTime);

    // The operating system announcing new locale settings to the application.
    Window->unsetLocale();
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QLocale::setDefault(korean);
    QEvent announcement(QEvent::LocaleChange);
    // The event goes to the application object and not to the window, so the window has to learn
    // of the change from there.
    QCoreApplication::sendEvent(qApp, &announcement);
    QVERIFY(addAndCheckTime(korean));
}

void MonitorFormTest::rowsStayInArrivalOrder()
{
    // More than 256 rows are needed for the high byte to change as well. The last one, 2999, reads
    // " 01 03 0B B7".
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
    ClickClear();
    QCOMPARE(RowCount(), 0);
    // A frame added afterwards shows that clearing an empty list left it usable.
    Window->AddFrame(TX, NumberedFrame(7));
    QCOMPARE(RowCount(), 1);
    QCOMPARE(Cell(0, 4), NumberedMessage(7));
}

void MonitorFormTest::clearEmptiesAFullListAndNewRowsStartAtTheTop()
{
    ShowWindow();
    for (int number = 0; number < 200; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    // Waiting until the last row is in view makes sure the list is scrolled down when it is
    // cleared.
    QTRY_VERIFY(RowFullyVisible(199));

    ClickClear();
    QCOMPARE(RowCount(), 0);

    // These numbers lie outside the 0 to 199 used before, so a row surviving the clear could not
    // pass for a new one.
    Window->AddFrame(RX, NumberedFrame(500));
    Window->AddFrame(TX, NumberedFrame(501));
    QCOMPARE(RowCount(), 2);
    QCOMPARE(Cell(0, 4), NumberedMessage(500));
    QCOMPARE(Cell(1, 4), NumberedMessage(501));
    QTRY_VERIFY(RowFullyVisible(1));
    QVERIFY(RowFullyVisible(0));
    // A top of 0 in the viewport's coordinates means that no scroll offset is left from the 200
    // cleared rows.
    QCOMPARE(Window->ListView2->visualRect(Window->ListView2->model()->index(0, 0)).top(), 0);
}

void MonitorFormTest::viewFollowsTheNewestRow()
{
    ShowWindow();
    for (int number = 0; number < 500; ++number)
        Window->AddFrame(TFrameDirection(number % 2), NumberedFrame(number));
    QTRY_VERIFY(RowFullyVisible(499));

    // An operator who scrolled up to older rows is pulled back by the next frame.
    Window->ListView2->scrollToTop();
    // Makes sure the view really left the bottom. Otherwise the check after the next frame would
    // prove nothing about being pulled back.
    QVERIFY(!RowFullyVisible(499));
    Window->AddFrame(TX, NumberedFrame(500));
    QTRY_VERIFY(RowFullyVisible(500));
}

void MonitorFormTest::rowsAddedWhileHiddenAreInViewWhenShown()
{
    for (int number = 0; number < 300; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    // Lets whatever adding the rows has queued run while the window is still hidden. The newest
    // row must then be in view after showing, even though that work is already done.
    QCoreApplication::processEvents();
    ShowWindow();
    QTRY_VERIFY(RowFullyVisible(299));
}

void MonitorFormTest::clickingARowScrollsDown()
{
    ShowWindow();
    for (int number = 0; number < 100; ++number)
        Window->AddFrame(TX, NumberedFrame(number));
    QTRY_VERIFY(RowFullyVisible(99));
    Window->ListView2->scrollToTop();
    QScrollBar* bar = Window->ListView2->verticalScrollBar();
    // The expected end value of 4 counts from here, so the bar has to start at the top.
    QCOMPARE(bar->value(), 0);

    // The click changes the selection and the focus row: two lines for each.
    const QRect row = Window->ListView2->visualRect(Window->ListView2->model()->index(3, 0));
    // The view's rows are drawn in its viewport, which therefore gets the click. Row 3 can be hit
    // because the list was scrolled to the top.
    QTest::mouseClick(Window->ListView2->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(Window->ListView2->currentIndex().row(), 3);
    QCOMPARE(bar->value(), 4);
}

// The macro supplies main and the application object. The meta-object code is included after it
// because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(MonitorFormTest)
#include "MonitorFormTest.moc"
