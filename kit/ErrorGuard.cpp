/*
 * Catches errors thrown by event handlers and shows them in a message box. Guarded counts how
 * deeply handlers are nested and keeps an inner error until the outermost one ends or
 * RaiseHandlerError throws it again. Boxes go through PresentError, which calls a replaceable
 * presenter inside RunNestedLoop. The depth, the kept error and the presenter are function statics
 * shared by all callers, with no locking, so these calls belong on one thread.
 */
#include "kit/ErrorGuard.h"

#include "kit/PlainText.h"

#include <QLabel>
#include <QMessageBox>

#include <exception>
#include <utility>

namespace {

void ShowCriticalBox(QWidget* parent, const QString& caption, const QString& text,
                     const QString& informative)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    // Texts carry device paths and program names, which must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    // Set before the labels are searched, so that the informative label exists by then.
    box.setInformativeText(informative);
    // Messages carry names from outside: a file, a device, the program that holds a port.
    for (QLabel* label : box.findChildren<QLabel*>())
        ShowAsPlainText(label);
    // Sized by its short text, the box would break a device path across lines.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(360);
    }
    box.exec();
}

TErrorPresenter& Presenter()
{
    static TErrorPresenter presenter = ShowCriticalBox;
    return presenter;
}

int& Depth()
{
    static int depth = 0;
    return depth;
}

std::exception_ptr& KeptError()
{
    static std::exception_ptr error;
    return error;
}

QString MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The first error wins; later ones are dropped until the slot is emptied.
void Keep(std::exception_ptr error)
{
    if (!KeptError())
        KeptError() = std::move(error);
}

void ShowKept(QWidget* parent)
{
    // The slot is emptied before the box opens, so the same error is not shown twice.
    if (std::exception_ptr error = std::exchange(KeptError(), nullptr))
        ShowStandardError(parent, MessageOf(std::move(error)));
}

} // namespace

void Guarded(QWidget* parent, const std::function<void()>& handler)
{
    const bool outermost = Depth() == 0;
    ++Depth();
    try {
        handler();
    } catch (...) {
        // The handler's own error outweighs one kept from a handler it set off.
        if (outermost)
            KeptError() = std::current_exception();
        else
            Keep(std::current_exception());
    }
    // Reached after a failure too, since everything thrown was caught above; otherwise later
    // handlers would never count as outermost.
    --Depth();
    if (outermost)
        ShowKept(parent);
}

void SetErrorPresenter(TErrorPresenter presenter)
{
    // An empty presenter brings back the real box.
    Presenter() = presenter ? std::move(presenter) : TErrorPresenter(ShowCriticalBox);
}

void PresentError(QWidget* parent, const QString& caption, const QString& text,
                  const QString& informative)
{
    RunNestedLoop([&] { Presenter()(parent, caption, text, informative); });
}

void RunNestedLoop(const std::function<void()>& loop)
{
    // Depth and kept error are set aside together: at depth 0 the loop's handlers show their own
    // errors, and the interrupted handler's error stays out of their reach.
    const int depth = std::exchange(Depth(), 0);
    std::exception_ptr kept = std::exchange(KeptError(), nullptr);
    loop();
    Depth() = depth;
    KeptError() = std::move(kept);
}

void ShowStandardError(QWidget* parent, const QString& message)
{
    // "Port busy" becomes "Port busy."; an empty message becomes a lone full stop.
    QString text = message;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    PresentError(parent, QString::fromUtf8(ApplicationTitle), text);
}

void ShowErrorMessage(QWidget* parent, const QString& text, const QString& informative)
{
    PresentError(parent, QStringLiteral("Error"), text, informative);
}

void RunEveryStep(std::initializer_list<std::function<void()>> steps)
{
    std::exception_ptr first;
    for (const std::function<void()>& step : steps) {
        try {
            step();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void RaiseHandlerError()
{
    // Emptying the slot first hands the error over to the throw, so a caller that catches it
    // leaves nothing for Guarded to show.
    if (std::exception_ptr error = std::exchange(KeptError(), nullptr))
        std::rethrow_exception(error);
}
