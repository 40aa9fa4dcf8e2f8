#pragma once

#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The one thread that uses the port while a poll or a scan attempt runs, so that the response
// waits and the reads never hold the windows. One job at a time; while it runs, nothing else
// touches the port. What the job reports reaches the GUI thread in order, queued, and the job's
// end comes after all of it. The thread starts with the first job.
//
// Reports are taken over together, GatherMs after the first of them or at once at the job's end:
// an answer that comes soon after its request is then shown with it, in one paint.
//
// Plain standard locks carry everything across, so a thread sanitizer sees every hand-over.
class TPortWorker : public QObject {
    Q_OBJECT
public:
    using TTask = std::function<void()>;
    static constexpr int GatherMs = 50;

    explicit TPortWorker(QObject* parent = nullptr);
    ~TPortWorker() override;
    TPortWorker(const TPortWorker&) = delete;
    TPortWorker& operator=(const TPortWorker&) = delete;

    // GUI thread. From Start until the job's end has been handed over.
    bool Busy() const { return InFlight; }
    // GUI thread, only while !Busy(): runs job on the worker thread; ended runs on the GUI thread
    // after every report the job made.
    void Start(TTask job, TTask ended);
    // GUI thread: the job under way ends at its current port call, since its sleeps return at
    // once and StopRequested() turns true. Returns once it has ended; its reports not yet
    // handed over, and its end, are dropped.
    void Stop();

    // The job's side, on the worker thread.
    // Hands report to the GUI thread, after those before it.
    void Report(TTask report);
    // Sleeps milliseconds, or until Stop.
    void Sleep(std::int32_t milliseconds);
    bool StopRequested() const;
    // Readable from Stop until the next job starts: a job's port waits watch it, so that Stop
    // ends them at once (SetStopDescriptor). -1 where the system gives no such descriptor.
    int WakeDescriptor() const { return WakeFd; }

private:
    Q_INVOKABLE void Gather();
    Q_INVOKABLE void HandOver();
    void Serve();
    void JobEnded();

    mutable std::mutex Lock;
    std::condition_variable Changed;
    TTask Job;
    bool JobRuns = false;
    bool Stopping = false;
    bool Quit = false;
    std::deque<TTask> Reports;
    // The GUI thread will take the queued reports: it has been woken for them.
    bool Awaited = false;
    std::thread Thread;
    const int WakeFd;

    // GUI thread only.
    bool InFlight = false;
    TTask Ended;
    QTimer GatherTimer;
};
