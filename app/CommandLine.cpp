/*
 * Sorts the program's arguments into one action: run, show help, show the version, or refuse with
 * a message for the caller to print. The arguments are read left to right and the first one that
 * settles the matter ends the reading, so an unknown option before --help is refused. Qt's options
 * are only checked by name and stepped over; their values are not looked at.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <array>

namespace {

// Qt's options, as QGuiApplication and QApplication take them, with one dash or two.
constexpr std::array<const char*, 12> QtOptionsWithValue = {"platform",        "platformpluginpath",
                                                            "platformtheme",   "plugin",
                                                            "qwindowgeometry", "qwindowicon",
                                                            "qwindowtitle",    "style",
                                                            "stylesheet",      "session",
                                                            "display",         "geometry"};
constexpr std::array<const char*, 5> QtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                "sync"};

bool Among(const auto& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TCommandLineAction ReadCommandLine(const std::vector<std::string>& arguments, std::string& refusal)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help")
            return TCommandLineAction::ShowHelp;
        if (argument == "--version")
            return TCommandLineAction::ShowVersion;
        std::string name = argument.substr(argument.starts_with("--") ? 2 : 1);
        // A value may be attached: "--style=fusion" gives the name "style". Without '=', find
        // returns npos and the substr below keeps the whole name.
        const std::size_t equals = name.find('=');
        const bool valueAttached = equals != std::string::npos;
        name = name.substr(0, equals);
        // The dash test is needed because the first character was cut off unseen: without it
        // "xreverse" would pass as "reverse".
        if (argument.starts_with('-') && Among(QtFlags, name))
            continue;
        if (argument.starts_with('-') && Among(QtOptionsWithValue, name)) {
            // The index moves only when no value is attached, stepping over the next argument, so
            // in "-style --help" the second word is the style's value. With "-style" last of one
            // argument, i becomes 1, equal to the size, and it is refused.
            if (!valueAttached && ++i >= arguments.size()) {
                refusal = argument + " needs a value";
                return TCommandLineAction::Refuse;
            }
            continue;
        }
        refusal = "unknown option '" + argument + "'";
        return TCommandLineAction::Refuse;
    }
    return TCommandLineAction::RunWindows;
}

std::string ProgramUsage()
{
    return "Usage: mbtester [OPTION]...\n"
           "MB Tester TOLVEM: a Modbus master that polls a slave over a serial port (RTU), over\n"
           "Modbus TCP or RTU over TCP, with functions 01 to 06, 15 and 16, and shows its\n"
           "registers, the traffic, the statistics and plots; it also checks a slave against\n"
           "the protocol. It reads and writes its settings file MB.ini in the current folder.\n"
           "mbtester-slave is a slave to poll without hardware.\n"
           "\n"
           "  -h, --help        show this and exit\n"
           "      --version     show the version and exit\n"
           "\n"
           "Qt's own options are taken as well: -platform NAME, -style NAME, -stylesheet FILE,\n"
           "-geometry WxH+X+Y, -display NAME, -reverse and the like.\n";
}
