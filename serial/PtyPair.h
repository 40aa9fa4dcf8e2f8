#pragma once

#include "serial/ByteString.h"

#include <chrono>
#include <cstddef>
#include <string>

// One pseudo-terminal pair: a serial line whose far end this process plays. The slave side is
// what a TComPort opens by SlavePath(); the simulated slave, or a test, serves the master side.
// The slave is raw from the start, so nothing echoes before the port sets it up, and the pair
// holds a slave descriptor of its own as long as that pair lasts, so the master never sees a
// hang-up while a port closes and reopens. Termios calls on MasterFd() act on the slave's
// settings. Neither descriptor passes to child processes; both close in the destructor.
// Construction throws std::system_error when no pseudo-terminal can be had.
class TPtyPair {
public:
    TPtyPair();
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    const std::string& SlavePath() const { return Path; }
    // Non-blocking; -1 after CloseMaster.
    int MasterFd() const { return Master; }

    // Writes all bytes to the line, waiting up to bound for room; false if they did not all go.
    bool WriteMaster(const ByteString& bytes,
                     std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Reads until count bytes have come or bound has passed, and returns what came.
    ByteString ReadMaster(std::size_t count,
                          std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Waits until bytes written to the line have reached the port's input queue (the line hands
    // them over asynchronously); false if none are there within bound.
    bool WaitForPortInput(std::chrono::milliseconds bound = std::chrono::seconds(5)) const;
    // Models an unplugged adapter: the port's side sees a hang-up.
    void CloseMaster();

    // A name of the line that outlives Replug, as /dev/serial/by-id names an adapter: a symbolic
    // link to SlavePath(), made on first use in a folder of its own.
    const std::string& StablePath();
    // Models an adapter plugged in again after CloseMaster (which it implies): the old pair is
    // gone, a fresh one takes its place, and StablePath() points to the new SlavePath().
    void Replug();

private:
    void OpenPair();
    void ClosePair();

    int Master = -1;
    int Slave = -1;
    std::string Path;
    std::string LinkFolder;
    std::string Link;
};
