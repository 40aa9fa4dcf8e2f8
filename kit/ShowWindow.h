#pragma once

class QWidget;

// A window asked for from a menu comes to the front with the focus, even when it was open
// behind another.
void ShowWindow(QWidget* window);
