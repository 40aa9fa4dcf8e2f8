#include "ui/RegistersForm.h"

#include "kit/CopyAction.h"
#include "kit/ErrorGuard.h"
#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/ShowWindow.h"
#include "settings/IntegerText.h"
#include "ui/PlotForm.h"
#include "ui/RegistersModel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

bool HexMode = false;

namespace {

constexpr int RegColumnWidth = 50;

// A tree view draws no grid; the list reads as a table with one line after each cell.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

using TShowAs = TRegistersModel::TShowAs;

// Unsigned and Hex are the two notations of the double-click toggle; the rest are views.
// Widest: the widest text the format writes, which the value column is widened to hold ("+" is
// wider than "-" in every face, so the float's is the largest exponent's).
struct TShowAsEntry {
    const char* Caption;
    TShowAs Format;
    bool Hex;
    const char* Widest;
};
constexpr TShowAsEntry ShowAsEntries[] = {
    {"Unsigned", TShowAs::Notation, false, "65535"},
    {"Signed", TShowAs::Signed, false, "-32768"},
    {"Hex", TShowAs::Notation, true, "0xFFFF"},
    {"Binary", TShowAs::Binary, false, "0000000000000000"},
    {"32-bit signed (ABCD)", TShowAs::Signed32ABCD, false, "-2147483648"},
    {"32-bit signed (CDAB)", TShowAs::Signed32CDAB, false, "-2147483648"},
    {"32-bit unsigned (ABCD)", TShowAs::Unsigned32ABCD, false, "4294967295"},
    {"32-bit unsigned (CDAB)", TShowAs::Unsigned32CDAB, false, "4294967295"},
    {"32-bit float (ABCD)", TShowAs::Float32ABCD, false, "-3.4028235e+38"},
    {"32-bit float (CDAB)", TShowAs::Float32CDAB, false, "-3.4028235e+38"},
    {"ASCII", TShowAs::Ascii, false, "WW"},
};

// Room a cell's text needs beside it: the view's focus frame and text margins.
constexpr int CellTextMargins = 12;

// A plotted line's name: its register (or pair) and, unless it is read unsigned, the format.
QString PlotLineName(std::uint16_t first, TShowAs format)
{
    QString name = QString::number(first);
    if (TRegistersModel::ReadsPairs(format))
        name += u':' + QString::number(first + 1);
    if (format == TShowAs::Notation || format == TShowAs::Ascii)
        return name;
    for (const TShowAsEntry& entry : ShowAsEntries)
        if (entry.Format == format)
            return name + u' ' + QString::fromLatin1(entry.Caption);
    return name;
}

std::string WithoutHexPrefix(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'))
            ++i;
        else
            result += text[i];
    }
    return result;
}

} // namespace

TRegisters::TRegisters(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    SetUpForm(this, QStringLiteral("Registers"), QStringLiteral("Registers"));
    CreateListView1();
    CreateContextMenu();
    resize(141, 498);
    move(0, 0);
    HexMode = false;
}

TRegisters::~TRegisters() = default;

void TRegisters::CreateListView1()
{
    Model = new TRegistersModel(this);
    ListView1 = new QTreeView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(Model);
    ListView1->setItemDelegate(new TGridDelegate(ListView1));
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = ListView1->header();
    header->setSectionsMovable(false);
    // A stretched last section never shrinks below its first width; a Stretch section does.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->resizeSection(0, RegColumnWidth);
    // The view reports double-clicks on rows only; the toggle also answers empty space.
    ListView1->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListView1);
}

void TRegisters::CreateContextMenu()
{
    ShowAsMenu = new QMenu(QStringLiteral("Show as"), this);
    ShowAsMenu->setObjectName(QStringLiteral("ShowAsMenu"));
    auto* group = new QActionGroup(ShowAsMenu);
    for (int entry = 0; entry < int(std::size(ShowAsEntries)); ++entry) {
        QAction* action = ShowAsMenu->addAction(QString::fromLatin1(ShowAsEntries[entry].Caption));
        action->setCheckable(true);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this,
                [this, entry] { Guarded(this, [this, entry] { ShowAsExecute(entry); }); });
    }
    connect(ShowAsMenu, &QMenu::aboutToShow, this, [this] { MarkShownFormat(); });

    CopyAction = MakeCopyAction(ListView1, [this] { CopyActionExecute(); });
    PlotAction = new QAction(QStringLiteral("Plot"), ListView1);
    PlotAction->setObjectName(QStringLiteral("PlotAction"));
    connect(PlotAction, &QAction::triggered, this,
            [this] { Guarded(this, [this] { PlotActionExecute(); }); });
    ListView1->addAction(ShowAsMenu->menuAction());
    ListView1->addAction(PlotAction);
    ListView1->addAction(CopyAction);
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TRegisters::MarkShownFormat()
{
    const QList<QAction*> actions = ShowAsMenu->actions();
    for (int entry = 0; entry < actions.size(); ++entry) {
        const TShowAsEntry& shown = ShowAsEntries[entry];
        actions[entry]->setChecked(shown.Format == Model->ShowAs()
                                   && (shown.Format != TShowAs::Notation || shown.Hex == HexMode));
    }
}

bool TRegisters::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Guarded(this, [&] { ListView1DblClick(); });
    return QWidget::eventFilter(watched, event);
}

void TRegisters::FillRows(std::int32_t start, std::int32_t count)
{
    FirstRegister = static_cast<std::uint16_t>(start);
    Model->Rebuild(FirstRegister, count);
}

void TRegisters::SetRegisterValue(std::uint16_t reg, std::uint16_t value)
{
    // Whatever reached the window, row or not: the plot keeps its registers when the rows change.
    for (TPlottedRegister& line : PlottedRegisters)
        line.Take(reg, value);
    const std::int64_t lastRegister = std::int64_t{FirstRegister} + Model->RowCount() - 1;
    if (reg < FirstRegister || reg > lastRegister)
        return;
    Model->SetValue(reg - FirstRegister, value,
                    HexMode ? TRegistersModel::TNotation::Hex
                            : TRegistersModel::TNotation::Decimal);
}

std::int32_t TRegisters::HexToInt(const std::string& text)
{
    // Unsigned, so eight digits take the 32-bit pattern as it is ("FFFFFFFF" is -1).
    std::uint32_t result = 0;
    for (char digit : text) {
        const int value = HexDigit(digit);
        if (value < 0)
            RaiseConvertError(text);
        result = result * 16 + static_cast<std::uint32_t>(value);
    }
    return static_cast<std::int32_t>(result);
}

// The toggle runs as it always has, over the cells' own texts, and the table then shows that
// notation whatever "Show as" had chosen: a double-click always ends in Unsigned or Hex.
void TRegisters::ListView1DblClick()
{
    if (Model->ShowAs() != TShowAs::Notation)
        Model->SetShowAs(TShowAs::Notation);
    if (HexMode) {
        Model->ConvertAll(TRegistersModel::TNotation::Decimal,
                          [](const std::string& text) { return HexToInt(WithoutHexPrefix(text)); });
        HexMode = false;
    } else {
        Model->ConvertAll(TRegistersModel::TNotation::Hex, StrToInt);
        HexMode = true;
    }
}

// Unsigned and Hex set the notation from the values held, so cells not yet read stay empty,
// unlike the toggle, which reads every cell's text.
void TRegisters::ShowAsExecute(int entry)
{
    const TShowAsEntry& chosen = ShowAsEntries[entry];
    if (chosen.Format == TShowAs::Notation) {
        Model->SetNotation(chosen.Hex ? TRegistersModel::TNotation::Hex
                                      : TRegistersModel::TNotation::Decimal);
        HexMode = chosen.Hex;
    }
    Model->SetShowAs(chosen.Format);
    WidenForTexts(QString::fromLatin1(chosen.Widest));
}

// Only ever wider: the operator's own width is kept when the texts fit.
void TRegisters::WidenForTexts(const QString& widest)
{
    const int needed = ColumnWidthFor(ListView1, widest);
    const int missing = needed - ListView1->header()->sectionSize(1);
    if (missing > 0)
        resize(width() + missing, height());
}

void TRegisters::CopyActionExecute()
{
    QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    QString text;
    for (const QModelIndex& row : rows)
        text += Model->index(row.row(), 0).data().toString() + u'\t' + Model->ShownText(row.row())
                + u'\n';
    QApplication::clipboard()->setText(text);
}

void TRegisters::PlotActionExecute()
{
    QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    const TShowAs format = Model->ShowAs();
    const bool pairs = TRegistersModel::ReadsPairs(format);
    int refused = 0;
    for (const QModelIndex& index : rows) {
        // A pair's second row plots the pair, which its first row names.
        const int row = pairs ? index.row() - index.row() % 2 : index.row();
        const std::int64_t first = std::int64_t{FirstRegister} + row;
        const std::int64_t last = first + (pairs ? 1 : 0);
        if (last > 65535 || (pairs && row + 1 >= Model->RowCount()) || Plotted(first)
            || Plotted(last))
            continue;
        const auto reg = static_cast<std::uint16_t>(first);
        const bool real = format == TShowAs::Float32ABCD || format == TShowAs::Float32CDAB;
        if (!Plot().AddLine(PlotLineName(reg, format),
                            real ? TPlotForm::TValueKind::Real : TPlotForm::TValueKind::Integer)) {
            ++refused;
            continue;
        }
        PlottedRegisters.push_back({reg, format, std::nullopt, std::nullopt});
    }
    ShowWindow(&Plot());
    if (refused > 0)
        PlotForm->ShowStatus(QStringLiteral("The plot draws %1 lines at most: %2 rows not added.")
                                 .arg(TPlotSeries::MaxLines)
                                 .arg(refused));
}

void TRegisters::PollEnded(TPlotTime at)
{
    if (PlottedRegisters.empty())
        return;
    std::vector<double> values;
    for (TPlottedRegister& line : PlottedRegisters) {
        values.push_back(line.Value());
        line.FirstValue.reset();
        line.SecondValue.reset();
    }
    PlotForm->AddPoll(at, values);
}

void TRegisters::PollingResumed(TPlotTime at)
{
    if (PlottedRegisters.empty() || PlotForm->Series().Size() == 0)
        return;
    PlotForm->AddPoll(at, std::vector<double>(PlottedRegisters.size(), PlotGap));
}

TPlotForm& TRegisters::Plot()
{
    if (!PlotForm) {
        PlotForm = std::make_unique<TPlotForm>();
        connect(PlotForm.get(), &TPlotForm::Cleared, this, [this] { PlottedRegisters.clear(); });
    }
    return *PlotForm;
}

bool TRegisters::Plotted(std::int64_t reg) const
{
    return std::any_of(PlottedRegisters.begin(), PlottedRegisters.end(),
                       [reg](const TPlottedRegister& line) { return line.Covers(reg); });
}

void TRegisters::TPlottedRegister::Take(std::uint16_t reg, std::uint16_t value)
{
    if (reg == First)
        FirstValue = value;
    else if (Pair() && reg == First + 1)
        SecondValue = value;
}

double TRegisters::TPlottedRegister::Value() const
{
    if (!FirstValue || (Pair() && !SecondValue))
        return PlotGap;
    return TRegistersModel::NumberAs(Format, *FirstValue, SecondValue.value_or(0));
}
