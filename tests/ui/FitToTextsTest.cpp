#include "kit/FitToTexts.h"
#include "kit/FormFont.h"
#include "kit/LabeledEdit.h"
#include "tests/ui/WholeTexts.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A fixed-size dialog laid out in pixels for 11-pixel text: a row of a captioned edit and a
// check box, a label naming a spin box beside a column of two captioned edits, in a panel;
// under it a panel kept by a layout.
struct TForm {
    explicit TForm(int pixelSize)
    {
        Dialog.setFont(FormFont(pixelSize));
        Dialog.setFixedSize(260, 150);
        auto* panel = new QFrame(&Dialog);
        panel->setObjectName(QStringLiteral("Panel"));
        panel->setGeometry(0, 0, 260, 90);
        Delay = MakeLabeledEdit(panel, QStringLiteral("Delay"), QStringLiteral("Delay (ms)"),
                                QRect(70, 8, 57, 21));
        SetWidestText(Delay, QStringLiteral("99999999"));
        auto* box = new QCheckBox(QStringLiteral("Read all"), panel);
        box->setObjectName(QStringLiteral("ReadAll"));
        box->setGeometry(140, 10, 65, 17);
        auto* label = new QLabel(QStringLiteral("Address"), panel);
        label->setObjectName(QStringLiteral("AddressLabel"));
        label->move(8, 42);
        auto* spin = new QSpinBox(panel);
        spin->setObjectName(QStringLiteral("Address"));
        spin->setGeometry(54, 38, 41, 22);
        label->setBuddy(spin);
        for (int row = 0; row < 2; ++row)
            MakeLabeledEdit(panel, QStringLiteral("Column%1").arg(row),
                            row ? QStringLiteral("Request delay (s)") : QStringLiteral("Tries"),
                            QRect(195, 35 + 27 * row, 42, 21));

        auto* laidOut = new QWidget(&Dialog);
        laidOut->setObjectName(QStringLiteral("LaidOut"));
        laidOut->setGeometry(0, 95, 260, 50);
        auto* inner = new QWidget(laidOut);
        inner->setObjectName(QStringLiteral("Inner"));
        inner->setFixedHeight(30);
        (new QVBoxLayout(laidOut))->addWidget(inner);
        MakeLabeledEdit(inner, QStringLiteral("Count"), QStringLiteral("Count"),
                        QRect(50, 4, 42, 21));
    }

    QList<QRect> Places() const
    {
        QList<QRect> places{Dialog.geometry()};
        for (const QWidget* widget : Dialog.findChildren<QWidget*>())
            places << widget->geometry();
        return places;
    }

    QDialog Dialog;
    QLineEdit* Delay = nullptr;
};

} // namespace

class FitToTextsTest : public QObject {
    Q_OBJECT

private slots:
    void layoutFaceMovesNothing();
    void aMuchWiderFaceShowsEveryTextWhole();
};

void FitToTextsTest::layoutFaceMovesNothing()
{
    if (!WithLayoutFace())
        QSKIP("the layout is drawn for Liberation Sans");
    TForm form(11);
    const QList<QRect> laidOut = form.Places();
    FitToTexts(&form.Dialog);
    QCOMPARE(form.Places(), laidOut);
}

// Twice the pixel size: every caption, the check box and the counter need more room.
void FitToTextsTest::aMuchWiderFaceShowsEveryTextWhole()
{
    TForm form(22);
    FitToTexts(&form.Dialog);
    form.Delay->setText(QStringLiteral("99999999"));
    form.Dialog.show();
    QApplication::setActiveWindow(&form.Dialog);
    QVERIFY(QTest::qWaitForWindowActive(&form.Dialog));
    VERIFY_TEXTS_WHOLE(&form.Dialog);
    // Still of fixed size, wider; the column stays one, the rows keep their places.
    QCOMPARE(form.Dialog.minimumSize(), form.Dialog.maximumSize());
    QVERIFY(form.Dialog.width() > 260);
    auto* first = form.Dialog.findChild<QLineEdit*>(QStringLiteral("Column0"));
    auto* second = form.Dialog.findChild<QLineEdit*>(QStringLiteral("Column1"));
    QCOMPARE(first->x(), second->x());
    QCOMPARE(first->y(), 35);
    QCOMPARE(second->y(), 62);
}

QTEST_MAIN(FitToTextsTest)
#include "FitToTextsTest.moc"
