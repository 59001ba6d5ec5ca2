/*
 * Draws a row of equal segments on a glass capsule and turns clicks and arrow keys into choices.
 * Both inputs go through choose(), which drops an index out of range, sets the current segment and
 * then reports the user's choice. Painting and hit testing share segmentRect(), so the area drawn
 * is the area clicked. The two focus handlers work together through held_.
 */
#include "Views/SegmentedControl.h"

#include "Views/Style/Contrast.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
constexpr int inset = 3;
QFont segmentFont() { return Typography::font(Typography::Style::body, QFont::Medium); }
} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent), titles_(titles)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (index == current_ || index < 0 || index >= titles_.size())
        return;
    current_ = index;
    update();
    emit currentChanged(index);
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetricsF fm(segmentFont());
    qreal widest = 0;
    for (const QString& t : titles_)
        widest = std::max(widest, fm.horizontalAdvance(t));
    // Every segment is as wide as the widest title plus 28. With three titles, the widest 50, that
    // is 78 * 3 + 6 = 240, and segmentRect() then gives segments 78 wide at x = 3, 81 and 159.
    return QSize(int(std::ceil((widest + 28) * titles_.size())) + 2 * inset, int(std::ceil(fm.height())) + 14);
}

QRect SegmentedControl::segmentRect(int index) const
{
    const qreal w = (width() - 2.0 * inset) / std::max<qsizetype>(1, titles_.size());
    return QRectF(inset + index * w, inset, w, height() - 2.0 * inset - 1).toRect();
}

void SegmentedControl::choose(int index)
{
    if (index < 0 || index >= titles_.size())
        return;
    setCurrentIndex(index);
    // Sent even when the segment was already chosen; on a change, currentChanged() has gone out
    // first.
    emit activated(index);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < titles_.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint()))
            choose(i);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    // At either end the neighbour's index is out of range and choose() drops it, so the arrows do
    // not wrap round.
    if (event->key() == Qt::Key_Left)
        choose(current_ - 1);
    else if (event->key() == Qt::Key_Right)
        choose(current_ + 1);
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat())
        emit confirmed(current_);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    const bool handedBack = event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    // held_ is still set only if the focus was lost to another window or a popup. Otherwise the
    // control lets go before held_ is set, so the next hand-back is refused too.
    if (handedBack && !held_) {
        clearFocus();
        emit focusRefused();
        return;
    }
    held_ = true;
    QWidget::focusInEvent(event);
}

void SegmentedControl::focusOutEvent(QFocusEvent* event)
{
    // A move to another control ends the claim; leaving the window or opening a popup keeps it for
    // focusInEvent().
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        held_ = false;
    QWidget::focusOutEvent(event);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Glass::Style style;
    style.dark = ThemeStore::isDarkPalette(palette());
    Glass::paint(p, Glass::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5)), style);
    p.setFont(segmentFont());
    const QFontMetricsF fm(segmentFont());
    for (int i = 0; i < titles_.size(); ++i) {
        const QRectF r = segmentRect(i);
        if (i == current_) {
            p.setPen(Qt::NoPen);
            p.setBrush(Contrast::fillUnderWhite(ThemeStore::shared().theme().tint));
            p.drawPath(Glass::capsule(r));
            p.setPen(Qt::white);
        } else {
            p.setPen(palette().color(QPalette::WindowText));
        }
        p.drawText(r, Qt::AlignCenter, fm.elidedText(titles_[i], Qt::ElideRight, r.width() - 8));
    }
    if (hasFocus()) {
        const QRectF edge = QRectF(rect()).adjusted(0, 0, 0, -1);
        FocusRing::paint(p, edge, edge.height() / 2, style.dark);
    }
}
