/*
 * Makes a line edit with a caption label on its left and links the two both ways: the label's
 * buddy is the edit, and the edit's mbCaption property points back to the label. SetEditCaption
 * finds the label through that property, so it works only on an edit that has one.
 */
#include "kit/LabeledEdit.h"

#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int LabelSpacing = 3;

void PlaceCaption(QLabel* label, const QLineEdit* edit)
{
    // The label must take its new text's size first, because its position is worked out from its
    // width.
    label->adjustSize();
    const QRect box = edit->geometry();
    label->move(box.left() - LabelSpacing - label->width(),
                box.top() + (box.height() - label->height()) / 2);
}

} // namespace

QLineEdit* MakeLabeledEdit(QWidget* parent, const QString& objectName, const QString& caption,
                           const QRect& geometry)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setGeometry(geometry);
    auto* label = new QLabel(parent);
    label->setObjectName(objectName + QStringLiteral("Label"));
    label->setBuddy(edit);
    // Set before SetEditCaption is called, which uses the label found here without a null check.
    edit->setProperty("mbCaption", QVariant::fromValue(static_cast<QObject*>(label)));
    SetEditCaption(edit, caption);
    return edit;
}

QLabel* EditCaption(const QLineEdit* edit)
{
    return qobject_cast<QLabel*>(edit->property("mbCaption").value<QObject*>());
}

void SetEditCaption(QLineEdit* edit, const QString& caption)
{
    QLabel* label = EditCaption(edit);
    label->setText(caption);
    edit->setAccessibleName(caption);
    PlaceCaption(label, edit);
}
