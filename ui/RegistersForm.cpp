#include "ui/RegistersForm.h"

#include "settings/IntegerText.h"
#include "ui/ErrorGuard.h"
#include "ui/FormFont.h"
#include "ui/RegistersModel.h"

#include <QHeaderView>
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

TRegisters::TRegisters(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    SetUpForm(this, QStringLiteral("Registers"), QStringLiteral("Registers"));
    CreateListView1();
    resize(141, 498);
    move(0, 0);
    HexMode = false;
}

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
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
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

void TRegisters::ListView1DblClick()
{
    if (HexMode) {
        Model->ConvertAll(TRegistersModel::TNotation::Decimal, [](const std::string& text) {
            return HexToInt(WithoutHexPrefix(text));
        });
        HexMode = false;
    } else {
        Model->ConvertAll(TRegistersModel::TNotation::Hex, StrToInt);
        HexMode = true;
    }
}
