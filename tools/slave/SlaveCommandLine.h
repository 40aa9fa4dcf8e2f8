#pragma once

#include "tools/slave/SimSlave.h"
#include "tools/slave/SlaveTcp.h"

#include <optional>
#include <string>
#include <vector>

struct TSlaveCommandLine {
    TSimSlaveOptions Options;
    std::string Link;
    // Serves over TCP instead of a pseudo-terminal.
    std::optional<TSlaveEndpoint> Tcp;
    bool Help = false;
    bool Version = false;
    // Why the command line was refused; empty when it was taken.
    std::string Error;
};

// arguments without the program's name; defaultLink is the link path without --link.
TSlaveCommandLine ParseSlaveCommandLine(const std::vector<std::string>& arguments,
                                        const std::string& defaultLink);
std::string SlaveUsage(const std::string& defaultLink);
