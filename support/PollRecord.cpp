/*
 * Fills a TPollReports with callbacks that store what a poll reports in this record. Frames and
 * the answer flag are overwritten by later ones, while rows and timings pile up.
 */
#include "support/PollRecord.h"

#include <chrono>
#include <thread>

TPollReports TPollRecord::Reports(TSleep sleep)
{
    TPollReports reports;
    reports.AddFrame = [this](TFrameDirection direction, TMBFrame frame) {
        (direction == TX ? Sent : Shown) = std::move(frame);
    };
    reports.SetRegisterValue = [this](std::uint16_t reg, std::uint16_t value) {
        Rows.emplace_back(reg, value);
    };
    reports.ShowStatistics = [] {};
    // A request's outcome is passed over, so Answered keeps its former value until a response is
    // reported.
    reports.ShowProcess = [this](bool isRequest, bool success, std::int32_t) {
        if (!isRequest)
            Answered = success;
    };
    if (sleep == TSleep::Real)
        reports.Sleep = [](std::int32_t ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
    else
        reports.Sleep = [](std::int32_t) {};
    reports.AttemptTimed = [this](const TReadTiming& timing, auto) { Timings.push_back(timing); };
    return reports;
}
