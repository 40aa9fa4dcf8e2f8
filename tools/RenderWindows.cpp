// Renders every window after real polls of an in-process libmodbus slave, to look at them:
//   render_windows OUTPUT_FOLDER
#include "support/ModbusSlave.h"
#include "support/TempDir.h"
#include "ui/MainForm.h"
#include "ui/MonitorForm.h"
#include "ui/PortSettingsForm.h"
#include "ui/Program.h"
#include "ui/RegistersForm.h"
#include "ui/ScanForm.h"
#include "ui/StatisticsForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

namespace {

void Save(QWidget* window, const QString& folder, const QString& name)
{
    window->show();
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    window->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

void ShowRegistersAs(TRegisters& registers, const QString& caption)
{
    for (QAction* entry : registers.ShowAsMenu->actions())
        if (entry->text() == caption)
            entry->trigger();
}

// The scan window as "Scan..." shows it.
TScanForm& ShownScanWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* scan = qobject_cast<TScanForm*>(window); scan && scan->isVisible())
            return *scan;
    std::fprintf(stderr, "render_windows: the scan window did not open\n");
    std::exit(1);
}

void RunFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString folder =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();

    TModbusSlave slave;
    const TTempDir settingsFolder;
    TProgram program;
    TMainFormMB& main = *program.MainFormMB;
    main.show();

    TFormPortSettings& dialog = main.PortSettingsDialog();
    dialog.ComboBox1->addItem(QString::fromStdString(slave.PortPath()));
    dialog.ComboBox1->setCurrentIndex(dialog.ComboBox1->count() - 1);
    main.ButtonSetPort();
    main.LabeledEdit3->setText(QStringLiteral("1"));
    main.LabeledEdit6->setText(QStringLiteral("20"));
    main.LabeledEdit5->setText(QStringLiteral("12"));

    main.ButtonStartClick();
    RunFor(3500);
    Save(&main, folder, QStringLiteral("main-running"));
    main.ButtonFinishClick();
    RunFor(700);
    Save(&main, folder, QStringLiteral("main-idle"));
    Save(&program.Monitors(), folder, QStringLiteral("monitor"));
    Save(main.Registers.get(), folder, QStringLiteral("registers"));
    main.Registers->ListView1DblClick();
    Save(main.Registers.get(), folder, QStringLiteral("registers-hex"));
    ShowRegistersAs(*main.Registers, QStringLiteral("Binary"));
    Save(main.Registers.get(), folder, QStringLiteral("registers-binary"));
    ShowRegistersAs(*main.Registers, QStringLiteral("32-bit float (CDAB)"));
    Save(main.Registers.get(), folder, QStringLiteral("registers-float"));
    ShowRegistersAs(*main.Registers, QStringLiteral("Unsigned"));
    Save(&program.Statistics(), folder, QStringLiteral("statistics"));
    Save(&dialog, folder, QStringLiteral("port-settings"));

    main.ScanExecute();
    TScanForm& scan = ShownScanWindow();
    scan.LabeledEdit2->setText(QStringLiteral("3"));
    scan.LabeledEdit3->setText(QStringLiteral("1000"));
    scan.LabeledEdit4->setText(QStringLiteral("3"));
    scan.ButtonStartClick();
    while (scan.Scanning())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Save(&scan, folder, QStringLiteral("scan"));
    return 0;
}
