/*
 * Settles the command line first, so help, version and refusal return before any QApplication is
 * built. Otherwise it builds the application object, then the program with its windows, and hands
 * control to the event loop, whose result is the exit status.
 */
#include "app/CommandLine.h"
#include "app/TerminationSignals.h"
#include "kit/DeferredIcons.h"
#include "ui/MainForm.h"
#include "ui/Program.h"
#include "ui/ProgramIcon.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    std::string refusal;
    switch (ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), refusal)) {
    case TCommandLineAction::ShowHelp: std::fputs(ProgramUsage().c_str(), stdout); return 0;
    case TCommandLineAction::ShowVersion: std::printf("mbtester %s\n", MB_VERSION); return 0;
    case TCommandLineAction::Refuse:
        // The reason and the usage go to stderr with status 2, leaving stdout to the help and
        // version that were asked for.
        std::fprintf(stderr, "mbtester: %s\n\n%s", refusal.c_str(), ProgramUsage().c_str());
        return 2;
    case TCommandLineAction::RunWindows: break;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MB Tester TOLVEM"));
    QApplication::setApplicationVersion(QStringLiteral(MB_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("mbtester"));
    DeferExtensionIcons();
    SetProgramIcon();
    // Declared after application, so it is destroyed before it: widgets must not outlive the
    // QApplication.
    TProgram program;
    CloseOnTerminationSignals(program.MainFormMB.get());
    program.MainFormMB->show();
    return application.exec();
}
