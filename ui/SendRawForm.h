#pragma once

#include "modbus/RawRequest.h"
#include "ui/LineHost.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Bytes typed in hex, sent as typed (their CRC appended on request) over the open port as a job
// of the port worker; the answer is shown as bytes and decoded. The frames reach the monitor as
// every request's do; nothing is counted in the statistics.
class TSendRawForm : public QWidget {
    Q_OBJECT
public:
    explicit TSendRawForm(TLineHost host, QWidget* parent = nullptr);

    bool Sending() const { return RequestUnderWay; }

    void ButtonSendClick();

    QLineEdit* LabeledEdit1 = nullptr; // the bytes
    QCheckBox* CheckBox1 = nullptr;    // append the CRC
    QPushButton* ButtonSend = nullptr;
    QPlainTextEdit* Memo1 = nullptr; // what went out and what came back

private:
    void Sent(const TRawResult& result);

    TLineHost Host;
    // The port is lent to the request under way.
    bool RequestUnderWay = false;
};
