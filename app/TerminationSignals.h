#pragma once

class QWidget;

// Ctrl+C in the terminal or a SIGTERM closes any modal dialog or box and then window, as its
// close button does, so the program ends through its normal shutdown; a second signal ends it at
// once.
void CloseOnTerminationSignals(QWidget* window);
