#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

// Hex bytes pasted or typed, read as every request and answer of a function the tool speaks
// that fits them, with the CRC checked and the classification the poll would give, as plain
// text. It decodes at every change and touches no port.
class TDecodeFrameForm : public QWidget {
    Q_OBJECT
public:
    explicit TDecodeFrameForm(QWidget* parent = nullptr);

    // Decodes what the inputs hold now.
    void Memo1Change();

    QPlainTextEdit* Memo1 = nullptr;      // the bytes
    QRadioButton* RadioButton1 = nullptr; // CRC: auto
    QRadioButton* RadioButton2 = nullptr; // CRC: present
    QRadioButton* RadioButton3 = nullptr; // CRC: absent
    QLineEdit* LabeledEdit1 = nullptr;    // the poll's address, empty for the frame's own
    QLineEdit* LabeledEdit2 = nullptr;    // the poll's function, empty for the frame's own
    QPlainTextEdit* Memo2 = nullptr;      // the decoding

private:
    QWidget* CreateOptions();
    QString DecodingText() const;
};
