#pragma once

#include "modbus/MB_Variables.h"
#include "modbus/PollCycle.h"
#include "modbus/SlaveScan.h"
#include "ui/PortWorker.h"

#include <cstdint>
#include <functional>
#include <memory>

class TMBPort;

// A job that uses the port on the worker, as the poll and the scan do: job gets the port as the
// engines take it (PollPortOf), made on the worker thread; ended runs on the GUI thread after
// every report of the job. Every job that reads or writes the port goes through here. port must
// outlive the job.
void StartPortJob(TPortWorker& worker, TMBPort& port, std::function<void(TPollPort& link)> job,
                  TPortWorker::TTask ended);

// While it lasts, on the worker, the job's port waits watch the worker's wake-up, so that Stop
// (closing the program, for one) ends a response delay or a read at once rather than at its end.
template <class TPort>
class TStopWatch {
public:
    TStopWatch(TPort& port, const TPortWorker& worker) : Port(port)
    {
        Port.SetStopDescriptor(worker.WakeDescriptor());
    }
    ~TStopWatch() { Port.SetStopDescriptor(-1); }
    TStopWatch(const TStopWatch&) = delete;
    TStopWatch& operator=(const TStopWatch&) = delete;

private:
    TPort& Port;
};

// The poll engine on the port worker. The poll counts in the worker's own copy of the counters;
// each report goes to the GUI thread, where onGui shows it, and the statistics report first
// copies what the worker counted into shown, the GUI thread's record that the windows show.
// Sleep and ShouldStop are the worker's. port and shown must outlive the job.
void StartPoll(TPortWorker& worker, TMBPort& port, const TPollInputs& inputs, TPollReports onGui,
               TMBStatistics& shown, std::function<void(std::int32_t attemptIndex)> ended);

// The reports of a poll that runs on the worker, as StartPoll makes them; counted is the
// worker's copy of the counters.
TPollReports QueuedPollReports(TPortWorker& worker, std::shared_ptr<const TPollReports> onGui,
                               const TMBStatistics& counted, TMBStatistics& shown);

// One attempt of a scan on the worker; ended gets its outcome on the GUI thread, after which the
// GUI thread may read scan again. scan and port must outlive the job.
void StartScanStep(TPortWorker& worker, TMBPort& port, TSlaveScan& scan,
                   std::function<void(TScanStep step)> ended);
