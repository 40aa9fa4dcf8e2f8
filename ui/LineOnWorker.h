#pragma once

#include "modbus/Exchange.h"
#include "ui/PortWorker.h"

#include <functional>

class TMBPort;

// A job of the check or of the raw send on the port worker, through StartPortJob: job runs on
// the worker thread with the port as the engines take it and hooks whose frames reach addFrame
// on the GUI thread, in order; their sleeps are the worker's, rounded up to whole milliseconds,
// so that Stop cuts them short; their clock is the steady clock. ended runs on the GUI thread
// after every frame. port must outlive the job.
void StartLineJob(TPortWorker& worker, TMBPort& port,
                  std::function<void(TPollPort& link, const TLineHooks& hooks)> job,
                  std::function<void()> ended,
                  std::function<void(TFrameDirection direction, TMBFrame frame)> addFrame);
