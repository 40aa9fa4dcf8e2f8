#pragma once

#include <QString>

#include <cstddef>
#include <functional>

class TMonitorModel;

// Called between chunks with the rows written so far; false abandons the save.
using TSaveProgress = std::function<bool(std::size_t done, std::size_t total)>;

// Writes the rows present at the call, in the format the file name asks for. The text goes to
// a temporary file beside the named one, which it replaces only once complete, so a failed or
// abandoned save leaves the named file as it was. Returns false when abandoned; a failure
// throws std::runtime_error naming the file and the reason.
bool SaveLog(const TMonitorModel& model, const QString& path, const TSaveProgress& progress);
