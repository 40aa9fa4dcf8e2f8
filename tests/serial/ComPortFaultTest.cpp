#include "serial/ComPorts.h"
#include "support/NamedRow.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

extern char** environ;

namespace {

// In a row's texts, "@" stands for the test's folder.
struct TFaultRow : TNamedRow {
    std::string PortName;
    TOpenFailure Kind;
    std::string Sentence;
};

std::string InFolder(std::string text, const TTempDir& folder)
{
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, folder.Path());
    return text;
}

class OpenFault : public testing::TestWithParam<TFaultRow> {};

TEST_P(OpenFault, IsRecordedAndToldInOneSentence)
{
    TTempDir folder;
    folder.WriteFile("file", "");
    TComPort port;
    port.SetPortName(InFolder(GetParam().PortName, folder));
    EXPECT_FALSE(port.Connected);
    EXPECT_EQ(port.GetOpenFault().Kind, GetParam().Kind);
    EXPECT_EQ(DescribeOpenFault(port.GetOpenFault()), InFolder(GetParam().Sentence, folder));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFault,
    testing::Values(
        TFaultRow{"missing_device", "/dev/ttyMissing7", TOpenFailure::NoSuchDevice,
                  "There is no device at /dev/ttyMissing7: is it unplugged?"},
        TFaultRow{"com_name_tells_its_path", "com99", TOpenFailure::NoSuchDevice,
                  "There is no device at com99 (/dev/ttyS98): is it unplugged?"},
        TFaultRow{"device_that_is_no_terminal", "/dev/null", TOpenFailure::NotSerial,
                  "/dev/null is not a serial device."},
        TFaultRow{"regular_file", "@/file", TOpenFailure::NotSerial,
                  "@/file is not a serial device."},
        TFaultRow{"directory", "@", TOpenFailure::NotSerial, "@ is not a serial device."},
        TFaultRow{
            "com0_designates_nothing", "COM0", TOpenFailure::NameIsNoDevice,
            "\"COM0\" designates no serial port: choose COM1 to COM30 or a device path such as "
            "/dev/ttyUSB0."},
        TFaultRow{"empty_name", "", TOpenFailure::NoName,
                  "No port is chosen: choose one in the list."}),
    TRowName());
// clang-format on

TEST(ComPortFault, ASuccessfulOpenClearsTheFault)
{
    TPtyPair pair;
    TComPort port;
    port.SetPortName("/dev/ttyMissing7");
    ASSERT_EQ(port.GetOpenFault().Kind, TOpenFailure::NoSuchDevice);
    port.SetPortName(pair.SlavePath());
    EXPECT_TRUE(port.Connected);
    EXPECT_EQ(port.GetOpenFault().Kind, TOpenFailure::None);
    EXPECT_EQ(DescribeOpenFault(port.GetOpenFault()), "");
}

TEST(ComPortFault, APortHeldWithinThisProgramNamesNoOtherProgram)
{
    TPtyPair pair;
    TComPort first;
    first.SetPortName(pair.SlavePath());
    ASSERT_TRUE(first.Connected);
    TComPort second;
    second.SetPortName(pair.SlavePath());
    EXPECT_EQ(second.GetOpenFault().Kind, TOpenFailure::HeldByOther);
    EXPECT_TRUE(second.GetOpenFault().Holders.empty());
    EXPECT_EQ(DescribeOpenFault(second.GetOpenFault()),
              pair.SlavePath() + " is held by another program.");
}

// Another program holding the line's lock, as a terminal program does: `sleep` with the device
// as its standard input.
class TOtherHolder {
public:
    explicit TOtherHolder(const std::string& path)
    {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 0);
        char program[] = "sleep";
        char seconds[] = "300";
        char* argv[] = {program, seconds, nullptr};
        EXPECT_EQ(posix_spawnp(&Pid, program, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
    }
    ~TOtherHolder()
    {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    TOtherHolder(const TOtherHolder&) = delete;
    TOtherHolder& operator=(const TOtherHolder&) = delete;

    pid_t Pid = -1;
};

TEST(ComPortFault, AHolderIsNamedWhateverPathItOpenedTheDeviceBy)
{
    TPtyPair pair;
    const TOtherHolder holder(pair.SlavePath());
    TComPort port;
    port.SetPortName(pair.StablePath());
    EXPECT_FALSE(port.Connected);
    const std::string named = "sleep (pid " + std::to_string(holder.Pid) + ")";
    EXPECT_EQ(port.GetOpenFault().Kind, TOpenFailure::HeldByOther);
    EXPECT_EQ(port.GetOpenFault().Holders, std::vector<std::string>{named});
    EXPECT_EQ(DescribeOpenFault(port.GetOpenFault()),
              pair.StablePath() + " is held by another program: " + named + ".");
}

struct TChildReport {
    TOpenFailure Kind = TOpenFailure::None;
    std::string Group;
    std::string Sentence;
};

// What a port meets in a child process that may not use path; root passes every permission
// check, so a root child gives it up first.
TChildReport OpenInUnprivilegedChild(const std::string& path)
{
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (getuid() == 0
            && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        TComPort port;
        port.SetPortName(path);
        const TOpenFault& fault = port.GetOpenFault();
        const std::string report = std::to_string(static_cast<int>(fault.Kind)) + "\n" + fault.Group
                                   + "\n" + DescribeOpenFault(fault);
        _exit(write(channel[1], report.data(), report.size()) == ssize_t(report.size()) ? 0 : 3);
    }
    close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(count));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    TChildReport result;
    const std::size_t first = report.find('\n');
    const std::size_t second = report.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return result;
    result.Kind = static_cast<TOpenFailure>(std::stoi(report.substr(0, first)));
    result.Group = report.substr(first + 1, second - first - 1);
    result.Sentence = report.substr(second + 1);
    return result;
}

TEST(ComPortFault, PermissionDeniedGivesTheCommandThatGrantsAccess)
{
    TPtyPair pair;
    const std::string path = pair.SlavePath();
    const group* dialout = getgrnam("dialout");
    if (getuid() == 0 && dialout) {
        ASSERT_EQ(chown(path.c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    } else {
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
    }
    const TChildReport child = OpenInUnprivilegedChild(path);
    EXPECT_EQ(child.Kind, TOpenFailure::PermissionDenied);
    EXPECT_EQ(child.Sentence, "Permission denied for " + path + " (group " + child.Group
                                  + "): run sudo usermod -aG dialout $USER, then log in again.");
    if (getuid() == 0 && dialout) {
        EXPECT_EQ(child.Group, "dialout");
    }
}

TEST(ComPortFault, ThePermissionCommandNamesTheGroupThatMayUseTheDevice)
{
    TOpenFault fault;
    fault.Kind = TOpenFailure::PermissionDenied;
    fault.PortName = "COM1";
    fault.Path = "/dev/ttyS0";
    fault.Group = "uucp";
    fault.GroupMayUse = true;
    EXPECT_EQ(DescribeOpenFault(fault),
              "Permission denied for COM1 (/dev/ttyS0) (group uucp): run sudo "
              "usermod -aG uucp $USER, then log in again.");
}

const ByteString Request = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};

speed_t LineSpeed(const TPtyPair& pair)
{
    termios line{};
    tcgetattr(pair.MasterFd(), &line);
    return cfgetospeed(&line);
}

struct TLossRow : TNamedRow {
    std::function<bool(TComPort&)> NoticedBy;
};

class DeviceGone : public testing::TestWithParam<TLossRow> {};

TEST_P(DeviceGone, UntilItComesBackUnderItsNameWithTheSameSettings)
{
    TPtyPair pair;
    TComPort port;
    port.SetPortName(pair.StablePath());
    port.SetParams(19200, 8, 0, 0);
    port.SetReadInterval(20);
    ASSERT_EQ(LineSpeed(pair), speed_t(B19200));

    pair.CloseMaster();
    const auto before = TComPort::TWallClock::now();
    EXPECT_FALSE(GetParam().NoticedBy(port));
    const auto after = TComPort::TWallClock::now();
    ASSERT_TRUE(port.GoneSince());
    EXPECT_GE(*port.GoneSince(), before);
    EXPECT_LE(*port.GoneSince(), after);
    EXPECT_TRUE(port.Connected);

    // Not back yet: writes keep failing, and the loss keeps its time.
    const auto since = *port.GoneSince();
    EXPECT_FALSE(port.WriteBytes(Request));
    ByteString bytes;
    EXPECT_FALSE(port.ReadBytes(bytes));
    EXPECT_EQ(port.GoneSince(), since);
    EXPECT_FALSE(port.ReopenedAt());

    pair.Replug();
    ASSERT_NE(LineSpeed(pair), speed_t(B19200)) << "a fresh line starts with its own settings";
    ASSERT_TRUE(port.WriteBytes(Request));
    EXPECT_EQ(pair.ReadMaster(Request.size()), Request);
    EXPECT_FALSE(port.GoneSince());
    ASSERT_TRUE(port.ReopenedAt());
    EXPECT_GE(*port.ReopenedAt(), since);
    EXPECT_EQ(LineSpeed(pair), speed_t(B19200));
    EXPECT_EQ(port.GetReadInterval(), 20u);

    const ByteString answer = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};
    ASSERT_TRUE(pair.WriteMaster(answer));
    EXPECT_TRUE(port.ReadBytes(bytes));
    EXPECT_EQ(bytes, answer);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceGone,
    testing::Values(TLossRow{"noticed_by_a_write",
                             [](TComPort& port) { return port.WriteBytes(Request); }},
                    TLossRow{"noticed_by_a_read",
                             [](TComPort& port) {
                                 ByteString bytes;
                                 return port.ReadBytes(bytes);
                             }}),
    TRowName());
// clang-format on

TEST(ComPortFault, AClosedPortDoesNotReopenAReturningDevice)
{
    TPtyPair pair;
    TComPort port;
    port.SetPortName(pair.StablePath());
    pair.CloseMaster();
    ASSERT_FALSE(port.WriteBytes(Request));
    ASSERT_TRUE(port.GoneSince());
    port.Close();
    EXPECT_FALSE(port.GoneSince());
    pair.Replug();
    EXPECT_FALSE(port.WriteBytes(Request));
    EXPECT_FALSE(port.Connected);
}

} // namespace
