/*
 * Runs the main window against two pieces of shared state, the global MBSettings record and the
 * MB.ini file in the current folder. The tests check what start-up loads, shows and writes back,
 * what a keystroke saves, and which box appears when a text or the file is refused. The fixture
 * comes first in each test, then MB.ini is prepared by its relative name, and only then is Start
 * called, because start-up already reads the file. Helpers put special nodes or a read-only mount
 * in the way and let a test skip where the user lacks the rights. The remaining tests cover
 * enabled states, timed indicators, painting, captions, register rows and menus.
 */
#include "tests/ui/ProgramFixture.h"

#include "kit/LabeledEdit.h"
#include "kit/ListSelection.h"
#include "settings/SettingsStore.h"
#include "support/DefaultSettingsFile.h"
#include "support/PaintCounter.h"
#include "support/SpecialFiles.h"
#include "ui/MonitorForm.h"
#include "ui/RegistersForm.h"
#include "ui/StatisticsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <optional>

namespace {

// Replaces the first occurrence of the given text in a copy and leaves the rest alone, so one
// changed setting can be compared against the whole file. The text must occur: otherwise find
// returns npos and replace throws std::out_of_range.
std::string WithLine(std::string file, const std::string& from, const std::string& to)
{
    file.replace(file.find(from), from.size(), to);
    return file;
}

// One text per row, so the size of the result is also the number of rows.
QStringList RegisterRows(const TMainFormMB& main)
{
    return ColumnTexts(main.Registers->ListView1->model(), 0);
}

enum class TSpecialFile { Folder, Fifo, LinkToFifo, Socket, Device };

// Makes what stands at "MB.ini" and returns the path of what a save must leave as it is, or
// nothing when the test cannot make it.
std::optional<std::string> MakeSpecialFile(TSpecialFile kind)
{
    switch (kind) {
    case TSpecialFile::Folder: std::filesystem::create_directory("MB.ini"); return "MB.ini";
    case TSpecialFile::Fifo:
        return MakeFifo("MB.ini") ? std::optional<std::string>("MB.ini") : std::nullopt;
    case TSpecialFile::LinkToFifo:
        // A link may be made before its target exists. The pipe's own name is returned, since a
        // save through the link must leave the pipe as it is.
        std::filesystem::create_symlink("pipe", "MB.ini");
        return MakeFifo("pipe") ? std::optional<std::string>("pipe") : std::nullopt;
    case TSpecialFile::Socket:
        return MakeSocketFile("MB.ini") ? std::optional<std::string>("MB.ini") : std::nullopt;
    case TSpecialFile::Device:
        return MakeZeroDevice("MB.ini") ? std::optional<std::string>("MB.ini") : std::nullopt;
    }
    return std::nullopt;
}

// Gives the file type bits alone, or 0 when nothing is there. lstat does not follow links, so a
// link counts as a link and not as its target.
mode_t TypeOf(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// The ways a file can be readable at start-up and still refuse every save. Each needs its own
// setup, and which of them can be built depends on whether the tests run as root.
enum class TUnwritable { ReadOnlyMount, OtherUsersFile, ReadOnlyFileAndFolder };

// The current folder, bound read-only over itself in this thread's own view of the mounts: the
// GUI thread's, which reads and writes "MB.ini". The view stays private to the thread after.
class TReadOnlyMount {
public:
    explicit TReadOnlyMount(std::string folder) : Folder(std::move(folder))
    {
        // The order matters: first an own mount namespace, then private propagation so that
        // nothing spreads back to the system's mounts, then the bind. The first failing step ends
        // the chain and leaves Mounted false.
        Mounted = unshare(CLONE_NEWNS) == 0
                  && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                  && mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        // Linux ignores the read-only flag on the call that creates a bind mount, so it takes a
        // second call that remounts it.
        if (Mounted)
            Mounted =
                mount(nullptr, Folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr)
                    == 0
                // The current folder was the one beneath until entered again.
                && chdir(Folder.c_str()) == 0;
    }
    ~TReadOnlyMount()
    {
        if (!Mounted)
            return;
        // The thread's current folder lies inside the mount, which would make a plain unmount fail
        // as busy. MNT_DETACH takes it out of the tree at once.
        umount2(Folder.c_str(), MNT_DETACH);
        // The thread still stands in the detached mount; entering the path again leads to the
        // writable folder beneath.
        QVERIFY(chdir(Folder.c_str()) == 0);
    }
    // A copy would unmount the same folder a second time.
    TReadOnlyMount(const TReadOnlyMount&) = delete;
    TReadOnlyMount& operator=(const TReadOnlyMount&) = delete;

    // Must be checked after construction: the constructor reports missing rights only here, and
    // the destructor undoes nothing while it is false.
    bool Mounted = false;

private:
    const std::string Folder;
};

} // namespace

// Lets the enums travel through QTest's data columns. The macro has to stand outside any
// namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(TSpecialFile)
Q_DECLARE_METATYPE(TUnwritable)

class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithInitialTextsAndWritesNothingWithoutFile();
    void startUpShowsLoadedSettingsAndRewritesTheFile_data();
    void startUpShowsLoadedSettingsAndRewritesTheFile();
    void startUpWithUnreadableFileShowsErrorAndKeepsInitialTexts();
    void specialFileNamedLikeTheFileStartsSilentlyAndRefusesSaves_data();
    void specialFileNamedLikeTheFileStartsSilentlyAndRefusesSaves();
    void unwritableFileFillsEveryEditAndIsReportedOnce_data();
    void unwritableFileFillsEveryEditAndIsReportedOnce();
    void typedSettingsAreSavedOnEveryValidKeystroke();
    void invalidOrEmptyTextChangesNothing();
    void errorBoxIsAModalCriticalBoxWithOneButton();
    void pastedMarkupShowsAsTypedInTheErrorBox();
    void readIntervalAndReadAllShareTheValue();
    void clickingReadAllSetsAndClearsTheMark();
    void setRunningSwitchesEveryControl();
    void processIndicatorShowsAndClears();
    void indicatorChangesRepaintOnlyTheIndicators();
    void functionSelectorSwitchesCaptionsOnly();
    void registerFieldsRefillRows();
    void resultWindowsOpenFromTheMenu();
    void theMenuBarShowsEveryEntryWhole();
};

void MainFormTest::startsWithInitialTextsAndWritesNothingWithoutFile()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    QCOMPARE(main.objectName(), QStringLiteral("MainFormMB"));
    QCOMPARE(main.windowTitle(), QStringLiteral("MB Tester TOLVEM"));
    QCOMPARE(main.LabeledEdit2->text(), QStringLiteral("1"));
    QCOMPARE(main.LabeledEdit3->text(), QStringLiteral("2"));
    QCOMPARE(main.LabeledEdit6->text(), QStringLiteral("100"));
    QCOMPARE(main.LabeledEdit1->text(), QStringLiteral("1"));
    QVERIFY(!main.CheckBox1->isChecked());
    QCOMPARE(main.ComboBox2->currentText(), QStringLiteral("COM1"));
    // COM1 is only shown as text; no entry counts as chosen until the user picks one.
    QCOMPARE(SelectedIndex(main.ComboBox2), -1);
    QCOMPARE(main.Label5->text(), QString());
    QCOMPARE(main.SpinEdit1->value(), 1);
    QCOMPARE(SelectedText(main.ComboBox1), QStringLiteral("03"));
    // Five rows counted up from start register 1000.
    QCOMPARE(RegisterRows(main), (QStringList{"1000", "1001", "1002", "1003", "1004"}));
    QVERIFY(!main.SerialPort);
    QVERIFY(run.Boxes.empty());
    QVERIFY(!run.Folder.Exists("MB.ini"));
}

void MainFormTest::startUpShowsLoadedSettingsAndRewritesTheFile_data()
{
    // clang-format off
    QTest::addColumn<QString>("file");
    // Expected text of LabeledEdit1, empty when the "read all" mark stands for the value instead.
    QTest::addColumn<QString>("readInterval");
    QTest::addColumn<bool>("readAll");
    QTest::addColumn<QString>("respondDelay");
    // Whether start-up writes MB.ini again. The rows that expect it load a value shown in an edit
    // or the check box; the port row does not.
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("read all from MAXDWORD")
        << "ReadIntervalTimeout=MAXDWORD\r\n" << "" << true << "100" << true;
    QTest::newRow("response delay 250")
        << "RespondDelay=250\r\n" << "1" << false << "250" << true;
    QTest::newRow("port COM5 leaves the list alone")
        << "PORT=COM5\r\n" << "1" << false << "100" << false;
    // 4294967290 is 2^32 - 6, which a signed 32-bit conversion would show as -6. It is also not
    // MAXDWORD, 4294967295, so the mark stays clear.
    QTest::newRow("large interval shown unsigned")
        << "ReadIntervalTimeout=4294967290\r\n" << "4294967290" << false << "100" << true;
    // clang-format on
}

void MainFormTest::startUpShowsLoadedSettingsAndRewritesTheFile()
{
    QFETCH(QString, file);
    QFETCH(QString, readInterval);
    QFETCH(bool, readAll);
    QFETCH(QString, respondDelay);
    QFETCH(bool, rewritten);

    TProgramFixture run;
    run.Folder.WriteFile("MB.ini", file.toStdString());
    TMainFormMB& main = run.Start();

    QVERIFY(run.Boxes.empty());
    QCOMPARE(main.LabeledEdit1->text(), readInterval);
    QCOMPARE(main.CheckBox1->isChecked(), readAll);
    QCOMPARE(main.LabeledEdit6->text(), respondDelay);
    QCOMPARE(main.ComboBox2->currentText(), QStringLiteral("COM1"));
    QCOMPARE(main.Label5->text(), QString());
    const std::string now = run.Folder.ReadFile("MB.ini");
    // A rewritten file holds the full settings text, so it cannot equal the single line the test
    // put there.
    QCOMPARE(now == file.toStdString(), !rewritten);
    if (rewritten)
        QCOMPARE(now, SettingsFileText(MBSettings));
}

void MainFormTest::startUpWithUnreadableFileShowsErrorAndKeepsInitialTexts()
{
    TProgramFixture run;
    // A link to itself fails to open for every user, root included, whereas permission bits would
    // not stop root.
    std::filesystem::create_symlink("MB.ini", "MB.ini");
    TMainFormMB& main = run.Start();

    QCOMPARE(run.Boxes.size(), std::size_t(1));
    QCOMPARE(run.Boxes[0].Caption, QStringLiteral("MB Tester TOLVEM"));
    // The reason after the prefix comes from the system, so only the fixed start and the closing
    // full stop are compared.
    QVERIFY2(run.Boxes[0].Text.startsWith(QStringLiteral("Cannot open file \"MB.ini\". ")),
             qPrintable(run.Boxes[0].Text));
    QVERIFY(run.Boxes[0].Text.endsWith(QLatin1Char('.')));
    QCOMPARE(main.LabeledEdit6->text(), QStringLiteral("100"));
    QCOMPARE(main.LabeledEdit1->text(), QStringLiteral("1"));
    // A normal start shows five rows; after this error the register list stays empty.
    QVERIFY(RegisterRows(main).isEmpty());
}

void MainFormTest::specialFileNamedLikeTheFileStartsSilentlyAndRefusesSaves_data()
{
    QTest::addColumn<TSpecialFile>("kind");
    QTest::addColumn<QString>("reason");
    // The reason is the part of the box text that follows the file name.
    QTest::newRow("folder") << TSpecialFile::Folder << "Is a directory";
    QTest::newRow("named pipe") << TSpecialFile::Fifo << "Is a named pipe, not a regular file";
    QTest::newRow("link to a named pipe")
        << TSpecialFile::LinkToFifo << "Is a named pipe, not a regular file";
    QTest::newRow("socket") << TSpecialFile::Socket << "Is a socket, not a regular file";
    QTest::newRow("device node") << TSpecialFile::Device << "Is a device, not a regular file";
}

void MainFormTest::specialFileNamedLikeTheFileStartsSilentlyAndRefusesSaves()
{
    QFETCH(TSpecialFile, kind);
    QFETCH(QString, reason);
    TProgramFixture run;
    // Relies on the fixture being built already, because the node is made under a relative name in
    // the current folder.
    const std::optional<std::string> node = MakeSpecialFile(kind);
    if (!node)
        QSKIP("only root can make a device node (CI runs as root)");
    // Taken before the program runs, to prove at the end that no save replaced the node with a
    // regular file.
    const mode_t type = TypeOf(*node);
    // Opening a named pipe can block until its other end is opened. The deadline must therefore
    // stand before Start, or a blocking open would hang the test instead of failing it.
    const TFifoDeadline deadline(*node, std::chrono::seconds(10));
    TMainFormMB& main = run.Start();
    QVERIFY(!deadline.Stuck());
    QVERIFY(run.Boxes.empty());
    // A full register list shows that start-up ran to its end.
    QCOMPARE(RegisterRows(main).size(), 5);

    // One character is one change and so one save attempt, which gives exactly one box.
    run.Retype(main.LabeledEdit6, QStringLiteral("7"));
    QCOMPARE(run.BoxTexts(), QStringList{"Cannot create file \"MB.ini\". " + reason + "."});
    // The record takes the value although the save was refused.
    QCOMPARE(MBSettings.RespondDelay, 7);
    QVERIFY(!deadline.Stuck());
    QCOMPARE(TypeOf(*node), type);
}

void MainFormTest::unwritableFileFillsEveryEditAndIsReportedOnce_data()
{
    QTest::addColumn<TUnwritable>("how");
    // One row loads MAXDWORD, so the path that ticks the mark is covered as well as the plain
    // number.
    QTest::addColumn<bool>("readAll");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only mount")
        << TUnwritable::ReadOnlyMount << false << "Read-only file system";
    QTest::newRow("another user's file")
        << TUnwritable::OtherUsersFile << true << "Belongs to another user";
    QTest::newRow("read-only file in a read-only folder")
        << TUnwritable::ReadOnlyFileAndFolder << false << "Permission denied";
}

void MainFormTest::unwritableFileFillsEveryEditAndIsReportedOnce()
{
    QFETCH(TUnwritable, how);
    QFETCH(bool, readAll);
    QFETCH(QString, reason);
    TProgramFixture run;
    // All four values differ from the initial texts 1, 100, 1 and 2, so every edit really changes
    // during start-up.
    const std::string file = std::string("ReadIntervalTimeout=") + (readAll ? "MAXDWORD" : "20")
                             + "\r\nRespondDelay=77\r\nFailTryCount=3\r\nRequestDelay=5\r\n";
    run.Folder.WriteFile("MB.ini", file);
    // Declared after the fixture and so destroyed first: the folder is writable again before the
    // fixture goes.
    std::optional<TReadOnlyMount> mount;
    switch (how) {
    case TUnwritable::ReadOnlyMount:
        mount.emplace(run.Folder.Path());
        if (!mount->Mounted)
            QSKIP("mounting the folder read-only needs root's CAP_SYS_ADMIN (CI runs as root)");
        break;
    case TUnwritable::OtherUsersFile:
        if (!RunningAsRoot())
            QSKIP("only root can hand a file to another user (CI runs as root)");
        // Done after the content is written and before Start, which has to read the file and then
        // fail to write it.
        QVERIFY(GiveToOtherUser("MB.ini"));
        break;
    case TUnwritable::ReadOnlyFileAndFolder:
        if (RunningAsRoot())
            QSKIP("root writes through permission bits; the other rows stand for it");
        // 0444 stops writing into the file, and 0555 on the folder stops creating or renaming a
        // replacement beside it.
        QVERIFY(chmod("MB.ini", 0444) == 0 && chmod(".", 0555) == 0);
        break;
    }
    TMainFormMB& main = run.Start();
    // Restored straight after start-up, since a failing check below returns at once and would
    // leave the fixture a folder it cannot empty. The result is ignored because only one row
    // changed the mode.
    chmod(run.Folder.Path().c_str(), 0700);

    // Four edits are filled from a file that cannot be written back, yet a single box may appear.
    QCOMPARE(run.BoxTexts(), QStringList{"Cannot create file \"MB.ini\". " + reason + "."});
    QCOMPARE(main.LabeledEdit2->text(), QStringLiteral("3"));
    QCOMPARE(main.LabeledEdit3->text(), QStringLiteral("5"));
    QCOMPARE(main.LabeledEdit6->text(), QStringLiteral("77"));
    QCOMPARE(main.LabeledEdit1->text(), readAll ? QString() : QStringLiteral("20"));
    QCOMPARE(main.CheckBox1->isChecked(), readAll);
    // The poll takes these from the record.
    QCOMPARE(MBSettings.RespondDelay, 77);
    QCOMPARE(MBSettings.FailTryCount, 3);
    QCOMPARE(MBSettings.RequestDelay, 5);
    // 4294967295 is the number behind MAXDWORD; the edit shows it as empty text with the mark set.
    QCOMPARE(MBSettings.ReadIntervalTimeout, readAll ? 4294967295u : 20u);
    QCOMPARE(RegisterRows(main).size(), 5);
    QCOMPARE(run.Folder.ReadFile("MB.ini"), file);
}

void MainFormTest::typedSettingsAreSavedOnEveryValidKeystroke()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // Emptying the edit must save nothing; it also makes "2" the first character of the new value.
    run.Retype(main.LabeledEdit6, QString());
    QVERIFY(!run.Folder.Exists("MB.ini"));

    std::vector<std::string> saved;
    for (const char* key : {"2", "5", "0"}) {
        QTest::keyClicks(main.LabeledEdit6, QString::fromLatin1(key));
        // Read after every key, because the later saves would hide an earlier one that was
        // missing: the values must be 2, 25 and 250.
        saved.push_back(run.Folder.ReadFile("MB.ini"));
    }
    // Comparing the whole file also proves that no other setting moved.
    QCOMPARE(saved[0], WithLine(DefaultSettingsFile, "RespondDelay=100", "RespondDelay=2"));
    QCOMPARE(saved[1], WithLine(DefaultSettingsFile, "RespondDelay=100", "RespondDelay=25"));
    QCOMPARE(saved[2], WithLine(DefaultSettingsFile, "RespondDelay=100", "RespondDelay=250"));

    run.Retype(main.LabeledEdit2, QStringLiteral("3"));
    run.Retype(main.LabeledEdit3, QStringLiteral("7"));
    QCOMPARE(MBSettings.FailTryCount, 3);
    QCOMPARE(MBSettings.RequestDelay, 7);
    QCOMPARE(run.Folder.ReadFile("MB.ini"), SettingsFileText(MBSettings));
    QVERIFY(run.Boxes.empty());
}

void MainFormTest::invalidOrEmptyTextChangesNothing()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // A lone minus is how a negative number begins, but it is reported at once. The text stays for
    // the user to finish, while the record keeps its old 1.
    run.Retype(main.LabeledEdit2, QStringLiteral("-"));

    QCOMPARE(run.BoxTexts(), QStringList{"'-' is not a valid integer value."});
    QCOMPARE(run.Boxes[0].Caption, QStringLiteral("MB Tester TOLVEM"));
    QCOMPARE(main.LabeledEdit2->text(), QStringLiteral("-"));
    QCOMPARE(MBSettings.FailTryCount, 1);
    QVERIFY(!run.Folder.Exists("MB.ini"));
}

void MainFormTest::errorBoxIsAModalCriticalBoxWithOneButton()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // Takes away the fixture's recording presenter so that a real message box opens.
    SetErrorPresenter({});
    TRealBox box;
    // Has to be armed before the keystroke: the box is modal, so keyClicks does not return while
    // it is open.
    TProgramFixture::ReadNextRealBox(box);
    QTest::keyClicks(main.LabeledEdit6, QStringLiteral("x"));
    QCOMPARE(box.Caption, QStringLiteral("MB Tester TOLVEM"));
    // The "x" was added to the initial 100, and the message quotes the whole text.
    QCOMPARE(box.Text, QStringLiteral("'100x' is not a valid integer value."));
    QCOMPARE(box.Icon, QMessageBox::Critical);
    QCOMPARE(box.Buttons, 1);
    QCOMPARE(MBSettings.RespondDelay, 100);
}

void MainFormTest::pastedMarkupShowsAsTypedInTheErrorBox()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    SetErrorPresenter({});
    TRealBox box;
    TProgramFixture::ReadNextRealBox(box);
    // A Qt message box detects markup by default and would render this as a heading.
    QApplication::clipboard()->setText(QStringLiteral("<h1>big</h1>"));
    main.LabeledEdit6->selectAll();
    QTest::keySequence(main.LabeledEdit6, QKeySequence::Paste);
    const QString message = QStringLiteral("'<h1>big</h1>' is not a valid integer value.");
    QCOMPARE(box.Text, message);
    // Text is compared as given to the box and ShownText as displayed; both must still carry the
    // tags.
    QCOMPARE(box.ShownText, message);
}

void MainFormTest::readIntervalAndReadAllShareTheValue()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();

    run.Retype(main.LabeledEdit1, QStringLiteral("-"));
    QCOMPARE(run.BoxTexts(), QStringList{"'-' is not a valid integer value."});
    // The text is now "-1", which as an unsigned 32-bit number is 4294967295, or MAXDWORD. The
    // value therefore turns into the mark and the edit is emptied.
    QTest::keyClicks(main.LabeledEdit1, QStringLiteral("1"));
    QVERIFY(main.CheckBox1->isChecked());
    QCOMPARE(main.LabeledEdit1->text(), QString());
    QCOMPARE(MBSettings.ReadIntervalTimeout, 4294967295u);
    QCOMPARE(run.Folder.ReadFile("MB.ini"), WithLine(DefaultSettingsFile, "ReadIntervalTimeout=1",
                                                     "ReadIntervalTimeout=MAXDWORD"));

    // Typing a number into the emptied edit takes the mark away again.
    QTest::keyClicks(main.LabeledEdit1, QStringLiteral("5"));
    QCOMPARE(main.LabeledEdit1->text(), QStringLiteral("5"));
    QVERIFY(!main.CheckBox1->isChecked());
    QCOMPARE(MBSettings.ReadIntervalTimeout, 5u);
    QCOMPARE(run.Folder.ReadFile("MB.ini"),
             WithLine(DefaultSettingsFile, "ReadIntervalTimeout=1", "ReadIntervalTimeout=5"));
    // The single box is the one for "-"; the program emptying the edit itself must not count as
    // invalid input.
    QCOMPARE(run.Boxes.size(), std::size_t(1));
}

void MainFormTest::clickingReadAllSetsAndClearsTheMark()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    run.Retype(main.LabeledEdit1, QStringLiteral("20"));
    const std::string maxdword =
        WithLine(DefaultSettingsFile, "ReadIntervalTimeout=1", "ReadIntervalTimeout=MAXDWORD");

    QTest::keyClick(main.CheckBox1, Qt::Key_Space);
    QVERIFY(main.CheckBox1->isChecked());
    QCOMPARE(main.LabeledEdit1->text(), QString());
    QCOMPARE(run.Folder.ReadFile("MB.ini"), maxdword);

    // With the file gone, its return below proves that the click saved it, even though the content
    // is the same.
    std::filesystem::remove("MB.ini");
    // Aims at the left end, where the tick box is drawn, rather than at the centre of the widget.
    QTest::mouseClick(main.CheckBox1, Qt::LeftButton, {}, QPoint(8, main.CheckBox1->height() / 2));
    QVERIFY(!main.CheckBox1->isChecked());
    // Clearing the mark by hand does not bring back the earlier 20: the value stays MAXDWORD until
    // a number is typed.
    QCOMPARE(MBSettings.ReadIntervalTimeout, 4294967295u);
    QCOMPARE(run.Folder.ReadFile("MB.ini"), maxdword);
    QVERIFY(run.Boxes.empty());
}

void MainFormTest::setRunningSwitchesEveryControl()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    const QList<QWidget*> inputs{main.ButtonStart,  main.ComboBox2,    main.LabeledEdit1,
                                 main.CheckBox1,    main.LabeledEdit6, main.SpinEdit1,
                                 main.LabeledEdit2, main.LabeledEdit3, main.ComboBox1,
                                 main.LabeledEdit4, main.LabeledEdit5};
    // Starting with true and ending with false checks that the controls are locked and also
    // released again.
    for (const bool running : {true, false}) {
        main.SetRunning(running);
        for (QWidget* control : inputs)
            QVERIFY2(control->isEnabled() == !running, qPrintable(control->objectName()));
        // The port dialog's menu entry is locked together with the inputs, while ButtonFinish
        // works the opposite way.
        QCOMPARE(main.COMPort->isEnabled(), !running);
        QCOMPARE(main.ButtonFinish->isEnabled(), running);
        // The result windows stay within reach in both states.
        for (QAction* action : {main.statistic, main.Resisters, main.Monitor})
            QVERIFY(action->isEnabled());
    }
}

void MainFormTest::processIndicatorShowsAndClears()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // Taken from the window itself, so the check holds under any colour scheme.
    const QColor windowText = main.palette().color(QPalette::WindowText);

    // With the first argument true the call shows a request and its number in Label3. Otherwise
    // Panel6 shows the result: "True", or "False" with the number in red.
    main.ShowProcess(true, false, 0);
    QCOMPARE(main.Label3->text(), QStringLiteral("Request(0)"));
    main.ShowProcess(false, true, 7);
    QCOMPARE(main.Panel6->text(), QStringLiteral("True"));
    QCOMPARE(main.Panel6->palette().color(QPalette::WindowText), windowText);
    main.ShowProcess(false, false, 3);
    QCOMPARE(main.Panel6->text(), QStringLiteral("False(3)"));
    QCOMPARE(main.Panel6->palette().color(QPalette::WindowText), QColor(Qt::red));

    // Timers empty both labels without further calls, and must then have stopped themselves.
    MB_TRY_COMPARE(main.Label3->text(), QString(), 5000);
    MB_TRY_COMPARE(main.Panel6->text(), QString(), 5000);
    QVERIFY(!main.Timer2.isActive());
    QVERIFY(!main.Timer3.isActive());
}

void MainFormTest::indicatorChangesRepaintOnlyTheIndicators()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    main.show();
    QApplication::setActiveWindow(&main);
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // Handles the paints still pending from showing the window, so that they are not counted
    // later.
    QCoreApplication::processEvents();

    // Empty, the indicators show the group box's own fill, as the transparent labels did.
    const QImage shot = main.grab().toImage();
    // A spot in the group box, away from the labels, that gives the fill colour to compare with.
    const QPoint group = main.GroupBox1->mapTo(&main, QPoint(20, 110));
    for (const QLabel* indicator : {main.Label3, main.Panel6})
        QCOMPARE(shot.pixelColor(indicator->mapTo(&main, indicator->rect().center())),
                 shot.pixelColor(group));

    // Two counters keep apart the paints of the labels and those of the widgets beneath, which
    // must stay at zero.
    TPaintCounter beneath;
    TPaintCounter indicators;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{&main, main.Panel1, main.Panel5, main.GroupBox1})
        widget->installEventFilter(&beneath);
    main.Label3->installEventFilter(&indicators);
    main.Panel6->installEventFilter(&indicators);
    main.ShowProcess(true, true, 4);
    main.ShowProcess(false, false, 4);
    QCoreApplication::processEvents();
    // A much longer number than before: if the label's size followed its text, the layout would
    // move and the widgets beneath would repaint.
    main.ShowProcess(true, true, 1234567);
    main.ShowProcess(false, true, 0);
    QCoreApplication::processEvents();
    // Calls the timer handlers directly, so that clearing is measured without waiting for the
    // timers.
    main.Timer2Timer();
    main.Timer3Timer();
    QCoreApplication::processEvents();
    QCOMPARE(beneath.Paints, 0);
    // Three rounds of changes on two labels make at least six paints, which also shows that the
    // counters work.
    QVERIFY(indicators.Paints >= 6);
}

void MainFormTest::functionSelectorSwitchesCaptionsOnly()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    QTest::keyClick(main.ComboBox1, Qt::Key_Down);
    QCOMPARE(SelectedText(main.ComboBox1), QStringLiteral("06"));
    QCOMPARE(EditCaption(main.LabeledEdit4)->text(), QStringLiteral("Register"));
    QCOMPARE(EditCaption(main.LabeledEdit5)->text(), QStringLiteral("Value"));
    // The accessible name has to follow the visible caption, or a screen reader would announce the
    // old meaning.
    QCOMPARE(main.LabeledEdit5->accessibleName(), QStringLiteral("Value"));
    // Register number and rows stay as they were; only the wording depends on the function.
    QCOMPARE(main.LabeledEdit4->text(), QStringLiteral("1000"));
    QCOMPARE(RegisterRows(main).size(), 5);

    QTest::keyClick(main.ComboBox1, Qt::Key_Up);
    QCOMPARE(EditCaption(main.LabeledEdit4)->text(), QStringLiteral("Start Register"));
    QCOMPARE(EditCaption(main.LabeledEdit5)->text(), QStringLiteral("Number Registers"));

    // The added character makes the text no entry, so the selection is lost, yet the captions of
    // the last chosen function remain.
    QTest::keyClicks(main.ComboBox1, QStringLiteral("x"));
    QCOMPARE(SelectedIndex(main.ComboBox1), -1);
    QCOMPARE(EditCaption(main.LabeledEdit4)->text(), QStringLiteral("Start Register"));
}

void MainFormTest::registerFieldsRefillRows()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // Under function 06 the second field is captioned "Value", but it still sets the number of
    // rows.
    QTest::keyClick(main.ComboBox1, Qt::Key_Down);
    run.Retype(main.LabeledEdit5, QStringLiteral("12"));
    QCOMPARE(RegisterRows(main).size(), 12);
    QCOMPARE(RegisterRows(main).first(), QStringLiteral("1000"));

    // An empty field is no number and raises no box; the twelve rows remain.
    run.Retype(main.LabeledEdit5, QString());
    QCOMPARE(RegisterRows(main).size(), 12);

    QTest::keyClicks(main.LabeledEdit5, QStringLiteral("3"));
    // Typed key by key: "7" moves the start register to 7, then "7x" fails and leaves the rows
    // alone. With a count of 3 that gives 7, 8 and 9.
    run.Retype(main.LabeledEdit4, QStringLiteral("7x"));
    QCOMPARE(run.BoxTexts(), QStringList{"'7x' is not a valid integer value."});
    QCOMPARE(RegisterRows(main), (QStringList{"7", "8", "9"}));
}

void MainFormTest::resultWindowsOpenFromTheMenu()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    // Opens the windows in the running state, when most other controls are locked.
    main.SetRunning(true);
    run.ClickMenu(main.statistic);
    run.ClickMenu(main.Resisters);
    run.ClickMenu(main.Monitor);
    QVERIFY(run.Program->Statistics().isVisible());
    QVERIFY(main.Registers->isVisible());
    QVERIFY(run.Program->Monitors().isVisible());
    QVERIFY(run.Boxes.empty());
}

// Qt hides the entries that run past the window's edge behind a chevron, where an operator
// does not look for them.
void MainFormTest::theMenuBarShowsEveryEntryWhole()
{
    TProgramFixture run;
    TMainFormMB& main = run.Start();
    QMenuBar* bar = main.menuBar();
    QStringList entries;
    for (QAction* action : bar->actions()) {
        entries << action->text();
        const QRect place = bar->actionGeometry(action);
        // An entry without room has an empty rectangle, so both tests are needed: that it has a
        // place and that the place lies fully inside the bar.
        QVERIFY2(!place.isEmpty() && bar->rect().contains(place), qPrintable(action->text()));
    }
    QCOMPARE(entries, (QStringList{"COM PORT...", "Statistic", "Resisters", "Monitor", "Scan...",
                                   "Check slave...", "Tools"}));
    // This is the name Qt itself gives the extension button. A bar without such a button passes as
    // well as one that keeps it hidden.
    const auto* chevron = bar->findChild<QWidget*>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(!chevron || !chevron->isVisible());
    QStringList tools;
    for (QAction* action : main.Tools->actions())
        tools << action->text();
    QCOMPARE(tools, (QStringList{"Decode frame...", "Send raw..."}));
}

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
