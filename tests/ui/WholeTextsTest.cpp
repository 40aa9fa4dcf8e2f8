/*
 * Opens the program's windows, fills them with long texts and fails where a text is cut, a widget
 * leaves its parent or neighbours overlap. A typical slot builds a window alone or starts the
 * program through TProgramFixture, brings the window into the wanted state, shows it and hands it
 * to VERIFY_TEXTS_WHOLE. That check skips invisible widgets, so showing has to come first. The
 * main window's controls are also compared with stated rectangles, and the popups of the port
 * lists, being windows of their own, are measured separately.
 */
#include "tests/ui/WholeTexts.h"
#include "kit/LabeledEdit.h"
#include "kit/ListSelection.h"
#include "support/ShownFrame.h"
#include "tests/ui/ProgramFixture.h"
#include "tools/slave/SlaveLine.h"
#include "ui/CheckSlaveForm.h"
#include "ui/DecodeFrameForm.h"
#include "ui/MonitorForm.h"
#include "ui/RegistersForm.h"
#include "ui/ScanForm.h"
#include "ui/SendRawForm.h"
#include "ui/StatisticsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>

// Every window with its widest texts, under whichever faces the run was given: captions,
// values and counters show whole, inside the window, whatever the face.
class WholeTextsTest : public QObject {
    Q_OBJECT

private slots:
    void runsWithTheFacesItWasGiven();
    void mainWindowStandsAsLaidOut_data();
    void mainWindowStandsAsLaidOut();
    void mainWindowShowsItsTextsWhole();
    void statisticsShowEightDigitCountersWhole();
    void registersShowEveryFormatWhole();
    void monitorShowsItsColumnsWhole();
    void scanAndPortDialogShowTheirTextsWhole();
    void slaveToolsShowTheirTextsWhole();
    void portListsShowTheirLongestEntryWhole();
    void longStatusShowsWholeInItsTip();

private:
    // A QVERIFY that fails in here leaves only this method: the failure is recorded, but the
    // calling slot goes on.
    static void CheckPopupShowsWhole(QComboBox* list, const QString& entry);
    // A window that was never shown would pass CutTexts with no fault at all, since none of its
    // widgets count as visible.
    static void Show(QWidget* window)
    {
        window->show();
        TProgramFixture::Activate(window);
    }
};

// The pinned configuration reached the program: otherwise the machine's own fonts decide.
void WholeTextsTest::runsWithTheFacesItWasGiven()
{
    // Unset and empty count the same, and both skip the slot.
    const QString expected = qEnvironmentVariable("MB_EXPECTED_FACE");
    if (expected.isEmpty())
        QSKIP("run outside CTest: no face expected");
    // QFontInfo tells the face really in use, not the one asked for, so a face missing on the
    // machine shows up here as a mismatch.
    QCOMPARE(QFontInfo(FormFont()).family(), expected);
    QCOMPARE(WithLayoutFace(), expected == QStringLiteral("Liberation Sans"));
}

void WholeTextsTest::mainWindowStandsAsLaidOut_data()
{
    QTest::addColumn<QString>("name");
    // Each rectangle is relative to the control's direct parent, as geometry() gives it, so rows
    // with different parents cannot be compared with each other.
    QTest::addColumn<QRect>("stated");

    QTest::newRow("port list") << "ComboBox2" << QRect(7, 11, 67, 21);
    QTest::newRow("read interval") << "LabeledEdit1" << QRect(243, 11, 40, 21);
    QTest::newRow("read all") << "CheckBox1" << QRect(299, 13, 65, 17);
    QTest::newRow("response delay") << "LabeledEdit6" << QRect(459, 11, 42, 21);
    QTest::newRow("address") << "SpinEdit1" << QRect(54, 24, 41, 22);
    QTest::newRow("attempts") << "LabeledEdit2" << QRect(195, 8, 42, 21);
    QTest::newRow("request delay") << "LabeledEdit3" << QRect(195, 35, 42, 21);
    QTest::newRow("on") << "ButtonStart" << QRect(315, 74, 75, 25);
    QTest::newRow("off") << "ButtonFinish" << QRect(396, 74, 75, 25);
    QTest::newRow("function") << "ComboBox1" << QRect(124, 24, 48, 21);
    QTest::newRow("start register") << "LabeledEdit4" << QRect(124, 62, 71, 21);
    QTest::newRow("number registers") << "LabeledEdit5" << QRect(124, 89, 71, 21);
    QTest::newRow("result indicator") << "Panel6" << QRect(94, 56, 59, 25);
}

void WholeTextsTest::mainWindowStandsAsLaidOut()
{
    QFETCH(QString, name);
    QFETCH(QRect, stated);

    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const auto* control = main.findChild<QWidget*>(name);
    QVERIFY(control);
    // With another face the port list, stated at 7,11 with 67x21, may stand at 9,11 with 80x21,
    // but not at 9,12: row and height stay fixed.
    QVERIFY2(PlacedAsStated(control->geometry(), stated),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                            .arg(name)
                            .arg(control->x())
                            .arg(control->y())
                            .arg(control->width())
                            .arg(control->height())));
    // Only the layout's own face pins both dimensions; with any other, the window may be wider
    // than 518 and its height is left open.
    if (WithLayoutFace())
        QCOMPARE(main.centralWidget()->size(), QSize(518, 278));
    else
        QVERIFY(main.width() >= 518);
}

void WholeTextsTest::mainWindowShowsItsTextsWhole()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    VERIFY_TEXTS_WHOLE(&main);
    // The function 06 captions, and indicators as a poll leaves them.
    SelectEntry(main.ComboBox1, 1);
    main.ComboBox1Change();
    main.ShowProcess(false, false, 999);
    VERIFY_TEXTS_WHOLE(&main);
    // Every other function's captions.
    for (int entry = 2; entry < main.ComboBox1->count(); ++entry) {
        // Entry 1 was checked above. The macro leaves the slot at the first entry with a fault, so
        // later entries then go unchecked.
        SelectEntry(main.ComboBox1, entry);
        main.ComboBox1Change();
        VERIFY_TEXTS_WHOLE(&main);
    }
}

void WholeTextsTest::statisticsShowEightDigitCountersWhole()
{
    TStatistics statistics;
    TMBStatistics counters;
    // One assignment gives all eight counters the same eight digits, so no short value hides a
    // field that is too narrow.
    counters.Requests = counters.NoAnswer = counters.LengthErrors = counters.AddressErrors =
        counters.CommandErrors = counters.DataLengthErrors = counters.CrcErrors =
            counters.DeviceErrors = 88888888;
    statistics.ShowStatistics(counters);
    TTurnaroundHistogram turnarounds;
    turnarounds.Add(88'888'800);
    statistics.ShowTurnaround(turnarounds);
    Show(&statistics);
    VERIFY_TEXTS_WHOLE(&statistics);
}

void WholeTextsTest::registersShowEveryFormatWhole()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    TRegisters& registers = *main.Registers;
    // The widest of each format: -2147483648, 4294967295, -3.4028235e+38 and its CDAB twin.
    const std::uint16_t values[] = {0x8000, 0x0000, 0xFFFF, 0xFFFF, 0xFF7F, 0xFFFF, 0xFFFF, 0xFF7F};
    // The eight rows run from 65528 to 65535, the last addresses 16 bits can hold; a ninth would
    // wrap to 0 in the cast below. Read in pairs, 0x8000 0x0000 is -2147483648 with the high word
    // first, and the last pair is the third with its words exchanged.
    registers.FillRows(65528, int(std::size(values)));
    for (std::uint16_t i = 0; i < std::size(values); ++i)
        registers.SetRegisterValue(std::uint16_t(65528 + i), values[i]);
    Show(&registers);
    for (int entry = 0; entry < registers.ShowAsMenu->actions().size(); ++entry) {
        registers.ShowAsExecute(entry);
        // Layout work queued by the change of format has to be done before the columns are
        // measured.
        QCoreApplication::processEvents();
        // Written out instead of using the macro, so that the message names the format that
        // failed.
        QVERIFY2(CutTexts(&registers).isEmpty(),
                 qPrintable(registers.ShowAsMenu->actions()[entry]->text() + QStringLiteral(": ")
                            + CutTexts(&registers).join(u'\n')));
    }
}

void WholeTextsTest::monitorShowsItsColumnsWhole()
{
    TMonitors monitors;
    monitors.AddFrame(TX, Frame({0x01, 0x03, 0x03, 0xE8, 0x00, 0x0C, 0xC5, 0xBF}));
    monitors.AddFrame(RX, Frame({0x01, 0x83, 0x02, 0xC0, 0xF1}, 5, 2));
    Show(&monitors);
    VERIFY_TEXTS_WHOLE(&monitors);
}

void WholeTextsTest::scanAndPortDialogShowTheirTextsWhole()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    main.ScanExecute();
    TScanForm* scan = TProgramFixture::ShownWindow<TScanForm>();
    QVERIFY(scan);
    Show(scan);
    VERIFY_TEXTS_WHOLE(scan);

    // Without this flag the slot would pass unchecked if the dialog never opened, because the
    // checks sit in the callback. A failure in there returns from the callback only.
    bool opened = false;
    run.WithDialog([&](TFormPortSettings& dialog) {
        opened = true;
        VERIFY_TEXTS_WHOLE(&dialog);
    });
    QVERIFY(opened);
}

// The check's window idle and with every probe's row after a check; the decoder and the raw
// send as they open.
void WholeTextsTest::slaveToolsShowTheirTextsWhole()
{
    // Declared before the fixture and therefore destroyed after it: the simulated slave outlives
    // the program that uses its port.
    TSimSlaveThread simulated;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(simulated.DevicePath());
    main.CheckSlaveExecute();
    TCheckSlaveForm* check = TProgramFixture::ShownWindow<TCheckSlaveForm>();
    QVERIFY(check);
    Show(check);
    VERIFY_TEXTS_WHOLE(check);
    check->ButtonStartClick();
    // The check goes on after the click returns; the rows are read only once it has ended, within
    // 60 seconds.
    MB_TRY_VERIFY(!check->Checking(), 60000);
    VERIFY_TEXTS_WHOLE(check);
    // What the operator reads first, the probe and its verdict, is never cut, tip or not.
    const QTreeWidget* rows = check->ListView1;
    for (int row = 0; row < rows->topLevelItemCount(); ++row)
        for (const int column : {0, 1}) {
            // CutTexts would accept a cut cell whose tip holds the whole text, so these two
            // columns are measured again. For the first, visualRect also takes off the tree's
            // indentation, which the section width does not.
            const QModelIndex index = rows->model()->index(row, column);
            QVERIFY2(rows->sizeHintForIndex(index).width() <= rows->visualRect(index).width(),
                     qPrintable(index.data().toString()));
        }
    // The verdicts this slave did not earn, as another slave would.
    const int margins = 2 * (rows->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    // No row has to hold these names; each is measured against the width of the verdict column.
    for (const TVerdict verdict : {TVerdict::Fail, TVerdict::NotSupported, TVerdict::NotRun}) {
        const QString name = QString::fromLatin1(VerdictName(verdict));
        QVERIFY2(rows->fontMetrics().horizontalAdvance(name) + margins
                     <= rows->header()->sectionSize(1),
                 qPrintable(name));
    }

    main.FrameDecodeExecute();
    TDecodeFrameForm* decode = TProgramFixture::ShownWindow<TDecodeFrameForm>();
    QVERIFY(decode);
    Show(decode);
    VERIFY_TEXTS_WHOLE(decode);

    main.RawSendExecute();
    TSendRawForm* raw = TProgramFixture::ShownWindow<TSendRawForm>();
    QVERIFY(raw);
    Show(raw);
    VERIFY_TEXTS_WHOLE(raw);
    QVERIFY(run.Boxes.empty());
}

// As an operator opens it: a click on the list's arrow.
void WholeTextsTest::CheckPopupShowsWhole(QComboBox* list, const QString& entry)
{
    // Six pixels in from the right edge at half height: in a list of 67x21 the click lands at
    // 61,10.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(list->width() - 6, list->height() / 2));
    MB_TRY_VERIFY(QApplication::activePopupWidget(), 5000);
    const QAbstractItemView* view = list->view();
    // findText gives -1 for an entry that is not in the list, which makes the index invalid and
    // fails the next line.
    const QModelIndex index = view->model()->index(list->findText(entry), 0);
    QVERIFY(index.isValid());
    const int needed = view->sizeHintForIndex(index).width();
    // The viewport leaves out the popup's frame and scroll bar, so this is the room the entry
    // really has.
    QVERIFY2(view->viewport()->width() >= needed,
             qPrintable(QStringLiteral("%1 needs %2 pixels, the popup shows %3")
                            .arg(entry)
                            .arg(needed)
                            .arg(view->viewport()->width())));
    list->hidePopup();
    // activePopupWidget answers for any popup, so one still open would satisfy the wait of the
    // next call.
    MB_TRY_VERIFY(!QApplication::activePopupWidget(), 5000);
}

// Device paths are longer than either port list is wide; an adapter plugged in after start
// joins both lists, and their popups widen for it.
void WholeTextsTest::portListsShowTheirLongestEntryWhole()
{
    const QString adapter =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    main.ComboBox2->addItem(adapter);
    CheckPopupShowsWhole(main.ComboBox2, adapter);
    // Chosen, the path is cut in the list's field; its tip shows it whole.
    SelectEntry(main.ComboBox2, main.ComboBox2->findText(adapter));
    // Text cut in a combo box's line edit passes only if the tip of the edit or of the combo box
    // equals it.
    VERIFY_TEXTS_WHOLE(&main);
    bool opened = false;
    run.WithDialog([&](TFormPortSettings& dialog) {
        opened = true;
        // The dialog has a list of its own, so the adapter is added here again.
        dialog.ComboBox1->addItem(adapter);
        CheckPopupShowsWhole(dialog.ComboBox1, adapter);
    });
    QVERIFY(opened);
}

// The status line is as wide as the window; a longer message shows whole in its tip.
void WholeTextsTest::longStatusShowsWholeInItsTip()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const QString message = QStringLiteral(
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 is held by another "
        "program: <picocom> (process 4242).");
    main.ShowStatus(message);
    QCOMPARE(main.StatusText->text(), message);
    // Makes sure the message really is too long; otherwise the tip would not be put to the test.
    QVERIFY(main.StatusText->fontMetrics().horizontalAdvance(message) > main.StatusText->width());
    // The angle brackets around picocom matter: put unescaped into a rich text tip, the word would
    // be taken for a tag and vanish from the plain text.
    QCOMPARE(QTextDocumentFragment::fromHtml(main.StatusText->toolTip()).toPlainText(), message);
    VERIFY_TEXTS_WHOLE(&main);

    main.ShowStatus(QString());
    // An empty status must also clear the tip, or the old message would still show there.
    QCOMPARE(main.StatusText->toolTip(), QString());
}

QTEST_MAIN(WholeTextsTest)
#include "WholeTextsTest.moc"
