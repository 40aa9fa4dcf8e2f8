/*
 * Checks that the style installed by DeferExtensionIcons lets a menu bar be shown without loading
 * an image plugin, yet looks like the style it stands on. The base style's name is saved before
 * the change, and each test builds a fresh base style from it to compare with. The plugin test
 * needs a process in which no image has been decoded so far, so it runs before the one that asks
 * for icons.
 */
#include "kit/DeferredIcons.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <memory>

class DeferredIconsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aMenuBarDecodesNoImageUntilItOverflows();
    void theStyleLooksAsItsBase();

private:
    QString BaseName;
};

namespace {

// A loaded plugin appears by its path in the process's memory map. A map that cannot be read also
// counts as not loaded.
bool ImagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

void DeferredIconsTest::initTestCase()
{
    // Read first, because the next call changes the application's style.
    BaseName = QApplication::style()->name();
    DeferExtensionIcons();
}

void DeferredIconsTest::aMenuBarDecodesNoImageUntilItOverflows()
{
    QMainWindow window;
    for (const char* caption : {"COM PORT...", "Statistic", "Resisters", "Monitor", "Scan..."})
        window.menuBar()->addAction(QString::fromLatin1(caption));
    window.resize(518, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Rendering the window makes the bar paint, so an icon decoded for that would show in the
    // check below.
    window.grab();
    QVERIFY(!ImagePluginLoaded());

    // Too narrow for its entries, the bar shows the extension button with the style's own icon.
    window.resize(120, 200);
    QToolButton* extension = window.menuBar()->findChild<QToolButton*>();
    QVERIFY(extension);
    QTRY_VERIFY(extension->isVisible());
    const std::unique_ptr<QStyle> base(QStyleFactory::create(BaseName));
    const QImage expected =
        base->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage();
    // Two null images would compare equal, so the expected one must hold something.
    QVERIFY(!expected.isNull());
    QCOMPARE(extension->icon().pixmap(16).toImage(), expected);
}

void DeferredIconsTest::theStyleLooksAsItsBase()
{
    const std::unique_ptr<QStyle> base(QStyleFactory::create(BaseName));
    QStyle* style = QApplication::style();
    for (const QStyle::PixelMetric metric :
         {QStyle::PM_ButtonMargin, QStyle::PM_DefaultFrameWidth, QStyle::PM_MenuBarItemSpacing,
          QStyle::PM_ScrollBarExtent, QStyle::PM_SmallIconSize})
        QCOMPARE(style->pixelMetric(metric), base->pixelMetric(metric));
    QCOMPARE(style->standardPalette(), base->standardPalette());
    const QImage warning = style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32).toImage();
    QCOMPARE(warning, base->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32).toImage());
}

QTEST_MAIN(DeferredIconsTest)
#include "DeferredIconsTest.moc"
