#include "ui/MonitorForm.h"

#include "ui/ErrorGuard.h"
#include "ui/FormFont.h"
#include "ui/MonitorModel.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QScrollBar>

#include <array>

TMonitors::TMonitors(QWidget* parent) : QMainWindow(parent, Qt::Tool)
{
    SetUpForm(this, QStringLiteral("Monitors"), QStringLiteral("Monitor"));
    CreateMenu();
    CreateListView2();
    ReadTimeRule();
    resize(666, 295 + menuBar()->sizeHint().height());
    move(0, 0);
}

void TMonitors::CreateMenu()
{
    ClearAction = new QAction(QStringLiteral("Clear"), this);
    ClearAction->setObjectName(QStringLiteral("ClearAction"));
    connect(ClearAction, &QAction::triggered, this,
            [this] { Guarded(this, [this] { ClearActionExecute(); }); });

    // The menu entry only shows the action and passes its trigger on.
    Clear1 = menuBar()->addAction(ClearAction->text());
    Clear1->setObjectName(QStringLiteral("Clear1"));
    connect(Clear1, &QAction::triggered, ClearAction, &QAction::trigger);
}

void TMonitors::CreateListView2()
{
    ListView2 = new QTableView(this);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setShowGrid(false);
    ListView2->setWordWrap(false);
    ListView2->setCornerButtonEnabled(false);
    ListView2->setTabKeyNavigation(false);
    ListView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    Model = new TMonitorModel(this);
    ListView2->setModel(Model);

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

    const auto change = [this] { Guarded(this, [this] { ListView2Change(); }); };
    connect(ListView2->selectionModel(), &QItemSelectionModel::selectionChanged, this, change);
    connect(ListView2->selectionModel(), &QItemSelectionModel::currentChanged, this, change);
    setCentralWidget(ListView2);
}

void TMonitors::AddFrame(TFrameDirection direction, TMBFrame frame)
{
    Model->AppendRow(direction, frame, Clock.SecondOfDay());
    ScheduleFollowNewestRow();
}

void TMonitors::ClearActionExecute()
{
    Model->Clear();
}

void TMonitors::ListView2Change()
{
    for (int step = 0; step < 2; ++step)
        ListView2->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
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
    Guarded(this, [this] { FollowNewestRow(); });
}

void TMonitors::ReadTimeRule()
{
    Model->SetTimeRule(TimeRuleFor(locale()));
}

// The list lays its rows out again only once control returns to the event loop; scrolling
// before that would force a layout of the whole log for every row added. So the rows of one
// poll are followed once, right after it.
void TMonitors::ScheduleFollowNewestRow()
{
    if (FollowPending)
        return;
    FollowPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FollowPending = false;
            Guarded(this, [this] { FollowNewestRow(); });
        },
        Qt::QueuedConnection);
}

// A hidden list is followed when it is shown.
void TMonitors::FollowNewestRow()
{
    if (ListView2->isVisible())
        ListView2->scrollToBottom();
}
