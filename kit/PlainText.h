#pragma once

#include <QString>

class QComboBox;
class QLabel;

// Qt guesses rich text from anything that looks like markup, so a process named "<h1>x" would
// show as a heading. Whatever shows text from outside (file, device and process names, typed
// text, a slave's bytes) shows it as typed, through these two.

// The label shows its text as typed, now and after every later setText.
void ShowAsPlainText(QLabel* label);
// A tooltip that shows text as typed; tooltips have no format of their own.
QString PlainToolTip(const QString& text);
// The list's tip shows the text in its field whole, now and after every change: a device path
// or a TCP name is longer than the field is wide.
void ShowWholeTextInTip(QComboBox* list);
