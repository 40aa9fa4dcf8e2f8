// The two largest polls of the new functions: 2000 coils read (01) and shown in the registers
// window, and 123 registers written (16). Each is timed through the engine alone (a scripted
// port that answers at once) and through a real port on a pseudo-terminal to a libmodbus slave.
// Figures per poll: wall time, median and worst, and the CPU of this thread.

#include "modbus/PollCycle.h"
#include "serial/ComPorts.h"
#include "support/ModbusSlave.h"
#include "support/ScriptedPort.h"
#include "ui/RegistersForm.h"

#include <QApplication>
#include <QTreeView>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Polls = 200;
constexpr std::int32_t Coils = 2000;
constexpr std::int32_t Registers = 123;

double ClockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Shows what the poll set, as the window would before the next event.
void Settle(TRegisters& form)
{
    QCoreApplication::processEvents();
    form.ListView1->viewport()->repaint();
}

TPollReports Reports(TRegisters* form, bool& answered)
{
    TPollReports reports;
    reports.AddFrame = [](TFrameDirection, TMBFrame) {};
    reports.SetRegisterValue = [form](std::uint16_t reg, std::uint16_t value) {
        if (form)
            form->SetRegisterValue(reg, value);
    };
    reports.ShowStatistics = [] {};
    reports.ShowProcess = [&answered](bool isRequest, bool success, std::int32_t) {
        if (!isRequest)
            answered = success;
    };
    reports.Sleep = [](std::int32_t) {};
    return reports;
}

// Runs poll Polls times and prints its figures; every poll must be answered.
void Report(const char* name, const std::function<bool()>& poll)
{
    std::vector<double> ms;
    int answered = 0;
    const double cpuStart = ClockMs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < Polls; ++i) {
        const double start = ClockMs(CLOCK_MONOTONIC);
        answered += poll() ? 1 : 0;
        ms.push_back(ClockMs(CLOCK_MONOTONIC) - start);
    }
    const double cpuMs = (ClockMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / Polls;
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %6.2f ms  worst %6.2f ms  CPU %5.2f ms  answered %d of %d\n", name,
                ms[ms.size() / 2], ms.back(), cpuMs, answered, Polls);
}

TPollInputs CoilRead()
{
    TPollInputs inputs;
    inputs.Function = ReadCoils;
    inputs.First = TModbusSlave::FirstRegister;
    inputs.Second = Coils;
    return inputs;
}

TPollInputs RegisterWrite()
{
    TPollInputs inputs;
    inputs.Function = WriteMultipleRegisters;
    inputs.First = TModbusSlave::FirstRegister;
    for (std::int32_t i = 0; i < Registers; ++i)
        inputs.Values.push_back(0x1000 + i);
    return inputs;
}

// The answer a slave gives, so that the engine alone can be timed.
ByteString ScriptedAnswer(const TPollInputs& inputs)
{
    if (inputs.Function == WriteMultipleRegisters) {
        const ByteString request = PollRequest(inputs);
        return WithModbusCRC(ByteString(request.begin(), request.begin() + 6));
    }
    ByteString answer{1, ReadCoils, static_cast<std::uint8_t>((Coils + 7) / 8)};
    for (std::int32_t i = 0; i < (Coils + 7) / 8; ++i)
        answer.push_back(static_cast<std::uint8_t>(i * 37));
    return WithModbusCRC(answer);
}

void BenchEngine(const char* name, const TPollInputs& inputs, TRegisters* form)
{
    const ByteString answer = ScriptedAnswer(inputs);
    Report(name, [&] {
        TScriptedPort script;
        script.WriteResults = {true};
        script.ReadResults = {{true, answer}};
        TPollPort port = script.Port();
        bool answered = false;
        TMBStatistics statistics;
        std::int32_t attemptIndex = 0;
        PollOnce(port, inputs, Reports(form, answered), statistics, attemptIndex);
        if (form)
            Settle(*form);
        return answered;
    });
}

void BenchLine(const char* name, const TPollInputs& inputs, TRegisters* form)
{
    TModbusSlave slave(1);
    TComPort port;
    port.SetPortName(slave.PortPath());
    port.SetParams(115200, 8, OneStopBit, NoParity);
    // The tool's default: the answer's length ends the read, not a silence.
    port.SetReadInterval(1);
    TPollPort line = PollPortOf(port);
    Report(name, [&] {
        bool answered = false;
        TMBStatistics statistics;
        std::int32_t attemptIndex = 0;
        PollOnce(line, inputs, Reports(form, answered), statistics, attemptIndex);
        if (form)
            Settle(*form);
        return answered && slave.WaitUntilIdle();
    });
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRegisters form;
    form.show();
    // The rows follow the fields before ON, not at each poll.
    form.FillRows(TModbusSlave::FirstRegister, Coils);
    Settle(form);

    BenchEngine("01, 2000 coils: engine", CoilRead(), nullptr);
    BenchEngine("01, 2000 coils: engine and registers window", CoilRead(), &form);
    BenchLine("01, 2000 coils: pty to libmodbus, registers window", CoilRead(), &form);
    BenchEngine("16, 123 registers: engine", RegisterWrite(), nullptr);
    BenchLine("16, 123 registers: pty to libmodbus", RegisterWrite(), nullptr);
    return 0;
}
