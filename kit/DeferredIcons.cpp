#include "kit/DeferredIcons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>

namespace {

// Asks the style for its icon when the icon is first drawn or measured.
class TDeferredStandardIcon : public QIconEngine {
public:
    TDeferredStandardIcon(QStyle* style, QStyle::StandardPixmap which) : Style(style), Which(which)
    {
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }

    // The style has this icon; saying so must not decode it.
    bool isNull() override { return false; }

    QIconEngine* clone() const override { return new TDeferredStandardIcon(*this); }

private:
    QIcon& Icon()
    {
        if (!Resolved && Style) {
            Resolved = true;
            Made = Style->standardIcon(Which);
        }
        return Made;
    }

    QPointer<QStyle> Style;
    QStyle::StandardPixmap Which;
    bool Resolved = false;
    QIcon Made;
};

class TDeferredIconsStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        // An option lives only for the call, so only icons asked for without one can wait.
        const bool extension = which == SP_ToolBarHorizontalExtensionButton
                               || which == SP_ToolBarVerticalExtensionButton;
        if (extension && option == nullptr)
            return QIcon(new TDeferredStandardIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

void DeferExtensionIcons()
{
    // Made by name, not over the application's style object, which setStyle deletes.
    QApplication::setStyle(new TDeferredIconsStyle(QApplication::style()->name()));
}
