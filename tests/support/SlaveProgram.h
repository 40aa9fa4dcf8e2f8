#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

// mbtester-slave (MB_SLAVE_PROGRAM, defined by the test target) as a child process whose output
// the test reads, with runtimeFolder as its XDG_RUNTIME_DIR. Killed by its own id if it still
// runs at the end.
class TSlaveProgram {
public:
    TSlaveProgram(std::vector<std::string> arguments, const std::string& runtimeFolder)
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        arguments.insert(arguments.begin(), MB_SLAVE_PROGRAM);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables{"XDG_RUNTIME_DIR=" + runtimeFolder};
        for (char** variable = environ; *variable; ++variable)
            if (!std::string(*variable).starts_with("XDG_RUNTIME_DIR="))
                variables.push_back(*variable);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const int error =
            posix_spawn(&Child, MB_SLAVE_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        Output = out[0];
        if (error != 0) {
            close(Output);
            throw std::system_error(error, std::generic_category(), MB_SLAVE_PROGRAM);
        }
    }
    ~TSlaveProgram()
    {
        if (Child > 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        close(Output);
    }
    TSlaveProgram(const TSlaveProgram&) = delete;
    TSlaveProgram& operator=(const TSlaveProgram&) = delete;

    // The output until it holds text, or until it ends or five seconds pass.
    std::string ReadUntil(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Text.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd end{Output, POLLIN, 0};
            if (left.count() <= 0 || poll(&end, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[512];
            const ssize_t got = read(Output, buffer, sizeof buffer);
            if (got <= 0)
                break;
            Text.append(buffer, static_cast<std::size_t>(got));
        }
        return Text;
    }

    // The device path the slave printed; empty when it printed none.
    std::string Device()
    {
        const std::string text = ReadUntil("\nLink: ");
        const std::size_t start = text.find("Device: ");
        if (start == std::string::npos)
            return {};
        return text.substr(start + 8, text.find('\n', start) - start - 8);
    }

    // Its exit status, or 128 + the signal that ended it.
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
