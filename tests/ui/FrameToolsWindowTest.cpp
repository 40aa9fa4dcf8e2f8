// The frame decoder and the raw send from their windows: the decoding of typed bytes as plain
// text, and bytes sent as typed over the open port, answered, shown, in the monitor and counted
// nowhere.
#include "tests/ui/ProgramFixture.h"
#include "tests/ui/ShownResults.h"

#include "modbus/RtuFrames.h"
#include "serial/PtyPair.h"
#include "support/ModbusSlave.h"
#include "tests/modbus/HexBytes.h"
#include "ui/DecodeFrameForm.h"
#include "ui/MonitorForm.h"
#include "ui/SendRawForm.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Gives null when no window of the asked type is shown after the menu click, so each caller
// verifies the pointer before using it. The main window is activated first because the entry is
// clicked in its Tools menu, and the tool window last because the caller types into it next.
template <class TWindow>
TWindow* OpenTool(const TProgramFixture& run, QAction* entry)
{
    TMainFormMB& main = run.Main();
    TProgramFixture::Activate(&main);
    run.ClickMenuEntry(main.Tools, entry);
    auto* window = TProgramFixture::ShownWindow<TWindow>();
    if (window)
        TProgramFixture::Activate(window);
    return window;
}

// The click puts the focus in the field as an operator would, then the text replaces what was
// there; an empty text clears the field.
void Type(QLineEdit* edit, const QString& text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    TProgramFixture::Retype(edit, text);
}

// Pasted as an operator pastes: the field clicked, everything in it replaced.
void Paste(QPlainTextEdit* memo, const QString& text)
{
    // A QPlainTextEdit is a scroll area: the mouse goes to its viewport, while the keys below go
    // to the widget itself.
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClicks(memo, text);
}

QString Decoding(const TDecodeFrameForm& decode)
{
    return decode.Memo2->toPlainText();
}

// Each monitor row as its direction and bytes.
QStringList TrafficRows(const TProgramFixture& run)
{
    // Column 1 holds the direction and column 4 the bytes. The bytes are trimmed and joined with
    // one space, so a row without bytes becomes "RX " with the space kept.
    const QAbstractItemModel* model = MonitorRows(run);
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->data(model->index(row, 1)).toString() + u' '
                    + model->data(model->index(row, 4)).toString().trimmed();
    return rows;
}

} // namespace

// Qt Test runs the slots in the order declared, and the one with a _data partner once for each row
// that partner adds.
class FrameToolsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void decoderReadsTypedBytes();
    void decoderShowsWhatItCannotTake();
    void rawSendGoesOutAsTyped_data();
    void rawSendGoesOutAsTyped();
    void rawSendOfWhatNoSlaveAnswers();
    void rawSendRefusals();
};

void FrameToolsWindowTest::decoderReadsTypedBytes()
{
    TProgramFixture run;
    run.Start();
    auto* decode = OpenTool<TDecodeFrameForm>(run, run.Main().FrameDecode);
    QVERIFY(decode);
    QCOMPARE(Decoding(*decode), QString());

    // An answer of function 03 with its CRC.
    Paste(decode->Memo1, QStringLiteral("01 03 02 00 2A 39 9B"));
    QVERIFY2(Decoding(*decode).contains(QStringLiteral("CRC: 39 9B, matches\n")),
             qPrintable(Decoding(*decode)));
    QVERIFY(Decoding(*decode).contains(QStringLiteral("03 Read Holding Registers: answer\n")));
    // The data bytes 00 2A are 0x2A, which is 42.
    QVERIFY(Decoding(*decode).contains(QStringLiteral("Value 0: 42 (00 2A)")));
    QVERIFY(Decoding(*decode).endsWith(
        QStringLiteral("As an answer to a poll of address 1, function 03: 0 (no fault)\n")));

    // As the answer to a poll of another slave.
    Type(decode->LabeledEdit1, QStringLiteral("2"));
    // The bytes have not changed: they still come from address 1, so against a poll of address 2
    // the verdict turns from 0 to 2.
    QVERIFY(Decoding(*decode).endsWith(
        QStringLiteral("As an answer to a poll of address 2, function 03: 2 (address)\n")));
    Type(decode->LabeledEdit1, QString());

    // Without a CRC the same bytes are another frame: a request whose quantity is 0x2A38.
    QTest::mouseClick(decode->RadioButton3, Qt::LeftButton, {},
                      QPoint(6, decode->RadioButton3->height() / 2));
    QVERIFY(decode->RadioButton3->isChecked());
    QVERIFY(Decoding(*decode).contains(QStringLiteral("CRC: none; with one the frame would end")));
    QVERIFY(run.Boxes.empty());
}

// Faults of the inputs show in place of the decoding, never as a box at each keystroke, and
// whatever the bytes hold shows as text.
void FrameToolsWindowTest::decoderShowsWhatItCannotTake()
{
    TProgramFixture run;
    run.Start();
    auto* decode = OpenTool<TDecodeFrameForm>(run, run.Main().FrameDecode);
    QVERIFY(decode);

    Paste(decode->Memo1, QStringLiteral("01 0G"));
    // Positions count from 1 and include the space: in "01 0G" the G is the fifth character.
    QCOMPARE(Decoding(*decode), QStringLiteral("Not hex: 'G' at position 5 is no hex digit."));
    // Good bytes again, so that the faults that follow can come only from the function field.
    Paste(decode->Memo1, QStringLiteral("01 03 02 00 2A 39 9B"));
    Type(decode->LabeledEdit2, QStringLiteral("three"));
    QCOMPARE(Decoding(*decode), QStringLiteral("'three' is not a valid integer value."));
    // One above the largest value a byte holds: it converts as an integer but fails the range.
    Type(decode->LabeledEdit2, QStringLiteral("256"));
    QCOMPARE(Decoding(*decode), QStringLiteral("The poll's function goes from 0 to 255."));
    Type(decode->LabeledEdit2, QString());
    // A Report Server ID answer whose data reads "<b>x</b>".
    const ByteString answer =
        WithModbusCRC({0x01, 0x11, 0x0A, 0x42, 0xFF, '<', 'b', '>', 'x', '<', '/', 'b', '>'});
    // The byte count 0x0A covers 0x42, 0xFF and the eight characters of the text, 10 in all.
    Paste(decode->Memo1, QString::fromStdString(Hex(answer)));
    // Had the view taken the tags as markup, its plain text would hold only the x.
    QVERIFY2(Decoding(*decode).contains(QStringLiteral("<b>x</b>")), qPrintable(Decoding(*decode)));
    QVERIFY(run.Boxes.empty());
}

void FrameToolsWindowTest::rawSendGoesOutAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("appendCrc");
    QTest::addColumn<QString>("written");
    QTest::newRow("CRC appended") << "01 03 00 00 00 01" << true << "01 03 00 00 00 01 84 0A";
    QTest::newRow("typed with its CRC")
        << "01 03 00 00 00 01 84 0A" << false << "01 03 00 00 00 01 84 0A";
    // Six groups parted by different separators, two with 0x in front; the lone digit 1 at the end
    // stands for the byte 01.
    QTest::newRow("separators and 0x")
        << "0x01,0x03;00-00:00 1" << true << "01 03 00 00 00 01 84 0A";
    // Nothing is corrected on the way out: the two zero bytes must reach the line as typed.
    QTest::newRow("a wrong CRC kept")
        << "01 03 00 00 00 01 00 00" << false << "01 03 00 00 00 01 00 00";
}

void FrameToolsWindowTest::rawSendGoesOutAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, appendCrc);
    QFETCH(QString, written);
    // Declared before the program, so destroyed after it: the line outlives the port opened on it.
    // The test itself plays the slave at the other end.
    TPtyPair line;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(line.SlavePath());
    // The counters are global and outlive a data row; zeroed here, they can show at the end that
    // this exchange added nothing.
    MBStatistics = TMBStatistics{};
    auto* raw = OpenTool<TSendRawForm>(run, main.RawSend);
    QVERIFY(raw);
    Type(raw->LabeledEdit1, typed);
    // A click toggles the box, so it is clicked only when its state differs from the one the row
    // asks for.
    if (raw->CheckBox1->isChecked() != appendCrc)
        QTest::mouseClick(raw->CheckBox1, Qt::LeftButton, {},
                          QPoint(8, raw->CheckBox1->height() / 2));
    QCOMPARE(raw->CheckBox1->isChecked(), appendCrc);

    // Enter in the field sends, as the button does.
    QTest::keyClick(raw->LabeledEdit1, Qt::Key_Return);
    // The key press returns while the answer is still awaited. Until the exchange ends, neither
    // polling, another send nor a change of port can be started.
    QVERIFY(raw->Sending());
    QVERIFY(!raw->ButtonSend->isEnabled());
    QVERIFY(!main.ButtonStart->isEnabled());
    QVERIFY(!main.COMPort->isEnabled());
    // Reads as many bytes as the expected text spells, 8 in each data row.
    const ByteString request = line.ReadMaster(Bytes(written.toStdString()).size());
    QCOMPARE(QString::fromStdString(Hex(request)), written);
    const ByteString answer = WithModbusCRC({0x01, 0x03, 0x02, 0x00, 0x2A});
    QVERIFY(line.WriteMaster(answer));
    MB_TRY_VERIFY(!raw->Sending(), 10000);

    const QString shown = raw->Memo1->toPlainText();
    QVERIFY2(shown.startsWith(QStringLiteral("Sent: ") + written + QStringLiteral("\nAnswer: ")
                              + QString::fromStdString(Hex(answer))),
             qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("03 Read Holding Registers: answer\n")));
    QVERIFY(shown.contains(QStringLiteral("Value 0: 42 (00 2A)")));
    QVERIFY(raw->ButtonSend->isEnabled());
    QVERIFY(main.ButtonStart->isEnabled());
    QVERIFY(main.COMPort->isEnabled());
    QCOMPARE(TrafficRows(run),
             (QStringList{QStringLiteral("TX ") + written,
                          QStringLiteral("RX ") + QString::fromStdString(Hex(answer))}));
    // All eight counters stay at zero although a good answer came: a raw exchange is no poll.
    QCOMPARE(Counters(MBStatistics), QList<int>(8, 0));
    QVERIFY(run.Boxes.empty());
}

// A function libmodbus does not know, to a real slave: the bytes go out, and its silence shows.
// The raw send takes nothing from the main window's fields but the port and its delay, so a
// "Start Register" being retyped does not stop it.
void FrameToolsWindowTest::rawSendOfWhatNoSlaveAnswers()
{
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.StartOnPort(slave.PortPath());
    run.Retype(main.LabeledEdit4, QString());
    // Drops any box the emptied field raised, so the last check speaks of the raw send alone.
    run.Boxes.clear();
    auto* raw = OpenTool<TSendRawForm>(run, main.RawSend);
    QVERIFY(raw);
    Type(raw->LabeledEdit1, QStringLiteral("01 2B 0E 01 00"));
    QTest::mouseClick(raw->ButtonSend, Qt::LeftButton);
    MB_TRY_VERIFY(!raw->Sending(), 10000);

    // The check box is left as the window opens with it; the 70 77 after the five typed bytes is
    // the appended CRC.
    QCOMPARE(raw->Memo1->toPlainText(), QStringLiteral("Sent: 01 2B 0E 01 00 70 77\nAnswer: none"));
    QCOMPARE(TrafficRows(run),
             (QStringList{QStringLiteral("TX 01 2B 0E 01 00 70 77"), QStringLiteral("RX ")}));
    QVERIFY(run.Boxes.empty());
}

// Goes through the refusals in turn: no port open, bytes that do not parse, polling under way. The
// raw window stays open throughout, and the boxes are emptied between steps so that each check
// sees one message.
void FrameToolsWindowTest::rawSendRefusals()
{
    TModbusSlave slave;
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    auto* raw = OpenTool<TSendRawForm>(run, main.RawSend);
    QVERIFY(raw);
    Type(raw->LabeledEdit1, QStringLiteral("01 03 00 00 00 01"));
    QTest::mouseClick(raw->ButtonSend, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(),
             QStringList{QStringLiteral("No port is open: choose one under COM PORT...")});

    run.Boxes.clear();
    run.OpenPortThroughDialog(QString::fromStdString(slave.PortPath()));
    // The port was chosen in another window, so the raw window must be active again before it is
    // typed into.
    TProgramFixture::Activate(raw);
    const struct {
        const char* Typed;
        const char* Refusal;
    } rows[] = {
        {"01 0x", "'0x' at position 4 has no digits."},
        {"013", "the group at position 1 has 3 digits, an odd number."},
        {"", "Type the bytes to send, in hex."},
    };
    for (const auto& row : rows) {
        Type(raw->LabeledEdit1, QString::fromLatin1(row.Typed));
        QTest::mouseClick(raw->ButtonSend, Qt::LeftButton);
        QCOMPARE(run.BoxTexts(), QStringList{QString::fromLatin1(row.Refusal)});
        // A refused text must not leave the window waiting for an answer.
        QVERIFY(!raw->Sending());
        run.Boxes.clear();
    }

    TProgramFixture::Activate(&main);
    QTest::mouseClick(main.ButtonStart, Qt::LeftButton);
    TProgramFixture::Activate(raw);
    // These bytes are valid and a port is open, so running polling is the one reason left to
    // refuse.
    Type(raw->LabeledEdit1, QStringLiteral("01 03 00 00 00 01"));
    QTest::mouseClick(raw->ButtonSend, Qt::LeftButton);
    QCOMPARE(run.BoxTexts(), QStringList{QStringLiteral("Polling is running: press OFF first")});
    QVERIFY(!raw->Sending());
    QVERIFY(TProgramFixture::SwitchOff(main));
}

QTEST_MAIN(FrameToolsWindowTest)
#include "FrameToolsWindowTest.moc"
