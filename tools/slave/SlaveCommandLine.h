#pragma once

#include "tools/slave/SimSlave.h"

#include <string>
#include <vector>

struct TSlaveCommandLine {
    TSimSlaveOptions Options;
    std::string Link;
    bool Help = false;
    bool Version = false;
    // Why the command line was refused; empty when it was taken.
    std::string Error;
};

// arguments without the program's name; defaultLink is the link path without --link.
TSlaveCommandLine ParseSlaveCommandLine(const std::vector<std::string>& arguments,
                                        const std::string& defaultLink);
std::string SlaveUsage(const std::string& defaultLink);
