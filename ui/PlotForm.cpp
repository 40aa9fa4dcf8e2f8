/*
 * Holds the plotted lines' data and joins it to a canvas, a tool bar and a status line. Samples,
 * Names, Kinds and the canvas's graphs share one line index, so AddLine extends all four and
 * ClearActionExecute empties all four. AddPoll stores a poll in Samples, which the canvas reads
 * directly, and then tells the canvas. The tool bar's commands reach the ActionExecute methods
 * through AddCommand; the exports ask for a file first, then write it with SavePng or SaveCsv.
 */
#include "ui/PlotForm.h"

#include "kit/ErrorGuard.h"
#include "kit/FormFont.h"
#include "ui/ChunkedSave.h"
#include "ui/PlotCanvas.h"
#include "ui/PlotCsv.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStatusBar>
#include <QToolBar>

#include <array>
#include <cmath>
#include <stdexcept>

namespace {

// Sixteen colours that stay apart from each other on white.
constexpr std::array<QRgb, TPlotSeries::MaxLines> LineColours = {
    0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b, 0xe377c2, 0x17becf,
    0x7f7f7f, 0xbcbd22, 0x393b79, 0xad494a, 0x637939, 0x8c6d31, 0x7b4173, 0x3182bd,
};

[[noreturn]] void RaisePngError(const QString& path, const QString& reason)
{
    // The two-argument arg fills both places in one pass, so a %2 inside the path stays as it is;
    // chained calls would replace it.
    throw std::runtime_error(QStringLiteral("Cannot save the plot to %1: %2")
                                 .arg(QDir::toNativeSeparators(path), reason)
                                 .toStdString());
}

} // namespace

TPlotForm::TPlotForm(QWidget* parent) : QMainWindow(parent)
{
    SetUpForm(this, QStringLiteral("Plot"), QStringLiteral("Plot"));
    // Only the main window ends the program; a large plot is a normal window, so it never
    // stays above the others.
    setAttribute(Qt::WA_QuitOnClose, false);
    Canvas = new TPlotCanvas(this);
    Canvas->setObjectName(QStringLiteral("Canvas"));
    Canvas->SetSeries(Samples);
    Canvas->ValueText = [this](std::size_t line, double value) {
        // Tested first, because converting a NaN to an integer is undefined.
        if (std::isnan(value))
            return QStringLiteral("no value");
        // Eight significant digits would show 123456789 as 1.2345679e+08, so integers are written
        // whole.
        return Kinds[line] == TValueKind::Integer ? QString::number(std::int64_t(value))
                                                  : QString::number(value, 'g', 8);
    };
    setCentralWidget(Canvas);

    auto* tools = addToolBar(QStringLiteral("Plot"));
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setMovable(false);
    AutoscaleAction = AddCommand(QStringLiteral("AutoscaleAction"), QStringLiteral("Autoscale"),
                                 &TPlotForm::AutoscaleActionExecute);
    AutoscaleAction->setCheckable(true);
    AutoscaleAction->setChecked(true);
    PauseAction = AddCommand(QStringLiteral("PauseAction"), QStringLiteral("Pause"),
                             &TPlotForm::PauseActionExecute);
    PauseAction->setCheckable(true);
    ExportPngAction = AddCommand(QStringLiteral("ExportPngAction"), QStringLiteral("Export PNG..."),
                                 &TPlotForm::ExportPngActionExecute);
    ExportCsvAction = AddCommand(QStringLiteral("ExportCsvAction"), QStringLiteral("Export CSV..."),
                                 &TPlotForm::ExportCsvActionExecute);
    ClearAction = AddCommand(QStringLiteral("ClearAction"), QStringLiteral("Clear"),
                             &TPlotForm::ClearActionExecute);
    // AddCommand puts each action on the form, so actions() lists them in the order made; a
    // command added after this loop would not reach the tool bar.
    for (QAction* action : actions())
        tools->addAction(action);
    // setChecked emits toggled but not triggered, so this moves the button without running
    // AutoscaleActionExecute and calling SetAutoscale again.
    connect(Canvas, &TPlotCanvas::AutoscaleEnded, this,
            [this] { AutoscaleAction->setChecked(false); });
    connect(Canvas, &QCustomPlot::mouseDoubleClick, this,
            [this] { AutoscaleAction->setChecked(true); });

    StatusText = new QLabel(statusBar());
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(StatusText, 1);
    resize(760, 440);
    ShowCounts();
}

TPlotForm::~TPlotForm() = default;

QAction* TPlotForm::AddCommand(const QString& name, const QString& caption,
                               void (TPlotForm::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    // triggered comes after a checkable action has flipped, so handlers read the new state with
    // isChecked().
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
    addAction(action);
    return action;
}

bool TPlotForm::AddLine(const QString& name, TValueKind kind)
{
    // Keeps the series within its limit and the LineColours index below within the table.
    if (Samples.LineCount() >= TPlotSeries::MaxLines)
        return false;
    const std::size_t line = Samples.AddLine();
    Names.push_back(name.toStdString());
    Kinds.push_back(kind);
    // The kind is stored before the graph exists, because ValueText looks it up by line without a
    // check. QColor takes a QRgb as opaque, whatever its top byte.
    Canvas->AddLine(name, QColor(LineColours[line]));
    Canvas->SamplesAdded();
    ShowCounts();
    return true;
}

void TPlotForm::AddPoll(TPlotTime at, std::span<const double> values)
{
    // Stored even while paused, as Pause only holds the canvas; with no lines yet, the poll still
    // adds a time.
    Samples.Append(at, values);
    Canvas->SamplesAdded();
}

void TPlotForm::ShowStatus(const QString& text)
{
    StatusText->setText(text);
}

void TPlotForm::ShowCounts()
{
    ShowStatus(Samples.LineCount() == 0
                   ? QStringLiteral("No lines: choose rows in the registers window, then \"Plot\".")
                   : QStringLiteral("%1 of %2 lines.")
                         .arg(Samples.LineCount())
                         .arg(TPlotSeries::MaxLines));
}

void TPlotForm::AutoscaleActionExecute()
{
    Canvas->SetAutoscale(AutoscaleAction->isChecked());
}

void TPlotForm::PauseActionExecute()
{
    Canvas->SetHeld(PauseAction->isChecked());
}

void TPlotForm::ClearActionExecute()
{
    Samples.Clear();
    Names.clear();
    Kinds.clear();
    Canvas->RemoveLines();
    ShowCounts();
    // Emitted last, so a receiver that adds lines at once finds the plot already empty.
    emit Cleared();
}

void TPlotForm::ExportPngActionExecute()
{
    const QString path = ChooseFile(QStringLiteral("Export PNG"), QStringLiteral("PNG (*.png)"),
                                    QStringLiteral("png"));
    if (!path.isEmpty())
        SavePng(path);
}

void TPlotForm::ExportCsvActionExecute()
{
    const QString path = ChooseFile(QStringLiteral("Export CSV"), QStringLiteral("CSV (*.csv)"),
                                    QStringLiteral("csv"));
    if (!path.isEmpty())
        SaveCsv(path);
}

void TPlotForm::SavePng(const QString& path) const
{
    // QSaveFile writes to a temporary file and replaces the target at commit(), so an error thrown
    // before that leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        RaisePngError(path, file.errorString());
    if (!Canvas->toPixmap().save(&file, "PNG"))
        RaisePngError(path, file.errorString());
    if (!file.commit())
        RaisePngError(path, file.errorString());
}

void TPlotForm::SaveCsv(const QString& path)
{
    // One writer serves the whole export, so its cached second carries over from chunk to chunk.
    TPlotCsvWriter writer(Samples);
    std::string header;
    writer.AppendHeader(header, Names);
    QProgressDialog progress(QStringLiteral("Exporting the plot..."), QStringLiteral("Cancel"), 0,
                             int(Samples.Size()), this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    SaveRowsInChunks(
        path, QStringLiteral("the plot"), std::move(header), Samples.Size(),
        [&](std::string& text, std::size_t first, std::size_t last) {
            for (std::size_t sample = first; sample < last; ++sample)
                writer.AppendRow(text, sample);
        },
        [&progress](std::size_t done, std::size_t) {
            // For a modal dialog setValue also processes events, which is how a press of Cancel
            // arrives before the next line asks for it.
            progress.setValue(int(done));
            return !progress.wasCanceled();
        });
}

QString TPlotForm::ChooseFile(const QString& caption, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(this, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    // Stays Rejected unless the dialog sets it; both callers take an empty path as nothing to do.
    int result = QDialog::Rejected;
    RunNestedLoop([&] { result = dialog.exec(); });
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
