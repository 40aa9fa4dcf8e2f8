/*
 * Runs a scan over a range of slave addresses from a tool window, one attempt at a time. Start
 * checks that the port is free and open, builds the scan from the inputs and hands the first
 * attempt to the worker; the end of an attempt comes back to AttemptEnded, which shows the outcome
 * and then either starts the next attempt or finishes. Scan holds a value from Start until Finish,
 * and the enabled controls and the host's SetScanning follow it. While an attempt is under way the
 * worker uses the port and the scan, so Stop then only sets StopPending.
 */
#include "ui/ScanForm.h"

#include "kit/ErrorGuard.h"
#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/LabeledEdit.h"
#include "kit/ListSelection.h"
#include "modbus/MBPort.h"
#include "ui/EditValue.h"
#include "ui/PollOnWorker.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

// The read functions, with what the first field names.
struct TReadEntry {
    const char* Text;
    const char* FirstField;
};
// ComboBox1 is filled from this table in order, and ComboBox1Change uses the selected index to
// look up FirstField here.
constexpr TReadEntry ReadEntries[] = {
    {"01", "Coil"},
    {"02", "Input"},
    {"03", "Register"},
    {"04", "Register"},
};
// Counted from 0, so 2 selects "03"; the caption "Register" that LabeledEdit3 starts with matches
// that entry.
constexpr int HoldingRegistersEntry = 2;

} // namespace

TScanForm::TScanForm(TScanHost host, QWidget* parent)
    : QWidget(parent, Qt::Tool), Host(std::move(host))
{
    SetUpForm(this, QStringLiteral("ScanForm"), QStringLiteral("Scan"));
    // Qt leaves this window out when it decides whether the last window has closed, so an open
    // scan window does not keep the program running.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(CreateInputs());
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 0 would make the bar show its busy animation, so an idle form uses 0 to 1.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setFixedHeight(17);
    ProgressBar1->setFormat(QStringLiteral("%v of %m addresses"));
    layout->addWidget(ProgressBar1);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    CreateListView1();
    layout->addWidget(ListView1, 1);
    resize(340, 320);
    FitToTexts(this);

    connect(ButtonStart, &QPushButton::clicked, this,
            GuardedSlot(this, &TScanForm::ButtonStartClick));
    connect(ButtonStop, &QPushButton::clicked, this,
            GuardedSlot(this, &TScanForm::ButtonStopClick));
    // The activated signal comes from the user's choices only; the entry selected by code in
    // CreateInputs does not pass through ComboBox1Change.
    connect(ComboBox1, &QComboBox::activated, this, GuardedSlot(this, &TScanForm::ComboBox1Change));
}

QWidget* TScanForm::CreateInputs()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(85);
    // Edit is a reference to the form's own pointer, so the loop below both creates each field and
    // stores it in its member.
    const struct {
        QLineEdit*& Edit;
        const char* Name;
        const char* Caption;
        QRect Place;
        const char* Text;
    } edits[] = {
        {LabeledEdit1, "LabeledEdit1", "First address", QRect(78, 4, 42, 21), "1"},
        {LabeledEdit2, "LabeledEdit2", "Last address", QRect(78, 31, 42, 21), "247"},
        {LabeledEdit3, "LabeledEdit3", "Register", QRect(180, 4, 52, 21), "0"},
        {LabeledEdit4, "LabeledEdit4", "Count", QRect(180, 31, 52, 21), "1"},
    };
    for (const auto& edit : edits) {
        edit.Edit = MakeLabeledEdit(panel, QString::fromLatin1(edit.Name),
                                    QString::fromLatin1(edit.Caption), edit.Place);
        edit.Edit->setText(QString::fromLatin1(edit.Text));
    }
    Label2 = new QLabel(QStringLiteral("Function"), panel);
    Label2->setObjectName(QStringLiteral("Label2"));
    QStringList functions;
    for (const TReadEntry& entry : ReadEntries)
        functions << QString::fromLatin1(entry.Text);
    ComboBox1 = MakeEditableList(panel, QStringLiteral("ComboBox1"), functions);
    ComboBox1->setGeometry(78, 58, 48, 21);
    ComboBox1->setAccessibleName(Label2->text());
    Label2->setBuddy(ComboBox1);
    Label2->adjustSize();
    // Puts the label's right edge 3 pixels left of the box and centres it on the box's height: a
    // label 40 wide and 15 high goes to x = 35, y = 61. The size must be adjusted first, because
    // both numbers come from it.
    Label2->move(78 - 3 - Label2->width(), 58 + (21 - Label2->height()) / 2);
    SelectEntry(ComboBox1, HoldingRegistersEntry);
    ButtonStart = MakeButton(panel, QStringLiteral("ButtonStart"), QStringLiteral("Start"),
                             QRect(248, 2, 75, 25));
    ButtonStop = MakeButton(panel, QStringLiteral("ButtonStop"), QStringLiteral("Stop"),
                            QRect(248, 29, 75, 25));
    ButtonStop->setEnabled(false);
    return panel;
}

void TScanForm::CreateListView1()
{
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Answer")});
    ListView1->header()->resizeSection(0, 60);
    ListView1->header()->setStretchLastSection(true);
}

void TScanForm::ButtonStartClick()
{
    if (Host.PollingRuns()) {
        ShowErrorMessage(this, QStringLiteral("Polling is running: press OFF before scanning"));
        return;
    }
    // A port still connecting is the worker's.
    if (Host.Worker.Busy()) {
        ShowErrorMessage(this, QStringLiteral("The port is busy: start the scan once it is open"));
        return;
    }
    const TMBPort* port = Host.Port();
    if (!port || !port->Connected()) {
        ShowErrorMessage(this, QStringLiteral("No port is open: choose one under COM PORT..."));
        return;
    }
    // If an input does not convert, the exception leaves before anything is changed: Scan stays
    // empty, and the old rows, the progress bar and the controls stay as they were.
    Scan.emplace(ReadInputs());
    Host.ApplyReadInterval();
    ListView1->clear();
    ProgressBar1->setRange(0, Scan->AddressCount());
    ShowProgress();
    SetControlsScanning(true);
    Host.SetScanning(true);
    // Must come last: when the port is gone, NextAttempt calls Finish at once, and Finish undoes
    // the scanning state set just above.
    NextAttempt();
}

TScanInputs TScanForm::ReadInputs() const
{
    TScanInputs inputs;
    // Typed text selects no function and does not convert.
    inputs.Function = StrToInt(SelectedText(ComboBox1).toStdString());
    inputs.FirstAddress = ValueOf(LabeledEdit1);
    inputs.LastAddress = ValueOf(LabeledEdit2);
    inputs.Register = ValueOf(LabeledEdit3);
    inputs.Count = ValueOf(LabeledEdit4);
    // Read once per scan along with the typed values, not before each attempt.
    inputs.RespondDelay = Host.Settings.RespondDelay;
    inputs.FailTryCount = Host.Settings.FailTryCount;
    return inputs;
}

void TScanForm::ButtonStopClick()
{
    // closeEvent calls this too, whether or not a scan runs.
    if (!Scan)
        return;
    // The attempt under way has the port and the scan; both are the window's again at its end.
    if (Host.Worker.Busy()) {
        // AttemptEnded acts on this only after it has shown the outcome of the attempt, so an
        // answer that arrives after Stop is still listed.
        StopPending = true;
        return;
    }
    Finish(QStringLiteral("Stopped before address %1").arg(Scan->Address()));
}

void TScanForm::ComboBox1Change()
{
    // Text that matches no entry gives a negative index; the caption then stays as it is, and the
    // table is not read out of bounds.
    const int index = SelectedIndex(ComboBox1);
    if (index >= 0)
        SetEditCaption(LabeledEdit3, QString::fromLatin1(ReadEntries[index].FirstField));
}

void TScanForm::NextAttempt()
{
    // The port is asked for anew before each attempt, since it may have gone since the last one.
    TMBPort* port = Host.Port();
    if (!port) {
        Finish(QStringLiteral("Stopped: the port is gone"));
        return;
    }
    StartScanStep(Host.Worker, *port, *Scan,
                  [this](TScanStep step) { Guarded(this, [this, step] { AttemptEnded(step); }); });
}

// The order of the tests decides the closing message. A failed write ends the scan at once, even
// with a stop pending. A completed range comes before a pending stop, so Stop pressed during the
// very last attempt still ends with "Done".
void TScanForm::AttemptEnded(TScanStep step)
{
    if (step == TScanStep::WriteFailed) {
        Finish(
            QStringLiteral("Stopped at address %1: the port took no request").arg(Scan->Address()));
        return;
    }
    if (step == TScanStep::Answered)
        AddAnswerRow(Scan->Answers().back());
    ShowProgress();
    if (Scan->Finished())
        Finish(QStringLiteral("Done: %1 answered").arg(Scan->Answers().size()));
    else if (std::exchange(StopPending, false))
        Finish(QStringLiteral("Stopped before address %1").arg(Scan->Address()));
    else
        NextAttempt();
}

void TScanForm::ShowProgress()
{
    ProgressBar1->setValue(Scan->AddressesDone());
    Label1->setText(QStringLiteral("Trying address %1; %2 answered")
                        .arg(Scan->Address())
                        .arg(Scan->Answers().size()));
}

void TScanForm::AddAnswerRow(const TScanAnswer& answer)
{
    auto* row = new QTreeWidgetItem(ListView1);
    row->setText(0, QString::number(answer.Address));
    row->setText(1, QString::fromStdString(AnswerText(answer)));
}

// Callers build the state text from Scan before the call; once this returns, Scan is empty and
// must not be dereferenced. The host is told last, when Scanning() is already false and the form's
// own controls are free again.
void TScanForm::Finish(const QString& state)
{
    StopPending = false;
    Scan.reset();
    Label1->setText(state);
    SetControlsScanning(false);
    Host.SetScanning(false);
}

// Start and Stop get opposite states, so just one of them can be pressed at a time.
void TScanForm::SetControlsScanning(bool scanning)
{
    const auto inputs = {LabeledEdit1, LabeledEdit2, LabeledEdit3, LabeledEdit4};
    for (QLineEdit* edit : inputs)
        edit->setEnabled(!scanning);
    ComboBox1->setEnabled(!scanning);
    ButtonStart->setEnabled(!scanning);
    ButtonStop->setEnabled(scanning);
}

// A hidden scan would keep the main window's ON and port choice disabled out of sight.
void TScanForm::closeEvent(QCloseEvent* event)
{
    // With an attempt under way this only marks the stop, so the window closes first and Finish
    // runs later, when that attempt ends.
    Guarded(this, [this] { ButtonStopClick(); });
    QWidget::closeEvent(event);
}
