#include "ui/StatisticsForm.h"

#include "ui/FormFont.h"
#include "ui/LabeledEdit.h"
#include "ui/TurnaroundPictures.h"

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
    int top = FirstEditTop;
    for (const auto& field : fields) {
        field.Edit = MakeLabeledEdit(this, QString::fromLatin1(field.Name),
                                     QString::fromUtf8(field.Caption),
                                     QRect(EditLeft, top, EditWidth, EditHeight));
        ShowAsPlainText(field.Edit);
        top += EditPitch;
    }
    FieldsBottom = FirstEditTop + int(std::size(fields)) * EditPitch + 4;
    HistogramPlot = new TTurnaroundHistogramPlot(this);
    HistogramPlot->setObjectName(QStringLiteral("HistogramPlot"));
    AttemptPlot = new TAttemptPlot(this);
    AttemptPlot->setObjectName(QStringLiteral("AttemptPlot"));
    resize(WindowWidth, FieldsBottom + 2 * PictureHeight);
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
    LabeledEdit1->setText(QString::number(statistics.Requests));
    LabeledEdit8->setText(QString::number(statistics.NoAnswer));
    LabeledEdit2->setText(QString::number(statistics.LengthErrors));
    LabeledEdit3->setText(QString::number(statistics.AddressErrors));
    LabeledEdit7->setText(QString::number(statistics.CommandErrors));
    LabeledEdit4->setText(QString::number(statistics.DataLengthErrors));
    LabeledEdit5->setText(QString::number(statistics.CrcErrors));
    LabeledEdit6->setText(QString::number(statistics.DeviceErrors));
}

void TStatistics::ShowTurnaround(const TTurnaroundHistogram& turnarounds)
{
    const bool any = turnarounds.Count() > 0;
    LabeledEdit9->setText(any ? MillisecondsText(turnarounds.MinUs()) : QString());
    LabeledEdit10->setText(any ? MillisecondsText(turnarounds.MedianUs()) : QString());
    LabeledEdit11->setText(any ? MillisecondsText(turnarounds.MaxUs()) : QString());
    HistogramPlot->Show(turnarounds);
}

void TStatistics::ShowAttempts(const TAttemptTimeline& attempts)
{
    AttemptPlot->Show(attempts);
}
