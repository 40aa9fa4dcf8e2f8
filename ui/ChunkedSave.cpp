/*
 * Builds the text in memory one block of rows at a time and writes each block before making the
 * next, so memory use follows the chunk and not the row count. SaveText goes through the same
 * function with zero rows, so both share one handling of short writes, errors and the final
 * commit.
 */
#include "ui/ChunkedSave.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::size_t RowsPerChunk = 65536;

[[noreturn]] void RaiseSaveError(const QString& what, const QString& path, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("Cannot save %1 to %2: %3")
                                 .arg(what, QDir::toNativeSeparators(path), reason)
                                 .toStdString());
}

} // namespace

bool SaveRowsInChunks(const QString& path, const QString& what, std::string header,
                      std::size_t rows, const TAppendRows& appendRows,
                      const TSaveProgress& progress)
{
    QSaveFile file(path);
    // Unbuffered: the chunks are large already, and a failing write then reports its reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        RaiseSaveError(what, path, file.errorString());
    // A write cut short reports no reason; the next one, which fails outright, does.
    const auto write = [&](const std::string& text) {
        for (qint64 done = 0; done < qint64(text.size());) {
            const qint64 written = file.write(text.data() + done, qint64(text.size()) - done);
            if (written <= 0)
                RaiseSaveError(what, path, file.errorString());
            done += written;
        }
    };
    std::string text = std::move(header);
    for (std::size_t first = 0; first < rows; first += RowsPerChunk) {
        // The last chunk may be shorter: 70000 rows give [0, 65536) and then [65536, 70000).
        const std::size_t last = std::min(rows, first + RowsPerChunk);
        appendRows(text, first, last);
        write(text);
        text.clear();
        // Asked after the last chunk too, so a save can be abandoned with every row written.
        // Returning without commit makes QSaveFile drop the temporary file.
        if (!progress(last, rows))
            return false;
    }
    // Does work only when rows is 0: the loop never ran, so the header is still unwritten.
    // Otherwise text is empty here.
    write(text);
    if (!file.commit())
        RaiseSaveError(what, path, file.errorString());
    return true;
}

void SaveText(const QString& path, const QString& what, std::string text)
{
    SaveRowsInChunks(
        path, what, std::move(text), 0, [](std::string&, std::size_t, std::size_t) {},
        [](std::size_t, std::size_t) { return true; });
}
