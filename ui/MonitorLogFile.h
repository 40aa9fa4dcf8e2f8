#pragma once

#include "ui/ChunkedSave.h"

#include <QString>

class TMonitorModel;

// Writes the rows present at the call, in the format the file name asks for. The text goes to
// a temporary file beside the named one, which it replaces only once complete, so a failed or
// abandoned save leaves the named file as it was. Returns false when abandoned; a failure
// throws std::runtime_error naming the file and the reason.
bool SaveLog(const TMonitorModel& model, const QString& path, const TSaveProgress& progress);
