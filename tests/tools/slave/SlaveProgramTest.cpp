#include "support/SlaveProgram.h"
#include "modbus/RtuFrames.h"
#include "serial/ComPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(SlaveProgram, ServesThroughItsLinkAndRemovesItOnEachStopSignal)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        const TTempDir runtime;
        const fs::path link = fs::path(runtime.Path()) / "mbtester-slave";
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
            EXPECT_EQ(frame.Data.size(), 3u) << int(address);
        }
        port.Close();

        kill(slave.Child, signal);
        EXPECT_EQ(slave.Wait(), 0) << strsignal(signal);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << strsignal(signal);
    }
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
