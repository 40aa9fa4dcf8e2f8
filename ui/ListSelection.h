#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

// Drop-down lists with editable text, where the program works with the selected entry only:
// typing into the text field unselects, choosing an entry (or Enter, which adds the typed text
// as an entry) selects it. Selection made by the program emits nothing a handler listens to.
QComboBox* MakeEditableList(QWidget* parent, const QString& objectName, const QStringList& entries);
int SelectedIndex(const QComboBox* list);
// The selected entry's text; empty when none is selected.
QString SelectedText(const QComboBox* list);
void SelectEntry(QComboBox* list, int index);
// The entry whose whole text equals text, ignoring letter case; -1 when none does.
int MatchingEntry(const QComboBox* list, const QString& text);
