// The poll engine on the port worker: the same port calls and the same reports as a poll made on
// one thread, the reports on the GUI thread, in order, while the worker still waits.
#include "serial/WaitFor.h"
#include "tests/modbus/ScriptedPoll.h"
#include "ui/PollOnWorker.h"
#include "ui/PortWorker.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <QCoreApplication>
#include <QtCore/qtestsupport_core.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the event loop until done() or the bound passes, by the clock.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s)
{
    // qWaitFor keeps delivering events while it polls done(), which is how queued reports reach
    // this thread. It returns false if done() still fails at the bound.
    return QTest::qWaitFor(done, static_cast<int>(bound.count()));
}

// Splits a mixed log into its port calls or its reports and keeps their order. Entries starting
// with "sleep " are dropped from both halves, so no expected log holds them.
std::vector<std::string> Only(const std::vector<std::string>& events, bool portCalls)
{
    std::vector<std::string> kept;
    for (const std::string& event : events)
        if (IsPortCall(event) == portCalls && !event.starts_with("sleep "))
            kept.push_back(event);
    return kept;
}

// Counts the calls that came on another thread than expected.
struct TThreadCheck {
    // Set before any job starts and only read afterwards, so both threads may compare against it
    // without a lock.
    std::thread::id Expected;
    // Atomic because the very calls it counts come from another thread than the one that reads the
    // total.
    std::atomic<int> Strays = 0;
    void Here()
    {
        if (std::this_thread::get_id() != Expected)
            ++Strays;
    }
};

// Puts a thread check in front of each report. Each lambda copies the old callback in its capture
// before the member is overwritten; a reference to the member would make the wrapper call itself
// without end. The check is held by reference and must outlive the returned reports.
TPollReports CheckedOn(TPollReports reports, TThreadCheck& check)
{
    reports.AddFrame = [&check, add = reports.AddFrame](TFrameDirection direction, TMBFrame frame) {
        check.Here();
        add(direction, std::move(frame));
    };
    reports.SetRegisterValue = [&check, set = reports.SetRegisterValue](std::uint16_t reg,
                                                                        std::uint16_t value) {
        check.Here();
        set(reg, value);
    };
    reports.ShowStatistics = [&check, show = reports.ShowStatistics] {
        check.Here();
        show();
    };
    reports.ShowProcess = [&check, show = reports.ShowProcess](bool isRequest, bool success,
                                                               std::int32_t number) {
        check.Here();
        show(isRequest, success, number);
    };
    // This report may be unset. Wrapping it regardless would make it look set, and the wrapper
    // would then call an empty function.
    if (reports.AttemptTimed)
        reports.AttemptTimed =
            [&check, timed = reports.AttemptTimed](const TReadTiming& timing,
                                                   std::chrono::system_clock::time_point at) {
                check.Here();
                timed(timing, at);
            };
    return reports;
}

// One scripted poll, played once directly and once on the worker. Results are taken from the
// front, and a failed write uses up no read: the third row scripts two writes but a single read.
struct TScenario {
    const char* Name;
    TPollInputs Inputs;
    std::deque<bool> Writes;
    std::deque<TScriptedRead> Reads;
    bool Timed;
};

// Builds a read with function 3 from register 100. Inputs(5, 3) asks for five registers, matching
// answers with 0A (ten) data bytes, in at most three attempts.
TPollInputs Inputs(std::int32_t second, std::int32_t failTryCount)
{
    TPollInputs inputs;
    inputs.Address = 1;
    inputs.Function = 3;
    inputs.First = 100;
    inputs.Second = second;
    inputs.RespondDelay = 1;
    inputs.FailTryCount = failTryCount;
    return inputs;
}

} // namespace

// Each scenario first runs on this thread as the reference, then through the worker with the same
// script. The worker run must give the same reports, port calls and counters, each on its proper
// thread.
TEST(PollOnWorker, ReportsReachTheGuiThreadInTheOrderOfAPollOnOneThread)
{
    // QCoreApplication keeps a reference to argc, so the variable has to live as long as the
    // application.
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    const ByteString fiveValues = Bytes("01 03 0A 00 01 00 02 00 03 00 04 00 05 CF 24");
    // Differs from the good answer only in its last byte, 25 for 24, so the length is right and
    // the CRC alone fails.
    const ByteString badCrc = Bytes("01 03 0A 00 01 00 02 00 03 00 04 00 05 CF 25");
    // clang-format off
    const std::vector<TScenario> rows = {
        {"silent slave, three attempts", Inputs(5, 3), {true, true, true},
         {Silence, Silence, Silence}, false},
        {"bad CRC, then five registers, timed", Inputs(5, 3), {true, true},
         {{true, badCrc}, {true, fiveValues}}, true},
        {"failed writes, then an exception", Inputs(5, 3), {false, true},
         {{true, Bytes("01 83 02 C0 F1")}}, false},
    };
    // clang-format on
    for (const TScenario& row : rows) {
        SCOPED_TRACE(row.Name);
        TScriptedPoll direct;
        direct.Port.WriteResults = row.Writes;
        direct.Port.ReadResults = row.Reads;
        direct.Port.Timed = row.Timed;
        // Starting from 7 rather than 0 shows that a poll adds to the counters it is given, and
        // gives the GUI record a value recognisable before its first update.
        direct.Statistics.Requests = 7;
        direct.Run(row.Inputs);

        TScriptedPoll scripted;
        scripted.Port.WriteResults = row.Writes;
        scripted.Port.ReadResults = row.Reads;
        scripted.Port.Timed = row.Timed;
        // The GUI thread's record, which the statistics report alone changes.
        TMBStatistics shown;
        shown.Requests = 7;
        TThreadCheck gui{std::this_thread::get_id()};
        std::vector<std::string> guiLog;
        std::vector<std::string> portLog;
        std::vector<std::string> shownBeforeStatistics;
        TPollReports onGui = CheckedOn(scripted.Reports(shown, guiLog), gui);
        // Wraps the checked callback once more to note what the GUI record holds each time a
        // request is shown, before any statistics report of that poll.
        onGui.ShowProcess = [&, show = onGui.ShowProcess](bool isRequest, bool success,
                                                          std::int32_t number) {
            if (isRequest)
                shownBeforeStatistics.push_back(StatisticsText(shown));
            show(isRequest, success, number);
        };
        auto reports = std::make_shared<const TPollReports>(onGui);
        // The worker's own record, a copy that starts at the same 7. The job counts in it without
        // a lock, so the test reads it only after the job has ended.
        TMBStatistics counted = shown;
        std::int32_t attemptIndex = -1;
        std::atomic<int> portCallsOnGui = 0;
        // A plain bool is enough: the end callback sets it on the GUI thread, where RunUntil also
        // reads it. The check of gui.Strays would reveal a callback on another thread.
        bool ended = false;

        // Declared after everything the job captures, so it is destroyed first, also when an
        // ASSERT leaves the test early.
        TPortWorker worker;
        worker.Start(
            [&] {
                TPollPort port = scripted.PollPort(portLog);
                port.WriteBytes = [&, write = port.WriteBytes](const ByteString& bytes) {
                    if (std::this_thread::get_id() == gui.Expected)
                        ++portCallsOnGui;
                    return write(bytes);
                };
                // The poll itself runs inside the job. Its reports go through the queue, while
                // counted and attemptIndex are written directly from the worker.
                PollOnce(port, row.Inputs, QueuedPollReports(worker, reports, counted, shown),
                         counted, attemptIndex);
            },
            [&] {
                gui.Here();
                // Logged among the reports so that the comparison also proves the end callback
                // comes after the last of them.
                guiLog.push_back("ended");
                ended = true;
            });
        ASSERT_TRUE(RunUntil([&] { return ended; }));
        scripted.ExpectUsedUp();

        // The direct run has one log for both kinds of event. With two threads the interleaving is
        // not fixed, so only the order within each kind is compared.
        std::vector<std::string> expectedGui = Only(direct.Events, false);
        expectedGui.push_back("ended");
        EXPECT_EQ(guiLog, expectedGui);
        EXPECT_EQ(portLog, Only(direct.Events, true));
        EXPECT_EQ(gui.Strays, 0);
        EXPECT_EQ(portCallsOnGui, 0);
        EXPECT_EQ(StatisticsText(shown), StatisticsText(direct.Statistics));
        EXPECT_EQ(StatisticsText(counted), StatisticsText(direct.Statistics));
        EXPECT_EQ(attemptIndex, direct.AttemptIndex);
        EXPECT_EQ(scripted.AttemptTurnarounds, direct.AttemptTurnarounds);
        // Requests must still read 7 at every request shown, even at the third attempt: what the
        // worker has counted so far may not show through early.
        for (const std::string& before : shownBeforeStatistics)
            EXPECT_EQ(before, "statistics Requests=7");
        EXPECT_FALSE(worker.Busy());
    }
}

// A report handed over before a read reaches the GUI thread while the worker is still reading.
TEST(PollOnWorker, ARequestShowsWhileItsAnswerIsAwaited)
{
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    TScriptedPoll scripted;
    scripted.Port.WriteResults = {true};
    scripted.Port.ReadResults = {{true, WithModbusCRC(Bytes("01 03 02 12 34"))}};
    // Set on the GUI thread and awaited by the worker inside its read, which ties the two threads
    // together in the order under test.
    std::promise<void> requestShown;
    std::vector<std::string> guiLog;
    std::vector<std::string> portLog;
    TMBStatistics shown;
    TPollReports onGui = scripted.Reports(shown, guiLog);
    onGui.AddFrame = [&, add = onGui.AddFrame](TFrameDirection direction, TMBFrame frame) {
        // Inputs(1, 1) allows one attempt and so one TX frame. A second set_value on the same
        // promise would throw.
        if (direction == TX)
            requestShown.set_value();
        add(direction, std::move(frame));
    };
    auto reports = std::make_shared<const TPollReports>(onGui);
    TMBStatistics counted;
    std::int32_t attemptIndex = 0;
    bool shownInTime = false;
    bool ended = false;

    TPortWorker worker;
    worker.Start(
        [&] {
            TPollPort port = scripted.PollPort(portLog);
            port.ReadBytes = [&, read = port.ReadBytes](ByteString& bytes) {
                // The wait is bounded: if reports came only after the poll, it would run out and
                // leave shownInTime false instead of blocking both threads for good.
                shownInTime = requestShown.get_future().wait_for(5s) == std::future_status::ready;
                return read(bytes);
            };
            PollOnce(port, Inputs(1, 1), QueuedPollReports(worker, reports, counted, shown),
                     counted, attemptIndex);
        },
        [&] { ended = true; });
    // The bound is longer than the 5 s wait inside the read, so a late report fails at shownInTime
    // and not here.
    ASSERT_TRUE(RunUntil([&] { return ended; }, 10s));
    EXPECT_TRUE(shownInTime);
    ASSERT_FALSE(guiLog.empty());
    EXPECT_EQ(guiLog.back(), "True");
}

// The reports reach the GUI thread in batches, and a busy GUI thread takes them later still:
// each carries the time its event had on the worker, not the time it was handed over.
TEST(PollOnWorker, ReportsCarryTheTimesOfTheirEventsNotOfTheHandOver)
{
    using TWall = std::chrono::system_clock;
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    TScriptedPoll scripted;
    // Makes the poll read through AwaitAnswer, which is wrapped below to take the times around
    // each read.
    scripted.Port.Timed = true;
    scripted.Port.WriteResults = {true, true};
    // The first answer ends in 00 00, which is not its CRC, so that attempt fails and the second,
    // with a proper CRC, completes the poll.
    scripted.Port.ReadResults = {{true, Bytes("01 03 02 12 34 00 00")},
                                 {true, WithModbusCRC(Bytes("01 03 02 12 34"))}};
    // Told by the port on the worker, read on the GUI thread once the job is done.
    std::vector<TWall::time_point> written, readsBegun, readsEnded;
    std::vector<std::pair<TFrameDirection, TWall::time_point>> frames;
    std::vector<TWall::time_point> attempts;
    std::vector<std::string> guiLog;
    std::vector<std::string> portLog;
    TMBStatistics shown;
    TPollReports onGui = scripted.Reports(shown, guiLog);
    onGui.AddFrame = [&](TFrameDirection direction, TMBFrame frame) {
        // In a lambda, ASSERT leaves only the lambda. A frame without a time is then missing from
        // the list, and the later size check stops the test.
        ASSERT_TRUE(frame.At.has_value());
        frames.emplace_back(direction, *frame.At);
    };
    onGui.AttemptTimed = [&](const TReadTiming&, TWall::time_point at) { attempts.push_back(at); };
    auto reports = std::make_shared<const TPollReports>(onGui);
    TMBStatistics counted;
    std::int32_t attemptIndex = 0;
    std::promise<void> jobDone;
    bool ended = false;

    TPortWorker worker;
    worker.Start(
        [&] {
            TPollPort port = scripted.PollPort(portLog);
            port.WriteBytes = [&, write = port.WriteBytes](const ByteString& bytes) {
                const bool taken = write(bytes);
                // Taken after the write returns, so it is a lower bound for the time of the
                // request's frame; the start of the read is the upper one.
                written.push_back(TWall::now());
                return taken;
            };
            port.AwaitAnswer = [&, await = port.AwaitAnswer](std::int32_t waitMs, ByteString& bytes,
                                                             const TAnswerScan& scan,
                                                             TReadTiming& timing) {
                readsBegun.push_back(TWall::now());
                const bool read = await(waitMs, bytes, scan, timing);
                readsEnded.push_back(TWall::now());
                return read;
            };
            PollOnce(port, Inputs(1, 2), QueuedPollReports(worker, reports, counted, shown),
                     counted, attemptIndex);
            // The last step of the job. Waiting on this future does not run the event loop, so no
            // report is delivered meanwhile.
            jobDone.set_value();
        },
        [&] { ended = true; });
    // The GUI thread is held until the whole poll has run on the worker.
    ASSERT_EQ(jobDone.get_future().wait_for(10s), std::future_status::ready);
    // Every report is delivered after this instant, so a time stamped at delivery would be later
    // than it and fail the bounds below.
    const TWall::time_point handOver = TWall::now();
    ASSERT_TRUE(RunUntil([&] { return ended; }));

    // Two requests, then the last response alone.
    ASSERT_EQ(written.size(), 2u);
    ASSERT_EQ(readsEnded.size(), 2u);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(attempts.size(), 2u);
    for (std::size_t attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(frames[attempt].first, TX);
        EXPECT_GE(frames[attempt].second, written[attempt]);
        EXPECT_LE(frames[attempt].second, readsBegun[attempt]);
        EXPECT_GE(attempts[attempt], readsEnded[attempt]);
        // The first attempt must be timed before the second request is written. The last has no
        // following write, so the hand-over bounds it.
        EXPECT_LE(attempts[attempt], attempt == 0 ? written[1] : handOver);
    }
    EXPECT_EQ(frames[2].first, RX);
    // The response's frame and the attempt that brought it carry the same time point, hence
    // equality and not a range.
    EXPECT_EQ(frames[2].second, attempts[1]);
    EXPECT_LT(frames[2].second, handOver);
}

// Steps the job through three reports, one shown, one queued and one made after the stop, then
// checks that only the first arrives and that the worker can be used again.
TEST(PortWorker, StopEndsTheJobsSleepAndDropsWhatIsNotHandedOver)
{
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    TPortWorker worker;
    std::vector<std::string> shown;
    std::promise<void> handedOver;
    std::atomic<bool> queued = false;
    std::atomic<bool> stopSeen = false;
    bool ended = false;
    worker.Start(
        [&] {
            worker.Report([&] { shown.push_back("before"); });
            // Holds the job until the first report has been shown, so the second is surely a
            // separate hand-over.
            handedOver.get_future().wait_for(5s);
            worker.Report([&] { shown.push_back("queued"); });
            // Set only after Report has returned, so whoever sees it true knows the second report
            // is in the queue.
            queued = true;
            // A full minute, against the 10 s allowed to Stop below: the test passes only if Stop
            // cuts the sleep short.
            worker.Sleep(60'000);
            stopSeen = worker.StopRequested();
            worker.Report([&] { shown.push_back("after"); });
        },
        [&] { ended = true; });
    ASSERT_TRUE(RunUntil([&] { return !shown.empty(); }));
    EXPECT_TRUE(worker.Busy());
    // The GUI thread learns of the second report but has not taken it over when Stop comes.
    handedOver.set_value();
    const auto bound = std::chrono::steady_clock::now() + 5s;
    // Yields instead of using RunUntil, which would run the event loop and could deliver the
    // second report during the wait.
    while (!queued && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    ASSERT_TRUE(queued);
    QCoreApplication::processEvents();

    const auto before = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    // Readable right after Stop because Stop returns only once the job has run to its end.
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(worker.Busy());
    // The port waits of a job watch the wake-up, which Stop leaves readable.
    const auto wakeUp = [&worker] {
        return WaitFor(worker.WakeDescriptor(), POLLIN, std::chrono::steady_clock::now() + 1ms);
    };
    EXPECT_EQ(wakeUp(), TWait::Ready);
    // Gives any leftover event its chance to arrive, so the checks below prove that the reports
    // were dropped and not merely late.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, std::vector<std::string>{"before"});
    // A stopped job's end callback is dropped along with its reports.
    EXPECT_FALSE(ended);

    // The next jobs start afresh, on the same thread, and their reports come while they run.
    std::thread::id first;
    std::thread::id second;
    std::promise<void> seen;
    bool seenInTime = false;
    // Starts as the opposite of the expected value, so the check cannot pass unless the job really
    // looked.
    TWait nextJobsWakeUp = TWait::Ready;
    // The end callback starts another job from within itself, so the worker has to accept a new
    // job at that point. Only that second job sets ended.
    worker.Start(
        [&] {
            nextJobsWakeUp = wakeUp();
            first = std::this_thread::get_id();
            worker.Report([&] { seen.set_value(); });
            seenInTime = seen.get_future().wait_for(5s) == std::future_status::ready;
        },
        [&] { worker.Start([&] { second = std::this_thread::get_id(); }, [&] { ended = true; }); });
    ASSERT_TRUE(RunUntil([&] { return ended; }, 10s));
    EXPECT_TRUE(seenInTime);
    // The wake-up left readable by Stop must be cleared for a new job, or its port waits would end
    // at once.
    EXPECT_EQ(nextJobsWakeUp, TWait::TimedOut);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::this_thread::get_id());
    // What the stopped job had queued is gone for good, not handed to a later job's windows.
    EXPECT_EQ(shown, std::vector<std::string>{"before"});
}
