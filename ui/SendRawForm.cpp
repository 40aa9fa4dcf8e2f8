/*
 * Sends bytes typed in hex over the open port as one worker job, then shows what went out and what
 * came back. ButtonSendClick makes its checks and reads the input before it lends the port and
 * starts the job. The job fills a result that it shares with the closing callback, and that
 * callback passes it to Sent, which gives the port back and writes the text. RequestUnderWay is
 * set for that whole span and keeps a second request from starting.
 */
#include "ui/SendRawForm.h"

#include "kit/ErrorGuard.h"
#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/LabeledEdit.h"
#include "ui/LineOnWorker.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>
#include <utility>

namespace {

QString Hex(const ByteString& bytes)
{
    return QString::fromStdString(HexText(bytes));
}

QString AnswerLine(const TExchange& exchange)
{
    if (!exchange.Written)
        return QStringLiteral("Not written: the port took no bytes");
    if (!exchange.Answered())
        return QStringLiteral("Answer: none");
    QString line = QStringLiteral("Answer: ") + Hex(exchange.Answer.Raw);
    // Microseconds are shown as milliseconds with two decimals: 4560 gives "4.56 ms". Without a
    // measured time the line ends after the bytes.
    if (exchange.Answer.Timing.HasAnswer())
        line += QStringLiteral("  (turnaround %1 ms)")
                    .arg(double(exchange.Answer.Timing.TurnaroundUs) / 1000.0, 0, 'f', 2);
    return line;
}

} // namespace

TSendRawForm::TSendRawForm(TLineHost host, QWidget* parent)
    : QWidget(parent, Qt::Tool), Host(std::move(host))
{
    SetUpForm(this, QStringLiteral("SendRawForm"), QStringLiteral("Send raw"));
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(27);
    LabeledEdit1 = MakeLabeledEdit(panel, QStringLiteral("LabeledEdit1"),
                                   QStringLiteral("Bytes (hex)"), QRect(62, 3, 250, 21));
    LabeledEdit1->setPlaceholderText(QStringLiteral("01 03 00 00 00 0A"));
    CheckBox1 = new QCheckBox(QStringLiteral("Append CRC"), panel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(322, 5, 84, 17);
    CheckBox1->setChecked(true);
    CheckBox1->setToolTip(QStringLiteral("Over Modbus TCP the port puts its MBAP header before "
                                         "the bytes instead"));
    ButtonSend = new QPushButton(QStringLiteral("Send"), panel);
    ButtonSend->setObjectName(QStringLiteral("ButtonSend"));
    ButtonSend->setGeometry(412, 1, 75, 25);
    layout->addWidget(panel);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setAccessibleName(QStringLiteral("Exchange"));
    layout->addWidget(Memo1, 1);
    resize(505, 360);
    FitToTexts(this);

    const auto send = GuardedSlot(this, &TSendRawForm::ButtonSendClick);
    connect(ButtonSend, &QPushButton::clicked, this, send);
    connect(LabeledEdit1, &QLineEdit::returnPressed, this, send);
}

void TSendRawForm::ButtonSendClick()
{
    // The button is disabled during a request, but Return in the edit reaches this slot as well,
    // so the check is needed here.
    if (Sending())
        return;
    if (const QString refusal = Host.PortRefusal(); !refusal.isEmpty()) {
        ShowErrorMessage(this, refusal);
        return;
    }
    if (!Host.OpenLine()) {
        ShowErrorMessage(this, QStringLiteral("No port is open: choose one under COM PORT..."));
        return;
    }
    const THexBytes typed = ParseHexBytes(LabeledEdit1->text().toStdString());
    // Both input errors are thrown before the port is lent and the button disabled, so there is
    // nothing to undo.
    if (!typed.Error.empty())
        throw std::invalid_argument(typed.Error);
    if (typed.Bytes.empty())
        throw std::invalid_argument("Type the bytes to send, in hex");
    // The delay and the check box are read here and captured by value, because the job runs on the
    // worker and must not touch the widgets.
    const std::int32_t delay = Host.PollSettings().RespondDelay;
    const bool appendCrc = CheckBox1->isChecked();
    RequestUnderWay = true;
    Host.LendPort(QStringLiteral("A raw request is under way: wait for its answer"));
    ButtonSend->setEnabled(false);
    Memo1->setPlainText(QStringLiteral("Sending..."));
    // Held by both callbacks, so it outlives this method: the job writes it, and the closing
    // callback reads it afterwards.
    auto result = std::make_shared<TRawResult>();
    StartLineJob(
        Host.Worker, Host.Port(),
        [result, bytes = typed.Bytes, delay, appendCrc](TPollPort& link, const TLineHooks& hooks) {
            // The frame is made here: over Modbus TCP its header takes the port's next
            // transaction, which only the port's holder may count.
            const ByteString frame = RawFrame(link, bytes, appendCrc);
            *result = SendRaw(link, frame, delay, hooks);
        },
        [this, result] { Guarded(this, [this, result] { Sent(*result); }); }, Host.AddFrame);
}

void TSendRawForm::Sent(const TRawResult& result)
{
    // The state set by ButtonSendClick is undone first, so a failure while the text is built
    // cannot leave the port lent or the button disabled.
    RequestUnderWay = false;
    Host.LendPort(QString());
    ButtonSend->setEnabled(true);
    const TExchange& exchange = result.Exchange;
    QString text = QStringLiteral("Sent: ") + Hex(exchange.Sent) + u'\n' + AnswerLine(exchange);
    // Without an answer there is nothing to decode, and the text ends with the line from
    // AnswerLine.
    if (exchange.Answered())
        text += QStringLiteral("\n\n") + QString::fromStdString(DecodedText(result.Decoded));
    Memo1->setPlainText(text);
}
