/*
 * Runs a table of argument lists through ReadCommandLine and checks, for each row, the action it
 * returns and whether it gave a refusal text. The rows hold the arguments alone, without a program
 * name, and no application object or window is created for them.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct TRow {
    const char* Name;
    std::vector<std::string> Arguments;
    TCommandLineAction Action;
};

TEST(CommandLine, DecidesBeforeAnyWindowExists)
{
    const TRow rows[] = {
        {"no option opens the windows", {}, TCommandLineAction::RunWindows},
        {"help", {"--help"}, TCommandLineAction::ShowHelp},
        {"short help after a Qt option",
         {"-platform", "offscreen", "-h"},
         TCommandLineAction::ShowHelp},
        {"version", {"--version"}, TCommandLineAction::ShowVersion},
        {"Qt's options with values and flags pass",
         {"-platform", "offscreen", "--style=Fusion", "-reverse", "-geometry", "600x400"},
         TCommandLineAction::RunWindows},
        {"unknown option", {"--frobnicate"}, TCommandLineAction::Refuse},
        {"a stray word", {"COM1"}, TCommandLineAction::Refuse},
        {"a Qt option without its value", {"-platform"}, TCommandLineAction::Refuse},
        {"Qt option names are not prefixes", {"-platforms", "x"}, TCommandLineAction::Refuse},
    };
    for (const TRow& row : rows) {
        // Fresh for each row, so that the text of a refused row cannot reach the next one.
        std::string refusal;
        EXPECT_EQ(ReadCommandLine(row.Arguments, refusal), row.Action) << row.Name;
        // The text must be there exactly when the action is Refuse: "--frobnicate" needs one,
        // "--help" must leave it empty.
        EXPECT_EQ(refusal.empty(), row.Action != TCommandLineAction::Refuse) << row.Name;
    }
}

} // namespace
