/*
 * Lays items out in wrapping rows at their size hints. sizeThatFits() measures the rows and
 * placements() positions them, both walking the items with the same wrap rule; the two must stay
 * in step, or the height reported for a width would not match the rows drawn. Changes to items or
 * spacing invalidate the layout so that it is measured again.
 */
#include "Views/Style/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, and the QLayout base does not delete them. Deleting a widget's
    // item leaves the widget itself alone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int FlowLayout::spacing() const { return spacing_; }

void FlowLayout::setSpacing(int spacing)
{
    if (spacing == spacing_)
        return;
    spacing_ = spacing;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const { return int(items_.size()); }

// Qt walks a layout by raising the index until it gets null, so an index past the end is an
// ordinary call.
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    // Ownership passes to the caller; later items move down by one, which is why the destructor
    // can keep taking index 0.
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

QSize FlowLayout::sizeThatFits(std::optional<int> width) const
{
    const int available = width.value_or(openWidth);
    int x = 0, y = 0, rowHeight = 0, widest = 0;
    bool any = false;
    for (QLayoutItem* item : items_) {
        // An empty item, such as a hidden widget's, takes neither room nor spacing.
        if (item->isEmpty())
            continue;
        const QSize ideal = item->sizeHint();
        // x already includes the spacing after the previous item. With spacing 8, two items 100
        // wide fit in 208 (108 + 100) and wrap in 207. Requiring x > 0 keeps an oversized first
        // item from leaving a blank row above it.
        if (x > 0 && x + ideal.width() > available) {
            y += rowHeight + spacing_;
            x = 0;
            rowHeight = 0;
        }
        x += ideal.width() + spacing_;
        rowHeight = qMax(rowHeight, ideal.height());
        widest = qMax(widest, x - spacing_);
        any = true;
    }
    return any ? QSize(widest, y + rowHeight) : QSize(0, 0);
}

QList<QRect> FlowLayout::placements(const QRect& bounds) const
{
    QList<QRect> result;
    // QRect::right() is one less than left + width: work with the true right edge.
    const int left = bounds.left(), rightEdge = bounds.left() + bounds.width();
    int x = left, y = bounds.top(), rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            // A null rectangle holds the place, so that result and items_ share their indices;
            // setGeometry() relies on this.
            result.append(QRect());
            continue;
        }
        const QSize ideal = item->sizeHint();
        if (x + ideal.width() > rightEdge && x > left) {
            x = left;
            y += spacing_ + rowHeight;
            rowHeight = 0;
        }
        result.append(QRect(QPoint(x, y), ideal));
        x += ideal.width() + spacing_;
        rowHeight = qMax(rowHeight, ideal.height());
    }
    return result;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Margins wider than the given width would leave a negative width, so it stops at 0, where
    // items of ordinary width stack one per row.
    return sizeThatFits(qMax(0, width - m.left() - m.right())).height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    return sizeThatFits(std::nullopt).grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    // Rows wrap down to a single item per row; the widest item may overflow rather than widen
    // the layout, so nothing but the margins is required horizontally.
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    // The base class records the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    const QList<QRect> places = placements(rect.marginsRemoved(contentsMargins()));
    for (int i = 0; i < items_.size(); ++i) {
        if (!items_[i]->isEmpty())
            items_[i]->setGeometry(places[i]);
    }
}
