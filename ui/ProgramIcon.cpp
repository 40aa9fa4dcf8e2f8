#include "ui/ProgramIcon.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <array>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void LoadIconResource()
{
    Q_INIT_RESOURCE(mbtester);
}

namespace {

// The drawn sizes of the icon, each decoded when first asked for: decoding all four at start
// costs the start-up a few milliseconds, and most are never shown.
class TProgramIconEngine : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        TDrawn& drawn = Nearest(size);
        if (drawn.Image.isNull())
            drawn.Image.load(QStringLiteral(":/icons/%1/mbtester.png").arg(drawn.Side));
        if (drawn.Image.size() == size || drawn.Image.isNull())
            return drawn.Image;
        return drawn.Image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = Nearest(size).Side;
        return QSize(side, side).scaled(size, Qt::KeepAspectRatio).boundedTo(QSize(side, side));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const TDrawn& drawn : Drawn)
            sizes << QSize(drawn.Side, drawn.Side);
        return sizes;
    }

    QIconEngine* clone() const override { return new TProgramIconEngine(*this); }

private:
    struct TDrawn {
        int Side;
        QPixmap Image;
    };

    // The smallest drawn size that covers size, else the largest.
    TDrawn& Nearest(const QSize& size)
    {
        for (TDrawn& drawn : Drawn)
            if (drawn.Side >= size.width() && drawn.Side >= size.height())
                return drawn;
        return Drawn.back();
    }

    std::array<TDrawn, 4> Drawn{{{48, {}}, {64, {}}, {128, {}}, {256, {}}}};
};

} // namespace

void SetProgramIcon()
{
    LoadIconResource();
    QApplication::setWindowIcon(QIcon(new TProgramIconEngine));
}
