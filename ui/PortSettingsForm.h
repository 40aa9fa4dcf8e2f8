#pragma once

#include "kit/ListSelection.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The port settings dialog. One object lives for the whole run, so its lists keep whatever
// the operator last chose; only its OK button applies anything.
class TFormPortSettings : public QDialog {
    Q_OBJECT
public:
    // portNames: the entries of the port list, shared with the main window's.
    explicit TFormPortSettings(const QStringList& portNames, QWidget* parent = nullptr);

    QGroupBox* GroupBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr; // port
    QComboBox* ComboBox2 = nullptr; // baud rate
    QComboBox* ComboBox3 = nullptr; // data bits
    QComboBox* ComboBox4 = nullptr; // stop bits
    QComboBox* ComboBox5 = nullptr; // parity
    QPushButton* Button1 = nullptr;

private:
    void FormCreate();
    QComboBox* AddRow(int row, const QString& name, const QString& caption,
                      const QStringList& entries, TTypedText typed = TTypedText::Refused);
};
