/*
 * Drives the serial port dialog and the main window's quick-switch list as an operator would, with
 * pseudo-terminals standing in for serial devices. Each test starts the program in its own
 * TProgramFixture, acts by keys and clicks, then compares what the widgets show with three further
 * states: the global MBSettings, the saved "MB.ini" and the line speed seen from the master end.
 * These can differ on purpose, since a failed open changes MBSettings but not the file. Error
 * boxes land in run.Boxes unless a test clears the presenter after building the fixture to get the
 * real message box.
 */
#include "tests/ui/ProgramFixture.h"

#include "kit/ListSelection.h"
#include "serial/PtyPair.h"
#include "settings/PortNames.h"
#include "support/DeviceHolder.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <termios.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// On Linux tcgetattr() on a pseudo-terminal's master returns the slave's settings, so this sees
// the speed the program set without opening the slave a second time. If the call fails, the zeroed
// struct yields B0, which matches none of the speeds expected here.
speed_t LineSpeed(const TPtyPair& pair)
{
    termios line{};
    tcgetattr(pair.MasterFd(), &line);
    return cfgetospeed(&line);
}

// The box's main text is the same for every failed open tested here; the particular reason travels
// separately, in Informative and in the status line.
const QString OpenError = QStringLiteral("Ошибка открытия порта");

// The entries after "COM1" to "COM30", but a simulated slave's link that may come and go.
QStringList EntriesAfterCom(const QComboBox* list)
{
    // The simulated slave's link depends on what else runs on the machine, so it is left out to
    // keep the expected lists exact.
    const QString simulated = QString::fromStdString(SimulatedSlaveLink());
    QStringList entries;
    // COM1 to COM30 take indexes 0 to 29, so 30 is the first device entry; a list with no more
    // than those gives an empty result.
    for (int index = 30; index < list->count(); ++index)
        if (list->itemText(index) != simulated)
            entries << list->itemText(index);
    return entries;
}

QString Status(const TMainFormMB& main)
{
    return main.StatusText->text();
}

// The status sentence for a change at a time between before and after, to the second.
bool SaysAtTime(const QString& status, const QString& head, const QTime& before, const QTime& after,
                const QString& tail)
{
    // The extra second is needed because the steps keep the milliseconds of before. From
    // 10:00:00.900 to 10:00:02.100 the tries are 00.900, 01.900 and 02.900; without the extra
    // second the last would be skipped and a status saying 10:00:02 would be missed.
    for (QTime at = before; at <= after.addSecs(1); at = at.addSecs(1))
        if (status == head + at.toString(QStringLiteral("HH:mm:ss")) + tail)
            return true;
    return false;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so a new test needs a slot here
// as well as its definition.
class PortConfigurationTest : public QObject {
    Q_OBJECT
private slots:
    void okOpensATypedDevicePathAndSavesTheFiveSettings();
    void okOnAPortThatDoesNotOpenReportsAndClosesThePrevious();
    void unmatchedBaudRateStopsAtTheConversionError();
    void unmatchedParityStillOpensAndSaves();
    void settingsMatchEntriesIgnoringCase();
    void quickSwitchUsesTheDialogListsAndStoresOnlyThePort();
    void quickSwitchWithoutSelectedEntryFails();
    void aFailedOpenSaysWhyInTheBoxAndTheStatusBar();
    void theRealBoxCarriesTheReasonAsItsInformativeText();
    void namesThatLookLikeMarkupShowAsTyped();
    void aPathThatLooksLikeMarkupShowsAsTyped();
    void aDeviceGoneMidRunIsToldAndReopenedWhenBack();
    void choosingAReturnedDeviceAgainOpensIt();
    void portListsAreScannedAgainWhenTheDialogOpens();
};

void PortConfigurationTest::okOpensATypedDevicePathAndSavesTheFiveSettings()
{
    // Declared before the fixture so that it is destroyed after it: the program lets go of its
    // port while the pseudo-terminal still exists.
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const QString path = QString::fromStdString(pair.SlavePath());

    run.OpenPortThroughDialog(path);
    QVERIFY(run.Boxes.empty());
    QVERIFY(main.SerialPort && main.SerialPort->Connected());
    QCOMPARE(main.Label5->text(), path);
    // A long path runs past the label: its tip holds it whole.
    QCOMPARE(ShownToolTip(main.Label5), path);
    QCOMPARE(SelectedText(main.ComboBox2), path);
    QVERIFY(!main.PortSettingsDialog().isVisible());
    // Read back from the file, not from MBSettings, so this proves the save. The run began without
    // an "MB.ini", so the four values besides the port are the ones the dialog starts with.
    const TMBSettings saved = TProgramFixture::SavedSettings();
    QCOMPARE(QString::fromStdString(saved.Port), path);
    QCOMPARE(saved.BR, std::string("9600"));
    QCOMPARE(saved.DataBits, std::string("8"));
    QCOMPARE(saved.StopBits, std::string("1"));
    QCOMPARE(saved.Parity, std::string("None"));

    // The dialog preselects the saved port; OK again closes and reopens it.
    const TMBPort* first = main.SerialPort.get();
    // By default a failing QCOMPARE inside the lambda returns from the lambda alone; WithDialog
    // then rejects the dialog if it is still open, and the test function carries on.
    run.WithDialog([&](TFormPortSettings& dialog) {
        QCOMPARE(SelectedText(dialog.ComboBox1), path);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    QVERIFY(run.Boxes.empty());
    QVERIFY(main.SerialPort.get() != first);
    QVERIFY(main.SerialPort->Connected());
}

void PortConfigurationTest::okOnAPortThatDoesNotOpenReportsAndClosesThePrevious()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    run.OpenPortThroughDialog(QString::fromStdString(pair.SlavePath()));
    // Taken after a successful open, so it holds the pseudo-terminal's path; the failed open below
    // must leave exactly this content.
    const std::string before = run.Folder.ReadFile("MB.ini");

    run.OpenPortThroughDialog(QStringLiteral("/dev/no-such-port"));
    // Comparing the whole list also proves there is one box, which makes the access to Boxes[0] on
    // the next line valid.
    QCOMPARE(run.BoxTexts(), QStringList{OpenError});
    QCOMPARE(run.Boxes[0].Caption, QStringLiteral("Error"));
    QCOMPARE(main.Label5->text(), QString());
    QVERIFY(!main.SerialPort->Connected());
    QCOMPARE(run.Folder.ReadFile("MB.ini"), before);
    // The chosen name reaches MBSettings even though the open failed, while the file still names
    // the previous port.
    QCOMPARE(MBSettings.Port, std::string("/dev/no-such-port"));

    // A second port object can connect to the same slave only if the program has released it, so
    // this checks the actual release and not just the program's own Connected().
    TComPort other;
    other.SetPortName(pair.SlavePath());
    QVERIFY2(other.Connected, "the previous port is still held");
}

void PortConfigurationTest::unmatchedBaudRateStopsAtTheConversionError()
{
    TPtyPair pair;
    TProgramFixture run;
    // 12345 matches no entry of the baud list, so nothing is selected there (index -1) and OK gets
    // an empty text to convert, hence the '' in the expected message.
    run.Folder.WriteFile("MB.ini", "BR=12345\r\n");
    TMainFormMB& main = run.Start();
    // A marker: OK has to stop at the conversion before it touches the label, so the text must
    // survive.
    main.Label5->setText(QStringLiteral("kept"));

    bool stayedOpen = false;
    run.WithDialog([&](TFormPortSettings& dialog) {
        QCOMPARE(SelectedIndex(dialog.ComboBox2), -1);
        run.TypeIntoList(dialog.ComboBox1, QString::fromStdString(pair.SlavePath()), true);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        // Recorded inside the lambda because WithDialog rejects a dialog left open, so after it
        // returns the dialog is hidden either way.
        stayedOpen = dialog.isVisible();
    });
    QVERIFY(stayedOpen);
    QCOMPARE(run.BoxTexts(), QStringList{"'' is not a valid integer value."});
    QCOMPARE(main.Label5->text(), QStringLiteral("kept"));
    QVERIFY(main.SerialPort && !main.SerialPort->Connected());
    // The empty baud text has already replaced the loaded 12345 in memory, while the file keeps
    // its line because nothing is saved without a successful open.
    QCOMPARE(MBSettings.BR, std::string());
    QCOMPARE(run.Folder.ReadFile("MB.ini"), std::string("BR=12345\r\n"));
}

// Unlike the baud rate, an unmatched parity does not stop OK: the port opens, and the empty
// selection is saved over "Weird".
void PortConfigurationTest::unmatchedParityStillOpensAndSaves()
{
    TPtyPair pair;
    TProgramFixture run;
    run.Folder.WriteFile("MB.ini", "Parity=Weird\r\n");
    TMainFormMB& main = run.Start();

    run.OpenPortThroughDialog(QString::fromStdString(pair.SlavePath()));
    QVERIFY(run.Boxes.empty());
    QVERIFY(main.SerialPort->Connected());
    QCOMPARE(TProgramFixture::SavedSettings().Parity, std::string());
}

void PortConfigurationTest::settingsMatchEntriesIgnoringCase()
{
    TProgramFixture run;
    // Both values differ from the list entries in case only; after OK, MBSettings holds the
    // entries' own spelling, COM3 and Even.
    run.Folder.WriteFile("MB.ini", "PORT=com3\r\nParity=even\r\n");
    run.Start();
    run.WithDialog([](TFormPortSettings& dialog) {
        QCOMPARE(SelectedText(dialog.ComboBox1), QStringLiteral("COM3"));
        QCOMPARE(SelectedText(dialog.ComboBox5), QStringLiteral("Even"));
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    // MBSettings is checked instead of the file because COM3 need not open on the test machine,
    // and a failed open saves nothing.
    QCOMPARE(MBSettings.Port, std::string("COM3"));
    QCOMPARE(MBSettings.Parity, std::string("Even"));
}

// The quick switch takes the port from the main window's list and the other line settings from the
// dialog's lists as they stand, even after a dialog closed by Escape. It saves the port alone, so
// the line runs at 19200 while the file keeps 9600.
void PortConfigurationTest::quickSwitchUsesTheDialogListsAndStoresOnlyThePort()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    run.OpenPortThroughDialog(QString::fromStdString(pair.SlavePath()));
    const std::string afterOk = run.Folder.ReadFile("MB.ini");
    QCOMPARE(LineSpeed(pair), speed_t(B9600));

    // Changed lists, closed without OK: nothing applied or saved.
    run.WithDialog([](TFormPortSettings& dialog) {
        TProgramFixture::TypeIntoList(dialog.ComboBox2, QStringLiteral("19200"), true);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QCOMPARE(run.Folder.ReadFile("MB.ini"), afterOk);
    QCOMPARE(LineSpeed(pair), speed_t(B9600));

    // Up chooses COM30, which fails and keeps Port; Down chooses the device again.
    QTest::keyClick(main.ComboBox2, Qt::Key_Up);
    QCOMPARE(run.BoxTexts(), QStringList{OpenError});
    QCOMPARE(main.Label5->text(), QString());
    QCOMPARE(run.Folder.ReadFile("MB.ini"), afterOk);

    QTest::keyClick(main.ComboBox2, Qt::Key_Down);
    // Still the one box from COM30, so the way back to the device raised no error.
    QCOMPARE(run.Boxes.size(), std::size_t(1));
    QVERIFY(main.SerialPort->Connected());
    QCOMPARE(main.Label5->text(), QString::fromStdString(pair.SlavePath()));
    QCOMPARE(LineSpeed(pair), speed_t(B19200));
    const TMBSettings saved = TProgramFixture::SavedSettings();
    QCOMPARE(saved.Port, pair.SlavePath());
    QCOMPARE(saved.BR, std::string("9600"));

    // Selection by the program runs no quick switch.
    const TMBPort* port = main.SerialPort.get();
    // Entry 0 is COM1, not the open device. The same port object and an unchanged box count show
    // that only an operator's choice switches ports.
    SelectEntry(main.ComboBox2, 0);
    QCOMPARE(main.SerialPort.get(), port);
    QCOMPARE(run.Boxes.size(), std::size_t(1));
}

void PortConfigurationTest::quickSwitchWithoutSelectedEntryFails()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // The key is appended to the shown "COM1", giving "COM12". That text equals an entry, but
    // typing selects none, so the switch runs with an empty port name and fails.
    QTest::keyClicks(main.ComboBox2, QStringLiteral("2"));
    QCOMPARE(main.ComboBox2->currentText(), QStringLiteral("COM12"));
    QCOMPARE(run.BoxTexts(), QStringList{OpenError});
    QVERIFY(main.SerialPort && main.SerialPort->GetPortName().empty());
    // No open has succeeded in this run, so no settings file may have been created.
    QVERIFY(!run.Folder.Exists("MB.ini"));
}

void PortConfigurationTest::aFailedOpenSaysWhyInTheBoxAndTheStatusBar()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    QCOMPARE(Status(main), QString());

    run.OpenPortThroughDialog(QStringLiteral("/dev/ttyMissing7"));
    const QString missing =
        QStringLiteral("There is no device at /dev/ttyMissing7: is it unplugged?");
    QCOMPARE(run.BoxTexts(), QStringList{OpenError});
    QCOMPARE(run.Boxes[0].Informative, missing);
    QCOMPARE(Status(main), missing);
    QCOMPARE(ShownToolTip(main.StatusText), missing);

    // The quick switch tells it too; an open that succeeds clears it.
    run.OpenPortThroughDialog(QString::fromStdString(pair.SlavePath()));
    QCOMPARE(Status(main), QString());
    QTest::keyClick(main.ComboBox2, Qt::Key_Up);
    // COM numbers count from 1 and the ttyS devices from 0, so COM30 is /dev/ttyS29; the message
    // gives both names.
    const QString com30 =
        QStringLiteral("There is no device at COM30 (/dev/ttyS29): is it unplugged?");
    QCOMPARE(run.Boxes.size(), std::size_t(2));
    QCOMPARE(run.Boxes[1].Informative, com30);
    QCOMPARE(Status(main), com30);
    QTest::keyClick(main.ComboBox2, Qt::Key_Down);
    QVERIFY(main.SerialPort->Connected());
    QCOMPARE(Status(main), QString());

    TPtyPair held;
    // The holder lives in this same process, yet the program must report the line as held. It
    // stays connected until the test ends, so the dialog's open fails while the device exists.
    TComPort holder;
    holder.SetPortName(held.SlavePath());
    run.OpenPortThroughDialog(QString::fromStdString(held.SlavePath()));
    const QString busy = QString::fromStdString(held.SlavePath() + " is held by another program.");
    QCOMPARE(run.Boxes.back().Informative, busy);
    QCOMPARE(Status(main), busy);
}

void PortConfigurationTest::theRealBoxCarriesTheReasonAsItsInformativeText()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // Drops the recorder that the fixture's constructor installed, so it has to come after run is
    // built; from here on a failed open shows a real QMessageBox.
    SetErrorPresenter({});
    TRealBox box;
    run.WithDialog([&](TFormPortSettings& dialog) {
        // /dev/null exists but is not a terminal, which sets this reason apart from a missing or a
        // held device.
        TProgramFixture::TypeIntoList(dialog.ComboBox1, QStringLiteral("/dev/null"), true);
        // Must be armed before the click, because the click does not return until the box is
        // closed. The zero timer fires in the box's own event loop, reads it and presses OK.
        TProgramFixture::ReadNextRealBox(box);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    QCOMPARE(box.Caption, QStringLiteral("Error"));
    QCOMPARE(box.Text, OpenError);
    QCOMPARE(box.Informative, QStringLiteral("/dev/null is not a serial device."));
    QCOMPARE(box.Icon, QMessageBox::Critical);
    QCOMPARE(box.Buttons, 1);
    QCOMPARE(Status(main), box.Informative);
    QCOMPARE(main.Label5->text(), QString());
}

void PortConfigurationTest::namesThatLookLikeMarkupShowAsTyped()
{
    TPtyPair pair;
    // Another program holding the line's lock, under a name that looks like markup.
    const TDeviceHolder holder(pair.SlavePath(), {.Locked = true, .Name = "<h1>held</h1>"});
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    SetErrorPresenter({});
    TRealBox box;
    run.WithDialog([&](TFormPortSettings& dialog) {
        TProgramFixture::TypeIntoList(dialog.ComboBox1, QString::fromStdString(pair.SlavePath()),
                                      true);
        TProgramFixture::ReadNextRealBox(box);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    // Informative is the text handed to the box and ShownInformative what its label displays.
    // Taken as rich text, "<h1>held</h1>" would show as "held", so only the second comparison
    // catches lost tags.
    const QString reason = QString::fromStdString(
        pair.SlavePath() + " is held by another program: " + holder.Named() + ".");
    QCOMPARE(box.Informative, reason);
    QCOMPARE(box.ShownInformative, reason);
    QCOMPARE(main.StatusText->text(), reason);
    QCOMPARE(ShownText(main.StatusText), reason);
    QCOMPARE(ShownToolTip(main.StatusText), reason);

    // The open port's name, as the main window shows it.
    TPtyPair free;
    // The link's name carries the tag while its target is a real pseudo-terminal, so the open
    // succeeds and the label must show the link's name, not the slave's.
    const std::string link = run.Folder.Path() + "/<h1>line";
    std::filesystem::create_symlink(free.SlavePath(), link);
    run.OpenPortThroughDialog(QString::fromStdString(link));
    QVERIFY(main.SerialPort->Connected());
    QCOMPARE(ShownText(main.Label5), QString::fromStdString(link));
}

// A device path is outside text: the box, the status line and their tips show it as typed.
void PortConfigurationTest::aPathThatLooksLikeMarkupShowsAsTyped()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    SetErrorPresenter({});
    // Holds tags and an entity: rendered as rich text it would lose the <b> pair and show "M&" for
    // "M&amp;".
    const QString path = QStringLiteral("/dev/<b>tty</b>M&amp;");
    // Both start as RichText so that a box that was never read fails the PlainText checks below.
    Qt::TextFormat textFormat = Qt::RichText;
    Qt::TextFormat informativeFormat = Qt::RichText;
    QString informative;
    run.WithDialog([&](TFormPortSettings& dialog) {
        TProgramFixture::TypeIntoList(dialog.ComboBox1, path, true);
        // ReadNextRealBox does not record text formats, so this test reads the box itself, with
        // the same zero timer set before the click.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            textFormat = box->textFormat();
            // QMessageBox has no accessor for its informative label, so it is found by the object
            // name Qt gives it.
            const auto* label =
                box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            QVERIFY(label);
            informativeFormat = label->textFormat();
            informative = label->text();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    const QString reason = QStringLiteral("There is no device at %1: is it unplugged?").arg(path);
    QCOMPARE(textFormat, Qt::PlainText);
    QCOMPARE(informativeFormat, Qt::PlainText);
    QCOMPARE(informative, reason);
    QCOMPARE(main.StatusText->textFormat(), Qt::PlainText);
    QCOMPARE(Status(main), reason);
    QCOMPARE(ShownToolTip(main.StatusText), reason);
}

void PortConfigurationTest::aDeviceGoneMidRunIsToldAndReopenedWhenBack()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // The same path has to lead to the device both before CloseMaster() and after Replug(), since
    // the program reopens the port by the name it was given.
    const QString path = QString::fromStdString(pair.StablePath());
    run.OpenPortThroughDialog(path);
    QVERIFY(main.SerialPort->Connected());
    // Set in the dialog, so the reopened line must get it again.
    QCOMPARE(LineSpeed(pair), speed_t(B9600));
    TProgramFixture::Retype(main.LabeledEdit3, QStringLiteral("1"));

    // Closing the master hangs up the slave, which is how an unplugged adapter looks to the
    // program. The port is still open here, and polling starts only afterwards.
    pair.CloseMaster();
    // Read before the click, and its partner after the status appears, so the time in the sentence
    // must lie between the two.
    const QTime before = QTime::currentTime();
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(!Status(main).isEmpty(), 5000);
    const QTime after = QTime::currentTime();
    QVERIFY2(SaysAtTime(Status(main), QStringLiteral("Device gone since "), before, after,
                        " (" + path + "): polling goes on and opens it again when it is back."),
             qPrintable(Status(main)));
    QVERIFY(main.ButtonFinish->isEnabled());

    pair.Replug();
    // A Modbus RTU request: unit 1, function 3, start address 0x03E8 (1000), 5 registers, then the
    // CRC 05 B9, low byte first. Its arrival at the master shows that polling itself resumed, not
    // just that the port reopened.
    const ByteString request = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x05, 0x05, 0xB9};
    const QTime replugged = QTime::currentTime();
    MB_TRY_VERIFY(Status(main).startsWith(QStringLiteral("Device back since ")), 5000);
    QVERIFY2(SaysAtTime(Status(main), QStringLiteral("Device back since "), replugged,
                        QTime::currentTime(),
                        " (" + path + "), opened again with the same line settings."),
             qPrintable(Status(main)));
    QCOMPARE(pair.ReadMaster(request.size()), request);
    // A new Linux pseudo-terminal starts at 38400 baud, so 9600 can only come from the program
    // setting the line again.
    QCOMPARE(LineSpeed(pair), speed_t(B9600));
    // Waits for the poll under way to end, so the fixture is not torn down in the middle of one.
    QVERIFY(TProgramFixture::SwitchOff(main));
    QVERIFY(run.Boxes.empty());
}

void PortConfigurationTest::choosingAReturnedDeviceAgainOpensIt()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const QString path = QString::fromStdString(pair.StablePath());
    run.OpenPortThroughDialog(path);
    pair.CloseMaster();
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(Status(main).startsWith(QStringLiteral("Device gone since ")), 5000);
    // Polling would reopen the returned device by itself, so it is switched off before Replug();
    // only the OK below can then open the port.
    QVERIFY(TProgramFixture::SwitchOff(main));

    pair.Replug();
    // Nothing is typed: the dialog already has the port selected, and OK on that unchanged choice
    // must still open it afresh.
    run.WithDialog(
        [](TFormPortSettings& dialog) { QTest::mouseClick(dialog.Button1, Qt::LeftButton); });
    QVERIFY(run.Boxes.empty());
    QVERIFY(main.SerialPort->Connected());
    QCOMPARE(main.Label5->text(), path);
    QCOMPARE(Status(main), QString());
    // With polling off nothing else writes to the line, so two bytes sent directly are enough to
    // show that it carries data.
    const ByteString request = {0x01, 0x03};
    QVERIFY(main.SerialPort->WriteBytes(request));
    QCOMPARE(pair.ReadMaster(request.size()), request);
}

void PortConfigurationTest::portListsAreScannedAgainWhenTheDialogOpens()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const std::string dev = run.Folder.Path() + "/dev";
    fs::create_directories(dev + "/serial/by-id");
    // Points the scan at the run's own folder, so devices of the test machine cannot get into the
    // lists. It has to be set before the dialog opens, which is when the scan runs.
    main.DeviceRoot = dev;
    const QString usb0 = QString::fromStdString(dev + "/ttyUSB0");

    // An adapter plugged in after start.
    run.Folder.WriteFile("dev/ttyUSB0", "");
    run.WithDialog([&](TFormPortSettings& dialog) {
        QCOMPARE(EntriesAfterCom(dialog.ComboBox1), QStringList{usb0});
    });
    // The main window's list gets the new entry too, although the dialog was closed without OK.
    QCOMPARE(EntriesAfterCom(main.ComboBox2), QStringList{usb0});
    QCOMPARE(main.ComboBox2->currentText(), QStringLiteral("COM1"));
    // The field shows COM1 but no entry is selected. The rescan must keep it so and must not open
    // a port, hence the null SerialPort.
    QCOMPARE(SelectedIndex(main.ComboBox2), -1);
    QVERIFY(!main.SerialPort);
    QVERIFY(run.Boxes.empty());

    // The operator's typed device stays, selected, while adapters come and go around it.
    const QString typed = QString::fromStdString(pair.SlavePath());
    run.OpenPortThroughDialog(typed);
    // Compared after the next rescan: refilling the lists around the open port must not run a
    // quick switch, which could replace this object.
    const TMBPort* port = main.SerialPort.get();
    fs::remove(dev + "/ttyUSB0");
    run.Folder.WriteFile("dev/ttyACM0", "");
    // A relative link target is resolved from the link's own folder, so two levels up from
    // serial/by-id is dev, giving dev/ttyACM0.
    fs::create_symlink("../../ttyACM0", dev + "/serial/by-id/usb-Adapter-if00");
    const QString adapter = QString::fromStdString(dev + "/serial/by-id/usb-Adapter-if00");
    run.WithDialog([&](TFormPortSettings& dialog) {
        // The adapter is listed once, by its by-id link and not also as ttyACM0. The removed
        // ttyUSB0 is gone, and the typed path follows the scanned entries.
        QCOMPARE(EntriesAfterCom(dialog.ComboBox1), (QStringList{adapter, typed}));
        QCOMPARE(SelectedText(dialog.ComboBox1), typed);
    });
    QCOMPARE(EntriesAfterCom(main.ComboBox2), (QStringList{adapter, typed}));
    QCOMPARE(SelectedText(main.ComboBox2), typed);
    QCOMPARE(main.ComboBox2->currentText(), typed);
    QCOMPARE(main.SerialPort.get(), port);
    QVERIFY(run.Boxes.empty());
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, below the
// class definition; without it the test does not link.
QTEST_MAIN(PortConfigurationTest)
#include "PortConfigurationTest.moc"
