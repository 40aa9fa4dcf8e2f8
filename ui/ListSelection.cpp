/*
 * Keeps, as a dynamic property on each combo box, whether its text was typed or chosen. Typing
 * leaves Qt's current index on the old entry, so SelectedIndex looks at the property first and
 * gives -1 for typed text.
 */
#include "ui/ListSelection.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

const char* const TypedProperty = "mbTextTyped";

void SetTyped(QComboBox* list, bool typed)
{
    list->setProperty(TypedProperty, typed);
}

} // namespace

QComboBox* MakeEditableList(QWidget* parent, const QString& objectName, const QStringList& entries)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(objectName);
    list->setEditable(true);
    // The default completer fills in a whole entry after one typed character.
    list->setCompleter(nullptr);
    list->setMaxVisibleItems(16);
    list->addItems(entries);
    // Connected before any handler, so handlers see the selection already updated.
    QObject::connect(list->lineEdit(), &QLineEdit::textEdited, list, [list] { SetTyped(list, true); });
    QObject::connect(list, &QComboBox::activated, list, [list] { SetTyped(list, false); });
    return list;
}

int SelectedIndex(const QComboBox* list)
{
    // A property not yet set reads as false, so an untouched list gives its current index.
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
    // The calls above emit neither textEdited nor activated, so the mark left by earlier typing
    // has to be cleared here.
    SetTyped(list, false);
}

int MatchingEntry(const QComboBox* list, const QString& text)
{
    // The first match wins: "com1" finds the entry "COM1".
    for (int index = 0; index < list->count(); ++index)
        if (list->itemText(index).compare(text, Qt::CaseInsensitive) == 0)
            return index;
    return -1;
}
