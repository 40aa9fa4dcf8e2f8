/*
 * Passes error messages to one replaceable presenter, a modal critical box by default. The two
 * Show functions only settle the caption and text, then go through PresentError.
 */
#include "ui/ErrorGuard.h"

#include <QMessageBox>

namespace {

void ShowCriticalBox(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

TErrorPresenter& Presenter()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static TErrorPresenter presenter = ShowCriticalBox;
    return presenter;
}

} // namespace

void SetErrorPresenter(TErrorPresenter presenter)
{
    // An empty presenter brings back the real box, since calling an empty std::function would
    // throw.
    Presenter() = presenter ? std::move(presenter) : TErrorPresenter(ShowCriticalBox);
}

void PresentError(QWidget* parent, const QString& caption, const QString& text)
{
    Presenter()(parent, caption, text);
}

void ShowStandardError(QWidget* parent, const QString& message)
{
    QString text = message;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    PresentError(parent, QString::fromUtf8(ApplicationTitle), text);
}

void ShowErrorMessage(QWidget* parent, const QString& text)
{
    PresentError(parent, QStringLiteral("Error"), text);
}
