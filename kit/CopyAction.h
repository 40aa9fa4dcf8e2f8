#pragma once

#include <functional>

class QAction;
class QWidget;

// A "Copy" action for a list's context menu. Its Ctrl+C belongs to the list alone, so a copy in
// another window's edit is never taken for it. The caller adds it to the list's actions.
QAction* MakeCopyAction(QWidget* list, const std::function<void()>& copy);
