/*
 * Types into, tabs through and clicks around the editable lists of the main window and the port
 * dialog. The tests hold one rule from several sides: leaving a list selects nothing, and Enter
 * selects an entry only when the typed text equals it. Every test builds its own TProgramFixture,
 * starts the program through it and reads the outcome from the selected index, the recorded boxes,
 * the port object and MB.ini. Tests that need a port that opens create a TPtyPair first and pass
 * on its slave path.
 */
#include "tests/ui/ProgramFixture.h"

#include "kit/LabeledEdit.h"
#include "kit/ListSelection.h"
#include "serial/PtyPair.h"
#include "ui/MonitorForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QTreeView>

#include <termios.h>

namespace {

const QString OpenError = QStringLiteral("Ошибка открытия порта");
// The quotes are empty because the selected entry is converted, not the typed text: "250000" typed
// with nothing selected still gives this message.
const QString EmptyConversion = QStringLiteral("'' is not a valid integer value.");

// Numbers run from 1 to 5 like the member names: port, baud rate, data bits, stop bits, parity.
// Nothing checks the range, so callers must keep to it.
QComboBox* DialogList(TFormPortSettings& dialog, int number)
{
    QComboBox* const lists[] = {dialog.ComboBox1, dialog.ComboBox2, dialog.ComboBox3,
                                dialog.ComboBox4, dialog.ComboBox5};
    return lists[number - 1];
}

// Tabs from the focused control until the focus is back there; returns every control passed.
QList<QWidget*> TabAround()
{
    QWidget* const first = QApplication::focusWidget();
    QList<QWidget*> visited;
    // The cap ends the walk when the tab order never comes back to the first control. The result
    // then holds 40 entries.
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            return visited;
        visited << QApplication::focusWidget();
    }
    return visited;
}

} // namespace

class ListChoiceTest : public QObject {
    Q_OBJECT
private slots:
    void storedPortIsNotChosenByClickingElsewhere();
    void tabbingThroughTheMainListsSelectsNothing();
    void tabbingThroughTheDialogListsSelectsNothing();
    void enterInTheFunctionListChoosesOnlyAnEntry();
    void enterInTheMainPortListChoosesOnlyAnEntry();
    void enterInADialogList_data();
    void enterInADialogList();
};

void ListChoiceTest::storedPortIsNotChosenByClickingElsewhere()
{
    TProgramFixture run;
    run.Folder.WriteFile("MB.ini", "PORT=COM5\r\n");
    TMainFormMB& main = run.Start();
    QCOMPARE(QApplication::focusWidget(), main.ComboBox2);

    // The focus starts in the port list, so this click makes the list lose it while COM5 is stored
    // and COM1 is only shown as text.
    QTest::mouseClick(main.LabeledEdit4, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), main.LabeledEdit4);
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{QStringLiteral("Выберите порт")});
    QVERIFY(!main.SerialPort);
    QCOMPARE(SelectedIndex(main.ComboBox2), -1);
    QCOMPARE(main.ComboBox2->currentText(), QStringLiteral("COM1"));
    // Byte equality shows that neither start-up nor the refused start rewrote the file.
    QCOMPARE(run.Folder.ReadFile("MB.ini"), std::string("PORT=COM5\r\n"));
}

void ListChoiceTest::tabbingThroughTheMainListsSelectsNothing()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    main.ComboBox1->setFocus(Qt::MouseFocusReason);
    // The last argument decides whether Enter follows the text. "06" is a real entry, so matching
    // the text on leaving the list would select index 1 and fail the test below.
    TProgramFixture::TypeIntoList(main.ComboBox1, QStringLiteral("06"), false);
    main.ComboBox2->setFocus(Qt::MouseFocusReason);

    const QList<QWidget*> visited = TabAround();
    QVERIFY(visited.contains(main.ComboBox1));
    QVERIFY(visited.contains(main.ButtonStart));
    // A window that loses the activation takes the focus out of its list as well.
    QWidget other;
    other.show();
    TProgramFixture::Activate(&other);

    QCOMPARE(SelectedIndex(main.ComboBox2), -1);
    QCOMPARE(SelectedIndex(main.ComboBox1), -1);
    QCOMPARE(main.ComboBox1->currentText(), QStringLiteral("06"));
    // This caption belongs to function 03; selecting 06 would have changed it to "Register".
    QCOMPARE(EditCaption(main.LabeledEdit4)->text(), QStringLiteral("Start Register"));
    QVERIFY(!main.SerialPort);
    QVERIFY(run.Boxes.empty());
    QVERIFY(!run.Folder.Exists("MB.ini"));
}

void ListChoiceTest::tabbingThroughTheDialogListsSelectsNothing()
{
    TProgramFixture run;
    run.Start();
    const QStringList others = {"COM2", "19200", "7", "2", "Even"};
    // A failing check inside the lambda returns from the lambda only, so the checks after
    // WithDialog still run.
    run.WithDialog([&](TFormPortSettings& dialog) {
        QCOMPARE(QApplication::focusWidget(), dialog.ComboBox1);
        for (int number = 1; number <= 5; ++number) {
            QCOMPARE(QApplication::focusWidget(), DialogList(dialog, number));
            TProgramFixture::TypeIntoList(DialogList(dialog, number), others[number - 1], false);
            // Tab must lead from each list to the next in number order, which the focus check at
            // the top of the loop relies on.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        TabAround();
        for (int number = 1; number <= 5; ++number)
            QCOMPARE(SelectedIndex(DialogList(dialog, number)), -1);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!run.Main().SerialPort);
    QVERIFY(run.Boxes.empty());
    QVERIFY(!run.Folder.Exists("MB.ini"));
}

void ListChoiceTest::enterInTheFunctionListChoosesOnlyAnEntry()
{
    // Declared before the fixture and so destroyed after it: the pseudo-terminal outlives the
    // program that has it open.
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(pair.SlavePath());
    main.ComboBox1->setFocus(Qt::MouseFocusReason);

    TProgramFixture::TypeIntoList(main.ComboBox1, QStringLiteral("06"), true);
    QCOMPARE(SelectedIndex(main.ComboBox1), 1);
    QCOMPARE(EditCaption(main.LabeledEdit4)->text(), QStringLiteral("Register"));
    QCOMPARE(EditCaption(main.LabeledEdit5)->text(), QStringLiteral("Value"));

    // By default Qt adds unknown text to an editable list on Enter, so the count is kept to show
    // that "07" is not added.
    const int entries = main.ComboBox1->count();
    TProgramFixture::TypeIntoList(main.ComboBox1, QStringLiteral("07"), true);
    QCOMPARE(main.ComboBox1->count(), entries);
    QCOMPARE(SelectedIndex(main.ComboBox1), -1);
    // Losing the selection leaves the captions of the last chosen function, 06, in place.
    QCOMPARE(EditCaption(main.LabeledEdit4)->text(), QStringLiteral("Register"));

    // The poll reads the selected function only, and there is none.
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(!run.Boxes.empty(), 10000);
    // The error does not end the run: the timer goes on and the port is free again, so the test
    // has to switch the run off itself.
    QVERIFY(main.Timer1.isActive());
    QVERIFY(!main.PortBusy());
    QVERIFY(TProgramFixture::SwitchOff(main));
    QCOMPARE(run.Boxes[0].Text, EmptyConversion);
    // The conversion failed before anything could reach the monitor's list.
    QCOMPARE(run.Program->Monitors().ListView2->model()->rowCount(), 0);
}

void ListChoiceTest::enterInTheMainPortListChoosesOnlyAnEntry()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(pair.SlavePath());
    const QString path = QString::fromStdString(pair.SlavePath());
    const int entries = main.ComboBox2->count();
    main.ComboBox2->setFocus(Qt::MouseFocusReason);

    // Every keystroke is a quick switch to no port; Enter on text that is no entry adds nothing.
    TProgramFixture::TypeIntoList(main.ComboBox2, QStringLiteral("/dev/none"), false);
    // Typing may already have raised boxes, so only those added by Enter are compared.
    const std::size_t typedBoxes = run.Boxes.size();
    QTest::keyClick(main.ComboBox2, Qt::Key_Return);
    QCOMPARE(run.Boxes.size(), typedBoxes);
    QCOMPARE(main.ComboBox2->count(), entries);
    QCOMPARE(SelectedIndex(main.ComboBox2), -1);
    // The port object still exists here; the typed text has only disconnected it.
    QVERIFY(!main.SerialPort->Connected());

    TProgramFixture::TypeIntoList(main.ComboBox2, path, true);
    QCOMPARE(main.ComboBox2->count(), entries);
    QCOMPARE(SelectedText(main.ComboBox2), path);
    QVERIFY(main.SerialPort->Connected());
    QCOMPARE(main.Label5->text(), path);
    QCOMPARE(TProgramFixture::SavedSettings().Port, pair.SlavePath());
}

void ListChoiceTest::enterInADialogList_data()
{
    // clang-format off
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("typed");
    // What Enter must leave selected; empty when the text is no entry.
    QTest::addColumn<QString>("selected");
    // The one expected box. An empty value also means that the dialog closes, the port connects
    // and MB.ini is written.
    QTest::addColumn<QString>("box");

    QTest::newRow("baud rate that is no entry stops at the conversion")
        << 2 << "250000" << "" << EmptyConversion;
    QTest::newRow("baud rate equal to an entry is chosen") << 2 << "19200" << "19200" << "";
    QTest::newRow("data bits that are no entry stop at the conversion")
        << 3 << "9" << "" << EmptyConversion;
    // Unlike the two number fields above, stop bits and parity without a selection do not prevent
    // opening; an empty value is saved.
    QTest::newRow("stop bits that are no entry open with none stored") << 4 << "3" << "" << "";
    // The entry is "Even", so this row pins the match as case-sensitive.
    QTest::newRow("parity in other letters is no entry") << 5 << "even" << "" << "";
    // clang-format on
}

void ListChoiceTest::enterInADialogList()
{
    QFETCH(int, list);
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    QFETCH(QString, box);

    TPtyPair pair;
    TProgramFixture run;
    run.Start();
    const QString path = QString::fromStdString(pair.SlavePath());
    bool stayedOpen = false;
    run.WithDialog([&](TFormPortSettings& dialog) {
        QComboBox* const typedList = DialogList(dialog, list);
        const int entries = typedList->count();
        // A port that opens is chosen first, so the outcome depends on the list under test alone.
        TProgramFixture::TypeIntoList(dialog.ComboBox1, path, true);
        QCOMPARE(SelectedText(dialog.ComboBox1), path);
        QTest::keyClick(&dialog, Qt::Key_Tab);
        typedList->setFocus(Qt::TabFocusReason);
        TProgramFixture::TypeIntoList(typedList, typed, true);
        QCOMPARE(typedList->count(), entries);
        QCOMPARE(SelectedText(typedList), selected);
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        // Kept in a local because the dialog is only at hand inside the callback.
        stayedOpen = dialog.isVisible();
    });
    // All four outcomes follow from the box column. For "250000" there is one box, the dialog
    // stays open, the port is not connected and no file appears.
    QCOMPARE(run.BoxTexts(), box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(stayedOpen, !box.isEmpty());
    QCOMPARE(run.Main().SerialPort->Connected(), box.isEmpty());
    QCOMPARE(run.Folder.Exists("MB.ini"), box.isEmpty());
    if (box.isEmpty()) {
        const TMBSettings saved = TProgramFixture::SavedSettings();
        // In the order of the list numbers: list 4 reads index 3, the stop bits.
        const std::string* const fields[] = {&saved.Port, &saved.BR, &saved.DataBits,
                                             &saved.StopBits, &saved.Parity};
        QCOMPARE(QString::fromStdString(*fields[list - 1]), selected);
    }
}

QTEST_MAIN(ListChoiceTest)
#include "ListChoiceTest.moc"
