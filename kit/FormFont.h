#pragma once

#include <QFont>

// Tahoma 8 pt (11 pixels) where installed, otherwise a sans-serif face at the same pixel size.
QFont FormFont(int pixelSize = 11, bool bold = false);

class QString;
class QWidget;

// Every form's identity and look: its designer name, its caption and the window font.
void SetUpForm(QWidget* form, const QString& objectName, const QString& caption);
