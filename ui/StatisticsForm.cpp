#include "ui/StatisticsForm.h"

#include "kit/FormFont.h"
#include "kit/LabeledEdit.h"

#include <QLineEdit>

#include <iterator>

namespace {

constexpr int EditLeft = 136;
constexpr int EditWidth = 57;
constexpr int EditHeight = 21;
constexpr int FirstEditTop = 8;
constexpr int EditPitch = 27;

// Read like plain text beside the caption: no frame, the window's face colour behind.
void ShowAsPlainText(QLineEdit* edit)
{
    edit->setReadOnly(true);
    edit->setFrame(false);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

QString MillisecondsText(std::int64_t microseconds)
{
    return QString::number(double(microseconds) / 1000.0, 'f', 1);
}

} // namespace

TStatistics::TStatistics(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    SetUpForm(this, QStringLiteral("Statistics"), QStringLiteral("Statistics"));
    // Top to bottom; the names keep their historical numbering, not the display order.
    const struct {
        QLineEdit*& Edit;
        const char* Name;
        const char* Caption;
    } fields[] = {
        {LabeledEdit1, "LabeledEdit1", "Количесво запросов"},
        {LabeledEdit8, "LabeledEdit8", "Нет ответа"},
        {LabeledEdit2, "LabeledEdit2", "Ошибок длины посылки"},
        {LabeledEdit3, "LabeledEdit3", "Ошибок адреса"},
        {LabeledEdit7, "LabeledEdit7", "Ошибок команды"},
        {LabeledEdit4, "LabeledEdit4", "Ошибок длины данных"},
        {LabeledEdit5, "LabeledEdit5", "Ошибок CRC"},
        {LabeledEdit6, "LabeledEdit6", "Ошибок Устройства"},
        {LabeledEdit9, "LabeledEdit9", "Turnaround min (ms)"},
        {LabeledEdit10, "LabeledEdit10", "Turnaround median (ms)"},
        {LabeledEdit11, "LabeledEdit11", "Turnaround max (ms)"},
    };
    resize(203, FirstEditTop + int(std::size(fields)) * EditPitch + 4);
    move(0, 0);
    int top = FirstEditTop;
    for (const auto& field : fields) {
        field.Edit = MakeLabeledEdit(this, QString::fromLatin1(field.Name),
                                     QString::fromUtf8(field.Caption),
                                     QRect(EditLeft, top, EditWidth, EditHeight));
        ShowAsPlainText(field.Edit);
        top += EditPitch;
    }
}

namespace {

// An edit lays its text out anew on every setText, the same text or not, and most counters do
// not move in a poll.
void ShowText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

void TStatistics::ShowStatistics(const TMBStatistics& statistics)
{
    ShowText(LabeledEdit1, QString::number(statistics.Requests));
    ShowText(LabeledEdit8, QString::number(statistics.NoAnswer));
    ShowText(LabeledEdit2, QString::number(statistics.LengthErrors));
    ShowText(LabeledEdit3, QString::number(statistics.AddressErrors));
    ShowText(LabeledEdit7, QString::number(statistics.CommandErrors));
    ShowText(LabeledEdit4, QString::number(statistics.DataLengthErrors));
    ShowText(LabeledEdit5, QString::number(statistics.CrcErrors));
    ShowText(LabeledEdit6, QString::number(statistics.DeviceErrors));
}

void TStatistics::ShowTurnaround(const TTurnaroundHistogram& turnarounds)
{
    const bool any = turnarounds.Count() > 0;
    ShowText(LabeledEdit9, any ? MillisecondsText(turnarounds.MinUs()) : QString());
    ShowText(LabeledEdit10, any ? MillisecondsText(turnarounds.MedianUs()) : QString());
    ShowText(LabeledEdit11, any ? MillisecondsText(turnarounds.MaxUs()) : QString());
}
