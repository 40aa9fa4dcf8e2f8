/*
 * Adapts a line job to the port worker. It takes the real hooks, redirects frames to the GUI
 * thread and sleeps to the worker, and hands the job to StartPortJob with those hooks bound in.
 */
#include "ui/LineOnWorker.h"

#include "ui/PollOnWorker.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

void StartLineJob(TPortWorker& worker, TMBPort& port,
                  std::function<void(TPollPort& link, const TLineHooks& hooks)> job,
                  std::function<void()> ended,
                  std::function<void(TFrameDirection direction, TMBFrame frame)> addFrame)
{
    using TAddFrame = std::function<void(TFrameDirection, TMBFrame)>;
    // Shared rather than copied on the worker thread, where only the GUI thread may call it.
    const auto onGui = std::make_shared<const TAddFrame>(std::move(addFrame));
    TLineHooks hooks = RealLineHooks();
    // Both hooks hold worker by reference, so it has to outlive the job.
    hooks.AddFrame = [&worker, onGui](TFrameDirection direction, TMBFrame frame) {
        worker.Report([onGui, direction, frame = std::move(frame)]() mutable {
            (*onGui)(direction, std::move(frame));
        });
    };
    hooks.Sleep = [&worker](std::int64_t microseconds) {
        // Rounds up: 1500 microseconds give (1500 + 999) / 1000 = 2 ms, and a negative wait counts
        // as 0.
        const std::int64_t milliseconds = (std::max<std::int64_t>(0, microseconds) + 999) / 1000;
        // Capped before the cast, as a longer wait would not fit in 32 bits.
        worker.Sleep(static_cast<std::int32_t>(
            std::min<std::int64_t>(milliseconds, std::numeric_limits<std::int32_t>::max())));
    };
    StartPortJob(
        worker, port,
        [job = std::move(job), hooks = std::move(hooks)](TPollPort& link) { job(link, hooks); },
        std::move(ended));
}
