#include "ui/MonitorForm.h"

#include "kit/CopyAction.h"
#include "kit/ErrorGuard.h"
#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "ui/MonitorLog.h"
#include "ui/MonitorLogFile.h"
#include "ui/MonitorModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenuBar>
#include <QProgressDialog>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

// The rows under a selection, first to last, each once.
std::vector<std::pair<int, int>> SelectedRowRanges(const QItemSelection& selection)
{
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selection)
        ranges.emplace_back(range.top(), range.bottom());
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

} // namespace

void TMonitorScrollBar::sliderChange(SliderChange change)
{
    if (change != SliderOrientationChange && (Held || CurrentLook() == Painted))
        return;
    QScrollBar::sliderChange(change);
}

void TMonitorScrollBar::HoldRepaint()
{
    Held = true;
}

void TMonitorScrollBar::ReleaseRepaint()
{
    Held = false;
    if (CurrentLook() != Painted)
        update();
}

void TMonitorScrollBar::paintEvent(QPaintEvent* event)
{
    Painted = CurrentLook();
    QScrollBar::paintEvent(event);
}

TMonitorScrollBar::TLook TMonitorScrollBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

void TMonitorView::doItemsLayout()
{
    const bool appendedOnly = !LayoutChanged && FirstAppended >= 0;
    const int first = FirstAppended;
    const int last = LastAppended;
    FirstAppended = LastAppended = -1;
    LayoutChanged = false;
    if (!appendedOnly) {
        QTableView::doItemsLayout();
        return;
    }
    // At the bottom the last row ends at the list's bottom edge; a longer list moves the rows to
    // whole-row steps again, which the painted rows must follow.
    const int offset = verticalHeader()->offset();
    updateGeometries();
    const int moved = offset - verticalHeader()->offset();
    if (moved != 0)
        viewport()->scroll(0, moved);
    UpdateRows(first, last);
}

void TMonitorView::reset()
{
    LayoutChanged = true;
    QTableView::reset();
}

bool TMonitorView::event(QEvent* event)
{
    // These lay the list out again, some of them at once.
    const QEvent::Type type = event->type();
    if (type == QEvent::FontChange || type == QEvent::StyleChange
        || type == QEvent::LayoutDirectionChange
        || type == QEvent::ApplicationLayoutDirectionChange)
        LayoutChanged = true;
    return QTableView::event(event);
}

void TMonitorView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTableView::rowsInserted(parent, start, end);
    if (parent.isValid() || end + 1 != model()->rowCount()
        || (FirstAppended >= 0 && start != LastAppended + 1)) {
        LayoutChanged = true;
        return;
    }
    if (FirstAppended < 0)
        FirstAppended = start;
    LastAppended = end;
}

void TMonitorView::UpdateRows(int first, int last)
{
    const int top = rowViewportPosition(first);
    const int bottom = rowViewportPosition(last) + rowHeight(last);
    viewport()->update(0, top, viewport()->width(), bottom - top);
}

TMonitors::TMonitors(QWidget* parent) : QMainWindow(parent, Qt::Tool)
{
    SetUpForm(this, QStringLiteral("Monitors"), QStringLiteral("Monitor"));
    CreateMenu();
    CreateListView2();
    ReadTimeRule();
    resize(666, 295 + menuBar()->sizeHint().height());
    move(0, 0);
}

// The action holds the command and its key; the menu entry only shows it and passes its
// trigger on.
QAction* TMonitors::AddMenuCommand(QAction*& entry, const QString& name, const QString& caption,
                                   const QString& entryName, void (TMonitors::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
    addAction(action);
    entry = menuBar()->addAction(caption);
    entry->setObjectName(entryName);
    connect(entry, &QAction::triggered, action, &QAction::trigger);
    return action;
}

void TMonitors::CreateMenu()
{
    ClearAction = AddMenuCommand(Clear1, QStringLiteral("ClearAction"), QStringLiteral("Clear"),
                                 QStringLiteral("Clear1"), &TMonitors::ClearActionExecute);
    SaveLogAction = AddMenuCommand(SaveLog1, QStringLiteral("SaveLogAction"),
                                   QStringLiteral("Save log..."), QStringLiteral("SaveLog1"),
                                   &TMonitors::SaveLogActionExecute);
    SaveLogAction->setShortcut(QKeySequence::Save);
}

void TMonitors::CreateListView2()
{
    ListView2 = new TMonitorView(this);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setShowGrid(false);
    ListView2->setWordWrap(false);
    ListView2->setCornerButtonEnabled(false);
    ListView2->setTabKeyNavigation(false);
    ListView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Model = new TMonitorModel(this);
    ListView2->setModel(Model);

    CopyAction = MakeCopyAction(ListView2, [this] { CopyActionExecute(); });
    ListView2->addAction(CopyAction);
    ListView2->setContextMenuPolicy(Qt::ActionsContextMenu);

    QHeaderView* rows = ListView2->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(ListView2->fontMetrics().height() + 4);

    QHeaderView* columns = ListView2->horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setSectionsMovable(false);
    columns->setStretchLastSection(true);
    static constexpr std::array widths{100, 50, 55, 55};
    for (int column = 0; column < int(widths.size()); ++column)
        columns->resizeSection(column, widths[column]);
    // 55 pixels cut "4(Err.Length)" in any face: the error column takes what its texts need.
    int errorWidth = widths[TMonitorModel::ErrorColumn];
    for (std::uint8_t code : {LengthError, AddressError, FunctionError, DataLengthError, CrcError})
        errorWidth = std::max(errorWidth, ColumnWidthFor(ListView2, ErrorText(code)));
    columns->resizeSection(TMonitorModel::ErrorColumn, errorWidth);

    // The scroll bar changes with every row and covers its whole area; without this, each change
    // also repaints the window and the list frame beneath it.
    ListView2Bar = new TMonitorScrollBar(Qt::Vertical);
    ListView2->setVerticalScrollBar(ListView2Bar);
    ListView2Bar->setAttribute(Qt::WA_OpaquePaintEvent);

    const auto change = [this] { Guarded(this, [this] { ListView2Change(); }); };
    connect(ListView2->selectionModel(), &QItemSelectionModel::selectionChanged, this, change);
    connect(ListView2->selectionModel(), &QItemSelectionModel::currentChanged, this, change);
    setCentralWidget(ListView2);
}

void TMonitors::AddFrame(TFrameDirection direction, TMBFrame frame)
{
    // The poll's time, not the hand-over's: the worker hands its reports over in batches.
    Model->AppendRow(direction, frame, frame.At ? Clock.At(*frame.At) : Clock.Now());
    // Setting the new row's caption is a change of the list like any other.
    PendingLines += 2;
    ScheduleScrollPass();
}

void TMonitors::ClearActionExecute()
{
    Model->Clear();
    PendingLines = 0;
}

void TMonitors::SaveLogActionExecute()
{
    const QString path = ChooseLogFile();
    if (path.isEmpty())
        return;
    QProgressDialog progress(QStringLiteral("Saving the log..."), QStringLiteral("Cancel"), 0,
                             Model->rowCount(), this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    SaveLog(*Model, path, [&progress](std::size_t done, std::size_t) {
        progress.setValue(int(done));
        return !progress.wasCanceled();
    });
}

QString TMonitors::ChooseLogFile()
{
    const QString text = QStringLiteral("Text (*.txt)");
    const QString csv = QStringLiteral("CSV (*.csv)");
    QFileDialog dialog(this, QStringLiteral("Save log"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({text, csv});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, csv](const QString& filter) {
        dialog.setDefaultSuffix(filter == csv ? QStringLiteral("csv") : QStringLiteral("txt"));
    });
    int result = QDialog::Rejected;
    RunNestedLoop([&] { result = dialog.exec(); });
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void TMonitors::CopyActionExecute()
{
    TLogWriter writer(TLogFormat::Text);
    std::string text;
    for (const auto& [first, last] : SelectedRowRanges(ListView2->selectionModel()->selection()))
        for (int row = first; row <= last; ++row)
            writer.AppendLine(text, Model->LogRow(std::size_t(row)));
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void TMonitors::ListView2Change()
{
    ScrollDown(2);
}

void TMonitors::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        Guarded(this, [this] { ReadTimeRule(); });
    QMainWindow::changeEvent(event);
}

void TMonitors::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    ScheduleScrollPass();
}

void TMonitors::ReadTimeRule()
{
    Model->SetTimeRule(TimeRuleFor(locale()));
}

void TMonitors::ScrollDown(std::int64_t lines)
{
    PendingLines += lines;
    if (!ScrollPassPending)
        ScrollPass();
}

// Rows arrive many to a poll, with no event handled between them; they are scrolled for in
// one pass right after the poll, so the list is laid out and painted once a poll instead of
// once a row. The lines add up to the same place: the range only grows as rows come, and a
// line more than the range holds is lost either way.
void TMonitors::ScheduleScrollPass()
{
    if (ScrollPassPending)
        return;
    ScrollPassPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            ScrollPassPending = false;
            Guarded(this, [this] { ScrollPass(); });
        },
        Qt::QueuedConnection);
}

// A hidden list has no size to scroll in; it keeps its lines until it is shown.
void TMonitors::ScrollPass()
{
    if (PendingLines == 0 || !ListView2->isVisible())
        return;
    ListView2Bar->HoldRepaint();
    ListView2->LayOutRows();
    const std::int64_t target = ListView2Bar->value() + PendingLines * ListView2Bar->singleStep();
    PendingLines = 0;
    ListView2Bar->setValue(int(std::min<std::int64_t>(target, ListView2Bar->maximum())));
    ListView2Bar->ReleaseRepaint();
}
