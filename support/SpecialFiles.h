#pragma once

// What a hostile or careless folder may hold in place of a settings file: named pipes, sockets,
// device nodes, and files and links of another user.

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

struct TUser {
    uid_t Uid;
    gid_t Gid;
};

// The user a test hands files to, or becomes, to stand for someone else: "nobody".
inline TUser OtherUser()
{
    const passwd* nobody = getpwnam("nobody");
    return nobody ? TUser{nobody->pw_uid, nobody->pw_gid} : TUser{65534, 65534};
}

inline bool RunningAsRoot()
{
    return geteuid() == 0;
}

// Makes path, a file, folder or link, belong to the other user; only root can.
inline bool GiveToOtherUser(const std::string& path)
{
    const TUser other = OtherUser();
    return lchown(path.c_str(), other.Uid, other.Gid) == 0;
}

inline bool MakeFifo(const std::string& path)
{
    return mkfifo(path.c_str(), 0666) == 0;
}

// A socket file that stays after its socket is closed.
inline bool MakeSocketFile(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

// A node of the zero device (character 1:5) of the test's own: a fault that replaced it would
// replace the test's node and not the system's /dev/zero. Only root can make one.
inline bool MakeZeroDevice(const std::string& path)
{
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
}

// A deadline for code that must not wait in open() on a named pipe: once it passes, the pipe's
// other side is opened and closed, again and again until this goes away, so a reader or writer
// stuck there comes free and the test fails on Stuck() instead of hanging.
class TFifoDeadline {
public:
    TFifoDeadline(std::string path, std::chrono::seconds bound)
        : Path(std::move(path)), Deadline(std::chrono::steady_clock::now() + bound),
          Watch([this] { Run(); })
    {
    }
    ~TFifoDeadline()
    {
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            Done = true;
        }
        Wake.notify_all();
        Watch.join();
    }
    TFifoDeadline(const TFifoDeadline&) = delete;
    TFifoDeadline& operator=(const TFifoDeadline&) = delete;

    bool Stuck() const
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        return Freed;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        if (Wake.wait_until(lock, Deadline, [this] { return Done; }))
            return;
        Freed = true;
        do {
            // Opened for reading and writing, a pipe never waits, and it frees both sides.
            const int fd = open(Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
        } while (!Wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return Done; }));
    }

    const std::string Path;
    const std::chrono::steady_clock::time_point Deadline;
    mutable std::mutex Mutex;
    std::condition_variable Wake;
    bool Done = false;
    bool Freed = false;
    std::thread Watch;
};
