#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// A single-line edit with its caption on its left, 3 pixels away, as the edit's buddy and
// accessible name (so tests and assistive tools find the edit by its caption).
QLineEdit* MakeLabeledEdit(QWidget* parent, const QString& objectName, const QString& caption,
                           const QRect& geometry);
void SetEditCaption(QLineEdit* edit, const QString& caption);
QLabel* EditCaption(const QLineEdit* edit);
