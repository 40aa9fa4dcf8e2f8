#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// Caption of the standard error box.
inline const char* const ApplicationTitle = "MB Tester TOLVEM";

// Shows a modal error box (error icon, one OK button). Tests may replace the presenter to
// record what an operator would see; the default shows the real box.
using TErrorPresenter =
    std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
void SetErrorPresenter(TErrorPresenter presenter);
void PresentError(QWidget* parent, const QString& caption, const QString& text);

// The standard error box for an error that left a handler: the application's title as
// caption, the message with a full stop added unless it ends in one.
void ShowStandardError(QWidget* parent, const QString& message);
// A refused action's fixed text ("Выберите порт"), under the usual caption of an error box.
void ShowErrorMessage(QWidget* parent, const QString& text);

// Runs every event handler: an exception must never reach Qt's event loop, which would
// abort the process or end the loop.
template <class Handler>
void Guarded(QWidget* parent, Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowStandardError(parent, QString::fromUtf8(error.what()));
    } catch (...) {
        ShowStandardError(parent, QStringLiteral("Unknown error"));
    }
}
