/*
 * Opens serial ports that fail in known ways and checks the recorded kind of fault, its details
 * and the sentence told to the user. Pseudo-terminal pairs play the serial line, so a test can
 * hold it, close it to a group or unplug it. Opening happens inside SetPortName, and the outcome
 * is then read from Connected and GetOpenFault. Permission faults are provoked in a forked child,
 * as root would pass the check. The last tests follow an open port whose device disappears and
 * returns.
 */
#include "serial/ComPorts.h"
#include "serial/PtyPair.h"
#include "support/DeviceHolder.h"
#include "support/NamedRow.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

// In a row's texts, "@" stands for the test's folder.
struct TFaultRow : TNamedRow {
    std::string PortName;
    TOpenFailure Kind;
    std::string Sentence;
};

std::string InFolder(std::string text, const TTempDir& folder)
{
    // Each round replaces the first "@" left and searches again from the front, so the folder's
    // own path must contain none. A text without "@" comes back unchanged.
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, folder.Path());
    return text;
}

class OpenFault : public testing::TestWithParam<TFaultRow> {};

TEST_P(OpenFault, IsRecordedAndToldInOneSentence)
{
    TTempDir folder;
    folder.WriteFile("file", "");
    // The relative name puts the fifo into the test's folder, where the row's "@/fifo" looks for
    // it.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    TComPort port;
    port.SetPortName(InFolder(GetParam().PortName, folder));
    EXPECT_FALSE(port.Connected);
    EXPECT_EQ(port.GetOpenFault().Kind, GetParam().Kind);
    // The sentence quotes the port name, so its "@" has to be expanded in the same way.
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
        TFaultRow{"the_controlling_terminal", "/dev/tty", TOpenFailure::ControllingTerminal,
                  "/dev/tty is the terminal this program was started from, not a serial line."},
        TFaultRow{"the_system_console", "/dev/console", TOpenFailure::Console,
                  "/dev/console is a console, not a serial line."},
        TFaultRow{"the_pseudo_terminal_multiplexer", "/dev/ptmx", TOpenFailure::PtyMultiplexer,
                  "/dev/ptmx makes a new pseudo-terminal on every open and is no serial line: "
                  "choose the pseudo-terminal's /dev/pts/N."},
        TFaultRow{"a_fifo", "@/fifo", TOpenFailure::NotSerial, "@/fifo is not a serial device."},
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
    // Without a recorded fault to begin with, the checks after the second open could not show that
    // anything was cleared.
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
    // The holder is this very process, so the fault is still HeldByOther but the list of holders
    // stays empty. The sentence then ends without a name.
    EXPECT_TRUE(second.GetOpenFault().Holders.empty());
    EXPECT_EQ(DescribeOpenFault(second.GetOpenFault()),
              pair.SlavePath() + " is held by another program.");
}

struct THolderRow {
    std::string Name;
    // Whether the holder also locks the device. Both ways must be refused, so detection cannot
    // rest on the lock alone.
    bool Locked;
    // Whether the holder owns the master end, which makes it the far side of the line and no rival
    // for it.
    bool Creator;
};

void PrintTo(const THolderRow& row, std::ostream* out)
{
    *out << row.Name;
}

class OtherHolder : public testing::TestWithParam<THolderRow> {};

// Reached by another path than the holder's, as by a /dev/serial/by-id name.
TEST_P(OtherHolder, IsRefusedAndNamedUnlessItCreatedThePseudoTerminal)
{
    TPtyPair pair;
    // As a terminal program or `cat`, or as the line's creator (socat, the simulated slave).
    const TDeviceHolder holder(pair.SlavePath(),
                               {.Locked = GetParam().Locked,
                                .CreatorFd = GetParam().Creator ? pair.MasterFd() : -1,
                                .Name = "sleep"});
    TComPort port;
    port.SetPortName(pair.StablePath());
    if (GetParam().Creator) {
        EXPECT_TRUE(port.Connected) << DescribeOpenFault(port.GetOpenFault());
        return;
    }
    EXPECT_FALSE(port.Connected);
    EXPECT_EQ(port.GetOpenFault().Kind, TOpenFailure::HeldByOther);
    EXPECT_EQ(port.GetOpenFault().Holders, std::vector<std::string>{holder.Named()});
    EXPECT_EQ(DescribeOpenFault(port.GetOpenFault()),
              pair.StablePath() + " is held by another program: " + holder.Named() + ".");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, OtherHolder, testing::Values(
    THolderRow{"with_a_lock", true, false},
    THolderRow{"without_a_lock", false, false},
    THolderRow{"the_pseudo_terminals_creator_is_the_far_end", false, true}),
    [](const testing::TestParamInfo<THolderRow>& info) { return info.param.Name; });
// clang-format on

struct TChildReport {
    // Stays None when the child's report cannot be read, which a test expecting a fault then
    // notices.
    TOpenFailure Kind = TOpenFailure::None;
    std::string Group;
    std::string Sentence;
};

// What a port meets in a child process that may not use path; root passes every permission
// check, so a root child gives it up first.
TChildReport OpenInUnprivilegedChild(const std::string& path)
{
    // The child's findings exist only in its own memory, so they come back through this pipe as
    // three parts parted by newlines: the kind as a number, the group and the sentence.
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The order matters: the user id goes last, because a process that has given up root may
        // no longer change its groups. Any step that fails ends the child with status 2, so it
        // never tries the port with rights it should have dropped. A child not started by root
        // skips all of this.
        if (getuid() == 0
            && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        TComPort port;
        port.SetPortName(path);
        const TOpenFault& fault = port.GetOpenFault();
        const std::string report = std::to_string(static_cast<int>(fault.Kind)) + "\n" + fault.Group
                                   + "\n" + DescribeOpenFault(fault);
        // _exit leaves at once, without running the exit handlers or flushing the buffered output
        // inherited from the parent test program. Status 3 tells of a report not written in full.
        _exit(write(channel[1], report.data(), report.size()) == ssize_t(report.size()) ? 0 : 3);
    }
    // The parent has to close its copy of the writing end, or read would never see the end of the
    // data and the loop below would hang.
    close(channel[1]);
    std::string report;
    char buffer[512];
    // The pipe is drained before waiting for the child. The other way round, a report larger than
    // the pipe's buffer would leave both waiting for each other.
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(count));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    TChildReport result;
    const std::size_t first = report.find('\n');
    // If there is no first newline, first + 1 wraps round to 0 and this search finds nothing
    // either, so the check below covers both cases.
    const std::size_t second = report.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return result;
    result.Kind = static_cast<TOpenFailure>(std::stoi(report.substr(0, first)));
    result.Group = report.substr(first + 1, second - first - 1);
    // The sentence comes last and takes everything that remains, so only the group must be free of
    // newlines.
    result.Sentence = report.substr(second + 1);
    return result;
}

// Only root can give a device to another group, so as any other user the device is closed to
// its own group (tty) instead, and the advice can only be that root may open it.
TEST(ComPortFault, PermissionDeniedNamesTheDevicesRealGroup)
{
    TPtyPair pair;
    const std::string path = pair.SlavePath();
    const group* dialout = getgrnam("dialout");
    // Changing the group takes both root and a dialout group on this machine. Without either, the
    // test falls back to the other advice.
    const bool regrouped = getuid() == 0 && dialout;
    if (regrouped) {
        ASSERT_EQ(chown(path.c_str(), 0, dialout->gr_gid), 0);
        // Owner root and group dialout may use the device and others may not. The child has
        // dropped both identities, so it is refused.
        ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    } else {
        // With no permission bits left, even the owner is refused, so the child meets the fault
        // although it runs as the same user.
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
    }
    const TChildReport child = OpenInUnprivilegedChild(path);
    EXPECT_EQ(child.Kind, TOpenFailure::PermissionDenied);
    const std::string advice = regrouped ? "run sudo usermod -aG dialout $USER, then log in again."
                                         : "only root can open it.";
    // The group is taken from the child's report because its name is not known beforehand in the
    // fallback case. It is checked by itself only where this test has set it.
    EXPECT_EQ(child.Sentence,
              "Permission denied for " + path + " (group " + child.Group + "): " + advice);
    if (regrouped) {
        EXPECT_EQ(child.Group, "dialout");
    }
}

struct TAdviceRow {
    std::string Name;
    std::string Group;
    // False when the device's permissions shut its group out, or when joining the group is no
    // advice to give, as with root.
    bool GroupMayUse;
    std::string Advice;
};

void PrintTo(const TAdviceRow& row, std::ostream* out)
{
    *out << row.Name;
}

class PermissionAdvice : public testing::TestWithParam<TAdviceRow> {};

TEST_P(PermissionAdvice, NamesTheGroupThatMayUseTheDeviceOrRoot)
{
    // The fault is filled in by hand, so the wording is tested without a device, and for groups
    // this machine need not have.
    TOpenFault fault;
    fault.Kind = TOpenFailure::PermissionDenied;
    fault.PortName = "COM1";
    fault.Path = "/dev/ttyS0";
    fault.Group = GetParam().Group;
    fault.GroupMayUse = GetParam().GroupMayUse;
    // The path is told in brackets after the port name because the two differ here. The group goes
    // into the advice as it stands, even if it is only a number such as 1234.
    EXPECT_EQ(DescribeOpenFault(fault), "Permission denied for COM1 (/dev/ttyS0) (group "
                                            + GetParam().Group + "): " + GetParam().Advice);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PermissionAdvice, testing::Values(
    TAdviceRow{"dialout", "dialout", true, "run sudo usermod -aG dialout $USER, then log in again."},
    TAdviceRow{"another_group", "uucp", true, "run sudo usermod -aG uucp $USER, then log in again."},
    TAdviceRow{"a_group_without_a_name", "1234", true,
               "run sudo usermod -aG 1234 $USER, then log in again."},
    TAdviceRow{"closed_to_its_group", "dialout", false, "only root can open it."},
    TAdviceRow{"roots_group", "root", false, "only root can open it."}),
    [](const testing::TestParamInfo<TAdviceRow>& info) { return info.param.Name; });
// clang-format on

const ByteString Request = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};

speed_t LineSpeed(const TPtyPair& pair)
{
    // Both ends of a pseudo-terminal share one set of line settings, so the master end shows the
    // speed the port has set on the slave. If they cannot be read, the zeroed structure gives a
    // speed that does not match B19200.
    termios line{};
    tcgetattr(pair.MasterFd(), &line);
    return cfgetospeed(&line);
}

struct TLossRow : TNamedRow {
    // The operation that first meets the loss. It returns the port's own result, which must be
    // false.
    std::function<bool(TComPort&)> NoticedBy;
};

class DeviceGone : public testing::TestWithParam<TLossRow> {};

TEST_P(DeviceGone, UntilItComesBackUnderItsNameWithTheSameSettings)
{
    TPtyPair pair;
    TComPort port;
    // The port has to find the device again after Replug, so it is opened by the name that stays
    // the same.
    port.SetPortName(pair.StablePath());
    port.SetParams(19200, 8, 0, 0);
    port.SetReadInterval(20);
    ASSERT_EQ(LineSpeed(pair), speed_t(B19200));

    pair.CloseMaster();
    // Taken on both sides of the failing call, so the recorded time of the loss must fall between
    // the two.
    const auto before = TComPort::TWallClock::now();
    EXPECT_FALSE(GetParam().NoticedBy(port));
    const auto after = TComPort::TWallClock::now();
    ASSERT_TRUE(port.GoneSince());
    EXPECT_GE(*port.GoneSince(), before);
    EXPECT_LE(*port.GoneSince(), after);
    // A lost device is not a closed port: Connected stays true while GoneSince tells of the loss,
    // and this is what lets a later write bring the line back.
    EXPECT_TRUE(port.Connected);

    // Not back yet: writes keep failing, and the loss keeps its time.
    const auto since = *port.GoneSince();
    EXPECT_FALSE(port.WriteBytes(Request));
    ByteString bytes;
    EXPECT_FALSE(port.ReadBytes(bytes));
    EXPECT_EQ(port.GoneSince(), since);
    EXPECT_FALSE(port.ReopenedAt());

    pair.Replug();
    // Were the new line at 19200 already, the comparison after reopening would not prove that the
    // port applied its settings again.
    ASSERT_NE(LineSpeed(pair), speed_t(B19200)) << "a fresh line starts with its own settings";
    // No explicit reopen is needed: this one call finds the device again, restores the line and
    // sends the request, which arrives whole at the far end.
    ASSERT_TRUE(port.WriteBytes(Request));
    EXPECT_EQ(pair.ReadMaster(Request.size()), Request);
    EXPECT_FALSE(port.GoneSince());
    ASSERT_TRUE(port.ReopenedAt());
    EXPECT_GE(*port.ReopenedAt(), since);
    EXPECT_EQ(LineSpeed(pair), speed_t(B19200));
    // The read interval has to survive the reopening as well as the speed.
    EXPECT_EQ(port.GetReadInterval(), 20u);

    const ByteString answer = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};
    // The first request only proved sending, so an answer from the far end shows that the reopened
    // line also receives.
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
                                 // Only the result of the read matters here, so the bytes are
                                 // thrown away.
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
    // The write makes the port notice the loss, so that Close is tested on a port that is waiting
    // for its device.
    ASSERT_FALSE(port.WriteBytes(Request));
    ASSERT_TRUE(port.GoneSince());
    // Closing ends the wait and forgets the loss. The write after Replug must then fail although
    // the device is back under its name, in contrast to the test above, where the port was left
    // open.
    port.Close();
    EXPECT_FALSE(port.GoneSince());
    pair.Replug();
    EXPECT_FALSE(port.WriteBytes(Request));
    EXPECT_FALSE(port.Connected);
}

} // namespace
