// mbtester-slave: the simulated Modbus slave, on a pseudo-terminal or over TCP, to poll without
// hardware.
#include "settings/PortNames.h"
#include "tools/slave/SlaveCommandLine.h"
#include "tools/slave/SlaveLine.h"
#include "tools/slave/SlaveLink.h"
#include "tools/slave/SlaveTcp.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace {

// Joins the addresses with commas and no spaces: 1, 2 and 17 give "1,2,17", and an empty list
// gives "". std::to_string takes each byte as a number, where streaming it would print a
// character.
std::string AddressList(const std::vector<std::uint8_t>& addresses)
{
    std::string list;
    for (const std::uint8_t address : addresses)
        list += (list.empty() ? "" : ",") + std::to_string(address);
    return list;
}

// Signals arrive as a readable descriptor, so the serving loop's one wait sees them.
int StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    // Blocking has to come before the descriptor is of use: a signal left unblocked would take its
    // default action and end the process, so the serving loop would never return and the link
    // would stay behind.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

void Say(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    // Standard output into a pipe or file is buffered in blocks; without the flush a reader there
    // would see events late.
    std::fflush(stdout);
}

// Needs line.Tcp to hold a value, which Serve tests before the call. Closes stop itself once
// serving has ended.
int ServeOverTcp(const TSlaveCommandLine& line, int stop)
{
    const TSlaveEndpoint& endpoint = *line.Tcp;
    // Listening comes before the message, so that with port 0 the name printed can carry the port
    // really bound.
    const int listener = ListenOn(endpoint);
    TSimSlave slave(line.Options);
    const char* link = endpoint.Link == TTcpLink::ModbusTcp ? "Modbus TCP" : "RTU over TCP";
    std::printf("Listening: %s\n%s, addresses %s, registers %d-%d, one client at a time. Ctrl+C "
                "ends.\n",
                ListeningName(listener, endpoint.Link).c_str(), link,
                AddressList(line.Options.Addresses).c_str(), line.Options.FirstRegister,
                line.Options.LastRegister);
    std::fflush(stdout);
    // Blocks until one of the signals makes stop readable; only then are the replies counted.
    ServeTcp(listener, endpoint.Link, slave, stop, Say);
    close(listener);
    std::printf("Stopped after %d replies.\n", slave.Replies());
    close(stop);
    return 0;
}

int Serve(const TSlaveCommandLine& line)
{
    // The signals are redirected before the pseudo-terminal and its link exist, so that a Ctrl+C
    // from here on still leads through RemoveLink below.
    const int stop = StopSignals();
    if (stop < 0) {
        std::perror("mbtester-slave: signalfd");
        return 1;
    }
    if (line.Tcp)
        return ServeOverTcp(line, stop);
    TPtyPair pty;
    TSimSlave slave(line.Options);
    const std::string folder = SimulatedSlaveFolder();
    std::string refused;
    // The folder is prepared for the default link alone; a link named elsewhere gets none made
    // here. Both steps report by text, an empty one meaning success, and the link is tried only
    // when the folder was not refused.
    if (!folder.empty() && line.Link == SimulatedSlaveLink())
        refused = MakePrivateFolder(folder);
    if (refused.empty())
        refused = PlaceLink(line.Link, pty.SlavePath());
    if (!refused.empty()) {
        std::fprintf(stderr, "mbtester-slave: %s\n", refused.c_str());
        return 1;
    }
    std::printf("Device: %s\nLink: %s\nAddresses %s, registers %d-%d. Ctrl+C ends.\n",
                pty.SlavePath().c_str(), line.Link.c_str(),
                AddressList(line.Options.Addresses).c_str(), line.Options.FirstRegister,
                line.Options.LastRegister);
    std::fflush(stdout);
    ServeLine(pty.MasterFd(), slave, stop);
    RemoveLink(line.Link, pty.SlavePath());
    std::printf("Stopped after %d replies.\n", slave.Replies());
    close(stop);
    return 0;
}

} // namespace

// Exit codes: 0 after serving, help or version, 1 when serving could not start or threw, 2 for a
// command line in error. An error is looked at first, so it wins over help and version.
int main(int argc, char** argv)
{
    const std::string defaultLink = SimulatedSlaveLink();
    const TSlaveCommandLine line =
        ParseSlaveCommandLine(std::vector<std::string>(argv + 1, argv + argc), defaultLink);
    if (!line.Error.empty()) {
        std::fprintf(stderr, "mbtester-slave: %s\n\n%s", line.Error.c_str(),
                     SlaveUsage(defaultLink).c_str());
        return 2;
    }
    if (line.Help) {
        std::fputs(SlaveUsage(defaultLink).c_str(), stdout);
        return 0;
    }
    if (line.Version) {
        std::printf("mbtester-slave %s\n", MB_VERSION);
        return 0;
    }
    try {
        return Serve(line);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "mbtester-slave: %s\n", failure.what());
        return 1;
    }
}
