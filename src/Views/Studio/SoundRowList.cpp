/*
 * Paints and handles a scrolling list of sounds on one viewport, without a widget for each row.
 * The rectangles from previewRect(), addRect() and footerRect() serve both painting and hit
 * testing, so a button reacts where it is drawn. setRows() replaces the data and carries the
 * choice over by sound id, while clicks, keys and menu actions are reported through callbacks that
 * take a row index, or nothing for the footer. A timer turns the progress arcs while some row is
 * busy or loading.
 */
#include "Views/Studio/SoundRowList.h"

#include "Views/Editor/WavePieces.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Style/Contrast.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Spinner.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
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
    // paintEvent() fills no background for plain rows, so whatever lies behind the list shows
    // through.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowHeight / 2);
    ViewKit::showFocusRing(this, 8);
    spin_.setInterval(Spinner::frameMs);
    connect(&spin_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + Spinner::step) % 360;
        viewport()->update();
    });
}

// Row indexes obtained before this call may mean other sounds after it; only the ids carry over.
void SoundRowList::setRows(QList<Row> rows)
{
    rows_ = std::move(rows);
    // The chosen row follows its sound; when the sound is gone, the row in its place is chosen.
    if (current_ >= 0) {
        const auto same = std::find_if(rows_.begin(), rows_.end(), [this](const Row& r) { return r.id == currentID_; });
        // If row 4 was chosen and its sound is missing from a new list of 3, min(4, 2) chooses row
        // 2. An empty list gives -1, which means no choice.
        current_ = same != rows_.end() ? int(same - rows_.begin()) : std::min(current_, int(rows_.size()) - 1);
        currentID_ = current_ >= 0 ? rows_[current_].id : QString();
    }
    // An active timer is left alone, because starting it again would restart its interval and
    // frequent updates could hold the arcs still.
    const bool spinning = std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.busy || r.loading; });
    if (spinning && !spin_.isActive())
        spin_.start();
    else if (!spinning)
        spin_.stop();
    updateScroll();
    viewport()->update();
}

void SoundRowList::setCurrentRow(int row)
{
    // Clamping lets the key handler pass a row past either end: with 5 rows, -1 becomes 0 and 9
    // becomes 4. An empty list gives -1.
    row = rows_.isEmpty() ? -1 : std::clamp(row, 0, int(rows_.size()) - 1);
    current_ = row;
    currentID_ = row >= 0 ? rows_[row].id : QString();
    if (row >= 0) {
        // Scrolled into sight.
        QScrollBar* bar = verticalScrollBar();
        // Scrolls no further than needed: a row above the view lands at the top edge, one below it
        // at the bottom edge, and a row in full view moves nothing.
        const int y = row * rowHeight;
        if (y < bar->value())
            bar->setValue(y);
        else if (y + rowHeight > bar->value() + viewport()->height())
            bar->setValue(y + rowHeight - viewport()->height());
    }
    viewport()->update();
}

QMenu* SoundRowList::rowMenu() const
{
    return menu_;
}

void SoundRowList::add(int row)
{
    // Button, keys and menu all add through here, so a busy row is not added a second time, and
    // -1, for no choice or a sound that has gone, does nothing.
    if (row >= 0 && row < rows_.size() && onAdd && !rows_[row].busy)
        onAdd(row);
}

void SoundRowList::openMenu(int row, const QPoint& global)
{
    if (row < 0 || row >= rows_.size())
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = rows_[row].id;
    // The row is found again by its sound when an action runs: the rows may have changed meanwhile.
    const auto rowOf = [this, id] {
        const auto at = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; });
        return at == rows_.end() ? -1 : int(at - rows_.begin());
    };
    if (onPreview)
        menu->addAction(rows_[row].playing || rows_[row].loading ? QStringLiteral("Stop") : QStringLiteral("Listen"),
                        this, [this, rowOf] {
                            if (const int r = rowOf(); r >= 0 && onPreview)
                                onPreview(r);
                        });
    // The entry's enabled state is fixed when the menu opens; add() checks busy again when the
    // action runs.
    if (onAdd)
        menu->addAction(QStringLiteral("Add to the Timeline"), this, [this, rowOf] { add(rowOf()); })
            ->setEnabled(!rows_[row].busy);
    menu_ = menu;
    // popup() returns at once, so setRows() can run while the menu is open.
    menu->popup(global);
}

void SoundRowList::keyPressEvent(QKeyEvent* event)
{
    // At least one row, so the page keys still move in a viewport lower than a row.
    const int page = std::max(1, viewport()->height() / rowHeight);
    // -1 for an empty list, which equals a current_ without a choice, so Down reaches the footer
    // there too.
    const int last = int(rows_.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Up:
        // Without a choice, Up starts at the first row, as Down does through -1 + 1 = 0.
        return setCurrentRow(current_ < 0 ? 0 : current_ - 1);
    case Qt::Key_Down:
        // Past the last row, the footer's "Show more" is what comes next.
        if (current_ == last && !footer_.isEmpty() && onFooter && !event->isAutoRepeat())
            onFooter();
        // When onFooter() has already added rows, this chooses the first new one; otherwise the
        // clamp stays on the last row.
        return setCurrentRow(current_ + 1);
    case Qt::Key_Home:
        return setCurrentRow(0);
    case Qt::Key_End:
        return setCurrentRow(last);
    case Qt::Key_PageUp:
        return setCurrentRow(current_ < 0 ? 0 : current_ - page);
    case Qt::Key_PageDown:
        return setCurrentRow(current_ + page);
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Insert:
    case Qt::Key_Plus:
        // Holding the key down adds the sound once, not once for each repeat.
        if (!event->isAutoRepeat())
            add(current_);
        return;
    case Qt::Key_Menu:
        // Only this key and Shift+F10 leave the switch for the menu code below; the other cases
        // return.
        break;
    case Qt::Key_F10:
        if (event->modifiers() & Qt::ShiftModifier)
            break;
        return QAbstractScrollArea::keyPressEvent(event);
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    // The menu of the chosen row, beside it.
    if (current_ < 0)
        setCurrentRow(0);
    // current_ is still -1 here when the list is empty, and then no menu opens.
    if (current_ >= 0)
        openMenu(current_, viewport()->mapToGlobal(QPoint(previewRect(current_).right() + 8, top(current_) + rowHeight / 2)));
}

void SoundRowList::focusInEvent(QFocusEvent* event)
{
    // Tabbing in chooses the first row, so the keys act on a row that shows.
    if (current_ < 0 && !rows_.isEmpty()
        && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason))
        setCurrentRow(0);
    // The chosen row's wash and bar depend on hasFocus(), so a change of focus needs a repaint.
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void SoundRowList::focusOutEvent(QFocusEvent* event)
{
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void SoundRowList::contextMenuEvent(QContextMenuEvent* event)
{
    // The Menu key's own press opens the menu (keyPressEvent), on every platform; the context
    // menu event some platforms send before it would open a second one.
    if (event->reason() == QContextMenuEvent::Keyboard)
        return event->accept();
    const int row = rowAt(event->pos()); // from the viewport, in its coordinates
    if (row < 0)
        return;
    setCurrentRow(row);
    openMenu(row, event->globalPos());
}

void SoundRowList::setFooter(const QString& title)
{
    footer_ = title;
    updateScroll();
    viewport()->update();
}

int SoundRowList::top(int row) const
{
    // In viewport coordinates, so it is negative for a row that begins above the visible part.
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
    // An empty rectangle contains no point, so the click handler needs no separate check for a
    // missing footer.
    if (footer_.isEmpty())
        return {};
    return {10, top(int(rows_.size())) + 10, viewport()->width() - 20, 22};
}

void SoundRowList::updateScroll()
{
    // The footer takes 42 pixels: a gap of 10, the button's 22 and another 10 below. These must
    // match footerRect().
    const int content = int(rows_.size()) * rowHeight + (footer_.isEmpty() ? 0 : 42);
    // Setting the range also pulls the scroll position back when the content has become shorter
    // than where it stood.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void SoundRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height, so it is worked out again after each resize.
    updateScroll();
}

int SoundRowList::rowAt(const QPoint& point) const
{
    // The scroll position turns the viewport's y into one within the whole content. Points below
    // the last row, those on the footer included, give -1.
    const int row = (point.y() + verticalScrollBar()->value()) / rowHeight;
    return row >= 0 && row < rows_.size() ? row : -1;
}

void SoundRowList::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = FCP::isDark();
    const int width = viewport()->width();
    // Only rows that touch the exposed area are painted, which keeps long lists cheap. With no
    // rows, last is -1 and the loop does not run.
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
        // The choice comes before the playing state: a chosen row that plays gets only the wash,
        // and its preview button still shows that it plays.
        if (i == current_) {
            // The chosen row: a wash of the tint, stronger while the list has the focus, with a bar
            // in the focus ring's colour along its leading edge.
            QColor wash = FCP::tint();
            wash.setAlphaF(hasFocus() ? (dark ? 0.42f : 0.26f) : (dark ? 0.22f : 0.13f));
            p.fillRect(QRect(0, y, width, rowHeight), wash);
            if (hasFocus())
                p.fillRect(QRect(2, y + 4, 3, rowHeight - 8), FocusRing::colour(dark));
        } else if (r.playing) {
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
            // Angles are in sixteenths of a degree, counted anticlockwise: 270 * 16 is three
            // quarters of a circle, and the negative start turns the arc clockwise as phase_
            // grows.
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
        // Measured first, because the row is laid out from the right and the title gets what is
        // left.
        const int durationWidth = QFontMetrics(durationFont).horizontalAdvance(seconds);
        const int durationX = int(add.left()) - 8 - durationWidth;
        p.setFont(durationFont);
        p.setPen(FCP::dim(dark));
        p.drawText(QRect(durationX, y, durationWidth, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, seconds);
        // Title and the line under it.
        const int textX = int(play.right()) + 8;
        // With a viewport 300 wide and a duration of 30, the add button starts at 270, the
        // duration at 232 and the text at 38, which leaves 232 - 8 - 38 = 186 for the title. The
        // minimum of 10 keeps the width positive in a very narrow list.
        const int textWidth = std::max(10, durationX - 8 - textX);
        p.setFont(titleFont);
        p.setPen(FCP::text(dark));
        const QFontMetrics tm(titleFont);
        p.drawText(QRect(textX, y + 6, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(r.title, Qt::ElideRight, textWidth));
        // Either the waveform or the subtitle goes into this strip. It is 10 pixels high, and the
        // text is given 2 more above and below.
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
    // Tested before the rows, since rowAt() answers -1 over the footer and the click would end
    // there.
    if (footerRect().contains(at)) {
        if (onFooter)
            onFooter();
        return;
    }
    const int row = rowAt(at);
    if (row < 0)
        return;
    setCurrentRow(row);
    if (previewRect(row).contains(at)) {
        if (onPreview)
            onPreview(row);
    } else if (addRect(row).contains(at)) {
        add(row);
    }
}

QString SoundRowList::keysHelp()
{
    return QStringLiteral("Up and Down choose a sound, Return or + adds it at the playhead, the Menu key opens its menu");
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
    // The buttons lie within the row, so they are tested before the general help on keys is used.
    const QString text = row < 0                               ? QString()
                         : previewRect(row).contains(help->pos()) ? previewHelp_
                         : addRect(row).contains(help->pos())     ? addHelp_
                                                                  : keysHelp();
    // Below the rows, or over a button whose help text is empty, a tooltip that still shows is
    // taken away.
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
    // The second press of two quick clicks arrives as a double click instead of a press. Over a
    // button or the footer it is handled as a press, so that both clicks count.
    if (row < 0 || previewRect(row).contains(at) || addRect(row).contains(at))
        return mousePressEvent(event);
    if (onDoubleClick)
        onDoubleClick(row);
}
