/*
 * Runs a conformance check on one slave and shows it probe by probe. Start reads the inputs,
 * builds the check and borrows the host's port; each step then runs as a line job, after which
 * StepEnded redraws the open rows and either starts the next step or finishes. Stop only sets a
 * flag for the next StepEnded, because the check belongs to the job while a step runs. Pending
 * holds the report under way and becomes Report at the end, when the port goes back and export
 * opens.
 */
#include "ui/CheckSlaveForm.h"

#include "kit/ErrorGuard.h"
#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/LabeledEdit.h"
#include "kit/PlainText.h"
#include "modbus/RawRequest.h"
#include "serial/AdapterLatency.h"
#include "serial/ComPorts.h"
#include "ui/ChunkedSave.h"
#include "ui/EditValue.h"
#include "ui/LineOnWorker.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace {

// What the slave sent back stands before the outcome expected, whose words run long.
enum TColumn : int {
    ProbeColumn,
    VerdictColumn,
    FoundColumn,
    SentColumn,
    ReceivedColumn,
    ExpectedColumn,
    ColumnCount
};

// Room a cell leaves on either side of its text.
constexpr int CellPadding = 6;

// The export dialog hands the chosen filter back as text, which is compared with these same
// constants.
const QString Markdown = QStringLiteral("Markdown (*.md)");
const QString Json = QStringLiteral("JSON (*.json)");

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// NotRun leaves the switch for the grey below. With no default case, a compiler can warn when a
// new verdict is not handled here.
QColor VerdictColour(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Pass: return QColor(0, 128, 0);
    case TVerdict::Fail: return QColor(200, 0, 0);
    case TVerdict::NotSupported: return QColor(150, 100, 0);
    case TVerdict::NotRun: break;
    }
    return QColor(110, 110, 110);
}

// Cells show the slave's bytes and words as typed; a long one shows whole in its tip.
void SetCell(QTreeWidgetItem* row, int column, const QString& text)
{
    row->setText(column, text);
    row->setToolTip(column, PlainToolTip(text));
}

QString SentText(const TProbeExchange& exchange)
{
    return Text(HexText(exchange.Sent))
           + (exchange.Written ? QString() : QStringLiteral(" (not written)"));
}

// Stays empty for a request that was not written, so that "(nothing)" stands only for silence
// after a request that went out.
QString ReceivedText(const TProbeExchange& exchange)
{
    if (!exchange.Written)
        return {};
    return exchange.Received.empty() ? QStringLiteral("(nothing)")
                                     : Text(HexText(exchange.Received));
}

// Counts each of the four verdicts in a fixed order, zeros included, so the summary has the same
// four parts after every check.
QString Summary(const std::vector<TProbeResult>& results)
{
    QStringList parts;
    for (const TVerdict verdict :
         {TVerdict::Pass, TVerdict::Fail, TVerdict::NotSupported, TVerdict::NotRun}) {
        int count = 0;
        for (const TProbeResult& result : results)
            count += result.Verdict == verdict;
        parts << QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(VerdictName(verdict)));
    }
    return parts.join(QStringLiteral(", "));
}

// An empty text means that the link leaves nothing out; ButtonStartClick hides Label2 then.
QString LeftOutText(TCheckLink link)
{
    switch (link) {
    case TCheckLink::Serial: break;
    case TCheckLink::RtuOverTcp:
        return QStringLiteral("Over TCP the serial line's times (the silence before and inside "
                              "each answer, a request 3.5 characters after one) do not apply: "
                              "those probes are not run.");
    case TCheckLink::ModbusTcp:
        return QStringLiteral("Over Modbus TCP the bad CRC, the other address, the broadcast "
                              "and the serial line's times do not apply: those probes are not "
                              "run.");
    }
    return {};
}

std::string ToolName()
{
    return std::string("mbtester ") + MB_VERSION;
}

} // namespace

TCheckSlaveForm::TCheckSlaveForm(TLineHost host, QWidget* parent)
    : QWidget(parent, Qt::Tool), Host(std::move(host))
{
    SetUpForm(this, QStringLiteral("CheckSlaveForm"), QStringLiteral("Check slave"));
    // Without this, a check window left open would keep the application running after its main
    // window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(CreateInputs());
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 1 shows an empty bar; Qt draws a range of 0 to 0 as a busy indicator. The
    // real probe count comes with ShowProgress.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setFixedHeight(17);
    ProgressBar1->setFormat(QStringLiteral("%v of %m probes"));
    layout->addWidget(ProgressBar1);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->hide();
    layout->addWidget(Label2);
    CreateListView1();
    layout->addWidget(ListView1, 1);
    resize(900, 520);
    FitToTexts(this);

    connect(ButtonStart, &QPushButton::clicked, this,
            GuardedSlot(this, &TCheckSlaveForm::ButtonStartClick));
    connect(ButtonStop, &QPushButton::clicked, this,
            GuardedSlot(this, &TCheckSlaveForm::ButtonStopClick));
    connect(ButtonExport, &QPushButton::clicked, this,
            GuardedSlot(this, &TCheckSlaveForm::ButtonExportClick));
    connect(CheckBox1, &QCheckBox::toggled, this,
            GuardedSlot(this, &TCheckSlaveForm::CheckBox1Click));
}

TCheckSlaveForm::~TCheckSlaveForm() = default;

QWidget* TCheckSlaveForm::CreateInputs()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(58);
    // Edit is a reference to the form's own pointer, so the loop below fills in the members
    // themselves. The places are relative to the panel.
    const struct {
        QLineEdit*& Edit;
        const char* Name;
        const char* Caption;
        QRect Place;
        const char* Text;
    } edits[] = {
        {LabeledEdit1, "LabeledEdit1", "Address", QRect(62, 4, 42, 21), "1"},
        {LabeledEdit2, "LabeledEdit2", "Registers", QRect(62, 31, 52, 21), "0"},
        {LabeledEdit3, "LabeledEdit3", "count", QRect(150, 31, 42, 21), "0"},
        {LabeledEdit4, "LabeledEdit4", "Coils", QRect(236, 31, 52, 21), "0"},
        {LabeledEdit5, "LabeledEdit5", "count", QRect(324, 31, 42, 21), "0"},
    };
    for (const auto& edit : edits) {
        edit.Edit = MakeLabeledEdit(panel, QString::fromLatin1(edit.Name),
                                    QString::fromLatin1(edit.Caption), edit.Place);
        edit.Edit->setText(QString::fromLatin1(edit.Text));
    }
    // The two counts have captions alike; their names tell them apart.
    LabeledEdit3->setAccessibleName(QStringLiteral("Register count"));
    LabeledEdit5->setAccessibleName(QStringLiteral("Coil count"));
    CheckBox1 = new QCheckBox(QStringLiteral("Writes to these registers and coils"), panel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(122, 6, 244, 17);
    CheckBox1->setToolTip(QStringLiteral("Writes 06, 16, 05, 15 and a broadcast to the items "
                                         "named, and restores every value afterwards"));
    ButtonStart = MakeButton(panel, QStringLiteral("ButtonStart"), QStringLiteral("Start"),
                             QRect(388, 2, 75, 25));
    ButtonStop = MakeButton(panel, QStringLiteral("ButtonStop"), QStringLiteral("Stop"),
                            QRect(388, 29, 75, 25));
    ButtonExport = MakeButton(panel, QStringLiteral("ButtonExport"), QStringLiteral("Export..."),
                              QRect(469, 2, 75, 25));
    // Nothing runs yet and no report exists; SetControlsChecking keeps both buttons up to date
    // from the first check on.
    ButtonStop->setEnabled(false);
    ButtonExport->setEnabled(false);
    // The box starts unticked and its signal is connected only later in the constructor, so the
    // four range edits are disabled by this direct call.
    CheckBox1Click();
    return panel;
}

void TCheckSlaveForm::CreateListView1()
{
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setUniformRowHeights(true);
    ListView1->setHeaderLabels({QStringLiteral("Probe"), QStringLiteral("Verdict"),
                                QStringLiteral("Found"), QStringLiteral("Sent"),
                                QStringLiteral("Received"), QStringLiteral("Expected")});
    // Every verdict and a request of nine bytes show whole in a wider face too; longer frames
    // show whole in their tips.
    const auto fitting = [this](int least, const QString& text) {
        // The larger of the two widths wins: with a least width of 70, a text 80 pixels wide gives
        // 80 + 12 = 92, and one 50 wide gives 62 and so stays at 70.
        return std::max(least, ListView1->fontMetrics().horizontalAdvance(text) + 2 * CellPadding);
    };
    const int frame = fitting(150, QStringLiteral("00 00 00 00 00 00 00 00 00"));
    const int verdict = fitting(70, QString::fromLatin1(VerdictName(TVerdict::NotSupported)));
    // In the order of TColumn. The last width is only a start, since that section stretches over
    // the room left.
    const std::array<int, ColumnCount> widths = {245, verdict, 250, frame, frame, 300};
    for (int column = 0; column < ColumnCount; ++column)
        ListView1->header()->resizeSection(column, widths[std::size_t(column)]);
    ListView1->header()->setStretchLastSection(true);
}

// Every probe's title shows whole, in whatever face.
void TCheckSlaveForm::FitProbeColumn()
{
    QHeaderView* header = ListView1->header();
    // Fitting to the contents can also shrink the column, so the width it had before serves as the
    // floor. A column the user has widened thus stays wide.
    const int least = header->sectionSize(ProbeColumn);
    ListView1->resizeColumnToContents(ProbeColumn);
    if (header->sectionSize(ProbeColumn) < least)
        header->resizeSection(ProbeColumn, least);
}

// Ignored during a check, so that the edit goes on showing the address being checked.
void TCheckSlaveForm::TakeAddress(std::int32_t address)
{
    if (!Checking())
        LabeledEdit1->setText(QString::number(address));
}

// The range edits are open only while writes are ticked and no check runs. SetControlsChecking
// calls this too, and Checking() must already give the new state by then.
void TCheckSlaveForm::CheckBox1Click()
{
    for (QLineEdit* edit : {LabeledEdit2, LabeledEdit3, LabeledEdit4, LabeledEdit5})
        edit->setEnabled(CheckBox1->isChecked() && !Checking());
}

// Called before ButtonStartClick changes any member, so an exception from here leaves the last
// report and the rows as they were.
TCheckInputs TCheckSlaveForm::ReadInputs(const TOpenLine& line) const
{
    const TLineHost::TPollSettings poll = Host.PollSettings();
    TCheckInputs inputs;
    inputs.Address = ValueOf(LabeledEdit1);
    inputs.RespondDelay = poll.RespondDelay;
    inputs.FailTryCount = poll.FailTryCount;
    inputs.Register = Host.StartRegister();
    inputs.Link = line.Link;
    // Only a serial line has a character time and an adapter latency; for the TCP links both keep
    // the defaults of TCheckInputs.
    if (inputs.Link == TCheckLink::Serial) {
        const TLineDescription& settings = line.Line;
        inputs.CharacterTimeUs = CharacterTimeUs(settings.BaudRate, settings.DataBits,
                                                 settings.StopBits, settings.Parity);
        // A character time of zero cannot serve as a base for timing, so the check is refused with
        // a hint to the settings.
        if (inputs.CharacterTimeUs == 0)
            throw std::runtime_error(
                "The port did not take its line settings: choose them again under COM PORT...");
        inputs.AdapterLatencyUs = AdapterLatencyUs(TComPort::DevicePath(settings.Port));
    }
    inputs.Writes = CheckBox1->isChecked();
    // Without the tick the ranges are not read, so whatever the disabled edits hold has no effect.
    if (inputs.Writes) {
        inputs.WritableRegisters = {ValueOf(LabeledEdit2), ValueOf(LabeledEdit3)};
        inputs.WritableCoils = {ValueOf(LabeledEdit4), ValueOf(LabeledEdit5)};
    }
    return inputs;
}

void TCheckSlaveForm::ButtonStartClick()
{
    // The method is public, so the disabled button alone does not keep a second start out.
    if (Checking())
        return;
    if (const QString refusal = Host.PortRefusal(); !refusal.isEmpty()) {
        ShowErrorMessage(this, refusal);
        return;
    }
    std::optional<TOpenLine> line = Host.OpenLine();
    if (!line) {
        ShowErrorMessage(this, QStringLiteral("No port is open: choose one under COM PORT..."));
        return;
    }
    const TCheckInputs inputs = ReadInputs(*line);
    auto check = std::make_unique<TSlaveCheck>(inputs);
    // Asked while the local pointer still owns the check; the move below leaves it null.
    BoundMs = check->WorstCaseMs(TComPort::WriteBoundMs, TComPort::ReadBoundMs);
    // The request count of 0 and the empty results are placeholders that Finish fills in.
    Pending = TCheckReport{ToolName(), ReportTime(std::time(nullptr)), line->Line, inputs, 0, {}};
    // From here on Checking() is true, which the rows and controls below rely on.
    Check = std::move(check);
    StopPending = false;
    Stopped = false;
    FirstOpenRow = 0;
    ListView1->clear();
    // Every probe gets its row before the first step, in the order of the results, because
    // ShowRows later finds a row by its index.
    for (const TProbeResult& result : Check->Results()) {
        auto* row = new QTreeWidgetItem(ListView1);
        ShowRow(row, result, false);
    }
    FitProbeColumn();
    Label2->setText(LeftOutText(inputs.Link));
    Label2->setVisible(!Label2->text().isEmpty());
    // The text tells why the port is taken; Finish passes an empty one to give the port back.
    Host.LendPort(QStringLiteral("A check is running: stop it first"));
    SetControlsChecking(true);
    Elapsed.start();
    // Rows and progress read the check, so they are drawn before NextStep hands it to the job.
    ShowRows();
    ShowProgress();
    NextStep();
}

void TCheckSlaveForm::ButtonStopClick()
{
    // Does nothing without a check, nor when a stop is already waiting or has been passed on: the
    // steps still running then are the ones that wind the check up.
    if (!Checking() || StopPending || Stopped)
        return;
    // The request under way has the port and the check; both are the window's again at its end.
    StopPending = true;
    ButtonStop->setEnabled(false);
    Label1->setText(Pending->Inputs.Writes
                        ? QStringLiteral("Stopping after the request under way; what was "
                                         "written will be restored")
                        : QStringLiteral("Stopping after the request under way"));
}

// With a check running, ended is stored first and called by Finish. That holds also when a stop is
// already in progress and ButtonStopClick returns at once.
void TCheckSlaveForm::StopThen(std::function<void()> ended)
{
    if (!Checking()) {
        ended();
        return;
    }
    WhenEnded = std::move(ended);
    ButtonStopClick();
}

// The first function does one step with the port, the second comes back to the form and goes on
// from there. Between the two the form must not read or change what Check points to; testing the
// pointer, as Checking() does, is all right.
void TCheckSlaveForm::NextStep()
{
    StartLineJob(
        Host.Worker, Host.Port(),
        [this](TPollPort& link, const TLineHooks& hooks) { Check->Step(link, hooks); },
        [this] { Guarded(this, [this] { StepEnded(); }); }, Host.AddFrame);
}

void TCheckSlaveForm::StepEnded()
{
    // Reads the flag and clears it in one go, so the check is told to stop just once, between two
    // steps. It may be unfinished even then, with values to restore, and the steps go on until
    // Finished() holds.
    if (std::exchange(StopPending, false)) {
        Check->Stop();
        Stopped = true;
    }
    ShowRows();
    ShowProgress();
    if (Check->Finished())
        Finish();
    else
        NextStep();
}

// Redraws only the rows that may have changed. With FirstOpenRow 2 and 4 of 10 probes done, rows 2
// and 3 get their verdicts, row 4 is drawn as open, and the next call begins at 4.
void TCheckSlaveForm::ShowRows()
{
    const std::vector<TProbeResult> results = Check->Results();
    const int done = Check->ProbesDone();
    // Once all probes are done, done equals the number of results; the limit keeps the loop from
    // reaching past the last row.
    const int last = std::min<int>(done, int(results.size()) - 1);
    for (int index = FirstOpenRow; index <= last; ++index)
        ShowRow(ListView1->topLevelItem(index), results[std::size_t(index)], index < done);
    FirstOpenRow = done;
}

// Without judged, the verdict and what was found stay blank, or the verdict reads "under way" once
// the probe has made a request. The row itself shows the last exchange.
void TCheckSlaveForm::ShowRow(QTreeWidgetItem* row, const TProbeResult& result, bool judged)
{
    SetCell(row, ProbeColumn, Text(result.Title));
    SetCell(row, ExpectedColumn, Text(result.Expected));
    const bool underWay = !judged && Checking() && !result.Exchanges.empty();
    SetCell(row, VerdictColumn,
            judged     ? QString::fromLatin1(VerdictName(result.Verdict))
            : underWay ? QStringLiteral("under way")
                       : QString());
    row->setForeground(VerdictColumn, judged ? VerdictColour(result.Verdict) : QColor(Qt::gray));
    SetCell(row, FoundColumn, judged ? Text(result.Found) : QString());
    const bool any = !result.Exchanges.empty();
    SetCell(row, SentColumn, any ? SentText(result.Exchanges.back()) : QString());
    SetCell(row, ReceivedColumn, any ? ReceivedText(result.Exchanges.back()) : QString());
    // Every request of a probe that made several, under its row.
    const int shown = row->childCount();
    // A single exchange is already whole in the row, so it gets no child. When a second one comes,
    // both are added; with three exchanges and two children there, only "Request 3" is new.
    // Children present are left as they are.
    const int count = result.Exchanges.size() > 1 ? int(result.Exchanges.size()) : 0;
    for (int index = shown; index < count; ++index) {
        auto* request = new QTreeWidgetItem(row);
        const TProbeExchange& exchange = result.Exchanges[std::size_t(index)];
        SetCell(request, ProbeColumn, QStringLiteral("Request %1").arg(index + 1));
        SetCell(request, SentColumn, SentText(exchange));
        SetCell(request, ReceivedColumn, ReceivedText(exchange));
    }
}

// Reads both Check and Pending, so it may be called only while a check exists and no step is
// running.
void TCheckSlaveForm::ShowProgress()
{
    ProgressBar1->setRange(0, Check->ProbeCount());
    ProgressBar1->setValue(Check->ProbesDone());
    if (StopPending || Stopped) {
        Label1->setText((Pending->Inputs.Writes
                             ? QStringLiteral("Stopping: the values written are restored; %1 "
                                              "requests")
                             : QStringLiteral("Stopping; %1 requests"))
                            .arg(Check->Requests()));
        return;
    }
    // The bound is rounded up to whole seconds, so that the promise is not too short: 12000 ms
    // gives 12 and 12001 ms gives 13.
    Label1->setText(QStringLiteral("Checking address %1: %2 of at most %3 requests, at most %4 s")
                        .arg(Pending->Inputs.Address)
                        .arg(Check->Requests())
                        .arg(Check->RequestBound())
                        .arg((BoundMs + 999) / 1000));
}

void TCheckSlaveForm::Finish()
{
    // The count and the results have to be taken before Check is reset below.
    Pending->Requests = Check->Requests();
    Pending->Results = Check->Results();
    // Moves the report over and leaves Pending empty. This must come before SetControlsChecking,
    // which opens the export only when Report has a value.
    Report = std::exchange(Pending, std::nullopt);
    // Ends Checking(), so that the controls set below come out enabled.
    Check.reset();
    Host.LendPort(QString());
    SetControlsChecking(false);
    const double seconds = double(Elapsed.elapsed()) / 1000.0;
    Label1->setText(QStringLiteral("%1: %2; %3 requests in %4 s")
                        .arg(Stopped ? QStringLiteral("Stopped") : QStringLiteral("Done"),
                             Summary(Report->Results))
                        .arg(Report->Requests)
                        .arg(seconds, 0, 'f', 1));
    // Called last, when the port is back and the form is idle. WhenEnded is emptied before the
    // call, so the callback may itself start a check or call StopThen without its new entry being
    // wiped.
    if (const auto ended = std::exchange(WhenEnded, nullptr))
        ended();
}

// Check must be set or reset before this call, since CheckBox1Click asks Checking() rather than
// taking the argument.
void TCheckSlaveForm::SetControlsChecking(bool checking)
{
    LabeledEdit1->setEnabled(!checking);
    CheckBox1->setEnabled(!checking);
    CheckBox1Click();
    ButtonStart->setEnabled(!checking);
    ButtonStop->setEnabled(checking);
    ButtonExport->setEnabled(!checking && Report.has_value());
}

void TCheckSlaveForm::ButtonExportClick()
{
    if (!Report || Checking())
        return;
    QFileDialog dialog(this, QStringLiteral("Export report"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({Markdown, Json});
    dialog.setDefaultSuffix(QStringLiteral("md"));
    // Keeps the suffix added to a bare name in step with the filter; "md" above matches Markdown,
    // the first filter.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter == Json ? QStringLiteral("json") : QStringLiteral("md"));
    });
    int result = QDialog::Rejected;
    RunNestedLoop([&] { result = dialog.exec(); });
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // A name's own suffix decides; without one known, the filter chosen.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // For example, "a.json" gives JSON under either filter and "a.md" gives Markdown under either,
    // while "a.txt" follows the filter. The suffix was lowered above, so "A.JSON" counts as well.
    const bool json = suffix == QStringLiteral("json")
                      || (suffix != QStringLiteral("md") && dialog.selectedNameFilter() == Json);
    SaveReport(path, json);
}

// Needs a report to exist. ButtonExportClick has checked that, and a report once there is only
// ever replaced by a later one.
void TCheckSlaveForm::SaveReport(const QString& path, bool json) const
{
    SaveText(path, QStringLiteral("the report"),
             json ? ReportJson(*Report) : ReportMarkdown(*Report));
}

// A hidden check goes on restoring what it wrote, then gives the port back.
void TCheckSlaveForm::closeEvent(QCloseEvent* event)
{
    // Closing counts as pressing Stop, and changes nothing when no check runs. The steps left go
    // on without the window being visible.
    Guarded(this, [this] { ButtonStopClick(); });
    QWidget::closeEvent(event);
}
