#pragma once

#include "modbus/CheckReport.h"
#include "modbus/PollCycle.h"
#include "modbus/SlaveCheck.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class TMBPort;
class TPortWorker;

// The open port as a window that works the line itself (the check, the raw send) sees it; its
// jobs reach the port itself only on the worker (StartLineJob).
struct TOpenLine {
    // Its name and, on a serial line, the settings the device took (a baud rate of 0 when none
    // took).
    TLineDescription Line;
    TCheckLink Link = TCheckLink::Serial;
};

// What such a window takes from the main window.
struct TLineHost {
    // The main window's poll settings a window starts from.
    struct TPollSettings {
        std::int32_t RespondDelay = 0;
        std::int32_t FailTryCount = 1;
    };

    // Why the port cannot be lent now (polling, a scan, a TCP port connecting, another window's
    // job); empty when it can.
    std::function<QString()> PortRefusal;
    // The open port; nothing when none is open.
    std::function<std::optional<TOpenLine>()> OpenLine;
    // The port object for the worker's jobs; it stays the main window's, and is not replaced
    // while lent.
    std::function<TMBPort&()> Port;
    // Lends the port out with the main window's read interval applied, as ON applies it. While
    // lent, nothing polls, scans or replaces it, and the other windows refuse with refusal.
    // An empty refusal gives the port back.
    std::function<void(const QString& refusal)> LendPort;
    std::function<TPollSettings()> PollSettings;
    // "Start Register": where the check first looks for items to read. Throws the integer rule's
    // error when the field holds no number.
    std::function<std::int32_t()> StartRegister;
    // Rows for the monitor, on the GUI thread.
    std::function<void(TFrameDirection direction, TMBFrame frame)> AddFrame;
    TPortWorker& Worker;
};
