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

// A child process (arguments[0] looked up on PATH) whose output and errors the test reads.
class TWatchedProcess : private TOutputPipe, public TChildProcess {
public:
    TWatchedProcess(std::vector<std::string> arguments,
                    const std::vector<std::string>& overrides = {})
        : TChildProcess(std::move(arguments), overrides, Input)
    {
        close(std::exchange(Input, -1));
    }

    // The output until it holds text, or until it ends or five seconds pass.
    std::string ReadUntil(const std::string& text)
    {
        ReadWhileNot([&] { return Text.find(text) != std::string::npos; });
        return Text;
    }

    // The rest of the line that begins with text in the output; empty when none comes whole.
    std::string LineAfter(const std::string& text)
    {
        const auto lineEnd = [&] {
            const std::size_t at = Text.find(text);
            return at == std::string::npos ? at : Text.find('\n', at + text.size());
        };
        ReadWhileNot([&] { return lineEnd() != std::string::npos; });
        const std::size_t end = lineEnd();
        if (end == std::string::npos)
            return {};
        const std::size_t from = Text.find(text) + text.size();
        return Text.substr(from, end - from);
    }

    // What the child writes next, as it comes; empty once its output has ended or five seconds
    // pass without any.
    std::string ReadMore()
    {
        const std::size_t before = Text.size();
        ReadWhileNot([&] { return Text.size() > before; });
        return Text.substr(before);
    }

    // The whole output, once the child has ended it, or what came within bound.
    std::string ReadToEnd(std::chrono::steady_clock::duration bound = std::chrono::seconds(5))
    {
        ReadWhileNot([] { return false; }, bound);
        return Text;
    }

private:
    template <class TDone>
    void ReadWhileNot(const TDone& done,
                      std::chrono::steady_clock::duration bound = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            // A hang-up leaves what the child wrote to be read; the read then tells the end.
            if (WaitFor(Output, POLLIN, deadline) == TWait::TimedOut)
                break;
            char buffer[512];
            const ssize_t got = read(Output, buffer, sizeof buffer);
            if (got <= 0)
                break;
            Text.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::string Text;
};
