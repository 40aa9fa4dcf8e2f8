#include "tools/slave/SlaveLink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TFolderRow {
    std::string Name;
    // Prepares what is found at "folder" in the test's own folder.
    std::function<void()> Found;
    // What the refusal ends with; empty when the folder is fit.
    std::string Refusal;
};

void PrintTo(const TFolderRow& row, std::ostream* out)
{
    *out << row.Name;
}

class PrivateFolder : public testing::TestWithParam<TFolderRow> {};

TEST_P(PrivateFolder, IsMadeOrCheckedForTheUserAlone)
{
    const TTempDir tmp;
    GetParam().Found();
    const std::string folder = tmp.Path() + "/folder";
    const std::string refused = MakePrivateFolder(folder);
    if (GetParam().Refusal.empty()) {
        EXPECT_EQ(refused, "");
        struct stat made {};
        ASSERT_EQ(lstat(folder.c_str(), &made), 0);
        EXPECT_TRUE(S_ISDIR(made.st_mode));
        EXPECT_EQ(made.st_mode & 0777, 0700u);
        EXPECT_EQ(made.st_uid, getuid());
    } else {
        EXPECT_EQ(refused, folder + GetParam().Refusal);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PrivateFolder, testing::Values(
    TFolderRow{"made_when_missing", [] {}, ""},
    TFolderRow{"an_own_private_folder_is_taken", [] { ASSERT_EQ(mkdir("folder", 0700), 0); }, ""},
    TFolderRow{"an_own_folder_open_to_others_is_refused", [] {
        ASSERT_EQ(mkdir("folder", 0700), 0);
        ASSERT_EQ(chmod("folder", 0755), 0);
    }, " is open to other users"},
    TFolderRow{"a_link_to_an_own_folder_is_refused", [] {
        ASSERT_EQ(mkdir("elsewhere", 0700), 0);
        fs::create_symlink("elsewhere", "folder");
    }, " exists and is not a folder"},
    TFolderRow{"a_file_is_refused", [] { ASSERT_TRUE(std::ofstream("folder") << "x"); },
               " exists and is not a folder"}),
    [](const testing::TestParamInfo<TFolderRow>& info) { return info.param.Name; });
// clang-format on

// Another user taking the name first, as anyone can in /tmp. Making a folder that belongs to
// another user needs root (CI runs as root).
TEST(PrivateFolder, AnotherUsersFolderIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const TTempDir tmp;
    ASSERT_EQ(mkdir("folder", 0700), 0);
    ASSERT_EQ(chown("folder", 65534, 65534), 0);
    EXPECT_EQ(MakePrivateFolder(tmp.Path() + "/folder"),
              tmp.Path() + "/folder belongs to another user");
}

} // namespace
