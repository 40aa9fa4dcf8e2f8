#include "ui/MainForm.h"

#include "kit/ErrorGuard.h"
#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/LabeledEdit.h"
#include "kit/ListSelection.h"
#include "kit/PlainText.h"
#include "kit/ShowWindow.h"
#include "modbus/PollCycle.h"
#include "settings/IntegerText.h"
#include "settings/PortNames.h"
#include "settings/ValueList.h"
#include "ui/CheckSlaveForm.h"
#include "ui/DecodeFrameForm.h"
#include "ui/EditValue.h"
#include "ui/MonitorForm.h"
#include "ui/PlotSeries.h"
#include "ui/PollOnWorker.h"
#include "ui/PortSettingsForm.h"
#include "ui/RegistersForm.h"
#include "ui/ScanForm.h"
#include "ui/SendRawForm.h"
#include "ui/StatisticsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <chrono>
#include <utility>

namespace {

QFrame* MakePanel(QWidget* parent, const QString& name, const QRect& geometry,
                  QFrame::Shadow shadow = QFrame::Raised)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | shadow);
    panel->setGeometry(geometry);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QPoint& at)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(at);
    label->adjustSize();
    return label;
}

QStringList PortListTexts(const std::string& deviceRoot)
{
    QStringList entries;
    for (const std::string& name : PortListEntries(deviceRoot))
        entries << QString::fromStdString(name);
    return entries;
}

// The function list's entries, in their order, with the captions of the two fields: "03" and
// "06" first, as they always were, so that each keeps its position.
struct TFunctionEntry {
    const char* Text;
    const char* FirstField;
    const char* SecondField;
};
constexpr TFunctionEntry FunctionEntries[] = {
    {"03", "Start Register", "Number Registers"},
    {"06", "Register", "Value"},
    {"01", "Start Coil", "Number Coils"},
    {"02", "Start Input", "Number Inputs"},
    {"04", "Start Register", "Number Registers"},
    {"05", "Coil", "Value"},
    {"15", "Start Coil", "Values"},
    {"16", "Start Register", "Values"},
};

QStringList FunctionListTexts()
{
    QStringList texts;
    for (const TFunctionEntry& entry : FunctionEntries)
        texts << QString::fromLatin1(entry.Text);
    return texts;
}

// The second field as the function takes it: a coil's 0 or 1 (05), the values of a block write
// (15, 16), otherwise a count or a value by the integer-text rule.
void ReadSecondField(const std::string& text, TPollInputs& inputs)
{
    switch (inputs.Function) {
    case WriteSingleCoil: inputs.Second = StrToCoil(text); break;
    case WriteMultipleCoils: inputs.Values = StrToCoilValues(text); break;
    case WriteMultipleRegisters: inputs.Values = StrToValues(text); break;
    default: inputs.Second = StrToInt(text); break;
    }
}

// The register rows the second field asks for: the count of values for a block write, else the
// field's number, as always. Only the poll takes the values as coils, so a count left from a read
// still gives rows. While values are typed, the text may end in the separator before the next
// one: the rows count those before it.
std::int32_t RowCountOf(const std::string& text, std::int32_t function)
{
    if (!WritesBlock(function))
        return StrToInt(text);
    const std::size_t last = text.find_last_not_of(", \t");
    const std::string typed = last == std::string::npos ? text : text.substr(0, last + 1);
    return static_cast<std::int32_t>(StrToValues(typed).size());
}

// Local time of day, with the date when it is not today.
QString LocalTime(TMBPort::TWallClock::time_point at)
{
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds);
    if (local.date() == QDate::currentDate())
        return local.toString(QStringLiteral("HH:mm:ss"));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A change made by the program runs the control's handler; an error there abandons the caller.
void SetEditText(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    RaiseHandlerError();
}

void SetMark(QCheckBox* box, bool checked)
{
    box->setChecked(checked);
    RaiseHandlerError();
}

// What a group box shows at a point of its inside, with no child there.
QColor GroupBoxFill(QGroupBox* box, const QPoint& at)
{
    box->ensurePolished();
    QImage sample(1, 1, QImage::Format_ARGB32_Premultiplied);
    sample.fill(box->palette().color(QPalette::Window));
    box->render(&sample, QPoint(), QRegion(QRect(at, QSize(1, 1))), {});
    return sample.pixelColor(0, 0);
}

void MakeOpaque(QLabel* label, const QColor& fill)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, fill);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

// A new palette repaints the label even when it is the same, so only a change is made.
void SetTextColour(QLabel* label, const QColor& colour)
{
    if (label->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

TMainFormMB::TMainFormMB(QWidget* parent)
    : QMainWindow(parent), PortNames(PortListTexts(DeviceRoot)), Store(MBSettings)
{
    SetUpForm(this, QStringLiteral("MainFormMB"), QStringLiteral("MB Tester TOLVEM"));

    BuildMenu();
    Panel1 = MakePanel(this, QStringLiteral("Panel1"), QRect(0, 0, 518, 278));
    setCentralWidget(Panel1);
    BuildTopStrip();
    BuildPollPanel();
    BuildFunctionPanel();
    BuildProcessPanel();
    BuildStatusBar();
    resize(518, menuBar()->sizeHint().height() + 297);
    FitToTexts(this);

    Timer2.setInterval(500);
    Timer3.setInterval(500);
    Timer1.setTimerType(Qt::PreciseTimer);
    ConnectHandlers();
    MBStatistics.Requests = 0;
    FormCreate();
}

// The members go before the window itself, and hiding a window still makes its focused list
// report a choice: no handler may run once destruction has begun, and no job may use the port.
TMainFormMB::~TMainFormMB()
{
    Worker.Stop();
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

void TMainFormMB::AttachResultWindows(TMonitors* monitors, TStatistics* statistics)
{
    Monitors = monitors;
    MakeResultWindows = nullptr;
    Statistics = statistics;
}

void TMainFormMB::OnResultWindowsNeeded(std::function<void()> makeThem)
{
    MakeResultWindows = std::move(makeThem);
}

// Taken out before it runs: making the windows attaches them, which drops it.
void TMainFormMB::NeedResultWindows()
{
    if (const auto makeThem = std::exchange(MakeResultWindows, nullptr))
        makeThem();
}

void TMainFormMB::BuildMenu()
{
    const auto addAction = [this](const QString& name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        menuBar()->addAction(action);
        return action;
    };
    COMPort = addAction(QStringLiteral("COMPort"), QStringLiteral("COM PORT..."));
    statistic = addAction(QStringLiteral("statistic"), QStringLiteral("Statistic"));
    Resisters = addAction(QStringLiteral("Resisters"), QStringLiteral("Resisters"));
    Monitor = addAction(QStringLiteral("Monitor"), QStringLiteral("Monitor"));
    Scan = addAction(QStringLiteral("Scan"), QStringLiteral("Scan..."));
    CheckSlave = addAction(QStringLiteral("CheckSlave"), QStringLiteral("Check slave..."));
    // With these two beside the others, the bar runs past the window's 518 px, and Qt would
    // hide the last behind a chevron.
    Tools = menuBar()->addMenu(QStringLiteral("Tools"));
    Tools->setObjectName(QStringLiteral("Tools"));
    const auto addTool = [this](const QString& name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        Tools->addAction(action);
        return action;
    };
    FrameDecode = addTool(QStringLiteral("FrameDecode"), QStringLiteral("Decode frame..."));
    RawSend = addTool(QStringLiteral("RawSend"), QStringLiteral("Send raw..."));
}

void TMainFormMB::BuildTopStrip()
{
    Panel2 = MakePanel(Panel1, QStringLiteral("Panel2"), QRect(1, 1, 516, 48));
    ComboBox2 = MakeEditableList(Panel2, QStringLiteral("ComboBox2"), PortNames);
    ComboBox2->setGeometry(7, 11, 67, 21);
    ComboBox2->setAccessibleName(QStringLiteral("Port"));
    SelectEntry(ComboBox2, -1);
    ComboBox2->setEditText(QStringLiteral("COM1"));
    ShowWholeTextInTip(ComboBox2);

    LabeledEdit1 = MakeLabeledEdit(Panel2, QStringLiteral("LabeledEdit1"),
                                   QStringLiteral("ReadintevalTimeout (ms)"),
                                   QRect(243, 11, 40, 21));
    LabeledEdit1->setText(QStringLiteral("1"));
    CheckBox1 = new QCheckBox(QStringLiteral("Read all"), Panel2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(299, 13, 65, 17);
    LabeledEdit6 = MakeLabeledEdit(Panel2, QStringLiteral("LabeledEdit6"),
                                   QStringLiteral("Resp. delay (ms)"), QRect(459, 11, 42, 21));
    LabeledEdit6->setText(QStringLiteral("100"));
}

void TMainFormMB::BuildPollPanel()
{
    Panel3 = MakePanel(Panel1, QStringLiteral("Panel3"), QRect(0, 52, 255, 71));
    Label1 = MakeLabel(Panel3, QStringLiteral("Label1"), QStringLiteral("Address"), QPoint(9, 28));
    SpinEdit1 = new QSpinBox(Panel3);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setGeometry(54, 24, 41, 22);
    SpinEdit1->setRange(0, 255);
    SpinEdit1->setValue(1);
    SpinEdit1->setAccessibleName(QStringLiteral("Address"));
    Label1->setBuddy(SpinEdit1);
    LabeledEdit2 = MakeLabeledEdit(Panel3, QStringLiteral("LabeledEdit2"),
                                   QStringLiteral("Fail Try Count"), QRect(195, 8, 42, 21));
    LabeledEdit2->setText(QStringLiteral("1"));
    LabeledEdit3 = MakeLabeledEdit(Panel3, QStringLiteral("LabeledEdit3"),
                                   QStringLiteral("Request delay (s)"), QRect(195, 35, 42, 21));
    LabeledEdit3->setText(QStringLiteral("2"));

    ButtonStart = new QPushButton(QStringLiteral("ON"), Panel1);
    ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
    ButtonStart->setGeometry(315, 74, 75, 25);
    ButtonFinish = new QPushButton(QStringLiteral("OFF"), Panel1);
    ButtonFinish->setObjectName(QStringLiteral("ButtonFinish"));
    ButtonFinish->setGeometry(396, 74, 75, 25);
    ButtonFinish->setEnabled(false);
}

void TMainFormMB::BuildFunctionPanel()
{
    Panel4 = MakePanel(Panel1, QStringLiteral("Panel4"), QRect(0, 127, 255, 146));
    Label2 =
        MakeLabel(Panel4, QStringLiteral("Label2"), QStringLiteral("Function:"), QPoint(73, 29));
    ComboBox1 = MakeEditableList(Panel4, QStringLiteral("ComboBox1"), FunctionListTexts());
    ComboBox1->setGeometry(124, 24, 48, 21);
    ComboBox1->setAccessibleName(QStringLiteral("Function:"));
    Label2->setBuddy(ComboBox1);
    SelectEntry(ComboBox1, 0);
    LabeledEdit4 = MakeLabeledEdit(Panel4, QStringLiteral("LabeledEdit4"),
                                   QStringLiteral("Start Register"), QRect(124, 62, 71, 21));
    LabeledEdit4->setText(QStringLiteral("1000"));
    LabeledEdit5 = MakeLabeledEdit(Panel4, QStringLiteral("LabeledEdit5"),
                                   QStringLiteral("Number Registers"), QRect(124, 89, 71, 21));
    LabeledEdit5->setText(QStringLiteral("5"));
}

void TMainFormMB::BuildProcessPanel()
{
    Panel5 = MakePanel(Panel1, QStringLiteral("Panel5"), QRect(261, 127, 255, 146));
    GroupBox1 = new QGroupBox(QStringLiteral("Process"), Panel5);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(1, 1, 253, 144);
    Label5 = MakeLabel(GroupBox1, QStringLiteral("Label5"), QStringLiteral("L5"), QPoint(16, 22));
    Label5->setFont(FormFont(13, true));
    // The open port's name, as the system spells it.
    Label5->setTextFormat(Qt::PlainText);
    Label5->setMinimumWidth(230);
    // It names the open port, whatever the operator typed.
    ShowAsPlainText(Label5);
    // The indicators change up to four times a poll. Opaque and of fixed size, a change repaints
    // them alone rather than the panels beneath. Label3 ends where Panel6, which covers any
    // longer text, begins.
    const QColor groupFill = GroupBoxFill(GroupBox1, QPoint(32, 60));
    Label3 = new QLabel(GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(32, 60, 94 - 32, Label3->fontMetrics().height());
    MakeOpaque(Label3, groupFill);
    Panel6 = new QLabel(GroupBox1);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel6->setGeometry(94, 56, 59, 25);
    Panel6->setAlignment(Qt::AlignCenter);
    MakeOpaque(Panel6, groupFill);
    SetTextColour(Panel6, Qt::red);
}

void TMainFormMB::BuildStatusBar()
{
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setFixedHeight(19);
    statusBar()->setSizeGripEnabled(true);
    // A label, not a status message: hovering the menu would wipe a message.
    StatusText = new QLabel(statusBar());
    StatusText->setObjectName(QStringLiteral("StatusText"));
    // It names devices and the programs that hold them.
    ShowAsPlainText(StatusText);
    // A long sentence is cut at the window's edge rather than widening it; the tip shows it all.
    StatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(StatusText, 1);
}

void TMainFormMB::ConnectHandlers()
{
    connect(LabeledEdit1, &QLineEdit::textChanged, this,
            GuardedSlot(this, &TMainFormMB::LabeledEdit1Change));
    connect(LabeledEdit2, &QLineEdit::textChanged, this,
            GuardedSlot(this, &TMainFormMB::LabeledEdit2Change));
    connect(LabeledEdit3, &QLineEdit::textChanged, this,
            GuardedSlot(this, &TMainFormMB::LabeledEdit3Change));
    connect(LabeledEdit6, &QLineEdit::textChanged, this,
            GuardedSlot(this, &TMainFormMB::LabeledEdit6Change));
    connect(CheckBox1, &QCheckBox::toggled, this, GuardedSlot(this, &TMainFormMB::CheckBox1Click));
    connect(LabeledEdit4, &QLineEdit::textChanged, this,
            GuardedSlot(this, &TMainFormMB::LabeledEdit4Change));
    connect(LabeledEdit5, &QLineEdit::textChanged, this,
            GuardedSlot(this, &TMainFormMB::LabeledEdit4Change));
    // Operator changes only: selection by the program runs no handler.
    connect(ComboBox1, &QComboBox::activated, this,
            GuardedSlot(this, &TMainFormMB::ComboBox1Change));
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
            GuardedSlot(this, &TMainFormMB::ComboBox1Change));
    connect(ComboBox2, &QComboBox::activated, this,
            GuardedSlot(this, &TMainFormMB::ComboBox2Change));
    connect(ComboBox2->lineEdit(), &QLineEdit::textEdited, this,
            GuardedSlot(this, &TMainFormMB::ComboBox2Change));
    connect(ButtonStart, &QPushButton::clicked, this,
            GuardedSlot(this, &TMainFormMB::ButtonStartClick));
    connect(ButtonFinish, &QPushButton::clicked, this,
            GuardedSlot(this, &TMainFormMB::ButtonFinishClick));
    connect(&Timer1, &QTimer::timeout, this, GuardedSlot(this, &TMainFormMB::Timer1Timer));
    connect(&Timer2, &QTimer::timeout, this, GuardedSlot(this, &TMainFormMB::Timer2Timer));
    connect(&Timer3, &QTimer::timeout, this, GuardedSlot(this, &TMainFormMB::Timer3Timer));
    connect(COMPort, &QAction::triggered, this, GuardedSlot(this, &TMainFormMB::COMPortExecute));
    connect(statistic, &QAction::triggered, this,
            GuardedSlot(this, &TMainFormMB::statisticExecute));
    connect(Resisters, &QAction::triggered, this,
            GuardedSlot(this, &TMainFormMB::ResistersExecute));
    connect(Monitor, &QAction::triggered, this, GuardedSlot(this, &TMainFormMB::MonitorExecute));
    connect(Scan, &QAction::triggered, this, GuardedSlot(this, &TMainFormMB::ScanExecute));
    connect(CheckSlave, &QAction::triggered, this,
            GuardedSlot(this, &TMainFormMB::CheckSlaveExecute));
    connect(FrameDecode, &QAction::triggered, this,
            GuardedSlot(this, &TMainFormMB::FrameDecodeExecute));
    connect(RawSend, &QAction::triggered, this, GuardedSlot(this, &TMainFormMB::RawSendExecute));
}

// An error ends the start-up there, but for the filling of the edits; the window still opens.
void TMainFormMB::FormCreate()
{
    Guarded(this, [this] {
        Registers = std::make_unique<TRegisters>();
        Label5->clear();
        PortConfiguration = std::make_unique<TPortConfiguration>(
            [this]() -> TFormPortSettings& { return PortSettingsDialog(); },
            TPortConfiguration::TMainItems{
                this, ComboBox2, Label5, [this](const QString& text) { ShowStatus(text); },
                SerialPort, Worker, [this](bool opening) { SetOpening(opening); }},
            Store, [this] { return PortListTexts(DeviceRoot); }, PortNames);
        Store.Load();
        PortConfiguration->OfferSavedPort();
        const TMBSettings& settings = Store.Settings;
        static_assert(ReadAllInterval == TComPort::MAXDWORD,
                      "the store's \"Read all\" is the port's");
        const bool readAll = settings.ReadIntervalTimeout == ReadAllInterval;
        // Every edit shows what the poll will use, even when the file cannot be written and
        // each of these saves fails.
        RunEveryStep({
            [&] { SetEditText(LabeledEdit2, QString::number(settings.FailTryCount)); },
            [&] { SetEditText(LabeledEdit3, QString::number(settings.RequestDelay)); },
            [&] { SetEditText(LabeledEdit6, QString::number(settings.RespondDelay)); },
            [&] { SetMark(CheckBox1, readAll); },
            [&] {
                SetEditText(LabeledEdit1,
                            readAll ? QString() : QString::number(settings.ReadIntervalTimeout));
            },
            [&] { LabeledEdit4Change(); },
        });
    });
}

TFormPortSettings& TMainFormMB::PortSettingsDialog()
{
    if (!FormPortSettings) {
        FormPortSettings = std::make_unique<TFormPortSettings>(
            PortConfiguration ? PortConfiguration->ListEntries() : PortNames);
        connect(FormPortSettings->Button1, &QPushButton::clicked, this,
                [this] { Guarded(FormPortSettings.get(), [this] { ButtonSetPort(); }); });
    }
    return *FormPortSettings;
}

void TMainFormMB::SetRunning(bool running)
{
    // The focus goes from the pressed button to the other one. Left to itself it would wander
    // through the controls being disabled and rest on a text field, whose blinking cursor wakes
    // the program while it idles.
    QPushButton* pressed = running ? ButtonStart : ButtonFinish;
    QPushButton* next = running ? ButtonFinish : ButtonStart;
    const bool focusFollows = pressed->hasFocus();
    if (focusFollows)
        pressed->clearFocus();
    ButtonStart->setEnabled(!running);
    COMPort->setEnabled(!running);
    for (QWidget* control : std::initializer_list<QWidget*>{
             ComboBox2, LabeledEdit1, CheckBox1, LabeledEdit6, SpinEdit1, LabeledEdit2,
             LabeledEdit3, ComboBox1, LabeledEdit4, LabeledEdit5})
        control->setEnabled(!running);
    ButtonFinish->setEnabled(running);
    if (focusFollows)
        next->setFocus(Qt::OtherFocusReason);
}

void TMainFormMB::ShowProcess(bool isRequest, bool success, std::int32_t number)
{
    if (isRequest) {
        Label3->setText(QStringLiteral("Request(%1)").arg(number));
        if (!Timer2.isActive())
            Timer2.start();
        return;
    }
    if (success) {
        Panel6->setText(QStringLiteral("True"));
        SetTextColour(Panel6, palette().color(QPalette::WindowText));
    } else {
        Panel6->setText(QStringLiteral("False(%1)").arg(number));
        SetTextColour(Panel6, Qt::red);
    }
    if (!Timer3.isActive())
        Timer3.start();
}

void TMainFormMB::ShowStatus(const QString& text)
{
    StatusText->setText(text);
    StatusText->setToolTip(PlainToolTip(text));
}

// The poll goes on against a device that went away, as it would against a silent one; only
// here does the operator learn that it is gone, and when it came back.
void TMainFormMB::ShowPortState()
{
    const TMBPort& port = *SerialPort;
    const QString name = QString::fromStdString(port.GetPortName());
    if (!port.HasLineSettings()) {
        if (const auto gone = port.GoneSince())
            ShowStatus(QStringLiteral("Connection dropped since %1 (%2): polling goes on and "
                                      "connects again at the next request.")
                           .arg(LocalTime(*gone), name));
        else if (const auto back = port.ReopenedAt())
            ShowStatus(
                QStringLiteral("Connected again since %1 (%2).").arg(LocalTime(*back), name));
        return;
    }
    if (const auto gone = port.GoneSince())
        ShowStatus(QStringLiteral("Device gone since %1 (%2): polling goes on and opens it again "
                                  "when it is back.")
                       .arg(LocalTime(*gone), name));
    else if (const auto back = port.ReopenedAt())
        ShowStatus(QStringLiteral("Device back since %1 (%2), opened again with the same line "
                                  "settings.")
                       .arg(LocalTime(*back), name));
}

void TMainFormMB::ButtonStartClick()
{
    ApplyReadInterval();
    ResetStatistics();
    if (!SerialPort) {
        ShowErrorMessage(this, QStringLiteral("Выберите порт"),
                         QStringLiteral("Choose a port first: open \"COM PORT...\", pick the "
                                        "port and its line settings, press OK, then ON."));
        return;
    }
    Timer1.setInterval(100);
    Timer1.start();
    SetRunning(true);
    Registers->PollingResumed(PlotClockNow());
}

void TMainFormMB::ButtonFinishClick()
{
    Timer1.stop();
    TickPending = false;
    // The port stays the worker's until the poll's end, so the port choice must stay disabled.
    if (Worker.Busy()) {
        OffPending = true;
        return;
    }
    SetRunning(false);
}

void TMainFormMB::Timer1Timer()
{
    // As behind a poll that held the window: the tick waits for the poll's end, and at most one.
    if (Worker.Busy()) {
        TickPending = true;
        return;
    }
    const std::int32_t period = PollPeriodMs(ValueOf(LabeledEdit3));
    // A Qt timer with interval 0 fires continuously; 0 here means no further ticks.
    if (period == 0)
        Timer1.stop();
    else if (Timer1.interval() != period)
        Timer1.setInterval(period);
    PollOnce();
}

TPollInputs TMainFormMB::PollInputs() const
{
    TPollInputs inputs;
    inputs.Address = SpinEdit1->value();
    inputs.Function = StrToInt(SelectedText(ComboBox1).toStdString());
    inputs.First = ValueOf(LabeledEdit4);
    ReadSecondField(LabeledEdit5->text().toStdString(), inputs);
    inputs.RespondDelay = Store.Settings.RespondDelay;
    inputs.FailTryCount = Store.Settings.FailTryCount;
    return inputs;
}

void TMainFormMB::PollOnce()
{
    const TPollInputs inputs = PollInputs();
    // Sent all the same: a tester provokes the slave's exception 03 with it.
    ShowLimitWarning(QString::fromStdString(LimitWarning(inputs)));
    StartPoll(Worker, *SerialPort, inputs, PollReports(), MBStatistics,
              [this, function = inputs.Function](std::int32_t attemptIndex) {
                  Guarded(this,
                          [this, function, attemptIndex] { PortReturned(function, attemptIndex); });
              });
}

void TMainFormMB::ShowLimitWarning(const QString& warning)
{
    if (!warning.isEmpty())
        ShowStatus(warning);
    else if (!ShownLimitWarning.isEmpty() && StatusText->text() == ShownLimitWarning)
        ShowStatus(QString());
    ShownLimitWarning = warning;
}

// After every report of the poll, its end included, has reached the windows.
void TMainFormMB::PortReturned(std::int32_t function, std::int32_t attemptIndex)
{
    AttemptIndex = attemptIndex;
    ShowPortState();
    if (std::exchange(OffPending, false)) {
        SetRunning(false);
        return;
    }
    if (SinglePoll(function)) {
        Timer1.stop();
        SetRunning(false);
        return;
    }
    if (std::exchange(TickPending, false)) {
        // The missed tick at once and the next one a period later, as a timer whose thread was
        // held through its tick does.
        Timer1.start();
        Timer1Timer();
    }
}

void TMainFormMB::AddFrame(TFrameDirection direction, TMBFrame frame)
{
    NeedResultWindows();
    if (Monitors)
        Monitors->AddFrame(direction, std::move(frame));
}

TPollReports TMainFormMB::PollReports()
{
    TPollReports reports;
    reports.AddFrame = [this](TFrameDirection direction, TMBFrame frame) {
        if (direction == RX && frame.At)
            AnsweredAt = PlotTimeOf(*frame.At);
        AddFrame(direction, std::move(frame));
    };
    reports.SetRegisterValue = [this](std::uint16_t reg, std::uint16_t value) {
        Registers->SetRegisterValue(reg, value);
    };
    reports.ShowStatistics = [this] { ShowStatistics(); };
    reports.ShowProcess = [this](bool isRequest, bool success, std::int32_t number) {
        ShowProcess(isRequest, success, number);
        if (!isRequest)
            PollEnded(success);
    };
    reports.AttemptTimed = [this](const TReadTiming& timing,
                                  std::chrono::system_clock::time_point at) {
        if (timing.HasAnswer())
            Turnarounds.Add(timing.TurnaroundUs);
        Attempts.AttemptTimed(PlotTimeOf(at), timing.TurnaroundUs);
    };
    return reports;
}

void TMainFormMB::ApplyReadInterval()
{
    if (SerialPort)
        SerialPort->SetReadInterval(Store.Settings.ReadIntervalTimeout);
}

void TMainFormMB::ResetStatistics()
{
    MBStatistics = TMBStatistics{};
    Turnarounds.Reset();
    Attempts.Reset();
    ShowStatistics();
}

void TMainFormMB::ShowStatistics()
{
    NeedResultWindows();
    if (!Statistics)
        return;
    Statistics->ShowStatistics(MBStatistics);
    Statistics->ShowTurnaround(Turnarounds);
    Statistics->ShowAttempts(Attempts);
}

void TMainFormMB::PollEnded(bool answered)
{
    Attempts.PollEnded(answered);
    Registers->PollEnded(std::exchange(AnsweredAt, std::nullopt).value_or(PlotClockNow()));
    if (Statistics)
        Statistics->ShowAttempts(Attempts);
}

void TMainFormMB::NumericEditChanged(QLineEdit* edit, std::int32_t& field)
{
    Store.NumericEditChanged(edit->text().toStdString(), field);
}

void TMainFormMB::LabeledEdit1Change()
{
    const std::optional<bool> readAll =
        Store.ReadIntervalEditChanged(LabeledEdit1->text().toStdString());
    if (!readAll)
        return;
    if (*readAll) {
        SetMark(CheckBox1, true);
    } else {
        // Clearing the mark here keeps the typed interval: the "Read all" action must not run.
        const QSignalBlocker blocker(CheckBox1);
        CheckBox1->setChecked(false);
    }
    Store.Save();
}

void TMainFormMB::LabeledEdit2Change()
{
    NumericEditChanged(LabeledEdit2, Store.Settings.FailTryCount);
}

void TMainFormMB::LabeledEdit3Change()
{
    NumericEditChanged(LabeledEdit3, Store.Settings.RequestDelay);
}

void TMainFormMB::LabeledEdit6Change()
{
    NumericEditChanged(LabeledEdit6, Store.Settings.RespondDelay);
}

void TMainFormMB::CheckBox1Click()
{
    SetEditText(LabeledEdit1, QString());
    Store.ReadAllAction();
}

void TMainFormMB::COMPortExecute()
{
    PortConfiguration->COMPortExecute();
}

void TMainFormMB::ButtonSetPort()
{
    PortConfiguration->ButtonSetPort();
}

void TMainFormMB::ComboBox2Change()
{
    PortConfiguration->ComboBox2Change();
}

// Typed text selects no entry and leaves the captions.
void TMainFormMB::ComboBox1Change()
{
    const int index = SelectedIndex(ComboBox1);
    if (index < 0 || index >= int(std::size(FunctionEntries)))
        return;
    SetEditCaption(LabeledEdit4, QString::fromLatin1(FunctionEntries[index].FirstField));
    SetEditCaption(LabeledEdit5, QString::fromLatin1(FunctionEntries[index].SecondField));
}

void TMainFormMB::LabeledEdit4Change()
{
    if (LabeledEdit4->text().isEmpty() || LabeledEdit5->text().isEmpty())
        return;
    // Typed text in the function list names no function: the field is a count, as always.
    const QString function = SelectedText(ComboBox1);
    const std::int32_t count =
        RowCountOf(LabeledEdit5->text().toStdString(),
                   function.isEmpty() ? ReadHoldingRegisters : StrToInt(function.toStdString()));
    const std::int32_t start = ValueOf(LabeledEdit4);
    Registers->FillRows(start, count);
}

void TMainFormMB::Timer2Timer()
{
    Label3->clear();
    Timer2.stop();
}

void TMainFormMB::Timer3Timer()
{
    Panel6->clear();
    Timer3.stop();
}

void TMainFormMB::statisticExecute()
{
    NeedResultWindows();
    ShowWindow(Statistics);
}

void TMainFormMB::ResistersExecute()
{
    ShowWindow(Registers.get());
}

void TMainFormMB::MonitorExecute()
{
    NeedResultWindows();
    ShowWindow(Monitors);
}

void TMainFormMB::ScanExecute()
{
    if (!ScanForm) {
        ScanForm = std::make_unique<TScanForm>(TScanHost{
            [this] { return ButtonFinish->isEnabled(); }, [this] { return SerialPort.get(); },
            Store.Settings, [this] { ApplyReadInterval(); },
            [this](bool scanning) { SetScanning(scanning); }, Worker});
    }
    ShowWindow(ScanForm.get());
}

void TMainFormMB::SetScanning(bool scanning)
{
    HoldPortChoice(scanning);
}

void TMainFormMB::SetOpening(bool opening)
{
    Opening = opening;
    HoldPortChoice(opening);
}

void TMainFormMB::HoldPortChoice(bool held)
{
    ButtonStart->setEnabled(!held);
    COMPort->setEnabled(!held);
    ComboBox2->setEnabled(!held);
}

void TMainFormMB::CheckSlaveExecute()
{
    if (!CheckSlaveForm)
        CheckSlaveForm = std::make_unique<TCheckSlaveForm>(LineHost());
    // A window opened anew checks the slave this window polls.
    if (!CheckSlaveForm->isVisible())
        CheckSlaveForm->TakeAddress(SpinEdit1->value());
    ShowWindow(CheckSlaveForm.get());
}

void TMainFormMB::FrameDecodeExecute()
{
    if (!DecodeFrameForm)
        DecodeFrameForm = std::make_unique<TDecodeFrameForm>();
    ShowWindow(DecodeFrameForm.get());
}

void TMainFormMB::RawSendExecute()
{
    if (!SendRawForm)
        SendRawForm = std::make_unique<TSendRawForm>(LineHost());
    ShowWindow(SendRawForm.get());
}

std::optional<TOpenLine> TMainFormMB::OpenLine()
{
    if (!SerialPort || !SerialPort->Connected())
        return std::nullopt;
    TOpenLine line;
    line.Line.Port = SerialPort->GetPortName();
    const TComPort* serial = SerialPort->Serial();
    if (!serial)
        line.Link = SerialPort->Framing().GetKind() == TFraming::TKind::ModbusTcp
                        ? TCheckLink::ModbusTcp
                        : TCheckLink::RtuOverTcp;
    else if (const auto& params = serial->LineParams()) {
        line.Line.BaudRate = params->BaudRate;
        line.Line.DataBits = params->DataBits;
        line.Line.Parity = params->Parity;
        line.Line.StopBits = params->StopBits;
    }
    return line;
}

TLineHost TMainFormMB::LineHost()
{
    return TLineHost{[this] { return PortRefusal(); },
                     [this] { return OpenLine(); },
                     [this]() -> TMBPort& { return *SerialPort; },
                     [this](const QString& refusal) { LendPort(refusal); },
                     [this] {
                         return TLineHost::TPollSettings{Store.Settings.RespondDelay,
                                                         Store.Settings.FailTryCount};
                     },
                     [this] { return ValueOf(LabeledEdit4); },
                     [this](TFrameDirection direction, TMBFrame frame) {
                         AddFrame(direction, std::move(frame));
                     },
                     Worker};
}

QString TMainFormMB::PortRefusal() const
{
    if (ButtonFinish->isEnabled())
        return QStringLiteral("Polling is running: press OFF first");
    if (ScanForm && ScanForm->Scanning())
        return QStringLiteral("A scan is running: stop it first");
    if (!PortLent.isEmpty())
        return PortLent;
    if (Opening)
        return QStringLiteral("The port is connecting: try again once it is open");
    // Nothing else holds the port; should anything come to, it waits as this does.
    if (Worker.Busy())
        return QStringLiteral("The port is busy: try again once it is idle");
    return {};
}

// As while a scan runs, and the scan waits too.
void TMainFormMB::LendPort(const QString& refusal)
{
    PortLent = refusal;
    const bool lent = !refusal.isEmpty();
    if (lent)
        ApplyReadInterval();
    HoldPortChoice(lent);
    Scan->setEnabled(!lent);
    if (ScanForm)
        ScanForm->setEnabled(!lent);
}

// The poll or scan attempt under way ends at its current read or write, and the port is closed
// before the windows go.
void TMainFormMB::closeEvent(QCloseEvent* event)
{
    // A check that writes to the slave puts its values back first; the window closes then.
    if (CheckSlaveForm && CheckSlaveForm->WritesToRestore()) {
        event->ignore();
        CheckSlaveForm->StopThen([this] { QTimer::singleShot(0, this, [this] { close(); }); });
        return;
    }
    Timer1.stop();
    Worker.Stop();
    if (SerialPort)
        SerialPort->Close();
    QMainWindow::closeEvent(event);
}
