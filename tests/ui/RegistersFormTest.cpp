/*
 * Drives the registers window through its members and through real mouse, menu and key events,
 * then compares the texts its table holds. init builds a new TRegisters for each test and routes
 * conversion errors into Errors; cleanup takes both down again. A typical test lays out empty rows
 * with FillRows, writes cells with SetRegisterValue, and then toggles the notation with a double
 * click or picks a format from the context menu. The global HexMode is shared by the window and
 * the tests: it sets the notation of a newly written value, and a toggle that succeeds flips it.
 */
#include "ui/RegistersForm.h"
#include "kit/ErrorGuard.h"
#include "settings/IntegerText.h"
#include "support/ColumnTexts.h"
#include "support/EventLoopWait.h"
#include "tests/ui/ContextMenu.h"
#include "ui/RegistersModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// One call to the error presenter, kept so that a test can check both how many errors came and how
// they were worded.
struct TShownError {
    QString Caption;
    QString Text;
};

// Model column numbers, used to read cells and to address header sections, so their order must
// match the columns headed Reg and Data.
enum TColumn { RegColumn, DataColumn };

// The result has one entry per row and an unread row gives an empty string, so comparing the list
// also checks the number of rows.
QStringList Values(const TRegisters& form)
{
    return ColumnTexts(form.ListView1->model(), DataColumn);
}

QStringList Repeated(const QString& text, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << text;
    return texts;
}

} // namespace

class RegistersFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowLooksLikeTheRegistersList();
    void dataColumnFollowsTheWindowWidth();
    void fillRowsBuildsAscendingEmptyRows_data();
    void fillRowsBuildsAscendingEmptyRows();
    void fillRowsCapsTheRowCount();
    void setRegisterValueWritesOnlyRowsInRange_data();
    void setRegisterValueWritesOnlyRowsInRange();
    void setRegisterValueWritesTheNotationInForce_data();
    void setRegisterValueWritesTheNotationInForce();
    void aValueReadAgainLeavesTheRowAlone();
    void twoTogglesGiveBackTheDecimalTexts();
    void notationSurvivesFillRows();
    void toggleOfEmptyDecimalRowsShowsTheErrorAndChangesNothing();
    void toggleOfEmptyHexRowsWritesZerosAndSwitchesToDecimal();
    void partialToggleStopsAtTheFirstEmptyRow();
    void rowsPast65535ConvertAlike();
    void toggleKeepsTheScrollPositionAndCurrentRow();
    void doubleClickOnListWithoutRowsOnlySwitchesTheNotation();
    void doubleClickBelowTheRowsToggles();
    void conversionErrorReachesTheRealErrorBox();
    void hexToInt_data();
    void hexToInt();
    void hexToIntRefusesNonHexDigits();
    void showAsFormats_data();
    void showAsFormats();
    void showAsStaysThroughFillRowsAndNewValues();
    void doubleClickTogglesFromAnyFormatAndShowsTheNotation();
    void showAsUnsignedLeavesUnreadCellsEmpty();
    void copyPutsTheSelectedRowsOnTheClipboard();

private:
    void ChooseShowAs(const QString& caption);
    QString CheckedShowAs() const;

    void DoubleClickRow(int row);
    void DoubleClickBelowRows();
    void Fill(std::int32_t start, const QList<std::uint16_t>& values);

    // Rebuilt for each test; cleanup empties it before the error presenter is removed.
    std::unique_ptr<TRegisters> Form;
    // Filled by the presenter that init installs, in the order the errors arrive.
    QList<TShownError> Errors;
};

void RegistersFormTest::init()
{
    Errors.clear();
    // Takes the place of the message box, so a failed conversion is recorded and the test goes on
    // without a modal window to close. The lambda captures this, so cleanup has to remove it.
    SetErrorPresenter(
        [this](QWidget*, const QString& caption, const QString& text, const QString&) {
            Errors.append({caption, text});
        });
    // Set to true ahead of construction because the first test expects false: it passes only if
    // building the window resets the flag. Tests therefore start in decimal unless they set
    // HexMode themselves.
    HexMode = true;
    Form = std::make_unique<TRegisters>();
    Form->show();
    QApplication::setActiveWindow(Form.get());
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
}

void RegistersFormTest::cleanup()
{
    // The window goes first, while the recording presenter is still installed, so an error during
    // its destruction would not open a message box.
    Form.reset();
    SetErrorPresenter(nullptr);
}

void RegistersFormTest::DoubleClickRow(int row)
{
    // The click lands in the middle of the cell's visual rectangle, so the row has to be scrolled
    // into view already.
    const QModelIndex index = Form->ListView1->model()->index(row, DataColumn);
    QTest::mouseDClick(Form->ListView1->viewport(), Qt::LeftButton, {},
                       Form->ListView1->visualRect(index).center());
}

void RegistersFormTest::DoubleClickBelowRows()
{
    QWidget* viewport = Form->ListView1->viewport();
    // Five pixels above the bottom edge is below the last row only while the list is short; with
    // enough rows to fill the viewport this would hit a row.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 5));
}

// Lays out one row per value, then writes each value by its register number. The number is cut to
// 16 bits, so start + i must not pass 65535: 65536 would become register 0, which does not reach
// the row numbered 65536.
void RegistersFormTest::Fill(std::int32_t start, const QList<std::uint16_t>& values)
{
    Form->FillRows(start, static_cast<std::int32_t>(values.size()));
    for (int i = 0; i < values.size(); ++i)
        Form->SetRegisterValue(static_cast<std::uint16_t>(start + i), values[i]);
}

// As an operator does it: the list's context menu, "Show as", the entry.
void RegistersFormTest::ChooseShowAs(const QString& caption)
{
#include "support/EventLoopWait.h"
    const TMenuChoice choice = ChooseFromContextMenu(Form->ListView1->viewport(), QPoint(20, 10),
                                                     {QStringLiteral("Show as"), caption});
    // The whole top level of the menu is compared, order included, so an entry added there needs a
    // change here. A failed check leaves only this helper: the test is marked as failed, but its
    // next line still runs.
    QCOMPARE(choice.Entries, (QStringList{"Show as", "Plot", "Copy"}));
    QVERIFY2(choice.Chosen, qPrintable(caption));
}

// The texts of all checked entries are joined instead of returning the first, so two checks at
// once give a string that equals no single caption and the comparison fails.
QString RegistersFormTest::CheckedShowAs() const
{
    // Emitted by hand because the menu is not opened here; whatever the window does when it opens
    // the menu then runs before the check marks are read.
    emit Form->ShowAsMenu->aboutToShow();
    QString checked;
    for (const QAction* entry : Form->ShowAsMenu->actions())
        if (entry->isChecked())
            checked += entry->text();
    return checked;
}

void RegistersFormTest::windowLooksLikeTheRegistersList()
{
    QCOMPARE(HexMode, false);
    QCOMPARE(Form->objectName(), QStringLiteral("Registers"));
    QCOMPARE(Form->windowTitle(), QStringLiteral("Registers"));
    QVERIFY(Form->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(Form->size(), QSize(141, 498));
    QCOMPARE(Form->pos(), QPoint(0, 0));
    QCOMPARE(Form->font().pixelSize(), 11);
    QCOMPARE(Form->ListView1->objectName(), QStringLiteral("ListView1"));
    QCOMPARE(Form->ListView1->geometry(), Form->rect());

    const QAbstractItemModel* model = Form->ListView1->model();
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(model->headerData(RegColumn, Qt::Horizontal).toString(), QStringLiteral("Reg"));
    QCOMPARE(model->headerData(DataColumn, Qt::Horizontal).toString(), QStringLiteral("Data"));
    QCOMPARE(Form->ListView1->header()->sectionSize(RegColumn), 50);

    Form->FillRows(1000, 2);
    QCOMPARE(Form->ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!model->flags(model->index(0, DataColumn)).testFlag(Qt::ItemIsEditable));
    QCOMPARE(Form->ListView1->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!Form->ListView1->rootIsDecorated());
}

void RegistersFormTest::dataColumnFollowsTheWindowWidth()
{
    // Wider, narrower, then back to the first width, so a column that grows but never shrinks
    // fails. At 90 at most 40 pixels remain beside the Reg column, where the header's minimum
    // section size can take over.
    for (int width : {141, 300, 90, 141}) {
        Form->resize(width, 498);
        // The width doubles as the row count, which keeps the list long. The expected value is
        // taken from the viewport, whose width already leaves out a vertical scroll bar if one is
        // shown.
        Form->FillRows(1000, width);
        QCoreApplication::processEvents();
        const QTreeView* view = Form->ListView1;
        QCOMPARE(view->header()->sectionSize(RegColumn), 50);
        // No narrower than the header allows its sections to be, which depends on the face.
        QCOMPARE(view->header()->sectionSize(DataColumn),
                 std::max(view->viewport()->width() - 50, view->header()->minimumSectionSize()));
    }
}

void RegistersFormTest::fillRowsBuildsAscendingEmptyRows_data()
{
    // clang-format off
    QTest::addColumn<std::int32_t>("start");
    QTest::addColumn<std::int32_t>("count");
    QTest::addColumn<QStringList>("registers");
    QTest::addColumn<int>("firstRegister");

    QTest::newRow("1000 and 5 give 1000 to 1004")
        << 1000 << 5 << QStringList{"1000", "1001", "1002", "1003", "1004"} << 1000;
    QTest::newRow("count 0 leaves no rows") << 1000 << 0 << QStringList{} << 1000;
    QTest::newRow("negative count leaves no rows") << 1000 << -3 << QStringList{} << 1000;
    QTest::newRow("numbers run past 65535 without wrapping")
        << 65534 << 4 << QStringList{"65534", "65535", "65536", "65537"} << 65534;
    // The start is reduced to its low 16 bits, so -1 becomes 0xFFFF, which is 65535. Only the
    // start is cut: the next row counts on to 65536.
    QTest::newRow("start -1 is register 65535")
        << -1 << 2 << QStringList{"65535", "65536"} << 65535;
    // 65543 is 0x10007, and its low 16 bits leave 7.
    QTest::newRow("start above 16 bits keeps the low 16 bits")
        << 65536 + 7 << 1 << QStringList{"7"} << 7;
    // clang-format on
}

void RegistersFormTest::fillRowsBuildsAscendingEmptyRows()
{
    QFETCH(std::int32_t, start);
    QFETCH(std::int32_t, count);
    QFETCH(QStringList, registers);
    QFETCH(int, firstRegister);

    // Three filled rows come first, so the checks below also show that FillRows drops old rows and
    // values, even for a count of 0 or less.
    Fill(10, {1, 2, 3});
    // Set between the two fills to show that laying out rows leaves the notation alone.
    HexMode = true;
    Form->FillRows(start, count);

    QCOMPARE(ColumnTexts(Form->ListView1->model(), RegColumn), registers);
    QCOMPARE(Values(*Form), Repeated(QString(), static_cast<int>(registers.size())));
    QCOMPARE(int{Form->FirstRegister}, firstRegister);
    QCOMPARE(HexMode, true);
}

void RegistersFormTest::fillRowsCapsTheRowCount()
{
    // A count of over two billion has to stop at MaxRows. Numbering starts at 0, so the last row
    // carries MaxRows - 1.
    Form->FillRows(0, std::numeric_limits<std::int32_t>::max());
    const QAbstractItemModel* model = Form->ListView1->model();
    QCOMPARE(model->rowCount(), TRegistersModel::MaxRows);
    QCOMPARE(model->index(TRegistersModel::MaxRows - 1, RegColumn).data().toString(),
             QString::number(TRegistersModel::MaxRows - 1));
}

void RegistersFormTest::setRegisterValueWritesOnlyRowsInRange_data()
{
    // clang-format off
    QTest::addColumn<std::int32_t>("start");
    QTest::addColumn<std::int32_t>("count");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("first row") << 1000 << 3 << 1000 << QStringList{"7", "", ""};
    QTest::newRow("last row") << 1000 << 3 << 1002 << QStringList{"", "", "7"};
    QTest::newRow("just below the first row is ignored") << 1000 << 3 << 999
                                                          << QStringList{"", "", ""};
    QTest::newRow("just past the last row is ignored") << 1000 << 3 << 1003
                                                        << QStringList{"", "", ""};
    QTest::newRow("register 65535 reaches its row") << 65534 << 4 << 65535
                                                    << QStringList{"", "7", "", ""};
    // The low 16 bits of 65536 are 0, so a lookup that wrapped would write register 0 into the
    // third row. It has to be ignored instead, which also means that no 16-bit register number
    // reaches that row.
    QTest::newRow("register 0 never reaches row 65536") << 65534 << 4 << 0
                                                        << QStringList{"", "", "", ""};
    // Register 0 equals the start here but already lies past the end of an empty list.
    QTest::newRow("a list without rows ignores every register") << 0 << 0 << 0 << QStringList{};
    // clang-format on
}

void RegistersFormTest::setRegisterValueWritesOnlyRowsInRange()
{
    QFETCH(std::int32_t, start);
    QFETCH(std::int32_t, count);
    QFETCH(int, reg);
    QFETCH(QStringList, values);

    Form->FillRows(start, count);
    Form->SetRegisterValue(static_cast<std::uint16_t>(reg), 7);
    QCOMPARE(Values(*Form), values);
}

void RegistersFormTest::setRegisterValueWritesTheNotationInForce_data()
{
    // clang-format off
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("0 in decimal") << false << 0 << "0";
    QTest::newRow("65535 in decimal is unsigned") << false << 65535 << "65535";
    QTest::newRow("0 in hex has four digits") << true << 0 << "0x0000";
    QTest::newRow("65535 in hex") << true << 65535 << "0xFFFF";
    QTest::newRow("1000 in hex is zero-padded uppercase") << true << 1000 << "0x03E8";
    // clang-format on
}

void RegistersFormTest::setRegisterValueWritesTheNotationInForce()
{
    QFETCH(bool, hex);
    QFETCH(int, value);
    QFETCH(QString, text);

    // Has to be set before SetRegisterValue, because the notation is applied when the value is
    // written; changing the flag later does not rewrite the cells.
    HexMode = hex;
    Form->FillRows(1000, 2);
    Form->SetRegisterValue(1001, static_cast<std::uint16_t>(value));
    QCOMPARE(Values(*Form), (QStringList{"", text}));
}

// Most registers read the same from poll to poll: only a new value or notation changes the row.
void RegistersFormTest::aValueReadAgainLeavesTheRowAlone()
{
    Form->FillRows(1000, 2);
    // Counts the real changes: the first 7 gives 1, the repeated 7 adds none, 8 makes it 2, and
    // the same 8 in hex makes it 3, because the text goes from 8 to 0x0008.
    QSignalSpy changes(Form->ListView1->model(), &QAbstractItemModel::dataChanged);
    Form->SetRegisterValue(1001, 7);
    Form->SetRegisterValue(1001, 7);
    QCOMPARE(changes.count(), 1);
    Form->SetRegisterValue(1001, 8);
    QCOMPARE(changes.count(), 2);
    HexMode = true;
    Form->SetRegisterValue(1001, 8);
    QCOMPARE(changes.count(), 3);
    QCOMPARE(Values(*Form), (QStringList{"", "0x0008"}));
}

void RegistersFormTest::twoTogglesGiveBackTheDecimalTexts()
{
    // Covers both ends of the 16-bit range, and values whose hex form needs leading zeros, such as
    // 255 as 0x00FF.
    Fill(1000, {0, 1000, 65535, 255});

    DoubleClickRow(1);
    QCOMPARE(HexMode, true);
    QCOMPARE(Values(*Form), (QStringList{"0x0000", "0x03E8", "0xFFFF", "0x00FF"}));

    // Another row than the first time: the toggle converts the whole table whichever row is hit.
    DoubleClickRow(2);
    QCOMPARE(HexMode, false);
    QCOMPARE(Values(*Form), (QStringList{"0", "1000", "65535", "255"}));
    QCOMPARE(ColumnTexts(Form->ListView1->model(), RegColumn),
             (QStringList{"1000", "1001", "1002", "1003"}));
    QVERIFY(Errors.isEmpty());
}

void RegistersFormTest::notationSurvivesFillRows()
{
    Fill(1000, {1});
    DoubleClickRow(0);
    // The converted row is replaced here, so it is the flag and not the old cells that carries hex
    // over to register 2001.
    Form->FillRows(2000, 2);
    QCOMPARE(HexMode, true);
    Form->SetRegisterValue(2001, 1000);
    QCOMPARE(Values(*Form), (QStringList{"", "0x03E8"}));
}

void RegistersFormTest::toggleOfEmptyDecimalRowsShowsTheErrorAndChangesNothing()
{
    Form->FillRows(1000, 3);
    // In decimal each text is parsed as an integer and an empty one is refused, so the first row
    // already ends the toggle: one error for three rows, and HexMode keeps its value.
    DoubleClickRow(0);

    QCOMPARE(Errors.size(), 1);
    QCOMPARE(Errors[0].Caption, QString::fromUtf8(ApplicationTitle));
    QCOMPARE(Errors[0].Text, QStringLiteral("'' is not a valid integer value."));
    QCOMPARE(HexMode, false);
    QCOMPARE(Values(*Form), (QStringList{"", "", ""}));
}

void RegistersFormTest::toggleOfEmptyHexRowsWritesZerosAndSwitchesToDecimal()
{
    HexMode = true;
    Form->FillRows(1000, 3);
    // This direction differs from decimal: an empty text read as hex counts as 0, so unread rows
    // become 0 without an error.
    DoubleClickRow(0);

    QVERIFY(Errors.isEmpty());
    QCOMPARE(HexMode, false);
    QCOMPARE(Values(*Form), (QStringList{"0", "0", "0"}));
}

void RegistersFormTest::partialToggleStopsAtTheFirstEmptyRow()
{
    Form->FillRows(1000, 4);
    Form->SetRegisterValue(1000, 10);
    Form->SetRegisterValue(1001, 11);
    Form->SetRegisterValue(1003, 13);

    // Rows are converted in order and written as they go: 10 and 11 become 0x000A and 0x000B, the
    // empty third row raises the error, and the fourth keeps 13. Nothing is rolled back, and
    // HexMode stays false because it changes only after a complete pass.
    DoubleClickRow(0);
    QCOMPARE(Errors.size(), 1);
    QCOMPARE(HexMode, false);
    QCOMPARE(Values(*Form), (QStringList{"0x000A", "0x000B", "", "13"}));

    // Decimal again arrives beside the hex cells; the next toggle reads both notations.
    Form->SetRegisterValue(1001, 21);
    Form->SetRegisterValue(1002, 12);
    // The integer parser also accepts 0x texts, so 0x000A is read as 10 and written back unchanged
    // while 21 becomes 0x0015. The error count stays at 1, left from the first toggle.
    DoubleClickRow(0);
    QCOMPARE(Errors.size(), 1);
    QCOMPARE(HexMode, true);
    QCOMPARE(Values(*Form), (QStringList{"0x000A", "0x0015", "0x000C", "0x000D"}));
}

void RegistersFormTest::rowsPast65535ConvertAlike()
{
    // Lays out rows 65535, 65536 and 65537. Only the first can be given a value, so the other two
    // stay empty and the first toggle stops after one row.
    Form->FillRows(65535, 3);
    Form->SetRegisterValue(65535, 5);
    DoubleClickRow(0);
    QCOMPARE(Errors.size(), 1);
    QCOMPARE(Values(*Form), (QStringList{"0x0005", "", ""}));

    // Set by hand because the failed toggle left it false. Read as hex, the two empty rows become
    // 0, so all three then hold a number and the last toggle passes without a new error.
    HexMode = true;
    DoubleClickRow(0);
    QCOMPARE(Values(*Form), (QStringList{"5", "0", "0"}));
    DoubleClickRow(0);
    QCOMPARE(Values(*Form), (QStringList{"0x0005", "0x0000", "0x0000"}));
    QCOMPARE(HexMode, true);
    QCOMPARE(Errors.size(), 1);
}

void RegistersFormTest::toggleKeepsTheScrollPositionAndCurrentRow()
{
    Form->FillRows(0, 1000);
    for (std::uint16_t reg = 0; reg < 1000; ++reg)
        Form->SetRegisterValue(reg, reg);
    const QModelIndex current = Form->ListView1->model()->index(700, DataColumn);
    Form->ListView1->setCurrentIndex(current);
    // Row 700 of 1000 is far enough down to need scrolling. The offset is checked to be above 0,
    // so the later comparison cannot pass with 0 on both sides.
    Form->ListView1->scrollTo(current, QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const int scrolled = Form->ListView1->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);

    // Called directly, since a real double click could itself move the current row.
    Form->ListView1DblClick();
    QCoreApplication::processEvents();
    QCOMPARE(Form->ListView1->verticalScrollBar()->value(), scrolled);
    QCOMPARE(Form->ListView1->currentIndex(), current);
    QVERIFY(Form->ListView1->selectionModel()->isRowSelected(700, {}));
    // 700 is 0x02BC, which shows that the toggle did run.
    QCOMPARE(Values(*Form)[700], QStringLiteral("0x02BC"));
}

void RegistersFormTest::doubleClickOnListWithoutRowsOnlySwitchesTheNotation()
{
    Form->FillRows(1000, 0);
    // With no rows there is nothing that can fail to convert, so each double click flips the flag
    // and no error is recorded.
    DoubleClickBelowRows();
    QCOMPARE(HexMode, true);
    DoubleClickBelowRows();
    QCOMPARE(HexMode, false);
    QVERIFY(Errors.isEmpty());
    QCOMPARE(Form->ListView1->model()->rowCount(), 0);
}

void RegistersFormTest::doubleClickBelowTheRowsToggles()
{
    Fill(1000, {1, 2});
    DoubleClickBelowRows();
    QCOMPARE(HexMode, true);
    QCOMPARE(Values(*Form), (QStringList{"0x0001", "0x0002"}));
}

void RegistersFormTest::conversionErrorReachesTheRealErrorBox()
{
    // Takes out the recording presenter from init, so that the error opens a real message box.
    SetErrorPresenter(nullptr);
    Form->FillRows(1000, 1);

    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The box is modal, so the double click below does not return until it is closed. This
    // callback runs in the box's own event loop, copies what it shows and presses OK; if no box is
    // up yet, it tries again after 10 ms. It reaches itself and the locals by reference, so they
    // have to live until it has finished.
    std::function<void()> closeBox = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, closeBox);
            return;
        }
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    };
    // Must be queued before the double click, because nothing after that call runs while the box
    // is open.
    QTimer::singleShot(0, closeBox);
    DoubleClickRow(0);

    QCOMPARE(caption, QString::fromUtf8(ApplicationTitle));
    QCOMPARE(text, QStringLiteral("'' is not a valid integer value."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(HexMode, false);
}

void RegistersFormTest::hexToInt_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::int32_t>("value");

    QTest::newRow("empty text is 0") << "" << 0;
    QTest::newRow("four zeros") << "0000" << 0;
    QTest::newRow("uppercase digits") << "03E8" << 1000;
    QTest::newRow("lowercase digits") << "ffff" << 65535;
    QTest::newRow("mixed case") << "aBcD" << 0xABCD;
    QTest::newRow("single digit") << "F" << 15;
    QTest::newRow("largest positive") << "7FFFFFFF" << std::numeric_limits<std::int32_t>::max();
    // The 32 bits are read as two's complement, so FFFFFFFF gives -1, while 7FFFFFFF above is the
    // largest text with a positive result.
    QTest::newRow("eight digits keep the 32-bit pattern") << "FFFFFFFF" << -1;
    // clang-format on
}

void RegistersFormTest::hexToInt()
{
    QFETCH(QString, text);
    QFETCH(std::int32_t, value);
    QCOMPARE(TRegisters::HexToInt(text.toStdString()), value);
}

void RegistersFormTest::hexToIntRefusesNonHexDigits()
{
    // One bad digit refuses the whole text; the 12 in front of it is not returned as a partial
    // result.
    QVERIFY_THROWS_EXCEPTION(EConvertError, TRegisters::HexToInt("12G4"));
}

void RegistersFormTest::showAsFormats_data()
{
    // clang-format off
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("unsigned is the decimal notation")
        << "Unsigned" << QStringList{"16456", "62915", "16706", "65534", "1", ""};
    // Values with the top bit set turn negative: 62915 - 65536 = -2621 and 65534 - 65536 = -2.
    QTest::newRow("signed") << "Signed" << QStringList{"16456", "-2621", "16706", "-2", "1", ""};
    QTest::newRow("hex is the 0x notation")
        << "Hex" << QStringList{"0x4048", "0xF5C3", "0x4142", "0xFFFE", "0x0001", ""};
    QTest::newRow("binary, sixteen digits")
        << "Binary" << QStringList{"0100000001001000", "1111010111000011", "0100000101000010",
                                   "1111111111111110", "0000000000000001", ""};
    // Two rows form one number, shown on the first while the second is left blank: 0x4048 and
    // 0xF5C3 give 0x4048F5C3, or 1078523331. The last pair has an unread half, so both its cells
    // stay empty, even the one that was given 1.
    QTest::newRow("32-bit signed, high word first")
        << "32-bit signed (ABCD)" << QStringList{"1078523331", "", "1094909950", "", "", ""};
    // The second register supplies the high word: 0xF5C34048 is 4123213896, and minus 4294967296
    // that is -171753400.
    QTest::newRow("32-bit signed, low word first")
        << "32-bit signed (CDAB)" << QStringList{"-171753400", "", "-114366", "", "", ""};
    QTest::newRow("32-bit unsigned, high word first")
        << "32-bit unsigned (ABCD)" << QStringList{"1078523331", "", "1094909950", "", "", ""};
    QTest::newRow("32-bit unsigned, low word first")
        << "32-bit unsigned (CDAB)" << QStringList{"4123213896", "", "4294852930", "", "", ""};
    QTest::newRow("32-bit float, high word first")
        << "32-bit float (ABCD)" << QStringList{"3.14", "", "12.187498", "", "", ""};
    // In 0xFFFE4142 all exponent bits are set and the fraction is not zero, which IEEE 754 defines
    // as not a number; the sign bit is set too, hence the minus.
    QTest::newRow("32-bit float, low word first")
        << "32-bit float (CDAB)" << QStringList{"-4.9502034e+32", "", "-nan", "", "", ""};
    // Each register gives two characters: 0x4048 is @ and H, 0x4142 is A and B. Bytes outside
    // printable ASCII, such as 0xF5 or 0x01, become dots.
    QTest::newRow("ASCII, high byte first, dots for the rest")
        << "ASCII" << QStringList{"@H", "..", "AB", "..", "..", ""};
    // clang-format on
}

void RegistersFormTest::showAsFormats()
{
    QFETCH(QString, caption);
    QFETCH(QStringList, values);
    HexMode = false;
    // A float pair, a text pair, and a pair whose second half is not read yet.
    Form->FillRows(1000, 6);
    const std::uint16_t read[] = {0x4048, 0xF5C3, 0x4142, 0xFFFE, 0x0001};
    for (std::uint16_t i = 0; i < std::size(read); ++i)
        Form->SetRegisterValue(1000 + i, read[i]);

    ChooseShowAs(caption);
    QCOMPARE(Values(*Form), values);
    // Every text fits its cell; the window grows for formats that need it.
    QCoreApplication::processEvents();
    const int cellWidth = Form->ListView1->header()->sectionSize(DataColumn);
    for (const QString& value : values)
        QVERIFY2(Form->ListView1->fontMetrics().horizontalAdvance(value) + 8 <= cellWidth,
                 qPrintable(value));
    QVERIFY(Form->width() >= 141);
    QCOMPARE(CheckedShowAs(), caption);
    // Starting from false, only the choice of Hex turns the flag on; the other formats change what
    // is shown but not how new values are written.
    QCOMPARE(HexMode, caption == QStringLiteral("Hex"));
    QCOMPARE(ColumnTexts(Form->ListView1->model(), RegColumn),
             (QStringList{"1000", "1001", "1002", "1003", "1004", "1005"}));
}

void RegistersFormTest::showAsStaysThroughFillRowsAndNewValues()
{
    HexMode = false;
    Fill(7, {0xFFFF, 0x8000});
    ChooseShowAs(QStringLiteral("Signed"));
    QCOMPARE(Values(*Form), (QStringList{"-1", "-32768"}));

    Form->FillRows(100, 3);
    QCOMPARE(Values(*Form), Repeated(QString(), 3));
    // The format belongs to the table and not to the cells it was chosen for, so it also applies
    // to values that arrive later: 65531 - 65536 = -5.
    Form->SetRegisterValue(101, 65531);
    QCOMPARE(Values(*Form), (QStringList{"", "-5", ""}));
    QCOMPARE(CheckedShowAs(), QStringLiteral("Signed"));
    QVERIFY(!HexMode);
}

void RegistersFormTest::doubleClickTogglesFromAnyFormatAndShowsTheNotation()
{
    HexMode = false;
    Fill(0, {0x4048, 0xF5C3});
    ChooseShowAs(QStringLiteral("32-bit float (ABCD)"));
    QCOMPARE(Values(*Form), (QStringList{"3.14", ""}));

    // The toggle works on the cells as written (decimal), and the table then shows hex.
    DoubleClickRow(0);
    // The toggle leaves the float view, so the second register, blank as the lower half of the
    // pair, shows its own value again.
    QCOMPARE(Values(*Form), (QStringList{"0x4048", "0xF5C3"}));
    QVERIFY(HexMode);
    QCOMPARE(CheckedShowAs(), QStringLiteral("Hex"));

    ChooseShowAs(QStringLiteral("Binary"));
    // Choosing Binary left the cells underneath in hex, so this toggle goes to decimal; if the
    // choice had reset HexMode, the result would be hex again.
    DoubleClickRow(1);
    QCOMPARE(Values(*Form), (QStringList{"16456", "62915"}));
    QVERIFY(!HexMode);
    QCOMPARE(CheckedShowAs(), QStringLiteral("Unsigned"));

    // Its error over unread cells is the same as ever.
    Form->FillRows(0, 2);
    ChooseShowAs(QStringLiteral("ASCII"));
    DoubleClickRow(0);
    QCOMPARE(Errors.size(), 1);
    QCOMPARE(Errors[0].Text, QStringLiteral("'' is not a valid integer value."));
    QVERIFY(!HexMode);
    // Even a failed toggle leaves the ASCII view, and the check mark follows the notation still in
    // force.
    QCOMPARE(CheckedShowAs(), QStringLiteral("Unsigned"));
}

void RegistersFormTest::showAsUnsignedLeavesUnreadCellsEmpty()
{
    HexMode = true;
    Form->FillRows(0, 3);
    Form->SetRegisterValue(1, 1000);
    QCOMPARE(Values(*Form), (QStringList{"", "0x03E8", ""}));
    // Choosing Unsigned turns 0x03E8 into 1000 but keeps unread cells empty, unlike a double click
    // in hex, which would make them 0.
    ChooseShowAs(QStringLiteral("Unsigned"));
    QCOMPARE(Values(*Form), (QStringList{"", "1000", ""}));
    QVERIFY(!HexMode);
    Form->SetRegisterValue(2, 255);
    // Row 0 is still unread here; it stays empty and does not stop the conversion of the rows
    // after it.
    ChooseShowAs(QStringLiteral("Hex"));
    QCOMPARE(Values(*Form), (QStringList{"", "0x03E8", "0x00FF"}));
    QVERIFY(HexMode);
}

void RegistersFormTest::copyPutsTheSelectedRowsOnTheClipboard()
{
    HexMode = false;
    Fill(40000, {0x4048, 0xF5C3, 0x4142, 0xFFFE, 0x0001});
    const auto click = [this](int row, Qt::KeyboardModifiers modifiers) {
        const QModelIndex index = Form->ListView1->model()->index(row, RegColumn);
        QTest::mouseClick(Form->ListView1->viewport(), Qt::LeftButton, modifiers,
                          Form->ListView1->visualRect(index).center());
    };
    // Row 3 is the anchor, Shift extends the selection up to row 0, Control adds row 4 and then
    // takes row 1 out again. Rows 0, 2, 3 and 4 remain.
    click(3, {});
    click(0, Qt::ShiftModifier);
    click(4, Qt::ControlModifier);
    click(1, Qt::ControlModifier);

    QApplication::clipboard()->clear();
    QTest::keySequence(Form->ListView1, QKeySequence::Copy);
    // Rows come out from top to bottom and not in click order, with a tab between register and
    // value and a newline after each row, the last included.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("40000\t16456\n40002\t16706\n40003\t65534\n40004\t1\n"));

    ChooseShowAs(QStringLiteral("32-bit float (ABCD)"));
    // Cleared again so that the text of the first copy cannot satisfy the second comparison.
    QApplication::clipboard()->clear();
    QTest::keySequence(Form->ListView1, QKeySequence::Copy);
    // The copy holds what the table shows: 3.14 draws its second half from row 1 although that row
    // is not selected, 40003 is the blank half of a pair, and 40004 has no partner.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("40000\t3.14\n40002\t12.187498\n40003\t\n40004\t\n"));
}

QTEST_MAIN(RegistersFormTest)
#include "RegistersFormTest.moc"
