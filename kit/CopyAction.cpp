/*
 * Builds a Copy action owned by its list; triggering it runs the caller's function through
 * Guarded, so an error is shown over the list's window.
 */
#include "kit/CopyAction.h"

#include "kit/ErrorGuard.h"

#include <QAction>
#include <QWidget>

QAction* MakeCopyAction(QWidget* list, const std::function<void()>& copy)
{
    auto* action = new QAction(QStringLiteral("Copy"), list);
    action->setObjectName(QStringLiteral("CopyAction"));
    action->setShortcut(QKeySequence::Copy);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(action, &QAction::triggered, list,
                     [list, copy] { Guarded(list->window(), copy); });
    return action;
}
