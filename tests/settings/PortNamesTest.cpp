#include "settings/PortNames.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(PortNames, AdaptersByStableNameThenUnnamedOnesInNaturalOrder)
{
    const TTempDir dev;
    for (const char* node : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyAMA1", "null"})
        dev.WriteFile(node, "");
    fs::create_directories("serial/by-id");
    fs::create_symlink("../../ttyUSB0", "serial/by-id/usb-FTDI_RS485-if00-port0");
    fs::create_symlink("../../gone", "serial/by-id/usb-unplugged");

    const std::string root = dev.Path();
    EXPECT_EQ(SerialDevicesPresent(root),
              (std::vector<std::string>{root + "/serial/by-id/usb-FTDI_RS485-if00-port0",
                                        root + "/ttyACM0", root + "/ttyAMA1", root + "/ttyUSB2",
                                        root + "/ttyUSB10"}));
}

TEST(PortNames, ListsStartWithThirtyComNamesWhateverIsPresent)
{
    const TTempDir dev;
    const std::vector<std::string> entries = PortListEntries(dev.Path());
    ASSERT_EQ(entries.size(), 30u);
    EXPECT_EQ(entries.front(), "COM1");
    EXPECT_EQ(entries.back(), "COM30");
}
