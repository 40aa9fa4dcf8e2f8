#pragma once

#include "modbus/Exchange.h"
#include "ui/PortWorker.h"

#include <functional>

// A job of the check or of the raw send on the port worker. job runs on the worker thread with
// hooks whose frames reach addFrame on the GUI thread, in order; their sleeps are the worker's,
// rounded up to whole milliseconds, so that Stop cuts them short; their clock is the steady
// clock. ended runs on the GUI thread after every frame.
void StartLineJob(TPortWorker& worker, std::function<void(const TLineHooks& hooks)> job,
                  std::function<void()> ended,
                  std::function<void(TFrameDirection direction, TMBFrame frame)> addFrame);
