#include "tests/ui/ProgramFixture.h"

#include "settings/SettingsStore.h"
#include "tests/support/PtyPair.h"
#include "ui/ListSelection.h"

#include <QComboBox>
#include <QLabel>

#include <termios.h>

namespace {

TMBSettings SavedSettings()
{
    TMBSettings saved;
    LoadSettings(saved);
    return saved;
}

speed_t LineSpeed(const TPtyPair& pair)
{
    termios line{};
    tcgetattr(pair.MasterFd(), &line);
    return cfgetospeed(&line);
}

const QString OpenError = QStringLiteral("Ошибка открытия порта");

} // namespace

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
};

void PortConfigurationTest::okOpensATypedDevicePathAndSavesTheFiveSettings()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const QString path = QString::fromStdString(pair.SlavePath());

    run.OpenPortThroughDialog(path);
    QVERIFY(run.Boxes.empty());
    QVERIFY(main.SerialPort && main.SerialPort->Connected);
    QCOMPARE(main.Label5->text(), path);
    QCOMPARE(SelectedText(main.ComboBox2), path);
    QVERIFY(!main.FormPortSettings->isVisible());
    const TMBSettings saved = SavedSettings();
    QCOMPARE(QString::fromStdString(saved.Port), path);
    QCOMPARE(saved.BR, std::string("9600"));
    QCOMPARE(saved.DataBits, std::string("8"));
    QCOMPARE(saved.StopBits, std::string("1"));
    QCOMPARE(saved.Parity, std::string("None"));

    // The dialog preselects the saved port; OK again closes and reopens it.
    const TComPort* first = main.SerialPort.get();
    run.WithDialog([&](TFormPortSettings& dialog) {
        QCOMPARE(SelectedText(dialog.ComboBox1), path);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    QVERIFY(run.Boxes.empty());
    QVERIFY(main.SerialPort.get() != first);
    QVERIFY(main.SerialPort->Connected);
}

void PortConfigurationTest::okOnAPortThatDoesNotOpenReportsAndClosesThePrevious()
{
    TPtyPair pair;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    run.OpenPortThroughDialog(QString::fromStdString(pair.SlavePath()));
    const std::string before = run.Folder.ReadFile("MB.ini");

    run.OpenPortThroughDialog(QStringLiteral("/dev/no-such-port"));
    QCOMPARE(run.BoxTexts(), QStringList{OpenError});
    QCOMPARE(run.Boxes[0].Caption, QStringLiteral("Error"));
    QCOMPARE(main.Label5->text(), QString());
    QVERIFY(!main.SerialPort->Connected);
    QCOMPARE(run.Folder.ReadFile("MB.ini"), before);
    QCOMPARE(MBSettings.Port, std::string("/dev/no-such-port"));

    TComPort other;
    other.SetPortName(pair.SlavePath());
    QVERIFY2(other.Connected, "the previous port is still held");
}

void PortConfigurationTest::unmatchedBaudRateStopsAtTheConversionError()
{
    TPtyPair pair;
    TProgramFixture run;
    run.Folder.WriteFile("MB.ini", "BR=12345\r\n");
    TMainFormMB& main = run.Start();
    main.Label5->setText(QStringLiteral("kept"));

    bool stayedOpen = false;
    run.WithDialog([&](TFormPortSettings& dialog) {
        QCOMPARE(SelectedIndex(dialog.ComboBox2), -1);
        run.TypeIntoList(dialog.ComboBox1, QString::fromStdString(pair.SlavePath()), true);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        stayedOpen = dialog.isVisible();
    });
    QVERIFY(stayedOpen);
    QCOMPARE(run.BoxTexts(), QStringList{"'' is not a valid integer value."});
    QCOMPARE(main.Label5->text(), QStringLiteral("kept"));
    QVERIFY(main.SerialPort && !main.SerialPort->Connected);
    QCOMPARE(MBSettings.BR, std::string());
    QCOMPARE(run.Folder.ReadFile("MB.ini"), std::string("BR=12345\r\n"));
}

void PortConfigurationTest::unmatchedParityStillOpensAndSaves()
{
    TPtyPair pair;
    TProgramFixture run;
    run.Folder.WriteFile("MB.ini", "Parity=Weird\r\n");
    TMainFormMB& main = run.Start();

    run.OpenPortThroughDialog(QString::fromStdString(pair.SlavePath()));
    QVERIFY(run.Boxes.empty());
    QVERIFY(main.SerialPort->Connected);
    QCOMPARE(SavedSettings().Parity, std::string());
}

void PortConfigurationTest::settingsMatchEntriesIgnoringCase()
{
    TProgramFixture run;
    run.Folder.WriteFile("MB.ini", "PORT=com3\r\nParity=even\r\n");
    run.Start();
    run.WithDialog([](TFormPortSettings& dialog) {
        QCOMPARE(SelectedText(dialog.ComboBox1), QStringLiteral("COM3"));
        QCOMPARE(SelectedText(dialog.ComboBox5), QStringLiteral("Even"));
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    QCOMPARE(MBSettings.Port, std::string("COM3"));
    QCOMPARE(MBSettings.Parity, std::string("Even"));
}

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
    QCOMPARE(run.Boxes.size(), std::size_t(1));
    QVERIFY(main.SerialPort->Connected);
    QCOMPARE(main.Label5->text(), QString::fromStdString(pair.SlavePath()));
    QCOMPARE(LineSpeed(pair), speed_t(B19200));
    const TMBSettings saved = SavedSettings();
    QCOMPARE(saved.Port, pair.SlavePath());
    QCOMPARE(saved.BR, std::string("9600"));

    // Selection by the program runs no quick switch.
    const TComPort* port = main.SerialPort.get();
    SelectEntry(main.ComboBox2, 0);
    QCOMPARE(main.SerialPort.get(), port);
    QCOMPARE(run.Boxes.size(), std::size_t(1));
}

void PortConfigurationTest::quickSwitchWithoutSelectedEntryFails()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    QTest::keyClicks(main.ComboBox2, QStringLiteral("2"));
    QCOMPARE(main.ComboBox2->currentText(), QStringLiteral("COM12"));
    QCOMPARE(run.BoxTexts(), QStringList{OpenError});
    QVERIFY(main.SerialPort && main.SerialPort->GetPortName().empty());
    QVERIFY(!run.Folder.Exists("MB.ini"));
}

QTEST_MAIN(PortConfigurationTest)
#include "PortConfigurationTest.moc"
