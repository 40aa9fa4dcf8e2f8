/*
 * Checks which serial devices are found in a device folder, where the simulated slave's link
 * belongs, and how both join the fixed COM names in the list of ports. Each listing test builds
 * its own device folder from plain files and symbolic links, since names, links and owners are
 * what decide here. The slave's link is looked up in the runtime folder, which the tests point at
 * the same temporary folder.
 */
#include "settings/PortNames.h"
#include "support/RuntimeFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

TEST(PortNames, AdaptersByStableNameThenUnnamedOnesInNaturalOrder)
{
    const TTempDir dev;
    for (const char* node :
         {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyAMA1", "null"})
        dev.WriteFile(node, "");
    fs::create_directories("serial/by-id");
    // A relative target counts from the link's own folder, so ../../ttyUSB0 leads back to the node
    // at the top. The next link leads nowhere and must be left out.
    fs::create_symlink("../../ttyUSB0", "serial/by-id/usb-FTDI_RS485-if00-port0");
    fs::create_symlink("../../gone", "serial/by-id/usb-unplugged");

    const std::string root = dev.Path();
    // ttyUSB0 appears only under its stable name, not a second time as a node. ttyS0 and null are
    // left out, and ttyUSB2 comes before ttyUSB10, which plain text order would reverse.
    EXPECT_EQ(SerialDevicesPresent(root),
              (std::vector<std::string>{root + "/serial/by-id/usb-FTDI_RS485-if00-port0",
                                        root + "/ttyACM0", root + "/ttyAMA1", root + "/ttyUSB2",
                                        root + "/ttyUSB10"}));
}

TEST(PortNames, SimulatedSlaveLinkIsInTheRuntimeFolderOrAPrivateOneInTmp)
{
    const std::string folder = "/tmp/mbtester-" + std::to_string(getuid());
    // A runtime folder set to an empty text must count as not set, or the link would end up
    // directly under the root folder.
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const TRuntimeFolder runtime(unset);
        EXPECT_EQ(SimulatedSlaveFolder(), folder);
        EXPECT_EQ(SimulatedSlaveLink(), folder + "/mbtester-slave");
    }
    const TRuntimeFolder runtime(std::string("/run/user/1000"));
    EXPECT_EQ(SimulatedSlaveFolder(), "");
    EXPECT_EQ(SimulatedSlaveLink(), "/run/user/1000/mbtester-slave");
}

TEST(PortNames, SimulatedSlaveIsOfferedLastWhileItsLinkLeadsSomewhere)
{
    const TTempDir dev;
    dev.WriteFile("ttyUSB0", "");
    dev.WriteFile("pts-of-the-slave", "");
    const TRuntimeFolder runtime(dev.Path());
    const std::string link = dev.Path() + "/mbtester-slave";
    // Thirty COM names and ttyUSB0; the slave's node is not offered under its own name.
    EXPECT_EQ(PortListEntries(dev.Path()).size(), 31u);

    fs::create_symlink(dev.Path() + "/pts-of-the-slave", link);
    const std::vector<std::string> entries = PortListEntries(dev.Path());
    ASSERT_EQ(entries.size(), 32u);
    EXPECT_EQ(entries[30], dev.Path() + "/ttyUSB0");
    EXPECT_EQ(entries[31], link);

    // The link itself stays, but it now leads nowhere, so the entry goes away again.
    fs::remove(dev.Path() + "/pts-of-the-slave");
    EXPECT_EQ(PortListEntries(dev.Path()).size(), 31u);
}

// Another user's link, or a link to another user's node, is not offered: the slave behind it
// would be theirs. Giving files away needs root (CI runs as root).
TEST(PortNames, OnlyALinkOfTheUsersOwnToANodeOfTheirOwnIsOffered)
{
    if (getuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const TTempDir dev;
    const TRuntimeFolder runtime(dev.Path());
    const std::string link = dev.Path() + "/mbtester-slave";
    dev.WriteFile("pts-of-the-slave", "");
    fs::create_symlink(dev.Path() + "/pts-of-the-slave", link);
    ASSERT_EQ(PortListEntries(dev.Path()).back(), link);

    const uid_t other = 65534;
    // lchown changes the owner of the link itself, where chown would follow it to the node.
    ASSERT_EQ(lchown(link.c_str(), other, other), 0);
    EXPECT_EQ(PortListEntries(dev.Path()).size(), 30u) << "another user's link";
    // The link goes back to root first, so that the next count depends on the node's owner alone.
    ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
    ASSERT_EQ(chown((dev.Path() + "/pts-of-the-slave").c_str(), other, other), 0);
    EXPECT_EQ(PortListEntries(dev.Path()).size(), 30u) << "a link to another user's node";
}

TEST(PortNames, ListsStartWithThirtyComNamesWhateverIsPresent)
{
    const TTempDir dev;
    const TRuntimeFolder runtime(dev.Path());
    const std::vector<std::string> entries = PortListEntries(dev.Path());
    ASSERT_EQ(entries.size(), 30u);
    EXPECT_EQ(entries.front(), "COM1");
    EXPECT_EQ(entries.back(), "COM30");
}
