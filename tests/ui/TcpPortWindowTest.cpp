// TCP ports through the port dialog and the main window's port list, as an operator opens them:
// saved and offered again, refused, connecting while the window stays live, dropped and made
// again.
#include "tests/ui/ProgramFixture.h"
#include "tests/ui/ShownResults.h"

#include "kit/ListSelection.h"
#include "support/TcpFarEnd.h"
#include "tools/slave/SlaveTcp.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

const QString OpenError = QStringLiteral("Ошибка открытия порта");

QString Status(const TMainFormMB& main)
{
    return main.StatusText->text();
}

const QString LineSettingsNote =
    QStringLiteral("A network port: the baud rate, data bits, stop bits and parity do not apply.");

QStringList Entries(const QComboBox* list)
{
    QStringList entries;
    for (int index = 0; index < list->count(); ++index)
        entries << list->itemText(index);
    return entries;
}

// The answer to a Modbus TCP request for five holding registers: its header echoed, ten bytes
// of values.
ByteString FiveRegistersAnswer(const ByteString& request)
{
    ByteString answer = {request[0], request[1], 0x00, 0x00, 0x00, 0x0D, 0x01, 0x03, 0x0A};
    for (std::uint8_t value = 1; value <= 10; ++value)
        answer.push_back(value);
    return answer;
}

// What the far end receives, read while the event loop runs: the window's ticks start the polls.
ByteString ReadServing(TTcpFarEnd& far, std::size_t count)
{
    ByteString bytes;
    (void)QTest::qWaitFor(
        [&] {
            const ByteString more = far.Read(count - bytes.size(), std::chrono::milliseconds(10));
            bytes.insert(bytes.end(), more.begin(), more.end());
            return bytes.size() >= count;
        },
        5000);
    return bytes;
}

// What the main window and the dialog offer while a port connects, sampled as often as the event
// loop turns.
struct TWhileConnecting {
    explicit TWhileConnecting(TMainFormMB& main)
    {
        QObject::connect(&Sampler, &QTimer::timeout, [this, &main] {
            if (!main.PortBusy())
                return;
            ++Turns;
            Seen << QList<bool>{main.ButtonStart->isEnabled(), main.COMPort->isEnabled(),
                                main.ComboBox2->isEnabled(),
                                main.PortSettingsDialog().Button1->isEnabled()};
            Statuses << main.StatusText->text();
        });
        Sampler.start(20);
    }
    QTimer Sampler;
    int Turns = 0;
    QList<QList<bool>> Seen;
    QStringList Statuses;
};

} // namespace

class TcpPortWindowTest : public QObject {
    Q_OBJECT
private slots:
    void aTcpNameIsSavedAndOfferedAgain();
    void aConnectThatFailsSaysWhy_data();
    void aConnectThatFailsSaysWhy();
    void theWindowStaysLiveWhileAPortConnects();
    void closingWhileAPortConnectsEndsTheConnectAtOnce();
    void aDroppedConnectionIsToldAndMadeAgain();
};

void TcpPortWindowTest::aTcpNameIsSavedAndOfferedAgain()
{
    TSimTcpSlaveThread slave(TTcpLink::RtuOverTcp);
    const QString name = QString::fromStdString(slave.Name());
    TProgramFixture run;
    {
        TMainFormMB& first = run.Start();
        run.OpenPortThroughDialog(name);
        QVERIFY(run.Boxes.empty());
        QVERIFY(first.SerialPort && first.SerialPort->Connected());
        QCOMPARE(first.Label5->text(), name);
        QCOMPARE(SelectedText(first.ComboBox2), name);
        QCOMPARE(Status(first), LineSettingsNote);
        QCOMPARE(QString::fromStdString(TProgramFixture::SavedSettings().Port), name);
    }

    // The next start, in the same folder.
    run.Program.reset();
    TMainFormMB* main = &run.Start();
    // After the serial ports and the simulated slave's link; the list still shows "COM1" and
    // opens nothing.
    QCOMPARE(Entries(main->ComboBox2).last(), name);
    QVERIFY(Entries(main->ComboBox2).indexOf(name) >= 30);
    QCOMPARE(main->ComboBox2->currentText(), QStringLiteral("COM1"));
    QCOMPARE(SelectedIndex(main->ComboBox2), -1);
    QVERIFY(!main->SerialPort);
    run.WithDialog([&](TFormPortSettings& dialog) {
        QCOMPARE(Entries(dialog.ComboBox1).last(), name);
        QCOMPARE(SelectedText(dialog.ComboBox1), name);
        // The field is narrower than the name: its tip shows it whole.
        QCOMPARE(ShownToolTip(dialog.ComboBox1), name);
    });

    // Chosen in the main list, it connects on the worker.
    TProgramFixture::Activate(main);
    TProgramFixture::ChooseFromPopup(main->ComboBox2, main->ComboBox2->count() - 1);
    MB_TRY_VERIFY(!main->PortBusy() && main->ComboBox2->isEnabled(), 5000);
    QVERIFY(main->SerialPort->Connected());
    QCOMPARE(main->Label5->text(), name);
    QCOMPARE(Status(*main), LineSettingsNote);
    QVERIFY(run.Boxes.empty());

    // And it polls.
    QTest::mouseClick(main->ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(MonitorRows(run)->rowCount() == 2 && !main->PortBusy(), 10000);
    QVERIFY(TProgramFixture::SwitchOff(*main));
    QCOMPARE(Row(MonitorRows(run), 1).mid(0, 3), (QStringList{"RX", "0", ""}));
}

void TcpPortWindowTest::aConnectThatFailsSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    TTcpFarEnd closed;
    closed.CloseListener();
    const QString where = QStringLiteral("127.0.0.1:%1").arg(closed.Port());
    QTest::newRow("refused") << QString::fromStdString(closed.Name())
                             << where + " refused the connection: nothing listens on that port.";
    QTest::newRow("unknown host")
        << "rtu+tcp://no-such-host.invalid:1502"
        << "Unknown host \"no-such-host.invalid\": no address is known for that name.";
    QTest::newRow("port out of range")
        << "tcp://plc:70000"
        << "\"tcp://plc:70000\" is no TCP port: the port must be a number from 1 to 65535, not "
           "\"70000\". Write tcp://HOST:PORT or rtu+tcp://HOST:PORT.";
}

// The open error box with the reason under it, the same on the status line; nothing saved, no
// port open.
void TcpPortWindowTest::aConnectThatFailsSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    main.Label5->setText(QStringLiteral("before"));
    run.OpenPortThroughDialog(name);
    QCOMPARE(run.BoxTexts(), QStringList{OpenError});
    QCOMPARE(run.Boxes[0].Informative, reason);
    QCOMPARE(Status(main), reason);
    QCOMPARE(main.Label5->text(), QString());
    QVERIFY(main.SerialPort && !main.SerialPort->Connected());
    QVERIFY(!main.PortSettingsDialog().isVisible());
    QVERIFY(!run.Folder.Exists("MB.ini"));
    QVERIFY(main.ButtonStart->isEnabled() && main.COMPort->isEnabled());
}

// A connect that is never answered takes its whole bound on the worker: the window goes on
// serving its events, tells what it waits for, and holds ON and the port choice until the end.
void TcpPortWindowTest::theWindowStaysLiveWhileAPortConnects()
{
    const TFullListener full;
    const QString name = QString::fromStdString(full.Name());
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const TWhileConnecting during(main);
    QElapsedTimer clock;
    clock.start();
    run.OpenPortThroughDialog(name);
    const qint64 took = clock.elapsed();

    QVERIFY2(took >= ConnectBoundMs, qPrintable(QString::number(took)));
    // A turn every 20 ms when the thread is free; a frozen window would make none.
    QVERIFY2(during.Turns >= ConnectBoundMs / 20 / 4, qPrintable(QString::number(during.Turns)));
    QCOMPARE(during.Seen, QList<QList<bool>>(during.Seen.size(), {false, false, false, false}));
    QCOMPARE(during.Statuses.first(), QStringLiteral("Connecting to %1 ...").arg(name));
    QCOMPARE(run.BoxTexts(), QStringList{OpenError});
    QCOMPARE(run.Boxes[0].Informative,
             QStringLiteral("127.0.0.1:%1 did not answer within 3 s: check the address, and that "
                            "no firewall drops the connection.")
                 .arg(full.Port()));
    QVERIFY(main.ButtonStart->isEnabled() && main.COMPort->isEnabled()
            && main.ComboBox2->isEnabled());
    QVERIFY(main.PortSettingsDialog().Button1->isEnabled());
}

// Closing the window while a port connects ends the connect at once, not at its bound, and no
// box tells of a failure that nobody waits for.
void TcpPortWindowTest::closingWhileAPortConnectsEndsTheConnectAtOnce()
{
    const TFullListener full;
    const QString name = QString::fromStdString(full.Name());
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    qint64 took = -1;
    run.WithDialog([&](TFormPortSettings& dialog) {
        TProgramFixture::TypeIntoList(dialog.ComboBox1, name, true);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QVERIFY(main.PortBusy());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(main.close());
        took = clock.elapsed();
    });
    QVERIFY2(took >= 0 && took < ConnectBoundMs / 2, qPrintable(QString::number(took)));
    QVERIFY(!main.PortBusy());
    QVERIFY(!main.SerialPort || !main.SerialPort->Connected());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(run.Boxes.empty());
}

// The far end closes while its answer is awaited: the poll fails as without an answer, the
// status line tells since when the connection is gone, and the next request connects again.
void TcpPortWindowTest::aDroppedConnectionIsToldAndMadeAgain()
{
    TTcpFarEnd far;
    const QString name = QString::fromStdString(far.Name());
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(far.Name());
    QVERIFY(far.Accept());
    run.Retype(main.LabeledEdit3, QStringLiteral("1"));
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    QCOMPARE(ReadServing(far, 12).size(), std::size_t(12));
    far.CloseClient();
    MB_TRY_VERIFY(MonitorRows(run)->rowCount() == 2 && !main.PortBusy(), 5000);
    QVERIFY2(Status(main).startsWith(QStringLiteral("Connection dropped since ")),
             qPrintable(Status(main)));
    QVERIFY(Status(main).endsWith(" (" + name
                                  + "): polling goes on and connects again at the next request."));
    QCOMPARE(Row(MonitorRows(run), 1).mid(0, 3), (QStringList{"RX", "0", "1(Err.Length)"}));

    // The next request's connect, which the window's next tick makes.
    QVERIFY(QTest::qWaitFor([&far] { return far.Accept(std::chrono::milliseconds(10)); }, 5000));
    const ByteString request = ReadServing(far, 12);
    QCOMPARE(request.size(), std::size_t(12));
    // Its own transaction identifier: the second request of the port.
    QCOMPARE(request[1], std::uint8_t(2));
    QVERIFY(far.Write(FiveRegistersAnswer(request)));
    MB_TRY_VERIFY(MonitorRows(run)->rowCount() == 4 && !main.PortBusy(), 5000);
    QVERIFY(TProgramFixture::SwitchOff(main));
    QVERIFY2(Status(main).startsWith(QStringLiteral("Connected again since ")),
             qPrintable(Status(main)));
    QCOMPARE(Row(MonitorRows(run), 3).mid(0, 3), (QStringList{"RX", "0", ""}));
    QCOMPARE(StatisticsTexts(run.Program->Statistics()),
             (QStringList{"2", "1", "0", "0", "0", "0", "0", "0"}));
    QVERIFY(run.Boxes.empty());
}

QTEST_MAIN(TcpPortWindowTest)
#include "TcpPortWindowTest.moc"
