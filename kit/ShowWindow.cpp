/*
 * Shows a window, raises it and asks for the focus.
 */
#include "kit/ShowWindow.h"

#include <QWidget>

void ShowWindow(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
