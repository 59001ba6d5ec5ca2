#include "Views/Studio/SoundRowList.h"

#include "Views/Editor/WavePieces.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Style/Contrast.h"
#include "Views/Style/Spinner.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

SoundRowList::SoundRowList(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowHeight / 2);
    ViewKit::showFocusRing(this, 8);
    spin_.setInterval(Spinner::frameMs);
    connect(&spin_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + Spinner::step) % 360;
        viewport()->update();
    });
}

void SoundRowList::setRows(QList<Row> rows)
{
    rows_ = std::move(rows);
    const bool spinning = std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.busy || r.loading; });
    if (spinning && !spin_.isActive())
        spin_.start();
    else if (!spinning)
        spin_.stop();
    updateScroll();
    viewport()->update();
}

void SoundRowList::setFooter(const QString& title)
{
    footer_ = title;
    updateScroll();
    viewport()->update();
}

int SoundRowList::top(int row) const
{
    return row * rowHeight - verticalScrollBar()->value();
}

QRect SoundRowList::previewRect(int row) const
{
    return {10, top(row) + (rowHeight - 20) / 2, 20, 20};
}

QRect SoundRowList::addRect(int row) const
{
    return {viewport()->width() - 10 - 20, top(row) + (rowHeight - 20) / 2, 20, 20};
}

QRect SoundRowList::footerRect() const
{
    if (footer_.isEmpty())
        return {};
    return {10, top(int(rows_.size())) + 10, viewport()->width() - 20, 22};
}

void SoundRowList::updateScroll()
{
    const int content = int(rows_.size()) * rowHeight + (footer_.isEmpty() ? 0 : 42);
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void SoundRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScroll();
}

int SoundRowList::rowAt(const QPoint& point) const
{
    const int row = (point.y() + verticalScrollBar()->value()) / rowHeight;
    return row >= 0 && row < rows_.size() ? row : -1;
}

void SoundRowList::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = FCP::isDark();
    const int width = viewport()->width();
    const int first = std::max(0, (event->rect().top() + verticalScrollBar()->value()) / rowHeight);
    const int last = std::min(int(rows_.size()) - 1, (event->rect().bottom() + verticalScrollBar()->value()) / rowHeight);
    const QFont titleFont = Typography::system(11.5, QFont::Medium);
    QFont durationFont = Typography::system(10);
    durationFont.setFamily(QStringLiteral("monospace"));
    durationFont.setStyleHint(QFont::Monospace);
    const QFont tagFont = Typography::system(9.5);
    for (int i = first; i <= last; ++i) {
        const Row& r = rows_[i];
        const int y = top(i);
        if (r.playing) {
            QColor back = FCP::button(dark);
            back.setAlphaF(back.alphaF() * 0.6f);
            p.fillRect(QRect(0, y, width, rowHeight), back);
        }
        // Preview button.
        const QRectF play = previewRect(i);
        p.setPen(Qt::NoPen);
        p.setBrush(r.playing ? Contrast::fillUnderWhite(FCP::tint()) : FCP::button(dark));
        p.drawEllipse(play);
        const QColor glyph = r.playing ? QColor(Qt::white) : FCP::text(dark);
        if (r.loading) {
            p.setPen(QPen(glyph, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawArc(play.adjusted(5, 5, -5, -5), -phase_ * 16, 270 * 16);
        } else {
            Symbols::paint(p, r.playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
                           play.adjusted(6, 6, -6, -6), glyph);
        }
        // Add button.
        const QRectF add = addRect(i);
        QPainterPath face;
        face.addRoundedRect(add, 4, 4);
        p.fillPath(face, FCP::button(dark));
        if (r.busy) {
            p.setPen(QPen(FCP::text(dark), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawArc(add.adjusted(5, 5, -5, -5), -phase_ * 16, 270 * 16);
        } else {
            Symbols::paint(p, QStringLiteral("plus"), add.adjusted(5, 5, -5, -5), FCP::text(dark), Symbols::Weight::bold);
        }
        // Duration.
        const QString seconds = QString::asprintf("%.1fs", r.duration);
        const int durationWidth = QFontMetrics(durationFont).horizontalAdvance(seconds);
        const int durationX = int(add.left()) - 8 - durationWidth;
        p.setFont(durationFont);
        p.setPen(FCP::dim(dark));
        p.drawText(QRect(durationX, y, durationWidth, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, seconds);
        // Title and the line under it.
        const int textX = int(play.right()) + 8;
        const int textWidth = std::max(10, durationX - 8 - textX);
        p.setFont(titleFont);
        p.setPen(FCP::text(dark));
        const QFontMetrics tm(titleFont);
        p.drawText(QRect(textX, y + 6, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(r.title, Qt::ElideRight, textWidth));
        const QRectF below(textX, y + 6 + tm.height() + 3, textWidth, 10);
        if (r.waveform) {
            QColor tint = StudioPalette::colors()[0];
            tint.setAlphaF(0.85f);
            MiniWaveform::paint(p, below, r.bins, tint);
        } else {
            p.setFont(tagFont);
            p.setPen(FCP::dim(dark));
            p.drawText(below.adjusted(0, -2, 0, 2), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(tagFont).elidedText(r.subtitle, Qt::ElideRight, textWidth));
        }
    }
    if (!footer_.isEmpty()) {
        const QRectF button = footerRect();
        QPainterPath path;
        path.addRoundedRect(button, 5, 5);
        p.fillPath(path, FCP::button(dark));
        p.setFont(Typography::system(12, QFont::DemiBold));
        p.setPen(FCP::text(dark));
        p.drawText(button, Qt::AlignCenter, footer_);
    }
}

void SoundRowList::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    if (footerRect().contains(at)) {
        if (onFooter)
            onFooter();
        return;
    }
    const int row = rowAt(at);
    if (row < 0)
        return;
    if (previewRect(row).contains(at)) {
        if (onPreview)
            onPreview(row);
    } else if (addRect(row).contains(at)) {
        if (onAdd && !rows_[row].busy)
            onAdd(row);
    }
}

void SoundRowList::setButtonHelp(const QString& preview, const QString& add)
{
    previewHelp_ = preview;
    addHelp_ = add;
}

bool SoundRowList::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const int row = rowAt(help->pos());
    const QString text = row < 0                               ? QString()
                         : previewRect(row).contains(help->pos()) ? previewHelp_
                         : addRect(row).contains(help->pos())     ? addHelp_
                                                                  : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport());
    return true;
}

void SoundRowList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    if (row < 0 || previewRect(row).contains(at) || addRect(row).contains(at))
        return mousePressEvent(event);
    if (onDoubleClick)
        onDoubleClick(row);
}
