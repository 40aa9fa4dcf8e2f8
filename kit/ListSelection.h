#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

// What Enter does with typed text that equals no entry.
enum class TTypedText {
    Refused,     // nothing: the text stays typed, no entry is selected
    BecomesEntry // it is added as an entry and chosen
};

// Drop-down lists with editable text, where the program works with the selected entry only.
// An entry is selected only when the operator chooses it: from the popup, with the arrow keys,
// or with Enter on text that equals it; each choice emits activated. Typing unselects; focus
// moving in or out selects nothing. Selection made by the program emits nothing a handler
// listens to. The popup shows every entry whole, however long.
QComboBox* MakeEditableList(QWidget* parent, const QString& objectName, const QStringList& entries,
                            TTypedText typed = TTypedText::Refused);
int SelectedIndex(const QComboBox* list);
// The selected entry's text; empty when none is selected.
QString SelectedText(const QComboBox* list);
void SelectEntry(QComboBox* list, int index);
// The entry whose whole text equals text, ignoring letter case; -1 when none does.
int MatchingEntry(const QComboBox* list, const QString& text);
