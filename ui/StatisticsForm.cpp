#include "ui/StatisticsForm.h"

#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/LabeledEdit.h"
#include "ui/TurnaroundPictures.h"

#include <QLabel>
#include <QLineEdit>

#include <iterator>

namespace {

constexpr int EditLeft = 136;
constexpr int EditWidth = 57;
constexpr int EditHeight = 21;
constexpr int FirstEditTop = 8;
constexpr int EditPitch = 27;
// Wider than the fields, so the pictures' axes have room; each picture as tall.
constexpr int WindowWidth = 420;
constexpr int PictureHeight = 190;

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

// An edit lays its text out anew on every setText, the same text or not, and most counters do
// not move in a poll.
void ShowText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

TStatistics::TStatistics(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    SetUpForm(this, QStringLiteral("Statistics"), QStringLiteral("Statistics"));
    // Top to bottom; the names keep their historical numbering, not the display order.
    // The Russian captions stay as they are; the tip says in English what each counts.
    const struct {
        QLineEdit*& Edit;
        const char* Name;
        const char* Caption;
        const char* Tip;
    } fields[] = {
        {LabeledEdit1, "LabeledEdit1", "Количесво запросов", "Requests: attempts sent since ON"},
        {LabeledEdit8, "LabeledEdit8", "Нет ответа", "No answer: attempts that got no byte back"},
        {LabeledEdit2, "LabeledEdit2", "Ошибок длины посылки",
         "Frame length errors: answers too short for their function"},
        {LabeledEdit3, "LabeledEdit3", "Ошибок адреса",
         "Address errors: answers from another slave address"},
        {LabeledEdit7, "LabeledEdit7", "Ошибок команды",
         "Command errors: answers with another function code"},
        {LabeledEdit4, "LabeledEdit4", "Ошибок длины данных",
         "Data length errors: a byte count that disagrees with the bytes after it"},
        {LabeledEdit5, "LabeledEdit5", "Ошибок CRC", "CRC errors: answers whose CRC is wrong"},
        {LabeledEdit6, "LabeledEdit6", "Ошибок Устройства",
         "Device errors: exception answers from the slave"},
        {LabeledEdit9, "LabeledEdit9", "Turnaround min (ms)",
         "Shortest time from a request to its answer's first byte since ON"},
        {LabeledEdit10, "LabeledEdit10", "Turnaround median (ms)",
         "Median time from a request to its answer's first byte since ON, within about 7 %"},
        {LabeledEdit11, "LabeledEdit11", "Turnaround max (ms)",
         "Longest time from a request to its answer's first byte since ON"},
    };
    int top = FirstEditTop;
    for (const auto& field : fields) {
        field.Edit = MakeLabeledEdit(this, QString::fromLatin1(field.Name),
                                     QString::fromUtf8(field.Caption),
                                     QRect(EditLeft, top, EditWidth, EditHeight));
        ShowAsPlainText(field.Edit);
        const QString tip = QString::fromLatin1(field.Tip);
        field.Edit->setToolTip(tip);
        EditCaption(field.Edit)->setToolTip(tip);
        top += EditPitch;
    }
    // A year of polls a second stays within eight digits; a turnaround within 100 s.
    for (QLineEdit* counter : {LabeledEdit1, LabeledEdit2, LabeledEdit3, LabeledEdit4, LabeledEdit5,
                               LabeledEdit6, LabeledEdit7, LabeledEdit8})
        SetWidestText(counter, QStringLiteral("99999999"));
    for (QLineEdit* turnaround : {LabeledEdit9, LabeledEdit10, LabeledEdit11})
        SetWidestText(turnaround, QStringLiteral("99999.9"));
    // The fields first, on their own: the pictures below them take the width that leaves.
    FieldsBottom = FirstEditTop + int(std::size(fields)) * EditPitch + 4;
    resize(WindowWidth, FieldsBottom);
    FitToTexts(this);
    HistogramPlot = new TTurnaroundHistogramPlot(this);
    HistogramPlot->setObjectName(QStringLiteral("HistogramPlot"));
    AttemptPlot = new TAttemptPlot(this);
    AttemptPlot->setObjectName(QStringLiteral("AttemptPlot"));
    resize(width(), FieldsBottom + 2 * PictureHeight);
    move(0, 0);
}

// The fields keep their places; the pictures share what lies under them.
void TStatistics::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int height = std::max(0, (this->height() - FieldsBottom) / 2);
    HistogramPlot->setGeometry(0, FieldsBottom, width(), height);
    AttemptPlot->setGeometry(0, FieldsBottom + height, width(),
                             this->height() - FieldsBottom - height);
}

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
    HistogramPlot->Show(turnarounds);
}

void TStatistics::ShowAttempts(const TAttemptTimeline& attempts)
{
    AttemptPlot->Show(attempts);
}
