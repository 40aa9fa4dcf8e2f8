#pragma once

#include "support/WatchedProcess.h"

#include <string>
#include <utility>
#include <vector>

// mbtester-slave (MB_SLAVE_PROGRAM, defined by the test target) as a child process whose output
// the test reads, with runtimeFolder as its XDG_RUNTIME_DIR.
class TSlaveProgram : public TWatchedProcess {
public:
    TSlaveProgram(std::vector<std::string> arguments, const std::string& runtimeFolder)
        : TWatchedProcess(WithProgram(std::move(arguments)), {"XDG_RUNTIME_DIR=" + runtimeFolder})
    {
    }

    // The device path the slave printed; empty when it printed none.
    std::string Device() { return LineAfter("Device: "); }

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), MB_SLAVE_PROGRAM);
        return arguments;
    }
};
