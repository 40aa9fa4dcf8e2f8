/*
 * Runs the poll engine and the slave scan as jobs on the port worker and brings their results back
 * to the GUI thread. StartPoll and StartScanStep both go through StartPortJob, which ties the
 * port's waits to the worker's wake-up and gives the job its link. What a poll shows on the way is
 * queued as reports; what a job hands back at its end lies in shared state that the job writes and
 * the ended callback reads afterwards.
 */
#include "ui/PollOnWorker.h"

#include "modbus/MBPort.h"

#include <utility>

TPollReports QueuedPollReports(TPortWorker& worker, std::shared_ptr<const TPollReports> onGui,
                               const TMBStatistics& counted, TMBStatistics& shown)
{
    TPollReports reports;
    reports.AddFrame = [&worker, onGui](TFrameDirection direction, TMBFrame frame) {
        // mutable, because the report gives its captured frame away when it runs.
        worker.Report([onGui, direction, frame = std::move(frame)]() mutable {
            onGui->AddFrame(direction, std::move(frame));
        });
    };
    reports.SetRegisterValue = [&worker, onGui](std::uint16_t reg, std::uint16_t value) {
        worker.Report([onGui, reg, value] { onGui->SetRegisterValue(reg, value); });
    };
    reports.ShowStatistics = [&worker, onGui, &counted, &shown] {
        // The counters are copied here, on the worker thread, so the GUI thread never reads them
        // while the poll is counting.
        worker.Report([onGui, &shown, statistics = counted] {
            shown = statistics;
            onGui->ShowStatistics();
        });
    };
    reports.ShowProcess = [&worker, onGui](bool isRequest, bool success, std::int32_t number) {
        worker.Report([onGui, isRequest, success, number] {
            onGui->ShowProcess(isRequest, success, number);
        });
    };
    reports.Sleep = [&worker](std::int32_t milliseconds) { worker.Sleep(milliseconds); };
    reports.ShouldStop = [&worker] { return worker.StopRequested(); };
    // A wrapper set regardless would look callable even when the GUI takes no timings, and its
    // report would then call an empty function.
    if (onGui->AttemptTimed)
        reports.AttemptTimed = [&worker, onGui](const TReadTiming& timing,
                                                std::chrono::system_clock::time_point at) {
            worker.Report([onGui, timing, at] { onGui->AttemptTimed(timing, at); });
        };
    return reports;
}

void StartPortJob(TPortWorker& worker, TMBPort& port, std::function<void(TPollPort& link)> job,
                  TPortWorker::TTask ended)
{
    worker.Start(
        [&worker, &port, job = std::move(job)] {
            // Declared before link, so it is destroyed after it, and the port lets go of the
            // wake-up once the job returns.
            const TStopWatch watch(port, worker);
            TPollPort link = PollPortOf(port);
            job(link);
        },
        std::move(ended));
}

void StartPoll(TPortWorker& worker, TMBPort& port, const TPollInputs& inputs, TPollReports onGui,
               TMBStatistics& shown, std::function<void(std::int32_t attemptIndex)> ended)
{
    // Read by the job after the GUI thread has handed them over, and by the GUI thread only
    // after the job's end.
    struct TPollState {
        TMBStatistics Counted;
        std::int32_t AttemptIndex = 0;
    };
    auto state = std::make_shared<TPollState>();
    // Counting goes on from the totals shown, since a statistics report overwrites shown whole: a
    // counter at 10 that the poll raises by one arrives as 11, not 1.
    state->Counted = shown;
    auto reports = std::make_shared<const TPollReports>(std::move(onGui));
    StartPortJob(
        worker, port,
        [&worker, &shown, inputs, reports, state](TPollPort& link) {
            ::PollOnce(link, inputs, QueuedPollReports(worker, reports, state->Counted, shown),
                       state->Counted, state->AttemptIndex);
        },
        [state, ended = std::move(ended)] { ended(state->AttemptIndex); });
}

void StartScanStep(TPortWorker& worker, TMBPort& port, TSlaveScan& scan,
                   std::function<void(TScanStep step)> ended)
{
    // Shared by both callbacks, because this function returns without waiting for the job.
    auto step = std::make_shared<TScanStep>(TScanStep::Retry);
    StartPortJob(
        worker, port,
        [&worker, &scan, step](TPollPort& link) {
            *step = scan.Step(link,
                              [&worker](std::int32_t milliseconds) { worker.Sleep(milliseconds); });
        },
        [step, ended = std::move(ended)] { ended(*step); });
}
