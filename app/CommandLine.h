#pragma once

#include <string>
#include <vector>

enum class TCommandLineAction { RunWindows, ShowHelp, ShowVersion, Refuse };

// Read before the application object exists, so --help and --version need no display. Qt's
// own options (-platform NAME and the like) are let through for the application object.
TCommandLineAction ReadCommandLine(const std::vector<std::string>& arguments, std::string& refusal);
std::string ProgramUsage();
