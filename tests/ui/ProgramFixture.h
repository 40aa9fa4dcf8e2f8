#pragma once

#include "kit/ErrorGuard.h"
#include "settings/SettingsStore.h"
#include "support/ColumnTexts.h"
#include "support/EventLoopWait.h"
#include "support/TempDir.h"
#include "tcp/ConnectFault.h"
#include "ui/MainForm.h"
#include "ui/PortSettingsForm.h"
#include "ui/Program.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

struct TShownBox {
    QString Caption;
    QString Text;
    QString Informative;
};

// What Qt renders of a text it takes as rich text.
inline QString RenderedText(const QString& text)
{
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// What a label shows of its text; empty without a label.
inline QString ShownText(const QLabel* label)
{
    if (!label)
        return QString();
    const Qt::TextFormat format = label->textFormat();
    const bool rich = format == Qt::RichText
                      || (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? RenderedText(label->text()) : label->text();
}

// What a widget's tooltip shows: Qt takes any tip that looks like markup as rich text.
inline QString ShownToolTip(const QWidget* widget)
{
    const QString tip = widget->toolTip();
    return Qt::mightBeRichText(tip) ? RenderedText(tip) : tip;
}

// What a real error box showed when the operator pressed its OK.
struct TRealBox {
    QString Caption;
    QString Text;
    QString Informative;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    // What its labels showed of Text and Informative.
    QString ShownText;
    QString ShownInformative;
};

// A run of the tool in a fresh current folder, with every error box recorded instead of shown.
// Write "MB.ini" into Folder before Start() to start with it. The main window starts as on a
// desktop: shown, active, the keyboard focus in its first control.
class TProgramFixture {
public:
    TProgramFixture()
    {
        SetErrorPresenter([this](QWidget*, const QString& caption, const QString& text,
                                 const QString& informative) {
            Boxes.push_back({caption, text, informative});
        });
    }
    ~TProgramFixture()
    {
        Program.reset();
        SetErrorPresenter({});
    }

    TMainFormMB& Start()
    {
        Program = std::make_unique<TProgram>();
        TMainFormMB& main = *Program->MainFormMB;
        main.show();
        Activate(&main);
        return main;
    }
    TMainFormMB& Main() const { return *Program->MainFormMB; }

    // Starts with the device at path opened through the dialog, the main window active again.
    TMainFormMB& StartOnPort(const std::string& path)
    {
        TMainFormMB& main = Start();
        OpenPortThroughDialog(QString::fromStdString(path));
        Activate(&main);
        return main;
    }

    static void Activate(QWidget* window)
    {
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TShownBox& box : Boxes)
            texts << box.Text;
        return texts;
    }

    // The settings as "MB.ini" in the run's folder now holds them.
    static TMBSettings SavedSettings()
    {
        TMBSettings saved;
        LoadSettings(saved);
        return saved;
    }

    // Reads the real box that the next events bring up into seen, then presses its OK.
    static void ReadNextRealBox(TRealBox& seen)
    {
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen = {
                box->windowTitle(),
                box->text(),
                box->informativeText(),
                box->icon(),
                int(box->buttons().size()),
                ShownText(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))),
                ShownText(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))};
            box->button(QMessageBox::Ok)->click();
        });
    }

    // As an operator does it: select everything, delete, type.
    static void Retype(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    void ClickMenu(QAction* action) const
    {
        QMenuBar* bar = Main().menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
    }

    // An entry of a menu of the bar, as the operator reaches it: the menu's title, then the entry.
    void ClickMenuEntry(QMenu* menu, QAction* entry) const
    {
        ClickMenu(menu->menuAction());
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000))
            return;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }

    // Opens the port dialog from the menu and runs inside() while it is on the screen and active;
    // closes it afterwards if inside() left it open.
    void WithDialog(const std::function<void(TFormPortSettings&)>& inside) const
    {
        TFormPortSettings& dialog = Main().PortSettingsDialog();
        QTimer::singleShot(0, &dialog, [&dialog, &inside] {
            Activate(&dialog);
            inside(dialog);
            if (dialog.isVisible())
                dialog.reject();
        });
        ClickMenu(Main().COMPort);
    }

    // The shown window of that class, as a menu entry opened it; null when none is shown.
    template <class TWindow>
    static TWindow* ShownWindow()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<TWindow*>(window); shown && shown->isVisible())
                return shown;
        return nullptr;
    }

    // OFF as the operator presses it, then the wait until the window is idle again, which comes
    // when the poll under way has ended; false if it did not within boundMs.
    static bool SwitchOff(TMainFormMB& main, int boundMs = 10000)
    {
        QTest::mouseClick(main.ButtonFinish, Qt::LeftButton);
        return QTest::qWaitFor([&main] { return main.ButtonStart->isEnabled(); }, boundMs);
    }

    // Types text into a list's field, replacing what it shows, and presses Enter if asked.
    static void TypeIntoList(QComboBox* list, const QString& text, bool enter)
    {
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(list, text);
        if (enter)
            QTest::keyClick(list, Qt::Key_Return);
    }

    // The operator opens the list's popup and clicks the entry.
    static void ChooseFromPopup(QComboBox* list, int index)
    {
        list->showPopup();
        QAbstractItemView* view = list->view();
        const QModelIndex entry = view->model()->index(index, 0);
        view->scrollTo(entry);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
    }

    // The operator's way to a port by name, a pseudo-terminal's path or a TCP name: type it into
    // the dialog, Enter, OK. The dialog stays until the port has opened or failed to, which for
    // a TCP name is the connect's end.
    void OpenPortThroughDialog(const QString& path) const
    {
        WithDialog([&path](TFormPortSettings& dialog) {
            TypeIntoList(dialog.ComboBox1, path, true);
            QTest::mouseClick(dialog.Button1, Qt::LeftButton);
            MB_TRY_VERIFY(!dialog.isVisible(), ConnectBoundMs + 2000);
        });
    }

    TTempDir Folder;
    std::vector<TShownBox> Boxes;
    std::unique_ptr<TProgram> Program;
};
