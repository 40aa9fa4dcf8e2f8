// Every function of the function list, end to end from the window as an operator polls: over a
// serial line, over Modbus TCP and over RTU over TCP, against libmodbus and the simulated slave.
#include "tests/ui/ProgramFixture.h"
#include "tests/ui/ShownResults.h"

#include "kit/LabeledEdit.h"
#include "kit/ListSelection.h"
#include "modbus/RtuFrames.h"
#include "support/ModbusSlave.h"
#include "support/ModbusTcpSlave.h"
#include "support/TcpPeers.h"
#include "tests/ui/ContextMenu.h"
#include "tools/slave/SlaveLine.h"
#include "tools/slave/SlaveTcp.h"
#include "ui/PlotForm.h"
#include "ui/RegistersForm.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include <cmath>
#include <memory>

namespace {

// A slave as these tests poll it: the port name the operator types, and its tables now.
class TPolledSlave {
public:
    virtual ~TPolledSlave() = default;
    // Empty when the slave did not start.
    virtual std::string PortName() = 0;
    virtual std::uint16_t Value(TSlaveTable table, int item) = 0;
};

// libmodbus' tables, of which the writes change coils and holding registers.
template <class TSlave>
std::uint16_t LibmodbusValue(const TSlave& slave, TSlaveTable table, int item)
{
    switch (table) {
    case CoilTable: return slave.Coil(item);
    case DiscreteInputTable: return TModbusSlave::DiscreteInputPattern(item);
    case HoldingTable: return slave.Register(item);
    case InputRegisterTable: return TModbusSlave::InputRegisterPattern(item);
    }
    return 0;
}

class TLibmodbusOnLine : public TPolledSlave {
public:
    std::string PortName() override { return Slave.PortPath(); }
    std::uint16_t Value(TSlaveTable table, int item) override
    {
        return LibmodbusValue(Slave, table, item);
    }

private:
    TModbusSlave Slave;
};

class TLibmodbusOnTcp : public TPolledSlave {
public:
    std::string PortName() override { return Slave.Name(); }
    std::uint16_t Value(TSlaveTable table, int item) override
    {
        return LibmodbusValue(Slave, table, item);
    }

private:
    TModbusTcpSlave Slave;
};

// A libmodbus RTU slave behind socat, as behind a transparent Ethernet-serial gateway.
class TLibmodbusBehindGateway : public TPolledSlave {
public:
    std::string PortName() override { return Bridge.Name(); }
    std::uint16_t Value(TSlaveTable table, int item) override
    {
        return LibmodbusValue(Slave, table, item);
    }

private:
    TModbusSlave Slave;
    TSocatBridge Bridge{Slave.PortPath()};
};

class TSimulatedOnTcp : public TPolledSlave {
public:
    explicit TSimulatedOnTcp(TTcpLink link) : Thread(link) {}
    std::string PortName() override { return Thread.Name(); }
    std::uint16_t Value(TSlaveTable table, int item) override
    {
        const TSimSlave& slave = Thread.Slave();
        switch (table) {
        case CoilTable: return slave.Coil(1, item);
        case DiscreteInputTable: return slave.DiscreteInput(1, item);
        case HoldingTable: return slave.Register(1, item);
        case InputRegisterTable: return slave.InputRegister(1, item);
        }
        return 0;
    }

private:
    TSimTcpSlaveThread Thread;
};

enum class TLink { SerialLibmodbus, TcpLibmodbus, RtuTcpLibmodbus, TcpSimulated, RtuTcpSimulated };

std::unique_ptr<TPolledSlave> MakeSlave(TLink link)
{
    switch (link) {
    case TLink::SerialLibmodbus: return std::make_unique<TLibmodbusOnLine>();
    case TLink::TcpLibmodbus: return std::make_unique<TLibmodbusOnTcp>();
    case TLink::RtuTcpLibmodbus: return std::make_unique<TLibmodbusBehindGateway>();
    case TLink::TcpSimulated: return std::make_unique<TSimulatedOnTcp>(TTcpLink::ModbusTcp);
    case TLink::RtuTcpSimulated: return std::make_unique<TSimulatedOnTcp>(TTcpLink::RtuOverTcp);
    }
    return nullptr;
}

ByteString HexToBytes(const QString& hex)
{
    ByteString bytes;
    for (const QString& byte : hex.split(u' ', Qt::SkipEmptyParts))
        bytes.push_back(static_cast<std::uint8_t>(byte.toUInt(nullptr, 16)));
    return bytes;
}

// As the monitor writes bytes.
QString MonitorHex(const ByteString& bytes)
{
    QString text;
    for (const std::uint8_t byte : bytes)
        text += QStringLiteral(" %1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// The first request of a port, on the wire: the PDU behind address 1, with its CRC, or behind
// the first MBAP header.
QString OnTheWire(TLink link, const QString& pdu)
{
    ByteString request = HexToBytes(pdu);
    request.insert(request.begin(), 0x01);
    if (link == TLink::TcpLibmodbus || link == TLink::TcpSimulated) {
        const auto length = static_cast<std::uint8_t>(request.size());
        request.insert(request.begin(), {0x00, 0x01, 0x00, 0x00, 0x00, length});
        return MonitorHex(request);
    }
    return MonitorHex(WithModbusCRC(request));
}

// One poll as the operator sets it up: the function chosen, the two fields typed.
struct TFunctionPoll {
    QString Function;
    QString First;
    QString Second;
    // The PDU it sends.
    QString Pdu;
    // Reads: the table and the rows it fills. Writes: the table it changes and the values the
    // items must then hold, from First on.
    TSlaveTable Table;
    int Rows;
    QList<int> Written;
};

QList<TFunctionPoll> FunctionPolls()
{
    // clang-format off
    return {
        {"01", "1000", "12", "01 03 E8 00 0C", CoilTable, 12, {}},
        {"02", "1001", "13", "02 03 E9 00 0D", DiscreteInputTable, 13, {}},
        {"03", "1000", "5", "03 03 E8 00 05", HoldingTable, 5, {}},
        {"04", "1000", "5", "04 03 E8 00 05", InputRegisterTable, 5, {}},
        // Coil 1004 is off at both slaves.
        {"05", "1004", "1", "05 03 EC FF 00", CoilTable, 1, {1}},
        {"06", "1002", "4321", "06 03 EA 10 E1", HoldingTable, 4321, {4321}},
        {"15", "1010", "1 0 1 1, 0 0 1 1 1 0", "0F 03 F2 00 0A 02 CD 01", CoilTable, 10,
         {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}},
        {"16", "1020", "10, 258 65535", "10 03 FC 00 03 06 00 0A 01 02 FF FF", HoldingTable, 3,
         {10, 258, 65535}},
    };
    // clang-format on
}

void ChooseFunction(TMainFormMB& main, const QString& function)
{
    main.ComboBox1->setFocus(Qt::MouseFocusReason);
    TProgramFixture::TypeIntoList(main.ComboBox1, function, true);
}

// Sets up one poll in the window: the function, then the fields.
void SetUpPoll(TMainFormMB& main, const TFunctionPoll& poll)
{
    ChooseFunction(main, poll.Function);
    TProgramFixture::Retype(main.LabeledEdit5, poll.Second);
    TProgramFixture::Retype(main.LabeledEdit4, poll.First);
}

QStringList ValueTexts(const TMainFormMB& main)
{
    return ColumnTexts(main.Registers->ListView1->model(), 1);
}

QStringList RowNumbers(const TMainFormMB& main)
{
    return ColumnTexts(main.Registers->ListView1->model(), 0);
}

// A port a TCP test opened connects on the worker: the window is idle again once it has.
bool PollEnded(const TProgramFixture& run)
{
    return MonitorRows(run)->rowCount() == 2 && !run.Main().PortBusy();
}

} // namespace

Q_DECLARE_METATYPE(TLink)

class FunctionsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void everyFunctionPollsFromTheWindow_data();
    void everyFunctionPollsFromTheWindow();
    void fieldsCaptionedPerFunction();
    void blockWriteRowsFollowTheValues();
    void aFieldThatDoesNotConvertSendsNothing_data();
    void aFieldThatDoesNotConvertSendsNothing();
    void beyondTheLimitIsSentAndTold();
    void inputRegistersShowInEveryFormat();
    void plotFollowsBitsAndInputRegisters_data();
    void plotFollowsBitsAndInputRegisters();
};

void FunctionsWindowTest::everyFunctionPollsFromTheWindow_data()
{
    QTest::addColumn<TLink>("link");
    QTest::addColumn<int>("poll");
    const std::pair<TLink, const char*> links[] = {
        {TLink::SerialLibmodbus, "serial libmodbus"},        {TLink::TcpLibmodbus, "tcp libmodbus"},
        {TLink::RtuTcpLibmodbus, "rtu+tcp socat libmodbus"}, {TLink::TcpSimulated, "tcp simulated"},
        {TLink::RtuTcpSimulated, "rtu+tcp simulated"},
    };
    const QList<TFunctionPoll> polls = FunctionPolls();
    for (const auto& [link, name] : links)
        for (int poll = 0; poll < polls.size(); ++poll)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(name, polls[poll].Function)))
                << link << poll;
}

// The request in the monitor, the answer classified good, the counters, the indicator, and the
// registers table for a read or the slave's items for a write.
void FunctionsWindowTest::everyFunctionPollsFromTheWindow()
{
    QFETCH(TLink, link);
    QFETCH(int, poll);
    const TFunctionPoll shape = FunctionPolls()[poll];
    const std::unique_ptr<TPolledSlave> slave = MakeSlave(link);
    const QString name = QString::fromStdString(slave->PortName());
    QVERIFY(!name.isEmpty());
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(name.toStdString());
    QVERIFY(main.SerialPort && main.SerialPort->Connected());
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    SetUpPoll(main, shape);
    const bool write = shape.Written.size() > 0;
    QCOMPARE(RowNumbers(main).size(), shape.Rows);
    QCOMPARE(RowNumbers(main).first(), shape.First);

    TProgramFixture::Activate(&main);
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(PollEnded(run), 10000);
    if (write)
        // A write goes once, and the window is idle by itself.
        MB_TRY_VERIFY(main.ButtonStart->isEnabled(), 5000);
    else
        QVERIFY(TProgramFixture::SwitchOff(main));

    QCOMPARE(MonitorRows(run)->rowCount(), 2);
    QCOMPARE(Row(MonitorRows(run), 0), (QStringList{"TX", "", "", OnTheWire(link, shape.Pdu)}));
    QCOMPARE(Row(MonitorRows(run), 1).mid(0, 3), (QStringList{"RX", "0", ""}));
    QCOMPARE(StatisticsTexts(run.Program->Statistics()),
             (QStringList{"1", "0", "0", "0", "0", "0", "0", "0"}));
    QCOMPARE(main.Panel6->text(), QStringLiteral("True"));
    QCOMPARE(main.TurnaroundsSinceOn().Count(), 1);

    const int first = shape.First.toInt();
    QStringList expected;
    if (write) {
        // Only the monitor, the counters and the indicator hear of a write's answer.
        QCOMPARE(ValueTexts(main), QStringList(shape.Rows, QString()));
        for (int i = 0; i < shape.Written.size(); ++i)
            QCOMPARE(slave->Value(shape.Table, first + i), std::uint16_t(shape.Written[i]));
    } else {
        for (int i = 0; i < shape.Rows; ++i)
            expected << QString::number(slave->Value(shape.Table, first + i));
        QCOMPARE(ValueTexts(main), expected);
    }
    QVERIFY(run.Boxes.empty());
}

void FunctionsWindowTest::fieldsCaptionedPerFunction()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    QStringList entries;
    for (int index = 0; index < main.ComboBox1->count(); ++index)
        entries << main.ComboBox1->itemText(index);
    QCOMPARE(entries, (QStringList{"03", "06", "01", "02", "04", "05", "15", "16"}));

    const QList<QStringList> captions = {
        {"01", "Start Coil", "Number Coils"},
        {"02", "Start Input", "Number Inputs"},
        {"04", "Start Register", "Number Registers"},
        {"05", "Coil", "Value"},
        {"15", "Start Coil", "Values"},
        {"16", "Start Register", "Values"},
        {"06", "Register", "Value"},
        {"03", "Start Register", "Number Registers"},
    };
    for (const QStringList& row : captions) {
        ChooseFunction(main, row[0]);
        QCOMPARE(SelectedText(main.ComboBox1), row[0]);
        QCOMPARE(EditCaption(main.LabeledEdit4)->text(), row[1]);
        QCOMPARE(EditCaption(main.LabeledEdit5)->text(), row[2]);
        QCOMPARE(main.LabeledEdit5->accessibleName(), row[2]);
    }
    // The choice changes the captions only.
    QCOMPARE(main.LabeledEdit5->text(), QStringLiteral("5"));
    QCOMPARE(RowNumbers(main).size(), 5);
    QVERIFY(run.Boxes.empty());
}

// Each value typed adds a row; the separator before the next value does not stop the typing.
void FunctionsWindowTest::blockWriteRowsFollowTheValues()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    ChooseFunction(main, QStringLiteral("16"));
    // A count left from a read is one value: one row.
    run.Retype(main.LabeledEdit4, QStringLiteral("200"));
    QCOMPARE(RowNumbers(main), QStringList{"200"});

    main.LabeledEdit5->setFocus();
    main.LabeledEdit5->selectAll();
    QTest::keyClick(main.LabeledEdit5, Qt::Key_Delete);
    QList<int> rows;
    for (const QChar typed : QStringLiteral("7, 8 9,10")) {
        QTest::keyClicks(main.LabeledEdit5, QString(typed));
        rows << int(RowNumbers(main).size());
    }
    QCOMPARE(rows, (QList<int>{1, 1, 1, 2, 2, 3, 3, 4, 4}));
    QCOMPARE(RowNumbers(main), (QStringList{"200", "201", "202", "203"}));
    QVERIFY(run.Boxes.empty());

    // A value that is no integer is told while it is typed, as a count is.
    QTest::keyClicks(main.LabeledEdit5, QStringLiteral("x"));
    QCOMPARE(run.BoxTexts(), QStringList{"'10x' is not a valid integer value."});
    QCOMPARE(RowNumbers(main).size(), 4);
}

void FunctionsWindowTest::aFieldThatDoesNotConvertSendsNothing_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("message");
    QTest::newRow("05 value other than 0 or 1") << "05"
                                                << "2"
                                                << "'2' is not a valid coil value: 0 or 1.";
    QTest::newRow("15 value other than 0 or 1") << "15"
                                                << "1 0 5"
                                                << "'5' is not a valid coil value: 0 or 1.";
    QTest::newRow("16 two commas between values") << "16"
                                                  << "1,,2"
                                                  << "'1,,2' is not a valid integer value.";
    QTest::newRow("06 value that is no integer") << "06"
                                                 << "4x"
                                                 << "'4x' is not a valid integer value.";
}

// The tick meets the error box before anything is written; the timer goes on, as for any
// conversion error at a tick.
void FunctionsWindowTest::aFieldThatDoesNotConvertSendsNothing()
{
    QFETCH(QString, function);
    QFETCH(QString, second);
    QFETCH(QString, message);
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    ChooseFunction(main, function);
    main.LabeledEdit5->setText(second);
    run.Boxes.clear();

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(!run.Boxes.empty(), 5000);
    QCOMPARE(run.BoxTexts(), QStringList{message});
    QVERIFY(main.Timer1.isActive());
    QVERIFY(!main.PortBusy());
    QVERIFY(TProgramFixture::SwitchOff(main));
    QCOMPARE(slave.Requests(), 0);
    QCOMPARE(MonitorRows(run)->rowCount(), 0);
}

// A tester provokes exception 03 on purpose: the request goes out as asked, and the status line
// says it is beyond the limit until a request within it.
void FunctionsWindowTest::beyondTheLimitIsSentAndTold()
{
    TSimSlaveThread simulated;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(simulated.DevicePath());
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    ChooseFunction(main, QStringLiteral("04"));
    run.Retype(main.LabeledEdit5, QStringLiteral("126"));

    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(PollEnded(run), 10000);
    QVERIFY(TProgramFixture::SwitchOff(main));
    QCOMPARE(main.StatusText->text(),
             QStringLiteral("Beyond the protocol's limit: function 04 reads 1 to 125 registers, "
                            "this request asks for 126"));
    QVERIFY(Row(MonitorRows(run), 0)[3].startsWith(QStringLiteral(" 01 04 03 E8 00 7E")));
    QCOMPARE(Row(MonitorRows(run), 1).mid(0, 3), (QStringList{"RX", "3", ""}));
    QCOMPARE(StatisticsTexts(run.Program->Statistics())[7], QStringLiteral("1"));

    run.Retype(main.LabeledEdit5, QStringLiteral("125"));
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(MonitorRows(run)->rowCount() == 4 && !main.PortBusy(), 10000);
    QVERIFY(TProgramFixture::SwitchOff(main));
    QCOMPARE(main.StatusText->text(), QString());
    QCOMPARE(Row(MonitorRows(run), 3).mid(0, 3), (QStringList{"RX", "0", ""}));
    QVERIFY(run.Boxes.empty());
}

void FunctionsWindowTest::inputRegistersShowInEveryFormat()
{
    TSimSlaveThread simulated;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(simulated.DevicePath());
    ChooseFunction(main, QStringLiteral("04"));
    run.Retype(main.LabeledEdit4, QStringLiteral("4000"));
    run.Retype(main.LabeledEdit5, QStringLiteral("2"));
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(PollEnded(run), 10000);
    QVERIFY(TProgramFixture::SwitchOff(main));

    const std::uint16_t high = TSimSlave::InputRegisterPattern(1, 4000);
    const std::uint16_t low = TSimSlave::InputRegisterPattern(1, 4001);
    TRegisters& registers = *main.Registers;
    const auto shownAs = [&registers](const QString& format) {
        for (QAction* entry : registers.ShowAsMenu->actions())
            if (entry->text() == format)
                entry->trigger();
        return ColumnTexts(registers.ListView1->model(), 1);
    };
    QCOMPARE(shownAs(QStringLiteral("Unsigned")),
             (QStringList{QString::number(high), QString::number(low)}));
    QCOMPARE(shownAs(QStringLiteral("Signed")), (QStringList{QString::number(std::int16_t(high)),
                                                             QString::number(std::int16_t(low))}));
    QCOMPARE(shownAs(QStringLiteral("32-bit unsigned (ABCD)"))[0],
             QString::number((std::uint32_t(high) << 16) | low));
    QCOMPARE(shownAs(QStringLiteral("Hex"))[1],
             QStringLiteral("0x") + QString::number(low, 16).toUpper().rightJustified(4, u'0'));
}

void FunctionsWindowTest::plotFollowsBitsAndInputRegisters_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("table");
    QTest::newRow("01 coils") << "01" << int(CoilTable);
    QTest::newRow("02 discrete inputs") << "02" << int(DiscreteInputTable);
    QTest::newRow("04 input registers") << "04" << int(InputRegisterTable);
}

// The rows plotted as an operator plots them, then polls: each sample is the item's value.
void FunctionsWindowTest::plotFollowsBitsAndInputRegisters()
{
    QFETCH(QString, function);
    QFETCH(int, table);
    TSimSlaveThread simulated;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(simulated.DevicePath());
    run.Retype(main.LabeledEdit3, QStringLiteral("1"));
    run.Retype(main.LabeledEdit6, QStringLiteral("10"));
    ChooseFunction(main, function);
    run.Retype(main.LabeledEdit4, QStringLiteral("300"));
    run.Retype(main.LabeledEdit5, QStringLiteral("3"));

    run.ClickMenu(main.Resisters);
    TRegisters& registers = *main.Registers;
    TProgramFixture::Activate(&registers);
    QWidget* rows = registers.ListView1->viewport();
    for (int row : {0, 1})
        QTest::mouseClick(rows, Qt::LeftButton, row == 0 ? Qt::NoModifier : Qt::ControlModifier,
                          registers.ListView1->visualRect(registers.Model->index(row, 0)).center());
    QVERIFY(ChooseFromContextMenu(rows, QPoint(20, 10), {QStringLiteral("Plot")}).Chosen);
    const TPlotSeries& plot = registers.PlotForm->Series();

    TProgramFixture::Activate(&main);
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(plot.Size() >= 2, 10000);
    QVERIFY(TProgramFixture::SwitchOff(main));
    // ON again: the lines break over the time without polls, then go on.
    const std::size_t beforeOff = plot.Size();
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    MB_TRY_VERIFY(plot.Size() >= beforeOff + 2, 10000);
    QVERIFY(TProgramFixture::SwitchOff(main));
    const TSimSlave& slave = simulated.Slave();
    for (int line = 0; line < 2; ++line) {
        const int item = 300 + line;
        const double value = table == CoilTable            ? slave.Coil(1, item)
                             : table == DiscreteInputTable ? slave.DiscreteInput(1, item)
                                                           : slave.InputRegister(1, item);
        for (std::size_t poll = 0; poll < plot.Size(); ++poll) {
            if (poll == beforeOff)
                QVERIFY(std::isnan(plot.Value(std::size_t(line), poll)));
            else
                QCOMPARE(plot.Value(std::size_t(line), poll), value);
        }
    }
    QVERIFY(run.Boxes.empty());
}

QTEST_MAIN(FunctionsWindowTest)
#include "FunctionsWindowTest.moc"
