#include "kit/FitToTexts.h"

#include "kit/LabeledEdit.h"

#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <vector>

namespace {

// Room kept where something had to move: from a container's edges, between neighbours in a row,
// and between a label and the control it names. The drawn layouts keep at least as much.
constexpr int Margin = 8;
constexpr int Gap = 6;
constexpr int BuddyGap = 3;
// QLineEdit keeps this much free on either side of its text.
constexpr int EditTextMargin = 2;

const char* const WidestTextProperty = "mbWidestText";

// What moves as one: an edit with its caption, a label with the control it names, or a widget.
// The anchor is the control whose place the layout states; its stated place orders the units.
struct TUnit {
    std::vector<QWidget*> Members;
    QWidget* Anchor = nullptr;
    QLabel* LeadingLabel = nullptr;
    QRect Stated;
};

bool IsContainer(const QWidget* widget)
{
    const char* kind = widget->metaObject()->className();
    return qstrcmp(kind, "QWidget") == 0 || qstrcmp(kind, "QFrame") == 0
           || qstrcmp(kind, "QGroupBox") == 0;
}

// Not hidden on purpose: shown with its parent.
bool ShownWithParent(const QWidget* widget)
{
    return !widget->isWindow()
           && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

QList<QWidget*> ShownChildren(const QWidget* container)
{
    QList<QWidget*> children;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (ShownWithParent(child))
            children << child;
    return children;
}

// A label covers its text only (a dialog's label may be laid out wider than its caption); an
// empty one is a place kept for a text to come and covers its whole width.
int TakenWidth(const QWidget* widget)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (label && !label->text().isEmpty() && !label->wordWrap())
        return std::min(label->width(), label->sizeHint().width());
    return widget->width();
}

int TextRoom(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * EditTextMargin;
}

void WidenForText(QWidget* widget)
{
    int needed = widget->width();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        const QString widest = edit->property(WidestTextProperty).toString();
        if (!widest.isEmpty())
            needed += edit->fontMetrics().horizontalAdvance(widest) - TextRoom(edit);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (!label->text().isEmpty() && !label->wordWrap())
            needed = label->sizeHint().width();
    } else if (qobject_cast<QCheckBox*>(widget)) {
        needed = widget->sizeHint().width();
    }
    if (needed > widget->width())
        widget->resize(needed, widget->height());
}

std::vector<TUnit> Units(const QList<QWidget*>& children)
{
    // Each member but the unit's first, to the member that leads its unit.
    QHash<QWidget*, QWidget*> leaderOf;
    for (QWidget* child : children) {
        auto* edit = qobject_cast<QLineEdit*>(child);
        QLabel* caption = edit ? EditCaption(edit) : nullptr;
        if (caption && caption->parentWidget() == edit->parentWidget())
            leaderOf.insert(caption, edit);
    }
    for (QWidget* child : children) {
        auto* label = qobject_cast<QLabel*>(child);
        if (label && !leaderOf.contains(label) && label->buddy()
            && label->buddy()->parentWidget() == label->parentWidget())
            leaderOf.insert(label->buddy(), label);
    }
    std::vector<TUnit> units;
    for (QWidget* child : children) {
        if (leaderOf.contains(child))
            continue;
        TUnit unit;
        unit.Members = {child};
        unit.Anchor = child;
        for (auto named = leaderOf.cbegin(); named != leaderOf.cend(); ++named) {
            if (named.value() != child)
                continue;
            unit.Members.push_back(named.key());
            if (auto* label = qobject_cast<QLabel*>(child)) {
                unit.Anchor = named.key();
                unit.LeadingLabel = label;
            }
        }
        unit.Stated = unit.Anchor->geometry();
        units.push_back(unit);
    }
    return units;
}

int Left(const TUnit& unit)
{
    int left = unit.Members.front()->x();
    for (const QWidget* member : unit.Members)
        left = std::min(left, member->x());
    return left;
}

int Right(const TUnit& unit)
{
    int right = 0;
    for (const QWidget* member : unit.Members)
        right = std::max(right, member->x() + TakenWidth(member));
    return right;
}

bool SameRow(const TUnit& a, const TUnit& b)
{
    const auto span = [](const TUnit& unit) {
        QRect box;
        for (const QWidget* member : unit.Members)
            box |= member->geometry();
        return box;
    };
    const QRect first = span(a);
    const QRect second = span(b);
    return first.top() <= second.bottom() && second.top() <= first.bottom();
}

void Shift(TUnit& unit, int dx)
{
    for (QWidget* member : unit.Members)
        member->move(member->x() + dx, member->y());
}

// Moves the unit to start at least at left; false when it already does.
bool KeepFrom(TUnit& unit, int left)
{
    const int missing = left - Left(unit);
    if (missing <= 0)
        return false;
    Shift(unit, missing);
    return true;
}

// The first place the unit may start: inside the container, and after its neighbours on the left.
int FirstFreeLeft(const TUnit& unit, const std::vector<TUnit>& units)
{
    int left = std::min(Margin, unit.Stated.left());
    for (const TUnit& other : units) {
        if (&other == &unit || other.Stated.left() >= unit.Stated.left() || !SameRow(other, unit))
            continue;
        const int statedGap = unit.Stated.left() - other.Stated.right() - 1;
        left = std::max(left, Right(other) + std::min(Gap, statedGap));
    }
    return left;
}

// A label names the control after it; the control moves along as the label grows.
bool KeepBuddyClear(TUnit& unit)
{
    if (!unit.LeadingLabel)
        return false;
    const int missing =
        unit.LeadingLabel->x() + TakenWidth(unit.LeadingLabel) + BuddyGap - unit.Anchor->x();
    if (missing <= 0)
        return false;
    unit.Anchor->move(unit.Anchor->x() + missing, unit.Anchor->y());
    return true;
}

// Controls stated at one left edge stay in one column.
bool KeepColumns(std::vector<TUnit>& units)
{
    bool moved = false;
    for (const TUnit& unit : units) {
        for (TUnit& other : units) {
            const int missing = unit.Anchor->x() - other.Anchor->x();
            if (other.Stated.left() == unit.Stated.left() && missing > 0) {
                Shift(other, missing);
                moved = true;
            }
        }
    }
    return moved;
}

void Arrange(std::vector<TUnit>& units)
{
    for (bool moved = true; moved;) {
        moved = false;
        for (TUnit& unit : units) {
            moved |= KeepFrom(unit, FirstFreeLeft(unit, units));
            moved |= KeepBuddyClear(unit);
        }
        moved |= KeepColumns(units);
    }
}

int NeededWidth(const QWidget* container, const std::vector<TUnit>& units)
{
    int needed = 0;
    for (const TUnit& unit : units) {
        const int statedMargin = container->width() - unit.Stated.right() - 1;
        needed = std::max(needed, Right(unit) + std::max(0, std::min(Margin, statedMargin)));
    }
    return needed;
}

void GrowTo(QWidget* widget, int width)
{
    if (widget->parentWidget() && widget->parentWidget()->layout())
        widget->setMinimumWidth(width);
    else if (widget->minimumWidth() == widget->maximumWidth())
        widget->setFixedWidth(width);
    widget->resize(width, widget->height());
}

bool FitContainer(QWidget* container);

// Under a layout, the layout places the children; only those placed by hand are fitted.
bool FitChildren(QWidget* container)
{
    bool grew = false;
    for (QWidget* child : ShownChildren(container))
        if (IsContainer(child))
            grew |= FitContainer(child);
    return grew;
}

bool FitContainer(QWidget* container)
{
    int needed = 0;
    if (container->layout()) {
        if (!FitChildren(container))
            return false;
        needed = container->minimumSizeHint().width();
    } else {
        const QList<QWidget*> children = ShownChildren(container);
        std::vector<TUnit> units = Units(children);
        for (QWidget* child : children) {
            if (IsContainer(child))
                FitContainer(child);
            else
                WidenForText(child);
        }
        Arrange(units);
        needed = NeededWidth(container, units);
    }
    if (needed <= container->width())
        return false;
    GrowTo(container, needed);
    return true;
}

} // namespace

void FitToTexts(QWidget* form)
{
    FitContainer(form);
}

int ColumnWidthFor(const QWidget* view, const QString& text)
{
    constexpr int CellTextMargins = 12;
    return view->fontMetrics().horizontalAdvance(text) + CellTextMargins;
}

void SetWidestText(QLineEdit* edit, const QString& text)
{
    edit->setProperty(WidestTextProperty, text);
}
