/*
 * Checks the lookup of a serial adapter's latency timer against a made-up device tree in a
 * temporary folder. The fixture builds the tree without a timer file, and a test adds one where it
 * needs it.
 */
#include "serial/AdapterLatency.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A fake /sys and /dev: an FTDI adapter ttyUSB3 with its latency timer, reached by a by-id link.
class AdapterLatency : public testing::Test {
protected:
    void SetUp() override
    {
        // These relative paths land in the test's folder only while it is the current directory.
        fs::create_directories("sys/bus/usb-serial/devices/ttyUSB3");
        fs::create_directories("dev/serial/by-id");
        Folder.WriteFile("dev/ttyUSB3", "");
        Folder.WriteFile("dev/ttyS0", "");
        // A relative link target is resolved from the link's own folder, so two levels up from
        // dev/serial/by-id is dev.
        fs::create_symlink("../../ttyUSB3", "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    }

    std::string Path(const std::string& name) const { return Folder.Path() + "/" + name; }

    TTempDir Folder;
};

TEST_F(AdapterLatency, ReadsTheLatencyTimerThroughTheById)
{
    Folder.WriteFile("sys/bus/usb-serial/devices/ttyUSB3/latency_timer", "16\n");
    // The timer file counts in milliseconds and the result is in microseconds: 16 becomes 16000.
    EXPECT_EQ(AdapterLatencyUs(Path("dev/serial/by-id/usb-FTDI_FT232R-if00-port0"), Path("sys")),
              16000);
    EXPECT_EQ(AdapterLatencyUs(Path("dev/ttyUSB3"), Path("sys")), 16000);
}

TEST_F(AdapterLatency, IsZeroWithoutATimer)
{
    EXPECT_EQ(AdapterLatencyUs(Path("dev/ttyS0"), Path("sys")), 0);
    EXPECT_EQ(AdapterLatencyUs(Path("dev/ttyUSB3"), Path("sys")), 0);
    EXPECT_EQ(AdapterLatencyUs(Path("dev/missing"), Path("sys")), 0);
    // Text that is no number gives 0, just like a missing file.
    Folder.WriteFile("sys/bus/usb-serial/devices/ttyUSB3/latency_timer", "many\n");
    EXPECT_EQ(AdapterLatencyUs(Path("dev/ttyUSB3"), Path("sys")), 0);
}

} // namespace
