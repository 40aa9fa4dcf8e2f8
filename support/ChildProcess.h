#pragma once

#include "serial/WaitFor.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

// This process's environment with each "NAME=value" of overrides in place of its own.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& override : overrides)
            replaced = replaced || override.starts_with(name);
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    return environment;
}

// A child process (arguments[0] looked up on PATH) writing its output and errors to outputFd.
// Reaped when it ends; killed by its own id if it still runs when this goes away.
class TChildProcess {
public:
    TChildProcess(std::vector<std::string> arguments, const std::vector<std::string>& overrides,
                  int outputFd)
    {
        std::vector<std::string> environment = EnvironmentWith(overrides);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
        const std::vector<char*> argv = Pointers(arguments);
        const std::vector<char*> envp = Pointers(environment);
        const int error =
            posix_spawnp(&Child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "cannot start " + arguments[0]);
        PidFd = static_cast<int>(syscall(SYS_pidfd_open, Child, 0));
        if (PidFd < 0) {
            const int openError = errno;
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
            throw std::system_error(openError, std::generic_category(), "pidfd_open");
        }
    }
    ~TChildProcess()
    {
        if (!Status) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        close(PidFd);
    }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // The wait status once the child has ended within bound; nothing while it still runs.
    std::optional<int> WaitForExit(std::chrono::steady_clock::duration bound)
    {
        if (!Status
            && WaitFor(PidFd, POLLIN, std::chrono::steady_clock::now() + bound) == TWait::Ready)
            Reap();
        return Status;
    }

    // Its exit status, or 128 + the signal that ended it; waits as long as it runs.
    int Wait()
    {
        if (!Status)
            Reap();
        return WIFEXITED(*Status) ? WEXITSTATUS(*Status) : 128 + WTERMSIG(*Status);
    }

    pid_t Child = -1;

private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    void Reap()
    {
        int status = 0;
        while (waitpid(Child, &status, 0) < 0 && errno == EINTR) {
        }
        Status = status;
    }

    int PidFd = -1;
    std::optional<int> Status;
};
