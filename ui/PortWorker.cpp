/*
 * Runs one job at a time on its own thread, started with the first job, and delivers the job's
 * reports in order on the GUI thread. Report queues them and Gather lets them collect for a moment
 * before HandOver runs them; the job's end is queued as the last one. Lock guards the queue and
 * the flags both threads use, while InFlight, Ended and the timer belong to the GUI thread, which
 * must be the one to call Start and Stop.
 */
#include "ui/PortWorker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

TPortWorker::TPortWorker(QObject* parent)
    : QObject(parent), WakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    GatherTimer.setSingleShot(true);
    GatherTimer.setInterval(GatherMs);
    connect(&GatherTimer, &QTimer::timeout, this, &TPortWorker::HandOver);
}

TPortWorker::~TPortWorker()
{
    // The job is ended first, then the thread, and the descriptor is closed last because a running
    // job's port waits may watch it.
    Stop();
    {
        const std::lock_guard lock(Lock);
        Quit = true;
    }
    Changed.notify_all();
    if (Thread.joinable())
        Thread.join();
    if (WakeFd >= 0)
        close(WakeFd);
}

void TPortWorker::Start(TTask job, TTask ended)
{
    InFlight = true;
    Ended = std::move(ended);
    // The last Stop's wake-up is not this job's.
    std::uint64_t wakeUps = 0;
    // One read sets the eventfd counter back to zero; with no wake-up pending, the non-blocking
    // read fails with EAGAIN and the loop ends.
    while (WakeFd >= 0 && read(WakeFd, &wakeUps, sizeof wakeUps) < 0 && errno == EINTR) {
    }
    {
        const std::lock_guard lock(Lock);
        Job = std::move(job);
        JobRuns = true;
        Stopping = false;
    }
    if (!Thread.joinable())
        Thread = std::thread([this] { Serve(); });
    Changed.notify_all();
}

void TPortWorker::Stop()
{
    if (!InFlight)
        return;
    std::unique_lock lock(Lock);
    Stopping = true;
    // This wakes a job in Sleep; the write below wakes one waiting on the port.
    Changed.notify_all();
    const std::uint64_t wakeUp = 1;
    while (WakeFd >= 0 && write(WakeFd, &wakeUp, sizeof wakeUp) < 0 && errno == EINTR) {
    }
    Changed.wait(lock, [this] { return !JobRuns; });
    // Cleared after the wait, so an end report already queued is dropped too and ended does not
    // run for a stopped job.
    Reports.clear();
    // The next job's first report wakes the GUI thread afresh.
    Awaited = false;
    lock.unlock();
    InFlight = false;
    Ended = nullptr;
    GatherTimer.stop();
}

// The queued calls go by name, so that they carry nothing of ours from thread to thread.
void TPortWorker::Report(TTask report)
{
    {
        const std::lock_guard lock(Lock);
        // Stop drops them anyway.
        if (Stopping)
            return;
        Reports.push_back(std::move(report));
        // The first report after the queue ran empty posts the call; five in a row post one
        // Gather.
        if (std::exchange(Awaited, true))
            return;
    }
    QMetaObject::invokeMethod(this, "Gather", Qt::QueuedConnection);
}

void TPortWorker::Sleep(std::int32_t milliseconds)
{
    std::unique_lock lock(Lock);
    Changed.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)),
                     [this] { return Stopping; });
}

bool TPortWorker::StopRequested() const
{
    const std::lock_guard lock(Lock);
    return Stopping;
}

void TPortWorker::Serve()
{
    std::unique_lock lock(Lock);
    for (;;) {
        Changed.wait(lock, [this] { return Quit || Job; });
        if (Quit)
            return;
        TTask job = std::exchange(Job, nullptr);
        lock.unlock();
        job();
        // Frees what the job captured before Stop can see JobRuns fall and return.
        job = nullptr;
        lock.lock();
        JobRuns = false;
        const bool ended = !Stopping;
        if (ended) {
            Reports.push_back([this] { JobEnded(); });
            Awaited = true;
        }
        Changed.notify_all();
        if (ended) {
            lock.unlock();
            QMetaObject::invokeMethod(this, "HandOver", Qt::QueuedConnection);
            lock.lock();
        }
    }
}

void TPortWorker::Gather()
{
    // A running timer is not restarted, so a steady stream of reports cannot keep putting off the
    // hand-over.
    if (!GatherTimer.isActive())
        GatherTimer.start();
}

// One report at a time, the lock not held while it runs: a report may open a modal box, whose
// loop may stop the worker.
void TPortWorker::HandOver()
{
    for (;;) {
        TTask report;
        {
            const std::lock_guard lock(Lock);
            if (Reports.empty()) {
                Awaited = false;
                GatherTimer.stop();
                return;
            }
            report = std::move(Reports.front());
            Reports.pop_front();
        }
        report();
    }
}

void TPortWorker::JobEnded()
{
    // Cleared before the callback runs, so that ended can start the next job without its state
    // being overwritten here.
    InFlight = false;
    const TTask ended = std::exchange(Ended, nullptr);
    if (ended)
        ended();
}
