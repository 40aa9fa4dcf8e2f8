/*
 * Makes a pseudo-terminal pair and moves bytes through its master side within a time limit.
 * OpenPair and ClosePair are shared by construction, destruction and Replug; a closed descriptor
 * becomes -1, so closing again does nothing. Set-up calls that fail throw through Check, while the
 * transfers tell by their result how far they got.
 */
#include "serial/PtyPair.h"

#include "serial/WaitFor.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno itself, so no other call may come between the one that failed and this.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::system_error(errno, std::generic_category(), what);
}

bool Ready(int fd, short events, Clock::time_point deadline)
{
    return WaitFor(fd, events, deadline) == TWait::Ready;
}

} // namespace

TPtyPair::TPtyPair()
{
    OpenPair();
}

TPtyPair::~TPtyPair()
{
    ClosePair();
    // The link goes first, because rmdir removes only an empty folder.
    if (!Link.empty()) {
        unlink(Link.c_str());
        rmdir(LinkFolder.c_str());
    }
}

void TPtyPair::OpenPair()
{
    char name[256] = {};
    Check(openpty(&Master, &Slave, name, nullptr, nullptr) == 0, "openpty");
    Path = name;
    termios raw{};
    Check(tcgetattr(Slave, &raw) == 0, "tcgetattr");
    cfmakeraw(&raw);
    Check(tcsetattr(Slave, TCSANOW, &raw) == 0, "tcsetattr");
    // Without O_NONBLOCK a write to a full line could sleep past its bound. The flags already set
    // are read first and kept.
    Check(fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
    // A child process that inherited the device side would hold the line.
    Check(fcntl(Master, F_SETFD, FD_CLOEXEC) == 0 && fcntl(Slave, F_SETFD, FD_CLOEXEC) == 0,
          "fcntl");
}

void TPtyPair::ClosePair()
{
    CloseMaster();
    if (Slave >= 0)
        close(Slave);
    Slave = -1;
}

const std::string& TPtyPair::StablePath()
{
    if (Link.empty()) {
        char folder[] = "/tmp/mbtester-line-XXXXXX";
        Check(mkdtemp(folder) != nullptr, "mkdtemp");
        LinkFolder = folder;
        Link = LinkFolder + "/line";
        Check(symlink(Path.c_str(), Link.c_str()) == 0, "symlink");
    }
    return Link;
}

void TPtyPair::Replug()
{
    ClosePair();
    OpenPair();
    if (Link.empty())
        return;
    // Renamed over the old link, so the name never stands for no device while it changes.
    const std::string fresh = Link + ".new";
    Check(symlink(Path.c_str(), fresh.c_str()) == 0, "symlink");
    Check(rename(fresh.c_str(), Link.c_str()) == 0, "rename");
}

bool TPtyPair::WriteMaster(const ByteString& bytes, std::chrono::milliseconds bound)
{
    // One deadline covers all rounds, so partial writes do not extend the bound.
    const auto deadline = Clock::now() + bound;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(Master, bytes.data() + written, bytes.size() - written);
        if (count > 0)
            written += static_cast<std::size_t>(count);
        else if (count < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else if (!Ready(Master, POLLOUT, deadline))
            return false;
    }
    return true;
}

ByteString TPtyPair::ReadMaster(std::size_t count, std::chrono::milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    ByteString bytes;
    std::uint8_t buffer[4096];
    while (bytes.size() < count && Ready(Master, POLLIN, deadline)) {
        // Asks for no more than is missing: with 5 of 8 bytes in, at most 3 are taken, and later
        // ones stay queued for the next call.
        const ssize_t got = read(Master, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return bytes;
}

bool TPtyPair::WaitForPortInput(std::chrono::milliseconds bound) const
{
    // Polls the pair's own slave descriptor, which shares the terminal's input queue with the
    // port's; polling takes no bytes from it.
    return Ready(Slave, POLLIN, Clock::now() + bound);
}

void TPtyPair::CloseMaster()
{
    if (Master < 0)
        return;
    close(Master);
    Master = -1;
}
