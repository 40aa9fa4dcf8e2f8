/*
 * Checks how edits to numeric settings reach the in-memory record and MB.ini. Each test gets a
 * fresh record filled with defaults and a store bound to it, passes edit text to the store, then
 * compares the record with the file. Ordinary numeric edits save at once, while read-interval
 * edits change only the record and report whether the read-all value was entered.
 */
#include "settings/SettingsStore.h"
#include "settings/IntegerText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    SettingsStoreTest() { SetDefaults(Settings); }

    std::string SavedFile() const { return Folder.ReadFile("MB.ini"); }

    TTempDir Folder;
    TMBSettings Settings;
    // Declared after Settings because members initialise in declaration order and the store is
    // built from that object.
    TSettingsStore Store{Settings};
};

TEST_F(SettingsStoreTest, EveryKeystrokeThatLeavesANumberSaves)
{
    for (const std::string text : {"2", "25", "250"}) {
        SCOPED_TRACE(text);
        Store.NumericEditChanged(text, Settings.RespondDelay);
        EXPECT_EQ(Settings.RespondDelay, std::stoi(text));
        // The surrounding line breaks force a whole-line match, so a file still holding 25 cannot
        // pass for 2.
        EXPECT_NE(SavedFile().find("\r\nRespondDelay=" + text + "\r\n"), std::string::npos);
    }
}

TEST_F(SettingsStoreTest, TextThatIsNoNumberChangesNeitherFieldNorFile)
{
    Store.NumericEditChanged("7", Settings.FailTryCount);
    const std::string before = SavedFile();
    try {
        Store.NumericEditChanged("-", Settings.FailTryCount);
        ADD_FAILURE() << "'-' converted";
    } catch (const EConvertError& error) {
        EXPECT_EQ(std::string(error.what()), "'-' is not a valid integer value");
    }
    EXPECT_EQ(Settings.FailTryCount, 7);
    EXPECT_EQ(SavedFile(), before);
}

TEST_F(SettingsStoreTest, EmptyTextStoresAndSavesNothing)
{
    Store.NumericEditChanged("", Settings.RequestDelay);
    EXPECT_EQ(Store.ReadIntervalEditChanged(""), std::nullopt);
    EXPECT_EQ(Settings.RequestDelay, 2);
    EXPECT_EQ(Settings.ReadIntervalTimeout, 1u);
    EXPECT_FALSE(Folder.Exists("MB.ini"));
}

TEST_F(SettingsStoreTest, FailedSaveKeepsTheNewValueInTheRecord)
{
    // A directory occupying the file's name makes the save fail after the field has been assigned.
    std::filesystem::create_directory("MB.ini");
    EXPECT_THROW(Store.NumericEditChanged("9", Settings.RequestDelay), EFileError);
    EXPECT_EQ(Settings.RequestDelay, 9);
}

TEST_F(SettingsStoreTest, ReadIntervalTellsWhetherReadAllIsMarked)
{
    EXPECT_THROW(Store.ReadIntervalEditChanged("-"), EConvertError);
    EXPECT_EQ(Settings.ReadIntervalTimeout, 1u);

    EXPECT_EQ(Store.ReadIntervalEditChanged("-1"), true);
    EXPECT_EQ(Settings.ReadIntervalTimeout, 4294967295u);

    EXPECT_EQ(Store.ReadIntervalEditChanged("5"), false);
    EXPECT_EQ(Settings.ReadIntervalTimeout, 5u);

    // Negative input wraps modulo 2^32: -6 becomes 4294967296 - 6 = 4294967290. Only -1 lands on
    // 4294967295, the read-all mark.
    EXPECT_EQ(Store.ReadIntervalEditChanged("-6"), false);
    EXPECT_EQ(Settings.ReadIntervalTimeout, 4294967290u);

    // The window decides when to save after setting the mark.
    EXPECT_FALSE(Folder.Exists("MB.ini"));
}

TEST_F(SettingsStoreTest, ReadAllSavesTheWord)
{
    Settings.ReadIntervalTimeout = 20;
    Store.ReadAllAction();
    EXPECT_EQ(Settings.ReadIntervalTimeout, 4294967295u);
    EXPECT_NE(SavedFile().find("\r\nReadIntervalTimeout=MAXDWORD\r\n"), std::string::npos);
}

} // namespace
