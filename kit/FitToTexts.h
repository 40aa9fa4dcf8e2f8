#pragma once

class QLineEdit;
class QString;
class QWidget;

// The forms are laid out in pixels for FormFont's face, Liberation Sans, whose widths are those
// of Tahoma. A wider face (DejaVu Sans stands in where Liberation is missing) needs more room:
// FitToTexts widens each label, check box and edit that its text does not fit, moves what stands
// on its right along (a column of edits moves as one), and grows the panels and the form to hold
// them. With the face the layout was drawn for, nothing moves. Call it once the form is built.
void FitToTexts(QWidget* form);

// The width a list's column needs to show text whole: the text, the focus frame and the margins.
int ColumnWidthFor(const QWidget* view, const QString& text);

// The widest text an edit must show whole (a counter's eight digits); FitToTexts makes room.
void SetWidestText(QLineEdit* edit, const QString& text);
