/*
 * Turns the bytes in Memo1, the CRC choice and the two poll fields into a decoding shown in Memo2.
 * A change to any input runs one slot, which reads all of them afresh, so no result is kept
 * between changes. Hex parsing comes first, then the poll fields, then the decoder, and an error
 * from any of these becomes the text shown.
 */
#include "ui/DecodeFrameForm.h"

#include "kit/ErrorGuard.h"
#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/LabeledEdit.h"
#include "modbus/FrameDecoder.h"
#include "modbus/RawRequest.h"
#include "ui/EditValue.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>

namespace {

QPlainTextEdit* MakeMemo(QWidget* parent, const QString& name)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    // Tab moves the focus on instead of being typed, so the keyboard can leave the memo.
    memo->setTabChangesFocus(true);
    return memo;
}

// An empty field stands for the frame's own address or function.
std::optional<std::uint8_t> PollField(const QLineEdit* edit, const char* what)
{
    if (edit->text().trimmed().isEmpty())
        return std::nullopt;
    const std::int32_t value = ValueOf(edit);
    // Checked before the cast, which would turn 256 into 0 and -1 into 255.
    if (value < 0 || value > 255)
        throw std::range_error(std::string("The poll's ") + what + " goes from 0 to 255");
    return static_cast<std::uint8_t>(value);
}

} // namespace

TDecodeFrameForm::TDecodeFrameForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    SetUpForm(this, QStringLiteral("DecodeFrameForm"), QStringLiteral("Decode frame"));
    // Qt may quit once the other windows are closed, even while this one is still open.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto* caption = new QLabel(QStringLiteral("Bytes in hex, with or without their CRC:"), this);
    caption->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(caption);
    Memo1 = MakeMemo(this, QStringLiteral("Memo1"));
    Memo1->setFixedHeight(48);
    Memo1->setPlaceholderText(QStringLiteral("01 03 00 00 00 0A C5 CD"));
    caption->setBuddy(Memo1);
    Memo1->setAccessibleName(caption->text());
    layout->addWidget(Memo1);
    // Has to come before the connections below: it assigns the radio buttons and both edits, which
    // are null until then.
    layout->addWidget(CreateOptions());
    Memo2 = MakeMemo(this, QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setAccessibleName(QStringLiteral("Decoding"));
    // The stretch of 1 gives Memo2 the height that the fixed rows leave, so enlarging the window
    // enlarges the decoding.
    layout->addWidget(Memo2, 1);
    resize(520, 420);
    FitToTexts(this);

    const auto decode = GuardedSlot(this, &TDecodeFrameForm::Memo1Change);
    connect(Memo1, &QPlainTextEdit::textChanged, this, decode);
    for (QLineEdit* edit : {LabeledEdit1, LabeledEdit2})
        connect(edit, &QLineEdit::textChanged, this, decode);
    // Moving the choice toggles two buttons, one off and one on. Only the one turned on decodes,
    // so the change is decoded once.
    for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3})
        connect(button, &QRadioButton::toggled, this, [decode](bool on) {
            if (on)
                decode();
        });
    // The connections report later changes only, so the first state is decoded by a direct call.
    Memo1Change();
}

QWidget* TDecodeFrameForm::CreateOptions()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(25);
    auto* crc = new QLabel(QStringLiteral("CRC:"), panel);
    crc->setObjectName(QStringLiteral("Label2"));
    crc->setGeometry(0, 4, 26, 17);
    auto* group = new QButtonGroup(panel);
    const struct {
        // A reference to the member pointer itself, so the assignment in the loop fills
        // RadioButton1 to RadioButton3.
        QRadioButton*& Button;
        const char* Name;
        const char* Caption;
        int Left;
        int Width;
    } buttons[] = {
        {RadioButton1, "RadioButton1", "auto", 30, 48},
        {RadioButton2, "RadioButton2", "present", 80, 64},
        {RadioButton3, "RadioButton3", "absent", 146, 60},
    };
    for (const auto& button : buttons) {
        button.Button = new QRadioButton(QString::fromLatin1(button.Caption), panel);
        button.Button->setObjectName(QString::fromLatin1(button.Name));
        button.Button->setGeometry(button.Left, 4, button.Width, 17);
        group->addButton(button.Button);
    }
    // Set before the constructor connects toggled: a decoding run from here would use Memo2 while
    // it is still null.
    RadioButton1->setChecked(true);
    LabeledEdit1 = MakeLabeledEdit(panel, QStringLiteral("LabeledEdit1"),
                                   QStringLiteral("Poll address"), QRect(290, 2, 42, 21));
    LabeledEdit2 = MakeLabeledEdit(panel, QStringLiteral("LabeledEdit2"),
                                   QStringLiteral("function"), QRect(386, 2, 42, 21));
    for (QLineEdit* edit : {LabeledEdit1, LabeledEdit2})
        edit->setToolTip(QStringLiteral("Empty: the frame's own"));
    return panel;
}

void TDecodeFrameForm::Memo1Change()
{
    // Memo2's own textChanged is not connected, so showing the result sets off no further
    // decoding.
    Memo2->setPlainText(DecodingText());
}

// A fault of the inputs is shown where the decoding would be: an error box at each keystroke
// would stand in the way of the typing that mends it.
QString TDecodeFrameForm::DecodingText() const
{
    const std::string typed = Memo1->toPlainText().toStdString();
    const THexBytes hex = ParseHexBytes(typed);
    // Hex errors arrive as text in the result, so they are answered here, apart from the
    // exceptions caught below.
    if (!hex.Error.empty())
        return QStringLiteral("Not hex: %1.").arg(QString::fromStdString(hex.Error));
    // With no bytes the decoding is blank and the poll fields are not read, so a bad address shows
    // up only once there are bytes.
    if (hex.Bytes.empty())
        return {};
    const TCrcPresence crc = RadioButton2->isChecked()   ? TCrcPresence::Present
                             : RadioButton3->isChecked() ? TCrcPresence::Absent
                                                         : TCrcPresence::Auto;
    try {
        const auto address = PollField(LabeledEdit1, "address");
        const auto function = PollField(LabeledEdit2, "function");
        return QString::fromStdString(DecodedText(DecodeFrame(hex.Bytes, crc, address, function)));
    } catch (const std::exception& error) {
        // With 300 as the poll address this gives "The poll's address goes from 0 to 255.", the
        // full stop being added here.
        return QString::fromStdString(error.what()) + QStringLiteral(".");
    }
}
