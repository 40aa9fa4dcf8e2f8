#include "settings/SettingsStore.h"
#include "tests/support/DefaultSettingsFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

auto Fields(const TMBSettings& settings)
{
    return std::make_tuple(settings.Port, settings.BR, settings.DataBits, settings.StopBits,
                           settings.Parity, settings.ReadIntervalTimeout, settings.RespondDelay,
                           settings.FailTryCount, settings.RequestDelay);
}

TMBSettings Defaults()
{
    TMBSettings settings;
    SetDefaults(settings);
    return settings;
}

TMBSettings Garbage()
{
    return {"x", "x", "x", "x", "x", 77, 77, 77, 77};
}

std::set<std::string> FolderContents(const TTempDir& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(SettingsFile, DefaultsGiveTheExact130Bytes)
{
    TTempDir folder;
    SaveSettings(Defaults());
    EXPECT_EQ(DefaultSettingsFile.size(), 130u);
    EXPECT_EQ(folder.ReadFile("MB.ini"), DefaultSettingsFile);
}

TEST(SettingsFile, ReadIntervalIsWrittenUnsignedOrAsTheWord)
{
    const std::vector<std::pair<std::uint32_t, std::string>> table = {
        {0u, "ReadIntervalTimeout=0\r\n"},
        {2147483648u, "ReadIntervalTimeout=2147483648\r\n"},
        {4294967294u, "ReadIntervalTimeout=4294967294\r\n"},
        {4294967295u, "ReadIntervalTimeout=MAXDWORD\r\n"},
    };
    for (const auto& [interval, line] : table) {
        SCOPED_TRACE(line);
        TMBSettings settings = Defaults();
        settings.ReadIntervalTimeout = interval;
        EXPECT_NE(SettingsFileText(settings).find("\r\n" + line + "RespondDelay="), std::string::npos);
    }
}

TEST(SettingsFile, WhatIsSavedLoadsBackUnchanged)
{
    TTempDir folder;
    const std::vector<TMBSettings> table = {
        Defaults(),
        {"/dev/ttyUSB0", "115200", "7", "2", "Even", 0u, -5, 2147483647, -2147483647 - 1},
        {"", "", "", "", "", 4294967290u, 0, -1, 0},
        {"COM3", "19200", "8", "1.5", "Odd", 4294967295u, 250, 3, 10},
    };
    for (const TMBSettings& saved : table) {
        SCOPED_TRACE(SettingsFileText(saved));
        SaveSettings(saved);
        TMBSettings loaded = Garbage();
        LoadSettings(loaded);
        EXPECT_EQ(Fields(loaded), Fields(saved));
    }
}

struct TLoadCase {
    const char* Name;
    std::string Bytes;
    std::function<void(TMBSettings&)> Change; // applied to the defaults
};

TEST(SettingsFile, LoadFindsEachKeyByItsFirstOccurrence)
{
    const std::vector<TLoadCase> table = {
        {"empty file keeps the defaults", "", [](TMBSettings&) {}},
        {"reversed order and unrelated lines",
         "[MB]\r\nRequestDelay=9\r\nFailTryCount=8\r\nNote=hello\r\nRespondDelay=7\r\n"
         "ReadIntervalTimeout=6\r\nParity=Odd\r\nStopBits=2\r\nDataBits=7\r\nBR=4800\r\n"
         "PORT=COM4\r\n",
         [](TMBSettings& s) {
             s = {"COM4", "4800", "7", "2", "Odd", 6, 7, 8, 9};
         }},
        {"lower-case key is not found", "port=COM5\r\n", [](TMBSettings&) {}},
        {"key at the end of a longer name counts", "MYPORT=COM6\r\n",
         [](TMBSettings& s) { s.Port = "COM6"; }},
        {"first of two lines wins", "PORT=COM7\r\nPORT=COM8\r\n",
         [](TMBSettings& s) { s.Port = "COM7"; }},
        {"MAXDWORD loads as all ones", "ReadIntervalTimeout=MAXDWORD\r\nRespondDelay=5\r\n",
         [](TMBSettings& s) {
             s.ReadIntervalTimeout = 4294967295u;
             s.RespondDelay = 5;
         }},
        {"-1 loads as all ones", "ReadIntervalTimeout=-1\r\n",
         [](TMBSettings& s) { s.ReadIntervalTimeout = 4294967295u; }},
        {"lower-case maxdword stops the numbers, texts stay read",
         "PORT=COM2\r\nBR=4800\r\nDataBits=7\r\nStopBits=2\r\nParity=Odd\r\n"
         "ReadIntervalTimeout=maxdword\r\nRespondDelay=5\r\nFailTryCount=3\r\nRequestDelay=4\r\n",
         [](TMBSettings& s) {
             s.Port = "COM2";
             s.BR = "4800";
             s.DataBits = "7";
             s.StopBits = "2";
             s.Parity = "Odd";
         }},
        {"empty response delay keeps it and later numbers at defaults",
         "ReadIntervalTimeout=7\r\nRespondDelay=\r\nFailTryCount=3\r\nRequestDelay=4\r\n",
         [](TMBSettings& s) { s.ReadIntervalTimeout = 7; }},
        {"non-numeric response delay keeps later numbers at defaults",
         "RespondDelay=abc\r\nFailTryCount=3\r\nRequestDelay=4\r\n", [](TMBSettings&) {}},
        {"trailing blank on response delay keeps later numbers at defaults",
         "RespondDelay=250 \r\nFailTryCount=3\r\nRequestDelay=4\r\n", [](TMBSettings&) {}},
        {"bad request delay keeps what came before", "RespondDelay=5\r\nRequestDelay=x\r\n",
         [](TMBSettings& s) { s.RespondDelay = 5; }},
        {"$0A attempts load as 10", "FailTryCount=$0A\r\n",
         [](TMBSettings& s) { s.FailTryCount = 10; }},
        {"blank after = is skipped", "RespondDelay= 250\r\n",
         [](TMBSettings& s) { s.RespondDelay = 250; }},
        {"empty port", "PORT=\r\n", [](TMBSettings& s) { s.Port = ""; }},
        {"semicolon cuts the value", "BR=96;00\r\n", [](TMBSettings& s) { s.BR = "96"; }},
        {"BR= inside an earlier value wins", "Parity=xBR=5\r\nBR=19200\r\n",
         [](TMBSettings& s) {
             s.Parity = "xBR=5";
             s.BR = "5";
         }},
        {"lone CR line ends", "PORT=COM2\rBR=4800\rRespondDelay=7\r",
         [](TMBSettings& s) {
             s.Port = "COM2";
             s.BR = "4800";
             s.RespondDelay = 7;
         }},
        {"lone LF line ends", "PORT=COM2\nBR=4800\nRespondDelay=7\n",
         [](TMBSettings& s) {
             s.Port = "COM2";
             s.BR = "4800";
             s.RespondDelay = 7;
         }},
        {"LF then CR are two line ends", "PORT=COM2\n\rBR=4800\n",
         [](TMBSettings& s) {
             s.Port = "COM2";
             s.BR = "4800";
         }},
        {"NUL byte ends the text", "PORT=COM2\r\nBR=48\0" "00\r\nDataBits=7\r\n"s,
         [](TMBSettings& s) {
             s.Port = "COM2";
             s.BR = "48";
         }},
        {"missing final line end", "PORT=COM2\r\nRequestDelay=9",
         [](TMBSettings& s) {
             s.Port = "COM2";
             s.RequestDelay = 9;
         }},
        {"unsigned interval loads back and later numbers are kept",
         "ReadIntervalTimeout=4294967290\r\nRespondDelay=250\r\nFailTryCount=3\r\n",
         [](TMBSettings& s) {
             s.ReadIntervalTimeout = 4294967290u;
             s.RespondDelay = 250;
             s.FailTryCount = 3;
         }},
    };
    TTempDir folder;
    for (const TLoadCase& row : table) {
        SCOPED_TRACE(row.Name);
        folder.WriteFile("MB.ini", row.Bytes);
        TMBSettings expected = Defaults();
        row.Change(expected);
        TMBSettings loaded = Garbage();
        LoadSettings(loaded);
        EXPECT_EQ(Fields(loaded), Fields(expected));
    }
}

TEST(SettingsFile, MissingFileLoadsDefaultsAndWritesNothing)
{
    TTempDir folder;
    TMBSettings loaded = Garbage();
    LoadSettings(loaded);
    EXPECT_EQ(Fields(loaded), Fields(Defaults()));
    EXPECT_TRUE(FolderContents(folder).empty());
}

TEST(SettingsFile, UnreadableFileReportsAndKeepsDefaults)
{
    TTempDir folder;
    std::filesystem::create_directory("MB.ini");
    TMBSettings loaded = Garbage();
    try {
        LoadSettings(loaded);
        ADD_FAILURE() << "loaded a folder";
    } catch (const EFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file \"MB.ini\". Is a directory");
    }
    EXPECT_EQ(Fields(loaded), Fields(Defaults()));
}

TEST(SettingsFile, SaveOverAFolderFailsAndLeavesNoTemporaryFile)
{
    TTempDir folder;
    std::filesystem::create_directory("MB.ini");
    try {
        SaveSettings(Defaults());
        ADD_FAILURE() << "saved over a folder";
    } catch (const EFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file \"MB.ini\". Is a directory");
    }
    EXPECT_EQ(FolderContents(folder), std::set<std::string>{"MB.ini"});
    EXPECT_TRUE(std::filesystem::is_directory("MB.ini"));
}

TEST(SettingsFile, SaveReplacesTheFileAndKeepsItsPermissions)
{
    TTempDir folder;
    folder.WriteFile("MB.ini", "old\r\n");
    ASSERT_EQ(chmod("MB.ini", 0640), 0);
    const int oldFile = open("MB.ini", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFile, 0);

    SaveSettings(Defaults());

    // A torn save can only be avoided if the old file is never truncated in place.
    char old[16] = {};
    EXPECT_EQ(pread(oldFile, old, sizeof old, 0), 5);
    EXPECT_EQ(std::string(old), "old\r\n");
    close(oldFile);
    EXPECT_EQ(folder.ReadFile("MB.ini"), DefaultSettingsFile);
    struct stat status {};
    ASSERT_EQ(stat("MB.ini", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(folder), std::set<std::string>{"MB.ini"});
}

TEST(SettingsFile, CreatedFileGetsTheUsualPermissions)
{
    TTempDir folder;
    const mode_t mask = umask(022);
    SaveSettings(Defaults());
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat("MB.ini", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

struct TSaveOutcome {
    int Status; // 0 saved, 1 refused with Message, anything else: the child failed
    std::string Message;
};

// Root writes through any permission bits, so the save runs in a child that first becomes an
// unprivileged user and reports back through its exit status and a pipe.
TSaveOutcome SaveAsUnprivilegedUser(const TMBSettings& settings)
{
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    int channel[2];
    if (pipe(channel) != 0) return {-1, "pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        int status = 0;
        std::string message;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
            status = 2;
            message = "cannot drop privileges";
        } else {
            try {
                SaveSettings(settings);
            } catch (const EFileError& error) {
                status = 1;
                message = error.what();
            } catch (...) {
                status = 3;
            }
        }
        if (write(channel[1], message.data(), message.size()) < 0) status = 4;
        _exit(status);
    }
    close(channel[1]);
    TSaveOutcome outcome{-1, ""};
    char buffer[256];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.Message.append(buffer, static_cast<std::size_t>(count));
    close(channel[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.Status = WEXITSTATUS(status);
    return outcome;
}

struct TPermissionCase {
    const char* Name;
    mode_t FolderMode;
    std::optional<mode_t> FileMode; // nothing: no file before the save
    bool Saves;
};

TEST(SettingsFile, SaveWithoutWritePermissionFailsAndKeepsTheOldFile)
{
    const std::vector<TPermissionCase> table = {
        {"writable folder, no file: created", 0777, std::nullopt, true},
        {"writable file: replaced", 0777, 0666, true},
        {"read-only file", 0777, 0444, false},
        {"read-only folder, no file", 0555, std::nullopt, false},
        {"read-only folder, writable file", 0555, 0666, false},
    };
    TMBSettings changed = Defaults();
    changed.RespondDelay = 250;
    for (const TPermissionCase& row : table) {
        SCOPED_TRACE(row.Name);
        TTempDir folder;
        if (row.FileMode) {
            folder.WriteFile("MB.ini", DefaultSettingsFile);
            ASSERT_EQ(chmod("MB.ini", *row.FileMode), 0);
        }
        ASSERT_EQ(chmod(folder.Path().c_str(), row.FolderMode), 0);

        const TSaveOutcome outcome = SaveAsUnprivilegedUser(changed);

        ASSERT_EQ(chmod(folder.Path().c_str(), 0700), 0);
        if (row.Saves) {
            EXPECT_EQ(outcome.Status, 0) << outcome.Message;
            EXPECT_EQ(folder.ReadFile("MB.ini"), SettingsFileText(changed));
        } else {
            EXPECT_EQ(outcome.Status, 1);
            EXPECT_EQ(outcome.Message, "Cannot create file \"MB.ini\". Permission denied");
            if (row.FileMode) {
                EXPECT_EQ(folder.ReadFile("MB.ini"), DefaultSettingsFile);
            }
        }
        const bool fileExpected = row.Saves || row.FileMode;
        EXPECT_EQ(FolderContents(folder),
                  fileExpected ? std::set<std::string>{"MB.ini"} : std::set<std::string>{});
    }
}

} // namespace
