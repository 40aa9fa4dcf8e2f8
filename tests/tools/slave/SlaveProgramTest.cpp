/*
 * Runs the slave program as a child process in a temporary runtime folder and judges it from
 * outside, by its output, exit status, link and answers. A test that needs service first reads the
 * device or port the program announces, then sends requests through the project's own port
 * classes. Stopping is a signal followed by a wait for the exit status, and what must be gone or
 * refused is checked after that wait.
 */
#include "support/SlaveProgram.h"
#include "modbus/MBPort.h"
#include "modbus/RtuFrames.h"
#include "serial/ComPorts.h"
#include "support/TempDir.h"
#include "tests/modbus/HexBytes.h"

#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

TEST(SlaveProgram, ServesThroughItsLinkAndRemovesItOnEachStopSignal)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        const TTempDir runtime;
        const fs::path link = fs::path(runtime.Path()) / "mbtester-slave";
        // The link already exists and points nowhere, so the program must replace it at start to
        // serve under this name.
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
            // One register makes three bytes: the byte count and the two bytes of the value.
            EXPECT_EQ(frame.Data.size(), 3u) << int(address);
        }
        port.Close();

        kill(slave.Child, signal);
        EXPECT_EQ(slave.Wait(), 0) << strsignal(signal);
        // symlink_status looks at the link itself. Following it would also report nothing for a
        // link left behind whose device has gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << strsignal(signal);
    }
}

// A slave restarted on the same port, as a device that reboots: the port, still open, finds
// the connection dropped at its next write and makes it again once the slave is back.
TEST(SlaveProgram, ServesModbusTcpAndAPortReconnectsWhenItIsBack)
{
    const TTempDir runtime;
    auto slave =
        std::make_unique<TSlaveProgram>(std::vector<std::string>{"--tcp", "0"}, runtime.Path());
    // Port 0 lets the system pick a free port, so the number is known only from this line.
    const std::string name = slave->LineAfter("Listening: ");
    ASSERT_TRUE(name.starts_with("tcp://127.0.0.1:")) << slave->ReadUntil("\n\n");
    TMBPort port;
    port.SetPortName(name);
    ASSERT_TRUE(port.Connected()) << port.OpenFaultText();
    port.SetReadInterval(20);
    TPollPort line = PollPortOf(port);
    const auto poll = [&line] {
        TMBFrame frame;
        // 99 marks a request that could not be written, apart from what AwaitResponse reports for
        // one that was.
        if (line.WriteBytes(FrameRequest(line, BuildRequest(1, 3, 1000, 1))))
            AwaitResponse(
                line, 0, [](std::int32_t) {}, 1, 3, frame);
        else
            frame.ErrorCode = 99;
        return frame;
    };
    EXPECT_EQ(poll().ErrorCode, 0);
    EXPECT_NE(slave->ReadUntil("connected.").find("Client 127.0.0.1:"), std::string::npos);

    kill(slave->Child, SIGTERM);
    EXPECT_EQ(slave->Wait(), 0);
    EXPECT_EQ(poll().ErrorCode, 99);
    EXPECT_TRUE(port.GoneSince());

    const std::string portNumber = name.substr(name.rfind(':') + 1);
    slave = std::make_unique<TSlaveProgram>(std::vector<std::string>{"--tcp", portNumber},
                                            runtime.Path());
    ASSERT_EQ(slave->LineAfter("Listening: "), name) << slave->ReadUntil("\n\n");
    const TMBFrame back = poll();
    EXPECT_EQ(back.ErrorCode, 0);
    // The byte count 02, then 03 E8, which is 1000.
    EXPECT_EQ(Hex(back.Data), "02 03 E8");
    EXPECT_FALSE(port.GoneSince());
    EXPECT_TRUE(port.ReopenedAt());
}

TEST(SlaveProgram, RefusesToReplaceAFileThatIsNotALink)
{
    const TTempDir runtime;
    runtime.WriteFile("precious", "data");
    TSlaveProgram slave({"--link", runtime.Path() + "/precious"}, runtime.Path());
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
