#include "app/TerminationSignals.h"
#include "ui/MainForm.h"
#include "ui/Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MB Tester TOLVEM"));
    TProgram program;
    CloseOnTerminationSignals(program.MainFormMB.get());
    program.MainFormMB->show();
    return application.exec();
}
