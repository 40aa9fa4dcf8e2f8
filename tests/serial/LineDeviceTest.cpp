/*
 * Checks how a path is judged before it is opened as a serial line. The first table maps a node's
 * numbers and sysfs class to a kind without touching a device. The next tests give JudgeDevicePath
 * a made-up sysfs tree, links and missing paths, and the last one lets a port try refused paths
 * while inotify reports opens. The relative paths used here work because TTempDir makes its folder
 * the working directory.
 */
#include "serial/LineDevice.h"
#include "serial/ComPorts.h"
#include "serial/PtyPair.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TNodeRow {
    std::string Name;
    // Whether it is a character device, then its major and minor numbers.
    TDeviceNode Node;
    // Other means sysfs knows the device under another class; Unknown means sysfs could not be
    // asked. The two lead to opposite results for a device that is not otherwise recognised.
    TSysfsClass Sysfs;
    TDeviceKind Kind;
};

void PrintTo(const TNodeRow& row, std::ostream* out)
{
    *out << row.Name;
}

class NodeKind : public testing::TestWithParam<TNodeRow> {};

// Major 4 shows why both numbers matter: minor 63 is still a virtual console, while minor 64 is
// the first UART. Numbers also decide before the class does, as 5:0 is the controlling terminal
// with or without sysfs.
TEST_P(NodeKind, JudgesTheNodeByItsNumbers)
{
    EXPECT_EQ(KindOfNode(GetParam().Node, GetParam().Sysfs), GetParam().Kind);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, NodeKind, testing::Values(
    TNodeRow{"uart_ttyS0", {true, 4, 64}, TSysfsClass::Tty, TDeviceKind::Line},
    TNodeRow{"usb_adapter_ttyUSB0", {true, 188, 0}, TSysfsClass::Tty, TDeviceKind::Line},
    TNodeRow{"cdc_acm_ttyACM0", {true, 166, 0}, TSysfsClass::Tty, TDeviceKind::Line},
    TNodeRow{"pseudo_terminal_without_sysfs", {true, 136, 3}, TSysfsClass::Other, TDeviceKind::PseudoTerminal},
    TNodeRow{"pseudo_terminal_past_255", {true, 137, 1}, TSysfsClass::Other, TDeviceKind::PseudoTerminal},
    TNodeRow{"controlling_terminal", {true, 5, 0}, TSysfsClass::Tty, TDeviceKind::ControllingTerminal},
    TNodeRow{"system_console", {true, 5, 1}, TSysfsClass::Tty, TDeviceKind::Console},
    TNodeRow{"pty_multiplexer", {true, 5, 2}, TSysfsClass::Tty, TDeviceKind::PtyMultiplexer},
    TNodeRow{"kernel_log_tty", {true, 5, 3}, TSysfsClass::Tty, TDeviceKind::Console},
    TNodeRow{"current_virtual_console_tty0", {true, 4, 0}, TSysfsClass::Tty, TDeviceKind::Console},
    TNodeRow{"last_virtual_console_tty63", {true, 4, 63}, TSysfsClass::Tty, TDeviceKind::Console},
    TNodeRow{"null_device", {true, 1, 3}, TSysfsClass::Other, TDeviceKind::NotATerminal},
    TNodeRow{"watchdog", {true, 10, 130}, TSysfsClass::Other, TDeviceKind::NotATerminal},
    TNodeRow{"without_sysfs_a_device_is_trusted", {true, 188, 0}, TSysfsClass::Unknown, TDeviceKind::Line},
    TNodeRow{"without_sysfs_consoles_are_still_known", {true, 5, 0}, TSysfsClass::Unknown, TDeviceKind::ControllingTerminal},
    TNodeRow{"no_character_device", {false, 0, 0}, TSysfsClass::Unknown, TDeviceKind::NotADevice}),
    [](const testing::TestParamInfo<TNodeRow>& info) { return info.param.Name; });
// clang-format on

// A fake sysfs in which /dev/null's numbers (1:3) belong to the class named by subsystemClass.
void FakeSysfs(const TTempDir& folder, const std::string& subsystemClass)
{
    fs::create_directories("sys/class/" + subsystemClass);
    fs::create_directories("sys/devices/virtual/x/null");
    fs::create_directories("sys/dev/char");
    // A relative link is resolved from the folder that holds it: four steps up from
    // sys/devices/virtual/x/null is sys, where class lies.
    fs::create_symlink("../../../../class/" + subsystemClass,
                       "sys/devices/virtual/x/null/subsystem");
    fs::create_symlink("../../devices/virtual/x/null", "sys/dev/char/1:3");
    // exists follows links, so a dangling one fails here and not as a puzzling judgement later.
    EXPECT_TRUE(fs::exists(folder.Path() + "/sys/dev/char/1:3/subsystem"));
}

TEST(JudgeDevicePath, AsksSysfsWhichClassACharacterDeviceIsIn)
{
    const TTempDir folder;
    FakeSysfs(folder, "tty");
    // The made-up class wins over what the device really is, which proves that the given sysfs
    // root is the one consulted.
    EXPECT_EQ(JudgeDevicePath("/dev/null", folder.Path() + "/sys").Kind, TDeviceKind::Line);
    EXPECT_EQ(JudgeDevicePath("/dev/null").Kind, TDeviceKind::NotATerminal);
    // With the entry gone the tree still exists, so the device counts as no terminal. With no tree
    // at all, as in the last check, it is taken for a line.
    fs::remove("sys/dev/char/1:3");
    EXPECT_EQ(JudgeDevicePath("/dev/null", folder.Path() + "/sys").Kind, TDeviceKind::NotATerminal);
    EXPECT_EQ(JudgeDevicePath("/dev/null", folder.Path() + "/no-sys").Kind, TDeviceKind::Line);
}

TEST(JudgeDevicePath, FollowsLinksAndTellsWhatIsNoDevice)
{
    TPtyPair pair;
    const TTempDir folder;
    folder.WriteFile("file", "");
    // The judgement must be about the link's target, not about the link.
    fs::create_symlink(pair.SlavePath(), "line");
    EXPECT_EQ(JudgeDevicePath(pair.SlavePath()).Kind, TDeviceKind::PseudoTerminal);
    EXPECT_EQ(JudgeDevicePath(folder.Path() + "/line").Kind, TDeviceKind::PseudoTerminal);
    EXPECT_EQ(JudgeDevicePath(folder.Path() + "/file").Kind, TDeviceKind::NotADevice);
    EXPECT_EQ(JudgeDevicePath(folder.Path()).Kind, TDeviceKind::NotADevice);
    const TDeviceJudgement missing = JudgeDevicePath(folder.Path() + "/missing");
    EXPECT_EQ(missing.Kind, TDeviceKind::Missing);
    // The error number is kept, so a caller can tell why the path could not be examined.
    EXPECT_EQ(missing.Error, ENOENT);
}

// Watches a node for being opened.
class TOpenWatch {
public:
    // Non-blocking, so that asking about a node nobody opened returns at once instead of waiting
    // for an event.
    explicit TOpenWatch(const std::string& path) : Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(Fd, 0);
        // Watches opens alone; examining the node with stat raises no such event and is allowed.
        EXPECT_GE(inotify_add_watch(Fd, path.c_str(), IN_OPEN), 0) << path;
    }
    ~TOpenWatch() { close(Fd); }
    // A copy would close the same descriptor a second time.
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    bool Opened() const
    {
        alignas(inotify_event) char buffer[4096];
        // Reading takes the events off the queue, so a second call tells only of later opens. With
        // none waiting, read returns -1 and the answer is false.
        return read(Fd, buffer, sizeof buffer) > 0;
    }

private:
    int Fd;
};

// Nodes of its own, which nothing else on the machine opens: device nodes need root to make
// (CI runs as root), the others do not.
TEST(JudgeDevicePath, ARefusedPathIsNeverOpened)
{
    const TTempDir folder;
    folder.WriteFile("file", "");
    // Opening a fifo can block until its other end is opened, one more reason to judge by type
    // first.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    std::vector<std::string> refused = {"file", "fifo", "."};
    if (getuid() == 0) {
        const std::pair<const char*, dev_t> devices[] = {{"tty", makedev(5, 0)},
                                                         {"console", makedev(5, 1)},
                                                         {"ptmx", makedev(5, 2)},
                                                         {"tty1", makedev(4, 1)},
                                                         {"null", makedev(1, 3)}};
        for (const auto& [name, number] : devices) {
            ASSERT_EQ(mknod(name, S_IFCHR | 0600, number), 0) << name;
            refused.push_back(name);
        }
    }
    for (const std::string& name : refused) {
        const std::string path = folder.Path() + "/" + name;
        // Set up before the port gets the path, since inotify reports nothing that happened
        // earlier.
        const TOpenWatch watch(path);
        TComPort port;
        port.SetPortName(path);
        EXPECT_FALSE(port.Connected) << name;
        // The refusal must carry a reason, not just leave the port unconnected.
        EXPECT_NE(port.GetOpenFault().Kind, TOpenFailure::None) << name;
        EXPECT_FALSE(watch.Opened()) << name << " was opened";
    }
}

} // namespace
