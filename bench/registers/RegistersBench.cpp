// Times the registers window with its view shown: a rebuild, a notation toggle and a change of
// the "Show as" format, each followed by the view's layout and a repaint, as the operator would
// wait for them; and filling 65536 rows in each format.
#include "ui/RegistersForm.h"
#include "ui/RegistersModel.h"

#include <QApplication>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Runs every case on one shared form, timing closures through Report; each timed closure ends in
// Settle, so layout and painting count towards its figure. Rows, scroll position, the "Show as"
// format and the global HexMode carry over from case to case. Each bench therefore sets up what it
// depends on before its timing starts.
constexpr int Runs = 25;

void Settle(TRegisters& form)
{
    // Posted work runs first, so the repaint shows its result; repaint paints at once, where
    // update would only schedule it and fall outside the timing.
    QCoreApplication::processEvents();
    form.ListView1->viewport()->repaint();
}

void Report(const char* name, const std::function<void()>& prepare,
            const std::function<void()>& measured)
{
    std::vector<double> ms;
    for (int run = 0; run < Runs; ++run) {
        // Runs before the clock starts, so resetting the form costs the figure nothing.
        prepare();
        const auto start = std::chrono::steady_clock::now();
        measured();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-46s median %7.2f ms  worst %7.2f ms\n", name, ms[ms.size() / 2], ms.back());
}

void FillAll(TRegisters& form, std::int32_t count)
{
    form.FillRows(0, count);
    // Register addresses have 16 bits, so rows beyond 65536 get no value here. The counter is
    // wider because a 16-bit one would wrap to 0 and never reach 65536.
    for (std::int32_t reg = 0; reg < std::min(count, 65536); ++reg)
        form.SetRegisterValue(static_cast<std::uint16_t>(reg), static_cast<std::uint16_t>(reg));
    Settle(form);
}

void BenchFillRows(TRegisters& form, std::int32_t count)
{
    char name[64];
    std::snprintf(name, sizeof name, "FillRows of %d rows", count);
    Report(
        name,
        [&] {
            // Shrinks the list to one row, so each timed run builds the rows anew.
            form.FillRows(0, 1);
            Settle(form);
        },
        [&] {
            form.FillRows(1000, count);
            Settle(form);
        });
}

void BenchToggle(TRegisters& form, std::int32_t count, bool scrolledToEnd)
{
    char name[64];
    std::snprintf(name, sizeof name, "toggle over %d filled rows%s", count,
                  scrolledToEnd ? ", at the end" : "");
    // From hex, so the rows past 65535 read as 0 and every later toggle runs to the end.
    HexMode = true;
    FillAll(form, count);
    QScrollBar* bar = form.ListView1->verticalScrollBar();
    // Read after FillAll has settled the view, because the maximum depends on the rows laid out.
    bar->setValue(scrolledToEnd ? bar->maximum() : 0);
    Settle(form);
    // Nothing is prepared: each toggle starts from the notation the previous one left.
    Report(
        name, [] {},
        [&] {
            form.ListView1DblClick();
            Settle(form);
        });
}

void BenchScroll(TRegisters& form, std::int32_t count)
{
    char name[64];
    std::snprintf(name, sizeof name, "scroll through %d rows, 20 steps", count);
    FillAll(form, count);
    QScrollBar* bar = form.ListView1->verticalScrollBar();
    Report(
        name,
        [&] {
            bar->setValue(0);
            Settle(form);
        },
        [&] {
            for (int step = 1; step <= 20; ++step) {
                // Dividing first keeps the product within the bar's maximum. The last step can
                // stop up to 19 short of it: a maximum of 1999 gives steps of 99 and ends at 1980.
                bar->setValue(bar->maximum() / 20 * step);
                Settle(form);
            }
        });
}

using TShowAs = TRegistersModel::TShowAs;

// Shared by the two format benches. In BenchShowAs the notation entry sets the format that is
// already in force, so its row shows the cost with no change of format.
const struct {
    const char* Name;
    TShowAs Format;
} Formats[] = {
    {"signed", TShowAs::Signed},
    {"binary", TShowAs::Binary},
    {"32-bit signed ABCD", TShowAs::Signed32ABCD},
    {"32-bit unsigned CDAB", TShowAs::Unsigned32CDAB},
    {"32-bit float ABCD", TShowAs::Float32ABCD},
    {"32-bit float CDAB", TShowAs::Float32CDAB},
    {"ASCII", TShowAs::Ascii},
    {"notation", TShowAs::Notation},
};

void BenchShowAs(TRegisters& form, std::int32_t count)
{
    // BenchToggle sets and works on the same global, so the notation is fixed here before filling.
    HexMode = false;
    FillAll(form, count);
    for (const auto& format : Formats) {
        char name[64];
        std::snprintf(name, sizeof name, "show %d rows as %s", count, format.Name);
        Report(
            name,
            [&] {
                // Every change starts from notation, so the rows do not depend on the order of the
                // table.
                form.Model->SetShowAs(TShowAs::Notation);
                Settle(form);
            },
            [&] {
                form.Model->SetShowAs(format.Format);
                Settle(form);
            });
    }
}

void BenchFillInFormat(TRegisters& form, std::int32_t count)
{
    for (const auto& format : Formats) {
        char name[64];
        std::snprintf(name, sizeof name, "fill %d rows shown as %s", count, format.Name);
        // Set before the timing, so the fill runs with the format in force and the switch itself
        // is not counted.
        form.Model->SetShowAs(format.Format);
        Report(
            name,
            [&] {
                form.FillRows(0, 1);
                Settle(form);
            },
            [&] { FillAll(form, count); });
    }
    // Leaves the form in notation whatever entry the table ends with.
    form.Model->SetShowAs(TShowAs::Notation);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRegisters form;
    form.show();
    // Gets the first layout and paint over with, so they do not fall into the first case.
    Settle(form);

    for (std::int32_t count : {65536, 262144, TRegistersModel::MaxRows})
        BenchFillRows(form, count);
    for (std::int32_t count : {65536, TRegistersModel::MaxRows}) {
        // Each call refills the rows, so the run at the end does not build on the one at the top.
        BenchToggle(form, count, false);
        BenchToggle(form, count, true);
    }
    BenchScroll(form, TRegistersModel::MaxRows);
    BenchShowAs(form, 65536);
    BenchFillInFormat(form, 65536);
    return 0;
}
