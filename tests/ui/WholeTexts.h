#pragma once

#include "kit/FormFont.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTreeView>
#include <QtGlobal>

// The checks that every window passes with any face: each text shows whole in its widget, each
// widget lies inside its parent and the window, and no two neighbours cover each other. Where
// a text is cut by design (a device path in the 67-pixel port list), its tooltip shows it whole.

// The face the layouts are drawn for is in use: they then stand exactly as laid out.
inline bool WithLayoutFace()
{
    return QFontInfo(FormFont()).family() == QStringLiteral("Liberation Sans");
}

// Under the layout's face, a control stands exactly where the layout puts it; under a wider
// face it may stand further right and be wider, in the same row.
inline bool PlacedAsStated(const QRect& actual, const QRect& stated)
{
    if (WithLayoutFace())
        return actual == stated;
    return actual.top() == stated.top() && actual.height() == stated.height()
           && actual.left() >= stated.left() && actual.width() >= stated.width();
}

namespace WholeTextsDetail {

inline QString Name(const QWidget* widget)
{
    return QStringLiteral("%1 (%2)").arg(widget->objectName(),
                                         QString::fromLatin1(widget->metaObject()->className()));
}

// The whole text is at hand in the widget's tooltip, or in that of the list it belongs to.
inline bool InToolTip(const QWidget* widget, const QString& text)
{
    for (const QWidget* holder = widget; holder; holder = holder->parentWidget()) {
        if (QTextDocumentFragment::fromHtml(holder->toolTip()).toPlainText() == text)
            return true;
        if (!qobject_cast<const QComboBox*>(holder->parentWidget()))
            break;
    }
    return false;
}

inline int EditRoom(const QLineEdit* edit)
{
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth)
                                       : 0;
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps 2 pixels free on either side of its text.
    return edit->width() - 2 * frame - margins.left() - margins.right() - 4;
}

inline int ButtonRoom(const QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool box = qobject_cast<const QCheckBox*>(button) != nullptr;
    return button->style()
        ->subElementRect(box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option,
                         button)
        .width();
}

// Where a label's text is drawn: a label may be wider than its text.
inline QRect TextBox(const QWidget* widget)
{
    QRect box = widget->geometry();
    if (const auto* label = qobject_cast<const QLabel*>(widget);
        label && !label->text().isEmpty() && label->alignment().testFlag(Qt::AlignLeft))
        box.setWidth(std::min(box.width(), label->sizeHint().width()));
    return box;
}

inline void CheckCells(const QAbstractItemView* view, const QHeaderView* header,
                       QStringList& faults)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const int rows = std::min(model->rowCount(), 200);
    for (int column = 0; column < model->columnCount(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int width = header->sectionSize(column);
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        if (header->isVisible()
            && header->fontMetrics().horizontalAdvance(title)
                       + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin)
                   > width)
            faults << QStringLiteral("%1: header \"%2\" cut").arg(Name(view), title);
        // A stretched last column holds texts of any length, elided at the window's edge.
        if (column == model->columnCount() - 1 && header->stretchLastSection())
            continue;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            // A cell whose texts run long by design shows the whole in its tip.
            const QString tip = index.data(Qt::ToolTipRole).toString();
            if (view->fontMetrics().horizontalAdvance(text) + margin > width
                && QTextDocumentFragment::fromHtml(tip).toPlainText() != text)
                faults << QStringLiteral("%1: cell \"%2\" cut").arg(Name(view), text);
        }
    }
}

inline void CheckText(const QWidget* widget, QStringList& faults)
{
    const auto cut = [&](const QString& text, int needed, int room) {
        if (needed > room && !InToolTip(widget, text))
            faults << QStringLiteral("%1: \"%2\" needs %3 pixels, has %4")
                          .arg(Name(widget), text)
                          .arg(needed)
                          .arg(room);
    };
    const QFontMetrics metrics = widget->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (!label->text().isEmpty() && !label->wordWrap() && label->textFormat() != Qt::RichText)
            cut(label->text(), metrics.horizontalAdvance(label->text()),
                label->contentsRect().width() - 2 * label->margin());
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        cut(edit->text(), metrics.horizontalAdvance(edit->text()), EditRoom(edit));
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (qobject_cast<const QPushButton*>(button) || qobject_cast<const QCheckBox*>(button))
            cut(button->text(), metrics.horizontalAdvance(button->text()), ButtonRoom(button));
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        cut(group->title(), metrics.horizontalAdvance(group->title()), group->width() - 16);
    } else if (const auto* tree = qobject_cast<const QTreeView*>(widget)) {
        CheckCells(tree, tree->header(), faults);
    } else if (const auto* table = qobject_cast<const QTableView*>(widget)) {
        CheckCells(table, table->horizontalHeader(), faults);
    }
}

// The widgets a form places itself; the inner parts of lists, views and menus place theirs.
inline bool Placed(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    return parent && !qobject_cast<const QAbstractScrollArea*>(parent)
           && !qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())
           && !qobject_cast<const QComboBox*>(parent)
           && !qobject_cast<const QAbstractSpinBox*>(parent);
}

} // namespace WholeTextsDetail

// Every fault found in a shown window, one line each; empty when all is whole.
inline QStringList CutTexts(const QWidget* window)
{
    using namespace WholeTextsDetail;
    QStringList faults;
    const QRect inside = window->rect();
    QList<const QWidget*> placed;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != window)
            continue;
        CheckText(widget, faults);
        if (!Placed(widget))
            continue;
        placed << widget;
        const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (!widget->parentWidget()->rect().contains(widget->geometry()) || !inside.contains(box))
            faults << QStringLiteral("%1: outside its parent or the window").arg(Name(widget));
    }
    for (const QWidget* first : placed)
        for (const QWidget* second : placed)
            if (first < second && first->parentWidget() == second->parentWidget()
                && TextBox(first).intersects(TextBox(second)))
                faults
                    << QStringLiteral("%1 and %2 cover each other").arg(Name(first), Name(second));
    return faults;
}

// Fails the test with every fault of the window.
#define VERIFY_TEXTS_WHOLE(window)                                                                 \
    do {                                                                                           \
        const QStringList faults = CutTexts(window);                                               \
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));                    \
    } while (false)
