// The real mbtester on a virtual X server (run under xvfb-run): started in a fresh folder with an
// "MB.ini", it opens the libmodbus slave's port through the port dialog and is switched ON, as an
// operator would, by xdotool; after a few polls a SIGTERM closes its main window. Started again,
// a SIGTERM ends it while the port dialog is open. Each run must end with status 0 and print no
// sanitizer report, leaks included.
#include "serial/WaitFor.h"
#include "support/ChildProcess.h"
#include "support/ModbusSlave.h"
#include "support/TempDir.h"
#include "support/WatchedProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const MainWindowTitle = "^MB Tester TOLVEM$";
const char* const PortDialogTitle = "^FormPortSettings$";
constexpr int PollsToSee = 4;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Runs xdotool with arguments and returns what it printed; a failure or a hang is a failure.
std::string Xdotool(const std::vector<std::string>& arguments, bool mayFind = false)
{
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto deadline = Clock::now() + 10s;
    TWatchedProcess tool(command);
    const std::string printed = tool.ReadToEnd(10s);
    const std::optional<int> status = tool.WaitForExit(deadline - Clock::now());
    if (!status)
        Fail("xdotool did not finish: " + command[1]);
    // search exits with 1 when nothing matches yet.
    if (!(WIFEXITED(*status) && (WEXITSTATUS(*status) == 0 || mayFind)))
        Fail("xdotool " + command[1] + " failed: " + printed);
    return printed;
}

void WaitUntil(const std::function<bool()>& condition, Clock::duration bound,
               const std::string& what)
{
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > deadline)
            Fail("timed out waiting until " + what);
        WaitFor(-1, 0, std::min(deadline, Clock::now() + 50ms));
    }
}

// The visible top-level window of the program with that title, if any.
std::string FindWindow(pid_t pid, const char* title)
{
    const std::string found = Xdotool(
        {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", title}, true);
    return found.substr(0, found.find('\n'));
}

std::string WaitForWindow(pid_t pid, const char* title)
{
    std::string window;
    WaitUntil([&] { return !(window = FindWindow(pid, title)).empty(); }, 60s,
              std::string("a window titled ") + title + " shows");
    return window;
}

int WindowHeight(const std::string& window)
{
    const std::string shell = Xdotool({"getwindowgeometry", "--shell", window});
    const std::size_t at = shell.find("HEIGHT=");
    if (at == std::string::npos)
        Fail("no window height in: " + shell);
    return std::stoi(shell.substr(at + 7));
}

// A real pointer click (XTEST) at a point inside the window.
void Click(const std::string& window, int x, int y)
{
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

// Focus is the window manager's job, and there is none: the window gets it as one would give it.
// The typed text replaces what the focused list shows.
void TypeInto(const std::string& window, const std::string& text)
{
    Xdotool({"windowfocus", window});
    WaitUntil([&] { return Xdotool({"getwindowfocus"}).starts_with(window + "\n"); }, 10s,
              "window " + window + " has the focus");
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "15", text});
}

bool HoldsOpen(pid_t pid, const std::string& device)
{
    std::error_code ignored;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored))
        if (std::filesystem::read_symlink(fd.path(), ignored) == device)
            return true;
    return false;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HasSanitizerReport(const std::string& log)
{
    for (const char* marker : {"Sanitizer", "runtime error:", "==ERROR"})
        if (log.find(marker) != std::string::npos)
            return true;
    return false;
}

// The program running in a folder of its own, its output going to a log there.
struct TProgramRun {
    TProgramRun(const std::string& program, const std::string& suppressions)
    {
        Folder.WriteFile("MB.ini",
                         "PORT=COM1\r\nBR=9600\r\nDataBits=8\r\nStopBits=1\r\nParity=None\r\n"
                         "ReadIntervalTimeout=1\r\nRespondDelay=20\r\nFailTryCount=2\r\n"
                         "RequestDelay=1\r\n");
        const int log = open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const char* asan = std::getenv("ASAN_OPTIONS");
        App.emplace(std::vector<std::string>{program},
                    std::vector<std::string>{"QT_QPA_PLATFORM=xcb",
                                             std::string("ASAN_OPTIONS=") + (asan ? asan : "")
                                                 + ":detect_leaks=1",
                                             "LSAN_OPTIONS=suppressions=" + suppressions},
                    log);
        close(log);
    }

    pid_t Pid() const { return App->Child; }
    std::string Log() const { return ReadAll(LogPath); }

    // A SIGTERM must end it cleanly.
    void Terminate()
    {
        kill(Pid(), SIGTERM);
        const std::optional<int> status = App->WaitForExit(60s);
        const std::string output = Log();
        if (!status)
            Fail("mbtester did not end after SIGTERM:\n" + output);
        if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0 || HasSanitizerReport(output))
            Fail("mbtester ended with status " + std::to_string(*status) + ":\n" + output);
    }

    TTempDir Folder;
    const std::string LogPath = Folder.Path() + "/mbtester.log";
    std::optional<TChildProcess> App;
};

// The main window, and the height of its menu bar.
std::pair<std::string, int> WaitForMainWindow(pid_t pid)
{
    const std::string main = WaitForWindow(pid, MainWindowTitle);
    const int menuBarHeight = WindowHeight(main) - 297;
    std::printf("main window %s up, menu bar %d px\n", main.c_str(), menuBarHeight);
    return {main, menuBarHeight};
}

void RunSmoke(const std::string& program, const std::string& suppressions)
{
    TModbusSlave slave(1);
    TProgramRun run(program, suppressions);
    TTempDir& folder = run.Folder;
    const pid_t pid = run.Pid();
    try {
        const auto [main, menuBarHeight] = WaitForMainWindow(pid);
        Click(main, 30, menuBarHeight / 2);
        const std::string dialog = WaitForWindow(pid, PortDialogTitle);
        std::printf("port dialog %s up; typing %s\n", dialog.c_str(), slave.PortPath().c_str());
        TypeInto(dialog, slave.PortPath());
        Xdotool({"key", "Return"});
        Click(dialog, 101, 211);
        WaitUntil([&] { return HoldsOpen(pid, slave.PortPath()); }, 30s,
                  "the program holds " + slave.PortPath() + " open");
        WaitUntil([&] { return FindWindow(pid, PortDialogTitle).empty(); }, 30s,
                  "the port dialog has closed");

        Click(main, 352, menuBarHeight + 86);
        if (!slave.WaitForRequests(PollsToSee, 30s))
            Fail("the slave saw " + std::to_string(slave.Requests()) + " requests, not "
                 + std::to_string(PollsToSee));
        std::printf("slave answered %d requests; closing the main window\n", slave.Requests());
    } catch (...) {
        std::fprintf(stderr, "mbtester's output:\n%s\n", run.Log().c_str());
        throw;
    }

    run.Terminate();
    if (folder.ReadFile("MB.ini").find("PORT=" + slave.PortPath() + "\r\n") != 0)
        Fail("MB.ini does not name the chosen port first:\n" + folder.ReadFile("MB.ini"));
    std::printf("mbtester ended with status 0 and no sanitizer report\n");
}

// A modal dialog runs an event loop of its own, which the signal must end too.
void RunTerminationWithDialogOpen(const std::string& program, const std::string& suppressions)
{
    TProgramRun run(program, suppressions);
    try {
        const auto [main, menuBarHeight] = WaitForMainWindow(run.Pid());
        Click(main, 30, menuBarHeight / 2);
        WaitForWindow(run.Pid(), PortDialogTitle);
        std::printf("port dialog up; sending SIGTERM\n");
    } catch (...) {
        std::fprintf(stderr, "mbtester's output:\n%s\n", run.Log().c_str());
        throw;
    }
    run.Terminate();
    std::printf("mbtester ended with status 0 and no sanitizer report, the dialog open\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MBTESTER LSAN-SUPPRESSIONS   (under xvfb-run)\n", argv[0]);
        return 2;
    }
    try {
        const std::string program = std::filesystem::absolute(argv[1]).string();
        const std::string suppressions = std::filesystem::absolute(argv[2]).string();
        RunSmoke(program, suppressions);
        RunTerminationWithDialogOpen(program, suppressions);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "smoke run failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
