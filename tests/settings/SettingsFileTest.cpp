/*
 * Checks how the settings file is written, read back and protected when the file system gets in
 * the way. Most tests make a temporary folder the current one, prepare MB.ini or something in its
 * place, call the store and compare both the settings and the folder's contents afterwards. Saves
 * that need another user, a size limit or a kill run in a forked child, which reports back through
 * a pipe or its exit status. Throughout, a refused or interrupted save must leave the old file
 * whole, and a load must leave defaults wherever the file gives no usable value.
 */
#include "settings/SettingsStore.h"
#include "support/DefaultSettingsFile.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <sched.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// Gathers the settings into a tuple so that one EXPECT_EQ compares them together. A setting
// missing from this list would go unchecked in the tests that compare through it.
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

// Starting point for loads: a field that LoadSettings failed to set would keep its x or 77 and
// show up in a comparison of all fields.
TMBSettings Garbage()
{
    return {"x", "x", "x", "x", "x", 77, 77, 77, 77};
}

// Lists names only, without descending, and shows links under their own names. Comparing the set
// with the expected one reveals a temporary file left behind.
std::set<std::string> FolderContents(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> FolderContents(const TTempDir& folder)
{
    return FolderContents(folder.Path());
}

TEST(SettingsFile, DefaultsGiveTheExact130Bytes)
{
    // The folder becomes the current one for as long as this object lives, which is why the
    // store's default path MB.ini lands in it.
    TTempDir folder;
    SaveSettings(Defaults());
    // Pins the expected text itself, so changing the writer and the constant together to another
    // length still fails.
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
        // The search text includes the line end before and the next key after, so the line must be
        // complete and in its place. Only 4294967295 becomes the word; 4294967294 is still written
        // as a number.
        EXPECT_NE(SettingsFileText(settings).find("\r\n" + line + "RespondDelay="),
                  std::string::npos);
    }
}

TEST(SettingsFile, WhatIsSavedLoadsBackUnchanged)
{
    TTempDir folder;
    // The rows hold the signed limits, empty texts, an interval above the signed range, which must
    // be read back as unsigned, and 4294967295, which travels as MAXDWORD.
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

// Expected results are given as changes to the defaults, so a row names only what its bytes should
// alter.
struct TLoadCase {
    const char* Name;
    std::string Bytes;
    std::function<void(TMBSettings&)> Change; // applied to the defaults
};

TEST(SettingsFile, LoadFindsEachKeyByItsFirstOccurrence)
{
    // A key is found wherever its text and the equals sign first occur, even inside a longer name
    // or another value. The numbers are taken in the order ReadIntervalTimeout, RespondDelay,
    // FailTryCount, RequestDelay, whatever their order in the file. A missing one keeps its
    // default, but one that does not convert leaves itself and those after it at their defaults.
    const std::vector<TLoadCase> table = {
        {"empty file keeps the defaults", "", [](TMBSettings&) {}},
        {"reversed order and unrelated lines",
         "[MB]\r\nRequestDelay=9\r\nFailTryCount=8\r\nNote=hello\r\nRespondDelay=7\r\n"
         "ReadIntervalTimeout=6\r\nParity=Odd\r\nStopBits=2\r\nDataBits=7\r\nBR=4800\r\n"
         "PORT=COM4\r\n",
         [](TMBSettings& s) { s = {"COM4", "4800", "7", "2", "Odd", 6, 7, 8, 9}; }},
        {"lower-case key is not found", "port=COM5\r\n", [](TMBSettings&) {}},
        {"key at the end of a longer name counts", "MYPORT=COM6\r\n",
         [](TMBSettings& s) { s.Port = "COM6"; }},
        {"first of two lines wins", "PORT=COM7\r\nPORT=COM8\r\n",
         [](TMBSettings& s) { s.Port = "COM7"; }},
        {"MAXDWORD loads as all ones", "ReadIntervalTimeout=MAXDWORD\r\nRespondDelay=5\r\n",
         [](TMBSettings& s) {
             // The word is not a failed conversion, so the response delay after it is still read.
             s.ReadIntervalTimeout = 4294967295u;
             s.RespondDelay = 5;
         }},
        {"-1 loads as all ones", "ReadIntervalTimeout=-1\r\n",
         [](TMBSettings& s) { s.ReadIntervalTimeout = 4294967295u; }},
        {"lower-case maxdword stops the numbers, texts stay read",
         "PORT=COM2\r\nBR=4800\r\nDataBits=7\r\nStopBits=2\r\nParity=Odd\r\n"
         "ReadIntervalTimeout=maxdword\r\nRespondDelay=5\r\nFailTryCount=3\r\nRequestDelay=4\r\n",
         [](TMBSettings& s) {
             // All the texts are kept although the first number fails; RespondDelay, FailTryCount
             // and RequestDelay stay at their defaults despite their valid lines.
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
             // The first \"BR=\" stands inside the parity's value, so BR becomes 5 and the later
             // line with 19200 is never reached. Parity still takes the rest of its own line.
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
        {"NUL byte ends the text",
         "PORT=COM2\r\nBR=48\0"
         "00\r\nDataBits=7\r\n"s,
         [](TMBSettings& s) {
             // The s suffix keeps the bytes after the NUL in the string, which a plain literal
             // would lose on conversion. The literal is split because \\0 followed by 00 would be
             // read as one octal escape. DataBits comes after the NUL and stays at its default.
             s.Port = "COM2";
             s.BR = "48";
         }},
        {"missing final line end", "PORT=COM2\r\nRequestDelay=9",
         [](TMBSettings& s) {
             // The last value ends with the text itself, without a line end.
             s.Port = "COM2";
             s.RequestDelay = 9;
         }},
        {"unsigned interval loads back and later numbers are kept",
         "ReadIntervalTimeout=4294967290\r\nRespondDelay=250\r\nFailTryCount=3\r\n",
         [](TMBSettings& s) {
             // Were the interval converted as a signed number it would fail, and the two numbers
             // after it would be lost as well.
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
    // Loading must not create the file as a side effect.
    EXPECT_TRUE(FolderContents(folder).empty());
}

TEST(SettingsFile, UnreadableFileReportsAndKeepsDefaults)
{
    TTempDir folder;
    // A link to itself fails to open for every user, root included, whereas permission bits would
    // not stop root.
    std::filesystem::create_symlink("MB.ini", "MB.ini");
    TMBSettings loaded = Garbage();
    try {
        LoadSettings(loaded);
        ADD_FAILURE() << "loaded a link to itself";
    } catch (const EFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"MB.ini\". Too many levels of symbolic links");
    }
    // The defaults are in place even though the load threw, so a caller that reports the error can
    // go on with usable settings.
    EXPECT_EQ(Fields(loaded), Fields(Defaults()));
}

TEST(SettingsFile, AFolderNamedLikeTheFileLoadsAsNoFileAndRefusesASave)
{
    TTempDir folder;
    std::filesystem::create_directory("MB.ini");
    TMBSettings loaded = Garbage();
    // A folder is no error for a load, which gives defaults, but a save must refuse it.
    LoadSettings(loaded);
    EXPECT_EQ(Fields(loaded), Fields(Defaults()));
    try {
        SaveSettings(Defaults());
        ADD_FAILURE() << "saved over a folder";
    } catch (const EFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file \"MB.ini\". Is a directory");
    }
    // Also shows that the refused save left no temporary file beside the folder.
    EXPECT_EQ(FolderContents(folder), std::set<std::string>{"MB.ini"});
    EXPECT_TRUE(std::filesystem::is_directory("MB.ini"));
}

TEST(SettingsFile, SaveReplacesTheFileAndKeepsItsPermissions)
{
    TTempDir folder;
    folder.WriteFile("MB.ini", "old\r\n");
    // 0640 differs from the 0644 that a new file usually gets, so the mode must have been carried
    // over from the old file.
    ASSERT_EQ(chmod("MB.ini", 0640), 0);
    // An open descriptor stays with the old file after another one is renamed over its name, so it
    // can tell replacing from rewriting.
    const int oldFile = open("MB.ini", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFile, 0);

    SaveSettings(Defaults());

    // A torn save can only be avoided if the old file is never truncated in place.
    char old[16] = {};
    // Five bytes is the whole of the old text; the zeroed buffer ends the string after them.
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
    // The mask is fixed so that 0666 without 022 gives 0644 wherever the test runs. It belongs to
    // the whole process, so it is put back before anything is checked.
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
    const auto [uid, gid] = OtherUser();
    int channel[2];
    if (pipe(channel) != 0)
        return {-1, "pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        int status = 0;
        std::string message;
        // The groups are dropped first and the user last, because after setuid the process may no
        // longer change its groups. When the tests do not run as root, the save runs as the
        // current user.
        if (geteuid() == 0
            && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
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
        if (write(channel[1], message.data(), message.size()) < 0)
            status = 4;
        // _exit skips the exit handlers and the flushing of output buffers that the child
        // inherited from the test process.
        _exit(status);
    }
    // The parent's copy of the writing end must go, or the read below would never see the end of
    // the message.
    close(channel[1]);
    TSaveOutcome outcome{-1, ""};
    char buffer[256];
    // The pipe is emptied before waiting for the child, so a child blocked on a full pipe cannot
    // hold up both sides.
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.Message.append(buffer, static_cast<std::size_t>(count));
    close(channel[0]);
    int status = 0;
    // If the fork failed or the child did not exit by itself, the status stays -1, which matches
    // neither a save nor a refusal.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.Status = WEXITSTATUS(status);
    return outcome;
}

// One starting state of the folder and its file, with the result expected from a save by an
// unprivileged user.
struct TPermissionCase {
    const char* Name;
    mode_t FolderMode;
    std::optional<mode_t> FileMode; // nothing: no file before the save
    bool Saves;
    // What the file holds before the save; longer than the new text, the rewrite must not
    // leave its tail.
    std::string Before = DefaultSettingsFile;
};

TEST(SettingsFile, SaveWithoutWritePermissionFailsAndKeepsTheOldFile)
{
    const std::vector<TPermissionCase> table = {
        {"writable folder, no file: created", 0777, std::nullopt, true},
        {"writable file: replaced", 0777, 0666, true},
        {"read-only file", 0777, 0444, false},
        {"read-only folder, no file", 0555, std::nullopt, false},
        {"read-only folder, writable file: rewritten in place", 0555, 0666, true},
        {"read-only folder, longer writable file: rewritten whole", 0555, 0666, true,
         DefaultSettingsFile + "Written=by a later version with more settings than this one\r\n"},
    };
    TMBSettings changed = Defaults();
    // Makes the new text differ from the default one, so a save that did nothing would be noticed.
    changed.RespondDelay = 250;
    for (const TPermissionCase& row : table) {
        SCOPED_TRACE(row.Name);
        TTempDir folder;
        if (row.FileMode) {
            folder.WriteFile("MB.ini", row.Before);
            ASSERT_EQ(chmod("MB.ini", *row.FileMode), 0);
            // Only the user's own file is ever written over.
            if (RunningAsRoot()) {
                ASSERT_TRUE(GiveToOtherUser("MB.ini"));
            }
        }
        // The folder's mode comes last, since a read-only folder would keep an unprivileged test
        // from preparing the file in it.
        ASSERT_EQ(chmod(folder.Path().c_str(), row.FolderMode), 0);

        const TSaveOutcome outcome = SaveAsUnprivilegedUser(changed);

        // Access is restored before the checks, so that the folder can be read now and removed
        // afterwards whatever the row did to it.
        ASSERT_EQ(chmod(folder.Path().c_str(), 0700), 0);
        if (row.Saves) {
            EXPECT_EQ(outcome.Status, 0) << outcome.Message;
            EXPECT_EQ(folder.ReadFile("MB.ini"), SettingsFileText(changed));
        } else {
            EXPECT_EQ(outcome.Status, 1);
            // The message names the settings file, not the temporary file used on the way.
            EXPECT_EQ(outcome.Message, "Cannot create file \"MB.ini\". Permission denied");
            if (row.FileMode) {
                EXPECT_EQ(folder.ReadFile("MB.ini"), row.Before);
            }
        }
        // FileMode counts here only by being present. A refused save into an empty folder must
        // therefore leave the folder empty.
        const bool fileExpected = row.Saves || row.FileMode;
        EXPECT_EQ(FolderContents(folder),
                  fileExpected ? std::set<std::string>{"MB.ini"} : std::set<std::string>{});
    }
}

// Reads from offset 0 whatever the descriptor's position is. The 256 bytes hold the 130 of the
// default file, and a failed read gives an empty text.
std::string OldContentAt(int descriptor)
{
    char bytes[256] = {};
    const ssize_t count = pread(descriptor, bytes, sizeof bytes, 0);
    return std::string(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
}

// A layout of links to set up before a save, and the file at which following them must end.
struct TLinkCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links; // name, what it points to
    std::string Target;
    bool TargetExists;
};

TEST(SettingsFile, SaveThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink)
{
    const std::vector<TLinkCase> table = {
        {"relative link into another folder",
         {{"MB.ini", "data/settings.ini"}},
         "data/settings.ini",
         true},
        {"absolute link",
         {{"MB.ini", ""}},
         "data/settings.ini",
         true}, // "": the target's full path
        {"chain of links",
         {{"MB.ini", "hop"}, {"hop", "data/settings.ini"}},
         "data/settings.ini",
         true},
        {"link to no file yet", {{"MB.ini", "data/new.ini"}}, "data/new.ini", false},
        {"link through a linked folder",
         {{"MB.ini", "to-data/settings.ini"}, {"to-data", "data"}},
         "data/settings.ini",
         true},
        {"link with .. on its way",
         {{"MB.ini", "data/../data/settings.ini"}},
         "data/settings.ini",
         true},
    };
    TMBSettings changed = Defaults();
    changed.FailTryCount = 3;
    for (const TLinkCase& row : table) {
        SCOPED_TRACE(row.Name);
        TTempDir folder;
        std::filesystem::create_directory("data");
        if (row.TargetExists)
            folder.WriteFile(row.Target, "old\r\n");
        // Links may be made before what they point to exists, so the order in a row does not
        // matter. An empty target stands for the full path, which is known only once the temporary
        // folder has been made.
        for (const auto& [name, to] : row.Links)
            std::filesystem::create_symlink(to.empty() ? folder.Path() + "/" + row.Target : to,
                                            name);
        const int oldFile = row.TargetExists ? open(row.Target.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        // Taken after the links are made, so the later comparison shows that the save neither
        // removed a link nor added a file beside it.
        const std::set<std::string> before = FolderContents(folder);

        SaveSettings(changed);

        EXPECT_TRUE(std::filesystem::is_symlink("MB.ini"));
        EXPECT_EQ(folder.ReadFile(row.Target), SettingsFileText(changed));
        EXPECT_EQ(FolderContents(folder), before);
        // The target's name must be the only one here, so no temporary file was left in the
        // target's folder either.
        EXPECT_EQ(FolderContents("data"),
                  std::set<std::string>{std::filesystem::path(row.Target).filename().string()});
        if (oldFile >= 0) {
            // Renamed over, not rewritten: whoever had the old file open still reads it whole.
            EXPECT_EQ(OldContentAt(oldFile), "old\r\n");
            close(oldFile);
        }
    }
}

TEST(SettingsFile, LinkInAFolderTheUserCannotWriteIsSavedInTheTargetsFolder)
{
    TTempDir folder;
    std::filesystem::create_directory("data");
    folder.WriteFile("data/settings.ini", DefaultSettingsFile);
    std::filesystem::create_symlink("data/settings.ini", "MB.ini");
    ASSERT_EQ(chmod("data/settings.ini", 0666), 0);
    if (RunningAsRoot()) {
        ASSERT_TRUE(GiveToOtherUser("data/settings.ini"));
    }
    // Only the target's folder can be written to, and the folder that holds the link cannot. A
    // save that put its temporary file beside the link would have no way to replace the target.
    ASSERT_EQ(chmod("data", 0777), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
    const int oldFile = open("data/settings.ini", O_RDONLY | O_CLOEXEC);
    TMBSettings changed = Defaults();
    changed.Port = "/dev/ttyUSB0";

    const TSaveOutcome outcome = SaveAsUnprivilegedUser(changed);

    ASSERT_EQ(chmod(folder.Path().c_str(), 0700), 0);
    EXPECT_EQ(outcome.Status, 0) << outcome.Message;
    EXPECT_EQ(folder.ReadFile("data/settings.ini"), SettingsFileText(changed));
    // The old descriptor still reads the old text, so the target was replaced and not rewritten in
    // place.
    EXPECT_EQ(OldContentAt(oldFile), DefaultSettingsFile);
    close(oldFile);
    EXPECT_TRUE(std::filesystem::is_symlink("MB.ini"));
    EXPECT_EQ(FolderContents("data"), std::set<std::string>{"settings.ini"});
}

// Global because a signal handler is given nothing but the signal number. It is set in the child
// only, to the writing end of its pipe.
int StoppedSaveSignal = -1;

// Runs inside the write that crosses the file-size limit: tells the test, then waits to be killed.
void StopInsideTheWrite(int)
{
    // Only calls that are allowed inside a signal handler are used here. The loop is needed
    // because pause returns after any handled signal, and the child must stay in the write until
    // it is killed.
    const char stopped = 's';
    if (write(StoppedSaveSignal, &stopped, 1) != 1)
        _exit(5);
    for (;;)
        pause();
}

// A save in a child that a file-size limit stops inside its write of the new file, so the kill
// lands there every time; true when the child was stopped there and died of SIGKILL.
bool KillSaveMidWrite(const TMBSettings& settings)
{
    int channel[2];
    if (pipe(channel) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        StoppedSaveSignal = channel[1];
        struct sigaction action {};
        action.sa_handler = StopInsideTheWrite;
        const rlimit limit{20, 20};
        // The handler is installed before the limit is set, since SIGXFSZ ends the process by
        // default. Twenty bytes are far fewer than the settings text needs, and the limit does not
        // apply to the pipe.
        if (sigaction(SIGXFSZ, &action, nullptr) == 0 && setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            try {
                SaveSettings(settings);
            } catch (...) {
            }
        }
        // Reached when the save was not stopped. The parent then reads the end of the pipe in
        // place of the byte and reports false.
        _exit(1);
    }
    // Without this, a child that exits without sending its byte would leave the parent reading
    // forever.
    close(channel[1]);
    char stopped = 0;
    const bool reached = child > 0 && read(channel[0], &stopped, 1) == 1;
    close(channel[0]);
    // The check matters: after a failed fork child is -1, and kill with -1 signals every process
    // that the user may signal.
    if (child > 0)
        kill(child, SIGKILL);
    int status = 0;
    // Waiting also reaps the child, so repeated calls leave no dead processes. The signal is
    // checked so that a child that ended by itself does not count as killed.
    const bool killed = child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status)
                        && WTERMSIG(status) == SIGKILL;
    return reached && killed;
}

TEST(SettingsFile, SavesKilledMidWriteLeaveOneTemporaryFileThatTheNextSaveRemoves)
{
    TTempDir folder;
    folder.WriteFile("MB.ini", DefaultSettingsFile);
    TMBSettings changed = Defaults();
    changed.RespondDelay = 250;
    for (int kill = 0; kill < 100; ++kill)
        ASSERT_TRUE(KillSaveMidWrite(changed)) << "kill " << kill;

    // A hundred interrupted saves leave MB.ini and a single temporary file, so they must share one
    // temporary name instead of each making its own.
    EXPECT_EQ(FolderContents(folder).size(), 2u);
    EXPECT_EQ(folder.ReadFile("MB.ini"), DefaultSettingsFile);
    // The leftover must not stop the next save, which has to finish normally and clear it away.
    SaveSettings(changed);
    EXPECT_EQ(FolderContents(folder), std::set<std::string>{"MB.ini"});
    EXPECT_EQ(folder.ReadFile("MB.ini"), SettingsFileText(changed));
}

// A disk that fills up mid-save, as a file-size limit of a few bytes stands in for it: the save
// fails with the reason, the old file stays whole, and nothing of the new one is left behind.
TEST(SettingsFile, ASaveTheDiskCannotHoldKeepsTheOldFileAndLeavesNothingBehind)
{
    TTempDir folder;
    folder.WriteFile("MB.ini", DefaultSettingsFile);
    TMBSettings changed = Defaults();
    changed.RespondDelay = 250;
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // This text stands if the signal or the limit could not be set up, so the test cannot pass
        // without the limit in force.
        std::string message = "not stopped by the limit";
        const rlimit limit{20, 20};
        // With SIGXFSZ ignored, the write fails with an error that the save can report; otherwise
        // the signal would end the child.
        if (signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            try {
                SaveSettings(changed);
                message = "saved";
            } catch (const EFileError& error) {
                message = error.what();
            }
        }
        // The exit status tells only whether the message got through; the outcome of the save is
        // in the message itself.
        _exit(write(channel[1], message.data(), message.size()) < 0 ? 1 : 0);
    }
    close(channel[1]);
    std::string message;
    char buffer[256];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(count));
    close(channel[0]);
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);

    EXPECT_EQ(message, "Cannot write file \"MB.ini\". File too large");
    EXPECT_EQ(folder.ReadFile("MB.ini"), DefaultSettingsFile);
    EXPECT_EQ(FolderContents(folder), std::set<std::string>{"MB.ini"});
}

// True once pid waits for a file lock, as the kernel's lock table shows it.
bool WaitsForALock(pid_t pid)
{
    std::ifstream table("/proc/locks");
    const std::string waiter = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(table, line);)
        if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos)
            return true;
    return false;
}

TEST(SettingsFile, SaveThatWaitedForAnotherInstanceNeverWritesIntoItsFile)
{
    TTempDir folder;
    folder.WriteFile("MB.ini", DefaultSettingsFile);
    // The test plays the other instance by holding the temporary file open and locked. A flock
    // belongs to the opened file, so the child's own open of the same name has to wait for it.
    const int other = open("MB.ini.tmp", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    TMBSettings changed = Defaults();
    changed.RequestDelay = 9;

    const pid_t child = fork();
    if (child == 0) {
        // The inherited descriptor would hold the other instance's lock for the child as well.
        close(other);
        try {
            SaveSettings(changed);
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // The rename below is of use only once the child is really waiting, so the loop watches for
    // that, for at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!WaitsForALock(child) && std::chrono::steady_clock::now() < deadline)
        sched_yield();
    // Asked again because the loop also ends at the deadline.
    EXPECT_TRUE(WaitsForALock(child));
    // The other instance puts its own file in place while the child waits for it.
    const std::string theirs = "theirs\r\n";
    EXPECT_EQ(write(other, theirs.data(), theirs.size()), ssize_t(theirs.size()));
    // The file whose lock the child waits for now bears the name MB.ini. A save that simply went
    // on writing to the file it had locked would overwrite the other instance's settings.
    EXPECT_EQ(rename("MB.ini.tmp", "MB.ini"), 0);
    close(other);
    const int theirFile = open("MB.ini", O_RDONLY | O_CLOEXEC);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(OldContentAt(theirFile), theirs);
    close(theirFile);
    EXPECT_EQ(folder.ReadFile("MB.ini"), SettingsFileText(changed));
    EXPECT_EQ(FolderContents(folder), std::set<std::string>{"MB.ini"});
}

// Turns success into a text as well, so one comparison covers both outcomes. Exceptions of other
// types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EFileError& error) {
        return error.what();
    }
    return "no error";
}

// Uses lstat, so a link is reported as a link and not as what it leads to. A missing path gives 0,
// which is no file type.
mode_t TypeOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

const std::string RefusedLink = "A link that another user made in a shared folder";

// One layout of links, the path handed to the store, and whether the store may follow the links
// from there.
struct TLinkRuleCase {
    const char* Name;
    std::function<void()> Build; // in a folder with data/settings.ini, shared/ and plain/
    std::string Path;            // what the store is given
    bool Followed;
};

// The ASSERT leaves only this function, not the test that called it; the failure is still
// recorded.
void MakeLink(const std::string& to, const std::string& name, bool ofOtherUser)
{
    std::filesystem::create_symlink(to, name);
    if (ofOtherUser) {
        ASSERT_TRUE(GiveToOtherUser(name));
    }
}

// The rule that the kernel applies when fs.protected_symlinks is on, whether or not it is.
TEST(SettingsFile, LinksAreFollowedOnlyWhereTheStickyFolderRuleAllows)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "a link of another user can only be made by root (CI runs as root)";
    const std::vector<TLinkRuleCase> table = {
        {"another user's link in a shared folder is refused",
         [] { MakeLink("../data/settings.ini", "shared/MB.ini", true); }, "shared/MB.ini", false},
        {"the user's own link in a shared folder is followed",
         [] { MakeLink("../data/settings.ini", "shared/MB.ini", false); }, "shared/MB.ini", true},
        {"the shared folder's owner's link is followed",
         [] {
             // Folder and link now have the same owner, which the rule allows even though that
             // owner is not the user running the save.
             ASSERT_TRUE(GiveToOtherUser("shared"));
             MakeLink("../data/settings.ini", "shared/MB.ini", true);
         },
         "shared/MB.ini", true},
        {"another user's link in a folder that is not shared is followed",
         [] { MakeLink("../data/settings.ini", "plain/MB.ini", true); }, "plain/MB.ini", true},
        {"a refused link further down the chain",
         [] {
             // MB.ini is the user's own link, but it leads to shared/hop, which is not. Every link
             // of the chain has to be judged, not just the first.
             MakeLink("shared/hop", "MB.ini", false);
             MakeLink("../data/settings.ini", "shared/hop", true);
         },
         "MB.ini", false},
        {"a refused link as a folder on the way",
         [] {
             // Here the refused link stands for a folder in the middle of the path, so checking
             // only the last name would miss it.
             MakeLink("shared/to-data/settings.ini", "MB.ini", false);
             MakeLink("../data", "shared/to-data", true);
         },
         "MB.ini", false},
    };
    TMBSettings changed = Defaults();
    changed.RespondDelay = 250;
    for (const TLinkRuleCase& row : table) {
        SCOPED_TRACE(row.Name);
        TTempDir folder;
        std::filesystem::create_directory("data");
        folder.WriteFile("data/settings.ini", DefaultSettingsFile);
        ASSERT_EQ(chmod("data/settings.ini", 0600), 0);
        std::filesystem::create_directory("shared");
        // Sticky and writable by everyone, as /tmp usually is; the rule applies to such folders.
        // The folder \"plain\" below is neither.
        ASSERT_EQ(chmod("shared", 01777), 0);
        std::filesystem::create_directory("plain");
        ASSERT_EQ(chmod("plain", 0755), 0);
        row.Build();
        // Taken after the links are built, so the later comparison shows that neither call added
        // or removed anything in the shared folder.
        const std::set<std::string> shared = FolderContents("shared");

        // The save comes first, so where the link is followed the load must read back the changed
        // settings through the same link.
        const std::string saveError = ErrorOf([&] { SaveSettings(changed, row.Path); });
        TMBSettings loaded = Garbage();
        const std::string loadError = ErrorOf([&] { LoadSettings(loaded, row.Path); });

        EXPECT_TRUE(std::filesystem::is_symlink(row.Path));
        EXPECT_EQ(FolderContents("data"), std::set<std::string>{"settings.ini"});
        EXPECT_EQ(FolderContents("shared"), shared);
        if (row.Followed) {
            EXPECT_EQ(saveError, "no error");
            EXPECT_EQ(loadError, "no error");
            EXPECT_EQ(folder.ReadFile("data/settings.ini"), SettingsFileText(changed));
            EXPECT_EQ(Fields(loaded), Fields(changed));
        } else {
            // The message names the path that the store was given, even where the refused link is
            // a later one, such as shared/hop behind MB.ini.
            EXPECT_EQ(saveError, "Cannot create file \"" + row.Path + "\". " + RefusedLink);
            EXPECT_EQ(loadError, "Cannot open file \"" + row.Path + "\". " + RefusedLink);
            EXPECT_EQ(folder.ReadFile("data/settings.ini"), DefaultSettingsFile);
            // A refused link counts as an error for the load, yet the settings still end up as the
            // defaults.
            EXPECT_EQ(Fields(loaded), Fields(Defaults()));
        }
    }
}

// Something other than a regular file, standing at MB.ini itself or at the end of a link from it,
// and the reason a save must give.
struct TSpecialFileCase {
    const char* Name;
    std::function<void()> Make;
    std::string Node; // what stands at the end: it must stay as it is
    std::string Reason;
};

// The zero device: the test's own node where it may make one, the system's otherwise, which a
// user other than root cannot replace.
std::string ZeroDevice(const std::string& own)
{
    if (!RunningAsRoot())
        return "/dev/zero";
    // EXPECT, because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(MakeZeroDevice(own));
    return own;
}

TEST(SettingsFile, PipesDevicesAndSocketsLoadAsNoFileAndRefuseASaveWithoutWaiting)
{
    const std::string pipe = "Is a named pipe, not a regular file";
    const std::string device = "Is a device, not a regular file";
    const std::string socket = "Is a socket, not a regular file";
    const std::vector<TSpecialFileCase> table = {
        {"named pipe", [] { ASSERT_TRUE(MakeFifo("MB.ini")); }, "MB.ini", pipe},
        {"link to a named pipe",
         [] {
             ASSERT_TRUE(MakeFifo("data/pipe"));
             std::filesystem::create_symlink("data/pipe", "MB.ini");
         },
         "data/pipe", pipe},
        {"socket", [] { ASSERT_TRUE(MakeSocketFile("MB.ini")); }, "MB.ini", socket},
        {"link to a socket",
         [] {
             ASSERT_TRUE(MakeSocketFile("data/socket"));
             std::filesystem::create_symlink("data/socket", "MB.ini");
         },
         "data/socket", socket},
        {"link to a device node",
         [] { std::filesystem::create_symlink(ZeroDevice("data/zero"), "MB.ini"); },
         RunningAsRoot() ? "data/zero" : "/dev/zero", device},
    };
    for (const TSpecialFileCase& row : table) {
        SCOPED_TRACE(row.Name);
        TTempDir folder;
        std::filesystem::create_directory("data");
        row.Make();
        // The type is taken from the node at the end, not from MB.ini, which may be only a link to
        // it.
        const mode_t type = TypeOf(row.Node);
        const std::set<std::string> before = FolderContents(folder), data = FolderContents("data");
        // An ordinary open of a named pipe waits until its other end is opened, which nobody here
        // would do. The deadline covers both the load and the save.
        const TFifoDeadline deadline(row.Node, std::chrono::seconds(10));

        TMBSettings loaded = Garbage();
        // The load treats these like a missing file and raises nothing, whereas the save has to
        // name what is in the way.
        EXPECT_EQ(ErrorOf([&] { LoadSettings(loaded); }), "no error");
        EXPECT_EQ(Fields(loaded), Fields(Defaults()));
        EXPECT_EQ(ErrorOf([] { SaveSettings(Defaults()); }),
                  "Cannot create file \"MB.ini\". " + row.Reason);

        EXPECT_FALSE(deadline.Stuck());
        EXPECT_EQ(TypeOf(row.Node), type);
        EXPECT_EQ(FolderContents(folder), before);
        EXPECT_EQ(FolderContents("data"), data);
    }
}

// Permissions are no protection here, since root can rename a file over a device node, so the save
// itself has to look at the type.
TEST(SettingsFile, ADeviceNodeNamedLikeTheFileIsNeverReplaced)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "only root can make a device node (CI runs as root)";
    TTempDir folder;
    ASSERT_TRUE(MakeZeroDevice("MB.ini"));
    TMBSettings loaded = Garbage();
    EXPECT_EQ(ErrorOf([&] { LoadSettings(loaded); }), "no error");
    EXPECT_EQ(Fields(loaded), Fields(Defaults()));
    EXPECT_EQ(ErrorOf([] { SaveSettings(Defaults()); }),
              "Cannot create file \"MB.ini\". Is a device, not a regular file");
    // The zero device is a character device, and it must still be one after the refused save.
    EXPECT_EQ(TypeOf("MB.ini"), mode_t(S_IFCHR));
    EXPECT_EQ(FolderContents(folder), std::set<std::string>{"MB.ini"});
}

TEST(SettingsFile, AnotherUsersFileIsReadButNeverWritten)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "only root can hand a file to another user (CI runs as root)";
    const std::vector<std::pair<const char*, std::string>> table = {
        {"the file itself", "MB.ini"},
        {"a link's target", "data/theirs.ini"},
    };
    for (const auto& [name, file] : table) {
        SCOPED_TRACE(name);
        TTempDir folder;
        std::filesystem::create_directory("data");
        folder.WriteFile(file, "RespondDelay=77\r\n");
        // Everyone may write to the file, so the refusal must come from its owner and not from its
        // permission bits.
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        ASSERT_TRUE(GiveToOtherUser(file));
        if (file != "MB.ini")
            std::filesystem::create_symlink(file, "MB.ini");

        TMBSettings loaded = Garbage();
        LoadSettings(loaded);
        EXPECT_EQ(loaded.RespondDelay, 77);
        // Both rows give the name MB.ini, also where the file that belongs to another user is the
        // link's target.
        EXPECT_EQ(ErrorOf([&] { SaveSettings(loaded); }),
                  "Cannot create file \"MB.ini\". Belongs to another user");

        EXPECT_EQ(folder.ReadFile(file), "RespondDelay=77\r\n");
        struct stat status {};
        ASSERT_EQ(stat(file.c_str(), &status), 0);
        // A file renamed into place would belong to the user running the test, so an unchanged
        // owner shows that no replacement took place.
        EXPECT_EQ(status.st_uid, OtherUser().Uid);
        EXPECT_EQ(FolderContents("data").size(), file == "MB.ini" ? 0u : 1u);
    }
}

TEST(SettingsFile, ATemporaryFileInTheWayIsTakenOverOnlyIfItIsTheUsersOwn)
{
    // Each row puts something in the place of the temporary file and names the reason for which
    // the save must give up.
    struct TCase {
        const char* Name;
        std::function<void(const TTempDir&)> Make;
        std::string Reason;
    };
    std::vector<TCase> table = {
        {"named pipe", [](const TTempDir&) { ASSERT_TRUE(MakeFifo("MB.ini.tmp")); },
         "Is a named pipe, not a regular file"},
        {"link",
         [](const TTempDir&) { std::filesystem::create_symlink("elsewhere", "MB.ini.tmp"); },
         "Not a regular file"},
    };
    // This row is added only for root, because handing a file to another user needs root.
    if (RunningAsRoot())
        table.push_back({"another user's file",
                         [](const TTempDir& folder) {
                             folder.WriteFile("MB.ini.tmp", "theirs\r\n");
                             ASSERT_EQ(chmod("MB.ini.tmp", 0666), 0);
                             ASSERT_TRUE(GiveToOtherUser("MB.ini.tmp"));
                         },
                         "Belongs to another user"});
    for (const TCase& row : table) {
        SCOPED_TRACE(row.Name);
        TTempDir folder;
        folder.WriteFile("MB.ini", DefaultSettingsFile);
        row.Make(folder);
        const mode_t type = TypeOf("MB.ini.tmp");
        const TFifoDeadline deadline("MB.ini.tmp", std::chrono::seconds(10));
        TMBSettings changed = Defaults();
        changed.FailTryCount = 4;

        // This time the message names the temporary file, since that is what the user has to clear
        // away.
        EXPECT_EQ(ErrorOf([&] { SaveSettings(changed); }),
                  "Cannot create file \"MB.ini.tmp\". " + row.Reason);

        EXPECT_FALSE(deadline.Stuck());
        EXPECT_EQ(folder.ReadFile("MB.ini"), DefaultSettingsFile);
        EXPECT_EQ(TypeOf("MB.ini.tmp"), type);
        // The obstacle stays where it was, so a refused save removes neither file.
        EXPECT_EQ(FolderContents(folder), (std::set<std::string>{"MB.ini", "MB.ini.tmp"}));
    }
}

// Files in /proc tell no size; a shell's environment there is such a file, of the size the test
// chooses, and its first variable is all of it that counts: the text ends at the first NUL. The
// shell says when it runs (its environment is in place only then) and ends when its input does.
TEST(SettingsFile, AFileThatTellsNoSizeIsReadToItsEnd)
{
    TTempDir folder;
    // The setting comes after 100000 filler bytes, so it is found only if the file is read far
    // beyond a first small piece. The line breaks inside the variable act as line ends of the
    // settings text.
    std::string variable = "A=" + std::string(100000, 'x') + "\nRespondDelay=77\n";
    int input[2], output[2];
    // O_CLOEXEC keeps the shell from inheriting the test's own pipe ends. If it held the writing
    // end of its own input, that input would never end. The copies made for its standard input and
    // output do not carry the flag.
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    char shell[] = "sh", option[] = "-c", script[] = "echo running; read line";
    char* argv[] = {shell, option, script, nullptr};
    // The shell gets this one variable and no PATH; echo and read are built into the shell, so
    // nothing has to be looked up.
    char* envp[] = {variable.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawnp(&child, shell, &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    char running[8] = {};
    // The eight bytes are \"running\" and its line end. The read waits until the shell has
    // started.
    EXPECT_EQ(read(output[0], running, sizeof running), 8);
    close(output[0]);
    const std::string environment = "/proc/" + std::to_string(child) + "/environ";
    std::filesystem::create_symlink(environment, "MB.ini");
    struct stat status {};
    EXPECT_EQ(stat(environment.c_str(), &status), 0);
    // Confirms that the file reports a size of 0, without which the test would prove nothing about
    // reading to the end.
    EXPECT_EQ(status.st_size, 0);

    TMBSettings loaded = Garbage();
    EXPECT_EQ(ErrorOf([&] { LoadSettings(loaded); }), "no error");
    EXPECT_EQ(loaded.RespondDelay, 77);
    // Closing the input ends the shell's read and with it the shell. It has to come after the
    // load, because the environment file goes away with the process.
    close(input[1]);
    EXPECT_EQ(waitpid(child, nullptr, 0), child);
}

// Puts one key at the very start and one at the very end, so loading both shows that the whole
// file was read. The size must be at least the 27 bytes of the two parts, since the unsigned
// subtraction would wrap below that.
std::string FileOfSize(std::size_t size)
{
    const std::string head = "PORT=COM9\r\n", tail = "\r\nRequestDelay=9";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(SettingsFile, AFileOverAMebibyteIsRefusedWhole)
{
    // 1048576 bytes is the largest size accepted; one byte more is refused.
    constexpr std::size_t mebibyte = std::size_t(1) << 20;
    TTempDir folder;
    folder.WriteFile("MB.ini", FileOfSize(mebibyte));
    TMBSettings loaded = Garbage();
    LoadSettings(loaded);
    EXPECT_EQ(loaded.Port, "COM9");
    EXPECT_EQ(loaded.RequestDelay, 9);

    // Refused rather than cut: a cut could end a value in the middle, and load it.
    folder.WriteFile("MB.ini", FileOfSize(mebibyte + 1));
    EXPECT_EQ(ErrorOf([&] { LoadSettings(loaded); }),
              "Cannot open file \"MB.ini\". File too large");
    // The settings still held COM9 and 9 from the load before, so this also shows that a refused
    // load resets them.
    EXPECT_EQ(Fields(loaded), Fields(Defaults()));

    // Were it read, its 8 GiB would not fit in memory.
    ASSERT_EQ(truncate("MB.ini", off_t(8) << 30), 0);
    // The file was lengthened as a hole, which takes up next to no disk space. The settings are
    // made garbage again because the last load left the defaults, which would hide a load that set
    // nothing.
    loaded = Garbage();
    EXPECT_EQ(ErrorOf([&] { LoadSettings(loaded); }),
              "Cannot open file \"MB.ini\". File too large");
    EXPECT_EQ(Fields(loaded), Fields(Defaults()));
}

} // namespace
