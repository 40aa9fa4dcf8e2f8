/*
 * Runs the slave program as a real child process and checks it from outside: its printed text, its
 * link, its answers on the line and its exit status. TSlaveProgram starts the child with both
 * output streams on one pipe, gathers what arrives in Text, and reaps the child in Wait or else in
 * the destructor. The serving test needs its order: Device waits until the slave has printed its
 * paths, and only then are the link opened, requests sent, the signal given and the exit awaited.
 */
#include "modbus/RtuFrames.h"
#include "serial/ComPorts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// mbtester-slave as a child process whose output the test reads.
class TSlaveProgram {
public:
    TSlaveProgram(std::vector<std::string> arguments, const std::string& runtimeFolder)
    {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        arguments.insert(arguments.begin(), MB_SLAVE_PROGRAM);
        // argv and envp hold bare pointers into arguments and variables, so each string vector
        // must be complete before its pointers are taken, and must live until posix_spawn returns.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The test's folder goes in first and an inherited XDG_RUNTIME_DIR is skipped below, so
        // the child sees exactly one.
        std::vector<std::string> variables{"XDG_RUNTIME_DIR=" + runtimeFolder};
        for (char** variable = environ; *variable; ++variable)
            if (!std::string(*variable).starts_with("XDG_RUNTIME_DIR="))
                variables.push_back(*variable);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&Child, MB_SLAVE_PROGRAM, &actions, nullptr, argv.data(),
                              envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end left open, read would not report the end of the output after
        // the child exits, and ReadUntil would wait out its deadline.
        close(out[1]);
        Output = out[0];
    }
    ~TSlaveProgram()
    {
        // Wait sets Child to 0. Without this check kill would get process id 0, which means the
        // test's own process group.
        if (Child > 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        close(Output);
    }

    // The output until it holds text, or until it ends or five seconds pass.
    std::string ReadUntil(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Text is kept between calls, so what an earlier call read is found again without touching
        // the pipe.
        while (Text.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd end{Output, POLLIN, 0};
            if (left.count() <= 0 || poll(&end, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[512];
            const ssize_t got = read(Output, buffer, sizeof buffer);
            // 0 is the end of the output and a negative count an error; either way the caller gets
            // what came so far and must look for the text itself.
            if (got <= 0)
                break;
            Text.append(buffer, static_cast<std::size_t>(got));
        }
        return Text;
    }

    // The device path the slave printed.
    std::string Device()
    {
        // Waiting for the label of the next line ensures that the device line is complete. In
        // "Device: /dev/pts/4" followed by a newline at 18, with start 0, the path begins at 8 and
        // has 18 - 0 - 8 = 10 characters.
        const std::string text = ReadUntil("\nLink: ");
        const std::size_t start = text.find("Device: ");
        if (start == std::string::npos)
            return {};
        return text.substr(start + 8, text.find('\n', start) - start - 8);
    }

    // Blocks without a time limit, so the child must already have a reason to end. A child killed
    // by SIGTERM gives 128 + 15 = 143, which cannot pass for the exit status 0 of an orderly stop.
    int Wait()
    {
        int status = 0;
        waitpid(Child, &status, 0);
        Child = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t Child = 0;

private:
    int Output = -1;
    std::string Text;
};

TEST(SlaveProgram, ServesThroughItsLinkAndRemovesItOnEachStopSignal)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        const TTempDir runtime;
        const fs::path link = fs::path(runtime.Path()) / "mbtester-slave";
        // The link of an earlier run points nowhere; the slave has to replace it rather than
        // refuse to start.
        fs::create_symlink("/dev/left-by-a-crashed-run", link);
        TSlaveProgram slave({"--address", "1,17"}, runtime.Path());
        const std::string device = slave.Device();
        ASSERT_TRUE(device.starts_with("/dev/pts/")) << slave.ReadUntil("\n\n");
        EXPECT_EQ(fs::read_symlink(link), device);

        TComPort port;
        port.SetPortName(link.string());
        ASSERT_TRUE(port.Connected);
        port.SetReadInterval(20);
        for (const std::uint8_t address : {1, 17}) {
            TMBFrame frame;
            ASSERT_TRUE(SendFrame(port, BuildRequest(address, 3, 1000, 1)));
            ReceiveFrame(port, address, 3, frame);
            EXPECT_EQ(frame.ErrorCode, 0) << int(address);
            // A read of one register by function 03 is answered with a byte count and a 16-bit
            // value, three bytes together.
            EXPECT_EQ(frame.Data.size(), 3u) << int(address);
        }
        port.Close();

        kill(slave.Child, signal);
        EXPECT_EQ(slave.Wait(), 0) << strsignal(signal);
        // symlink_status looks at the link itself. Following it would report a left-over link as
        // missing once its target is gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << strsignal(signal);
    }
}

TEST(SlaveProgram, RefusesToReplaceAFileThatIsNotALink)
{
    const TTempDir runtime;
    runtime.WriteFile("precious", "data");
    TSlaveProgram slave({"--link", runtime.Path() + "/precious"}, runtime.Path());
    // Waiting before reading works because the pipe keeps the short message after the child has
    // ended.
    EXPECT_EQ(slave.Wait(), 1);
    EXPECT_NE(slave.ReadUntil("not a symbolic link").find("not a symbolic link"),
              std::string::npos);
    EXPECT_EQ(runtime.ReadFile("precious"), "data");
}

TEST(SlaveProgram, UnknownOptionPrintsUsageAndExitsWithTwo)
{
    const TTempDir runtime;
    TSlaveProgram slave({"--frobnicate"}, runtime.Path());
    EXPECT_EQ(slave.Wait(), 2);
    EXPECT_NE(slave.ReadUntil("Usage:").find("Usage: mbtester-slave"), std::string::npos);
}

} // namespace
