#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <string>

// Called between chunks with the rows written so far; false abandons the save.
using TSaveProgress = std::function<bool(std::size_t done, std::size_t total)>;
// Appends the text of rows [first, last).
using TAppendRows = std::function<void(std::string& text, std::size_t first, std::size_t last)>;

// Writes the header and then rows 0 to rows - 1, a chunk of them at a time, to a temporary file
// beside path, which replaces path only once complete: a failed or abandoned save leaves the
// named file as it was. Returns false when abandoned; a failure throws std::runtime_error
// naming what was saved ("the log"), the file and the reason.
bool SaveRowsInChunks(const QString& path, const QString& what, std::string header,
                      std::size_t rows, const TAppendRows& appendRows,
                      const TSaveProgress& progress);

// Writes text whole, the same way: beside path, then renamed over it.
void SaveText(const QString& path, const QString& what, std::string text);
