// Renders every window after real polls of an in-process libmodbus slave, to look at them:
//   render_windows OUTPUT_FOLDER
#include "kit/ListSelection.h"
#include "support/ModbusSlave.h"
#include "support/ModbusTcpSlave.h"
#include "support/TempDir.h"
#include "ui/CheckSlaveForm.h"
#include "ui/DecodeFrameForm.h"
#include "ui/MainForm.h"
#include "ui/MonitorForm.h"
#include "ui/PlotCanvas.h"
#include "ui/PlotForm.h"
#include "ui/PortSettingsForm.h"
#include "ui/Program.h"
#include "ui/RegistersForm.h"
#include "ui/ScanForm.h"
#include "ui/SendRawForm.h"
#include "ui/StatisticsForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <QItemSelectionModel>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The events are run between show() and grab(), so that layout and first painting are done before
// the picture is taken. The window stays open afterwards, and a later Save() of the same window
// shows its new state.
void Save(QWidget* window, const QString& folder, const QString& name)
{
    window->show();
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    window->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// A modal box runs its own loop: it is saved from inside it, then closed.
void SaveNextModal(const QString& folder, const QString& name)
{
    // A zero timer fires as soon as an event loop runs, here the box's own, so this must be called
    // before the call that opens the box. The strings are captured by value because this function
    // has returned by then.
    QTimer::singleShot(0, [folder, name] {
        QWidget* box = QApplication::activeModalWidget();
        Save(box, folder, name);
        // Closing the box ends its loop and lets the call that opened it return; without this the
        // program would stay inside that call.
        box->close();
    });
}

// Picks the format by the full text of its menu entry, so the captions passed here must match the
// menu letter for letter. A caption that matches none changes nothing.
void ShowRegistersAs(TRegisters& registers, const QString& caption)
{
    for (QAction* entry : registers.ShowAsMenu->actions())
        if (entry->text() == caption)
            entry->trigger();
}

// Rows first..last of the registers window join the plot as the format reads them.
void PlotRows(TRegisters& registers, const QString& format, int first, int last)
{
    // The format is set before the plot action is triggered, since the rows are to join as this
    // format reads them. It stays set afterwards.
    ShowRegistersAs(registers, format);
    QItemSelectionModel* selection = registers.ListView1->selectionModel();
    // ClearAndSelect drops the rows of the previous call, so each call adds just its own. A 32-bit
    // format needs both of its registers selected, which is why the float is plotted with rows 2
    // to 3.
    selection->select(
        QItemSelection(registers.Model->index(first, 0), registers.Model->index(last, 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    registers.PlotAction->trigger();
}

// Values that move from poll to poll, so the plot has something to show.
void VaryRegisters(TModbusSlave& slave, int poll)
{
    // A full sine wave takes 2 * pi * 3, about 19 polls. Register 1000 swings between 200 and 800,
    // so the cast to unsigned never meets a negative number.
    const double phase = poll / 3.0;
    slave.SetRegister(1000, std::uint16_t(500 + 300 * std::sin(phase)));
    // Starts below zero and rises by 40 a poll: poll 1 gives -160, stored as 65376, and poll 5
    // gives 0. Read as signed it is a straight line.
    slave.SetRegister(1001, std::uint16_t(std::int16_t(-200 + 40 * poll)));
    const float level = float(21.5 + 1.5 * std::cos(phase / 2));
    // The float's bits go out high word first, the order the ABCD format reads. 21.5 is 41AC0000
    // in hex, so register 1002 gets 41AC and register 1003 gets 0.
    const auto bits = std::bit_cast<std::uint32_t>(level);
    slave.SetRegister(1002, std::uint16_t(bits >> 16));
    slave.SetRegister(1003, std::uint16_t(bits));
}

// The window of that class as its menu entry shows it.
template <class TWindow>
TWindow& ShownWindow(const char* name)
{
    // Hidden windows of the same class are passed over, so the menu action must have run before
    // this. The name serves only the message; with no window to return a reference to, the program
    // ends with status 1.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* shown = qobject_cast<TWindow*>(window); shown && shown->isVisible())
            return *shown;
    std::fprintf(stderr, "render_windows: the %s window did not open\n", name);
    std::exit(1);
}

// Keeps handling events while it waits, because timers and window updates in this thread would
// stand still during a plain sleep. The wait can run over by the length of the last pass.
void RunFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Has no time limit: it returns once PortBusy() turns false, and handles events meanwhile so that
// the window can get there.
void RunWhilePortBusy(const TMainFormMB& main)
{
    while (main.PortBusy())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The function list's entry chosen, as the operator chooses it.
void ChooseFunction(TMainFormMB& main, const QString& function)
{
    // findText() looks for the whole entry text. The change handler is then called directly, after
    // the selection, so that it sees the new entry.
    SelectEntry(main.ComboBox1, main.ComboBox1->findText(function));
    main.ComboBox1Change();
}

} // namespace

// One program instance serves all the pictures, and each step builds on the state left by the one
// before: first the serial slave, then the plot with faults, the tools, and last Modbus TCP.
// Moving a step changes what later pictures show.
int main(int argc, char** argv)
{
    // Must come before QApplication, whose constructor picks the platform plugin. The offscreen
    // one needs no display; a value already set is kept, so the windows can also be watched on a
    // real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString folder =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();

    TModbusSlave slave;
    // Declared before program, and so removed only after program is destroyed.
    const TTempDir settingsFolder;
    TProgram program;
    TMainFormMB& main = *program.MainFormMB;
    main.show();
    // Armed before the click, since ButtonStartClick() does not return until the box it opens is
    // closed.
    SaveNextModal(folder, QStringLiteral("choose-port-box"));
    main.ButtonStartClick();

    TFormPortSettings& dialog = main.PortSettingsDialog();
    const QString adapter =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // Added only for the picture of the list. New entries go to the end, hence the scroll to the
    // bottom.
    main.ComboBox2->addItem(adapter);
    main.ComboBox2->showPopup();
    main.ComboBox2->view()->scrollToBottom();
    // The open list is a top-level window of its own; grabbing the combo box would show only its
    // closed field.
    Save(main.ComboBox2->view()->window(), folder, QStringLiteral("port-list"));
    main.ComboBox2->hidePopup();
    dialog.ComboBox1->addItem(QString::fromStdString(slave.PortPath()));
    // The slave's port was just appended, so the last index is the one to select.
    dialog.ComboBox1->setCurrentIndex(dialog.ComboBox1->count() - 1);
    main.ButtonSetPort();
    main.LabeledEdit3->setText(QStringLiteral("1"));
    main.LabeledEdit6->setText(QStringLiteral("20"));
    main.LabeledEdit5->setText(QStringLiteral("12"));

    main.ButtonStartClick();
    RunFor(3500);
    Save(&main, folder, QStringLiteral("main-running"));
    main.ButtonFinishClick();
    // Gives the window time to handle what follows the stop before the idle picture is taken.
    RunFor(700);
    Save(&main, folder, QStringLiteral("main-idle"));
    Save(&program.Monitors(), folder, QStringLiteral("monitor"));
    Save(main.Registers.get(), folder, QStringLiteral("registers"));
    main.Registers->ListView1DblClick();
    Save(main.Registers.get(), folder, QStringLiteral("registers-hex"));
    ShowRegistersAs(*main.Registers, QStringLiteral("Binary"));
    Save(main.Registers.get(), folder, QStringLiteral("registers-binary"));
    ShowRegistersAs(*main.Registers, QStringLiteral("32-bit float (CDAB)"));
    Save(main.Registers.get(), folder, QStringLiteral("registers-float"));
    ShowRegistersAs(*main.Registers, QStringLiteral("Unsigned"));

    // The plot and the timing pictures over polls with changing values and a bad answer now
    // and then, which breaks the lines and is marked in the timing.
    TRegisters& registers = *main.Registers;
    // The formats match what VaryRegisters() writes: a plain number, a signed one and a float over
    // two registers.
    PlotRows(registers, QStringLiteral("Unsigned"), 0, 0);
    PlotRows(registers, QStringLiteral("Signed"), 1, 1);
    PlotRows(registers, QStringLiteral("32-bit float (ABCD)"), 2, 3);
    ShowRegistersAs(registers, QStringLiteral("Unsigned"));
    int poll = 0;
    // The counter goes up before use, so the first call passes 1. The hook holds a reference to
    // poll, which is destroyed before slave, so it is taken out again once the run is over.
    slave.SetRequestHook([&slave, &poll] { VaryRegisters(slave, ++poll); });
    slave.ScheduleFault(TFaultKind::BadCrc, 6);
    main.ButtonStartClick();
    RunFor(20500);
    main.ButtonFinishClick();
    RunFor(300);
    slave.SetRequestHook({});
    TPlotForm& plot = *registers.PlotForm;
    plot.resize(760, 440);
    plot.show();
    QApplication::processEvents();
    // The crosshair where the operator's mouse would rest.
    const QRect inside = plot.Canvas->axisRect()->rect();
    // The plot has been resized, shown and laid out by now, so the point fits the saved size. With
    // left 50, width 700, top 10 and height 380 it is (470, 200).
    const QPoint hover(inside.left() + inside.width() * 3 / 5, inside.top() + inside.height() / 2);
    QMouseEvent move(QEvent::MouseMove, hover, plot.Canvas->mapToGlobal(hover), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers at once and leaves the event with the caller, so it can live on the
    // stack and the crosshair is handled before the picture.
    QApplication::sendEvent(plot.Canvas, &move);
    Save(&plot, folder, QStringLiteral("plot"));
    Save(&program.Statistics(), folder, QStringLiteral("statistics"));
    Save(&dialog, folder, QStringLiteral("port-settings"));

    main.ScanExecute();
    TScanForm& scan = ShownWindow<TScanForm>("scan");
    scan.LabeledEdit2->setText(QStringLiteral("3"));
    scan.LabeledEdit3->setText(QStringLiteral("1000"));
    scan.LabeledEdit4->setText(QStringLiteral("3"));
    scan.ButtonStartClick();
    while (scan.Scanning())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Save(&scan, folder, QStringLiteral("scan"));
    scan.close();

    // The check with its writes, then the decoder and a raw request.
    slave.ScheduleFault(TFaultKind::BadCrc, 0);
    main.CheckSlaveExecute();
    TCheckSlaveForm& check = ShownWindow<TCheckSlaveForm>("check");
    check.CheckBox1->setChecked(true);
    check.LabeledEdit2->setText(QStringLiteral("1010"));
    check.LabeledEdit3->setText(QStringLiteral("10"));
    check.LabeledEdit4->setText(QStringLiteral("1010"));
    check.LabeledEdit5->setText(QStringLiteral("16"));
    check.ButtonStartClick();
    while (check.Checking())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Save(&check, folder, QStringLiteral("check-slave"));

    main.FrameDecodeExecute();
    TDecodeFrameForm& decode = ShownWindow<TDecodeFrameForm>("decoder");
    // A write of function 16 to address 1: first register 03F2 (1010), 2 registers, 4 bytes, the
    // values 10 and 258, then the two CRC bytes.
    decode.Memo1->setPlainText(QStringLiteral("01 10 03 F2 00 02 04 00 0A 01 02 C9 91"));
    Save(&decode, folder, QStringLiteral("decode-frame"));

    main.RawSendExecute();
    TSendRawForm& raw = ShownWindow<TSendRawForm>("raw send");
    // Function 03 at address 1, from 03E8 (1000), 4 registers: the ones VaryRegisters() changed.
    // Unlike the decoder's text, this one carries no CRC.
    raw.LabeledEdit1->setText(QStringLiteral("01 03 03 E8 00 04"));
    raw.ButtonSendClick();
    while (raw.Sending())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Save(&raw, folder, QStringLiteral("send-raw"));

    // Coils read over Modbus TCP: the dialog with the TCP name, the main window polling, the
    // registers window with a row per coil.
    const TModbusTcpSlave tcpSlave;
    const QString tcpName = QString::fromStdString(tcpSlave.Name());
    dialog.ComboBox1->addItem(tcpName);
    dialog.ComboBox1->setCurrentIndex(dialog.ComboBox1->count() - 1);
    Save(&dialog, folder, QStringLiteral("port-settings-tcp"));
    main.ButtonSetPort();
    RunWhilePortBusy(main);
    ChooseFunction(main, QStringLiteral("01"));
    main.LabeledEdit5->setText(QStringLiteral("16"));
    main.ButtonStartClick();
    RunFor(1500);
    Save(&main, folder, QStringLiteral("main-coils-tcp"));
    main.ButtonFinishClick();
    // Polling must have let go of the port before the check below starts on it.
    RunWhilePortBusy(main);
    main.Registers->resize(main.Registers->width(), 360);
    Save(main.Registers.get(), folder, QStringLiteral("registers-coils"));

    // The check over Modbus TCP, which says what it leaves out.
    check.CheckBox1->setChecked(false);
    // The check window was never closed, so the reference from the serial check still holds, and
    // its other fields keep their values.
    check.ButtonStartClick();
    while (check.Checking())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Save(&check, folder, QStringLiteral("check-slave-tcp"));
    return 0;
}
