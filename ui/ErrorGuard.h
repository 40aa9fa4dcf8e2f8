#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// Caption of the standard error box.
inline const char* const ApplicationTitle = "MB Tester TOLVEM";

// Shows a modal error box (error icon, one OK button), with the informative text under its text
// when there is one. Tests may replace the presenter to record what an operator would see; the
// default shows the real box.
using TErrorPresenter = std::function<void(QWidget* parent, const QString& caption,
                                           const QString& text, const QString& informative)>;
void SetErrorPresenter(TErrorPresenter presenter);
void PresentError(QWidget* parent, const QString& caption, const QString& text,
                  const QString& informative = QString());

// The standard error box for an error that left a handler: the application's title as
// caption, the message with a full stop added unless it ends in one.
void ShowStandardError(QWidget* parent, const QString& message);
// A refused action's fixed text ("Выберите порт"), under the usual caption of an error box; the
// informative text, if any, says why.
void ShowErrorMessage(QWidget* parent, const QString& text, const QString& informative = QString());

namespace ErrorGuardDetail {
int& Depth();
void Keep(std::exception_ptr error);
void ShowKept(QWidget* parent);
void Show(QWidget* parent, std::exception_ptr error);
} // namespace ErrorGuardDetail

// Runs every event handler: an exception must never reach Qt's event loop, which would abort
// the process or end the loop. A handler set off by a change that another handler made keeps
// its error for that outer handler (see RaiseHandlerError), so the outer one is abandoned too
// and the operator sees one box.
template <class Handler>
void Guarded(QWidget* parent, Handler&& handler)
{
    const bool outermost = ErrorGuardDetail::Depth() == 0;
    ++ErrorGuardDetail::Depth();
    try {
        handler();
    } catch (...) {
        if (outermost)
            ErrorGuardDetail::Show(parent, std::current_exception());
        else
            ErrorGuardDetail::Keep(std::current_exception());
    }
    --ErrorGuardDetail::Depth();
    if (outermost)
        ErrorGuardDetail::ShowKept(parent);
}

// Call right after a change made by the program that may have run a handler: rethrows that
// handler's error here, as if the handler had run inline.
void RaiseHandlerError();

// Runs a nested event loop (a modal box or dialog): the handlers it dispatches are outermost
// again, so their errors are shown while it runs.
void RunNestedLoop(const std::function<void()>& loop);
