#include "ui/MonitorLogFile.h"

#include "ui/MonitorLog.h"
#include "ui/MonitorModel.h"

#include <QDir>
#include <QSaveFile>

#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t RowsPerChunk = 65536;

[[noreturn]] void RaiseSaveError(const QString& path, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("Cannot save the log to %1: %2")
                                 .arg(QDir::toNativeSeparators(path), reason)
                                 .toStdString());
}

// A write cut short reports no reason; the next one, which fails outright, does.
void WriteChunk(QSaveFile& file, const std::string& text, const QString& path)
{
    for (qint64 done = 0; done < qint64(text.size());) {
        const qint64 written = file.write(text.data() + done, qint64(text.size()) - done);
        if (written <= 0)
            RaiseSaveError(path, file.errorString());
        done += written;
    }
}

} // namespace

bool SaveLog(const TMonitorModel& model, const QString& path, const TSaveProgress& progress)
{
    QSaveFile file(path);
    // Unbuffered: the chunks are large already, and a failing write then reports its reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        RaiseSaveError(path, file.errorString());
    TLogWriter writer(LogFormatForFile(path));
    const std::size_t total = model.Size();
    std::string text;
    writer.AppendHeader(text);
    for (std::size_t first = 0; first < total; first += RowsPerChunk) {
        const std::size_t last = std::min(total, first + RowsPerChunk);
        for (std::size_t row = first; row < last; ++row)
            writer.AppendLine(text, model.LogRow(row));
        WriteChunk(file, text, path);
        text.clear();
        if (!progress(last, total))
            return false;
    }
    WriteChunk(file, text, path);
    if (!file.commit())
        RaiseSaveError(path, file.errorString());
    return true;
}
