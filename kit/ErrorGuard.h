#pragma once

// Every event handler runs through Guarded, so that an error never reaches Qt's event loop:
// - the outermost handler shows the error box, once, and is abandoned at the error;
// - a handler set off by another's change keeps its error for that outer handler;
// - the program's own changes call RaiseHandlerError, which re-raises it there, as if inline;
// - a modal box or dialog runs its loop through RunNestedLoop, where handlers are outermost again.

#include <QString>

#include <functional>
#include <initializer_list>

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

// Runs handler under the rule above; parent owns the error box.
void Guarded(QWidget* parent, const std::function<void()>& handler);

// A slot that runs form's handler through Guarded.
template <typename TForm>
auto GuardedSlot(TForm* form, void (TForm::*handler)())
{
    return [form, handler] { Guarded(form, [form, handler] { (form->*handler)(); }); };
}

// Runs every step, also those after one that failed, then rethrows the first failure alone: a
// cause that fails each step (a settings file that cannot be written) is reported once.
void RunEveryStep(std::initializer_list<std::function<void()>> steps);

// Call right after a change made by the program that may have run a handler: rethrows that
// handler's error here, as if the handler had run inline.
void RaiseHandlerError();

// Runs a nested event loop (a modal box or dialog): the handlers it dispatches are outermost
// again, so their errors are shown while it runs.
void RunNestedLoop(const std::function<void()>& loop);
