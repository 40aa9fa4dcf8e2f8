#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>

struct TMenuChoice {
    bool Chosen = false;
    // The entries of the menu that opened first.
    QStringList Entries;
};

// As an operator does it: the context menu at a point of a widget, then the entries along path
// (a submenu's caption, then one of its entries), each clicked where it shows. A caption not
// found closes the menus and leaves Chosen false.
inline TMenuChoice ChooseFromContextMenu(QWidget* widget, const QPoint& at, const QStringList& path)
{
    TMenuChoice choice;
    QTimer::singleShot(0, widget, [&] {
        QWidget* previous = nullptr;
        for (const QString& caption : path) {
            (void)QTest::qWaitFor([&] {
                QWidget* popup = QApplication::activePopupWidget();
                return popup != nullptr && popup != previous;
            });
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            if (!previous)
                for (const QAction* entry : menu->actions())
                    choice.Entries << entry->text();
            QAction* found = nullptr;
            for (QAction* entry : menu->actions())
                if (entry->text() == caption)
                    found = entry;
            if (!found) {
                while (QApplication::activePopupWidget())
                    QApplication::activePopupWidget()->close();
                return;
            }
            previous = menu;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(found).center());
        }
        choice.Chosen = true;
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &event);
    (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; });
    return choice;
}
