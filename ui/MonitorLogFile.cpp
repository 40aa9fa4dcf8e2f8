/*
 * Saves the log by giving SaveRowsInChunks a header and a callback that appends rows from first up
 * to but not including last, all through one writer that lives for the whole save.
 */
#include "ui/MonitorLogFile.h"

#include "ui/MonitorLog.h"
#include "ui/MonitorModel.h"

#include <string>

bool SaveLog(const TMonitorModel& model, const QString& path, const TSaveProgress& progress)
{
    TLogWriter writer(LogFormatForFile(path));
    std::string header;
    writer.AppendHeader(header);
    return SaveRowsInChunks(
        path, QStringLiteral("the log"), std::move(header), model.Size(),
        [&](std::string& text, std::size_t first, std::size_t last) {
            for (std::size_t row = first; row < last; ++row)
                writer.AppendLine(text, model.LogRow(row));
        },
        progress);
}
