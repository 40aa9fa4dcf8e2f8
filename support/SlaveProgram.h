#pragma once

#include "serial/WaitFor.h"
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// The pipe that a child's output comes through; its reading end lives as long as this.
struct TOutputPipe {
    TOutputPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        Output = ends[0];
        Input = ends[1];
    }
    ~TOutputPipe()
    {
        close(Output);
        if (Input >= 0)
            close(Input);
    }
    TOutputPipe(const TOutputPipe&) = delete;
    TOutputPipe& operator=(const TOutputPipe&) = delete;

    int Output = -1;
    int Input = -1;
};

// mbtester-slave (MB_SLAVE_PROGRAM, defined by the test target) as a child process whose output
// the test reads, with runtimeFolder as its XDG_RUNTIME_DIR.
class TSlaveProgram : private TOutputPipe, public TChildProcess {
public:
    TSlaveProgram(std::vector<std::string> arguments, const std::string& runtimeFolder)
        : TChildProcess(WithProgram(std::move(arguments)), {"XDG_RUNTIME_DIR=" + runtimeFolder},
                        Input)
    {
        close(std::exchange(Input, -1));
    }

    // The output until it holds text, or until it ends or five seconds pass.
    std::string ReadUntil(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Text.find(text) == std::string::npos) {
            // A hang-up leaves what the child wrote to be read; the read then tells the end.
            if (WaitFor(Output, POLLIN, deadline) == TWait::TimedOut)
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

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), MB_SLAVE_PROGRAM);
        return arguments;
    }

    std::string Text;
};
