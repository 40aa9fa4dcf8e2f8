#include "kit/ListSelection.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QStyle>

namespace {

const char* const TypedProperty = "mbTextTyped";

void SetTyped(QComboBox* list, bool typed)
{
    list->setProperty(TypedProperty, typed);
}

void ChooseTypedText(QComboBox* list, TTypedText typed)
{
    const QString text = list->lineEdit()->text();
    int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && typed == TTypedText::BecomesEntry && !text.isEmpty()) {
        list->addItem(text);
        index = list->count() - 1;
    }
    if (index < 0)
        return;
    list->setCurrentIndex(index);
    emit list->activated(index);
    emit list->textActivated(list->itemText(index));
}

// An editable list's popup is only as wide as the list, which elides a device path: it takes
// its longest entry's width instead, and a scroll bar's beside it when one is shown.
void FitPopupToEntries(QComboBox* list)
{
    QAbstractItemView* view = list->view();
    int width = view->sizeHintForColumn(0) + 2 * view->frameWidth();
    if (list->count() > list->maxVisibleItems())
        width += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    view->setMinimumWidth(width);
}

} // namespace

QComboBox* MakeEditableList(QWidget* parent, const QString& objectName, const QStringList& entries,
                            TTypedText typed)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(objectName);
    list->setEditable(true);
    // The default completer fills in a whole entry after one typed character.
    list->setCompleter(nullptr);
    list->setMaxVisibleItems(16);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->addItems(entries);
    FitPopupToEntries(list);
    QAbstractItemModel* model = list->model();
    const auto fit = [list] { FitPopupToEntries(list); };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, fit);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, list, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, list, fit);
    // QComboBox looks the text up whenever its field finishes editing (focus leaving, the window
    // deactivating, Enter), then selects the match and emits activated as if it were chosen.
    // Cutting that connection leaves Enter as the only way from typed text to an entry.
    QObject::disconnect(list->lineEdit(), &QLineEdit::editingFinished, list, nullptr);
    QObject::connect(list->lineEdit(), &QLineEdit::returnPressed, list,
                     [list, typed] { ChooseTypedText(list, typed); });
    // Connected before any handler, so handlers see the selection already updated.
    QObject::connect(list->lineEdit(), &QLineEdit::textEdited, list,
                     [list] { SetTyped(list, true); });
    QObject::connect(list, &QComboBox::activated, list, [list] { SetTyped(list, false); });
    return list;
}

int SelectedIndex(const QComboBox* list)
{
    return list->property(TypedProperty).toBool() ? -1 : list->currentIndex();
}

QString SelectedText(const QComboBox* list)
{
    const int index = SelectedIndex(list);
    return index < 0 ? QString() : list->itemText(index);
}

void SelectEntry(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    if (index < 0)
        list->setEditText(QString());
    SetTyped(list, false);
}

int MatchingEntry(const QComboBox* list, const QString& text)
{
    for (int index = 0; index < list->count(); ++index)
        if (list->itemText(index).compare(text, Qt::CaseInsensitive) == 0)
            return index;
    return -1;
}
