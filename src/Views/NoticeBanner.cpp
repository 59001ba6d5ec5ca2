#include "Views/NoticeBanner.h"

#include "Views/Style/Glass.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWindow>
#include <cmath>
#include <tuple>

namespace {

constexpr int padH = 18;
constexpr int padV = 11;
constexpr int gap = 8;
constexpr int bottomMargin = 20;
constexpr int topMargin = 20;
// Room kept round the focused control for its ring.
constexpr int ringRoom = 6;
constexpr int sideMargin = 20;
// The measure of the text: a notice that takes more than two lines in it is given more, up to what
// the window's width allows, before its end is cut off.
constexpr int textMeasure = 560;

QFont bannerFont() { return Typography::font(Typography::Style::callout); }

int lineCount(const QString& text, const QFont& font, qreal width)
{
    return int(ViewKit::wrappedLines(text, font, width, 0).size());
}

} // namespace

NoticeBanner::NoticeBanner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    motion_ = new QVariantAnimation(this);
    motion_->setDuration(500);
    // Close to a spring of response 0.5 s with a damping fraction of 0.85: a quick start and a
    // gentle settle with the slightest overshoot.
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.6);
    motion_->setEasingCurve(spring);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toReal()); });
    connect(motion_, &QVariantAnimation::finished, this, [this] {
        if (!id_)
            hide();
        else
            update(); // the frame at rest, the one that counts
    });
    parent->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        followFocus(now);
        keepFocusClear();
    });
    hide();
    followWindow();
}

NoticeBanner::~NoticeBanner()
{
    // A notice is not seen in a window that is going.
    if (onScreen_)
        emit onScreenChanged(false);
}

QString NoticeBanner::symbolName() const
{
    return isError_ ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
}

QStringList NoticeBanner::shownLines() const
{
    const QFont font = bannerFont();
    const qreal side = Symbols::sideFor(font.pixelSize());
    const int widest = std::max(textMeasure, int(parentWidget()->width() - 2 * sideMargin - 2 * padH - side - gap));
    const LineKey key{text_, font.key(), widest};
    if (key == linesKey_)
        return lines_;
    int width = textMeasure;
    if (widest > textMeasure && lineCount(text_, font, textMeasure) > 2) {
        // The narrowest width that holds the notice in two lines, so the two are about as long;
        // the widest there is when none does. A wider line never holds less text.
        int fits = widest;
        int over = textMeasure;
        while (fits - over > 1) {
            const int middle = (fits + over) / 2;
            (lineCount(text_, font, middle) > 2 ? over : fits) = middle;
        }
        width = fits;
    }
    linesKey_ = key;
    lines_ = ViewKit::wrappedLines(text_, font, width, 2);
    return lines_;
}

QSize NoticeBanner::sizeHint() const
{
    const QFontMetricsF fm(bannerFont());
    const QStringList lines = shownLines();
    qreal w = 0;
    for (const QString& l : lines)
        w = std::max(w, fm.horizontalAdvance(l));
    const qreal side = Symbols::sideFor(bannerFont().pixelSize());
    const qreal h = std::max(side, fm.height() * std::max<qsizetype>(1, lines.size()));
    return QSize(int(std::ceil(padH * 2 + side + gap + w)), int(std::ceil(padV * 2 + h)) + 2);
}

QRect NoticeBanner::restingGeometry() const { return restingGeometry(edge_); }

QRect NoticeBanner::restingGeometry(Edge edge) const
{
    const QWidget* p = parentWidget();
    const QSize s = sizeHint();
    const int y = edge == Edge::top ? topMargin : p->height() - bottomMargin - s.height();
    return QRect(QPoint((p->width() - s.width()) / 2, y), s);
}

void NoticeBanner::place(qreal progress)
{
    progress_ = progress;
    QRect g = restingGeometry();
    // Out of sight it sits just past its edge.
    const int travel = edge_ == Edge::top ? -(topMargin + g.height()) : bottomMargin + g.height();
    g.translate(0, qRound((1.0 - progress) * travel));
    setGeometry(g);
    opacity_->setOpacity(std::clamp(progress, 0.0, 1.0));
}

QRect NoticeBanner::focusedArea() const { return areaOf(parentWidget()->window()->focusWidget()); }

QRect NoticeBanner::areaOf(QWidget* control, std::optional<QPoint> at) const
{
    QWidget* p = parentWidget();
    if (!control || !control->isVisible() || !p->isAncestorOf(control))
        return {};
    QRect area = control->rect();
    // Of a list, the row the keys stand on (or the one at the point), while it is in sight.
    if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        const QModelIndex index = at ? view->indexAt(view->viewport()->mapFrom(view, *at)) : view->currentIndex();
        const QRect row = index.isValid() ? view->visualRect(index) & view->viewport()->rect() : QRect();
        if (!row.isEmpty())
            area = row.translated(view->viewport()->pos());
    }
    area.adjust(-ringRoom, -ringRoom, ringRoom, ringRoom);
    // What of it its scroll areas and pages show.
    for (QWidget* w = control; w != p; w = w->parentWidget()) {
        area = area.translated(w->pos()) & w->parentWidget()->rect().adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
        if (area.isEmpty())
            return {};
    }
    return area;
}

QWidget* NoticeBanner::controlAt(QPoint inWindow) const
{
    QWidget* p = parentWidget();
    const QPoint at = p->mapFrom(p->window(), inWindow);
    QWidget* hit = p->rect().contains(at) ? p->childAt(at) : nullptr;
    for (QWidget* w = hit; w && w != p; w = w->parentWidget())
        if (w->focusPolicy() != Qt::NoFocus)
            return w;
    return hit;
}

QRect NoticeBanner::pointedArea() const
{
    QWidget* control = pointer_ ? controlAt(*pointer_) : nullptr;
    return control ? areaOf(control, control->mapFrom(control->window(), *pointer_)) : QRect();
}

QRect NoticeBanner::pressedArea() const { return pressed_ ? areaOf(pressed_, pressedAt_) : QRect(); }

bool NoticeBanner::followPointer(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        pointer_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        break;
    case QEvent::Leave:
        pointer_.reset();
        break;
    default:
        return false;
    }
    const bool press = event->type() != QEvent::MouseMove && event->type() != QEvent::Leave;
    if (press) {
        pressed_ = controlAt(*pointer_);
        pressedAt_.reset();
        if (pressed_)
            pressedAt_ = pressed_->mapFrom(pressed_->window(), *pointer_);
    }
    if (!id_)
        return false;
    // A move over the same control changes nothing.
    const QRect pointed = pointedArea();
    const bool changed = press || pointed != pointedArea_;
    pointedArea_ = pointed;
    return changed;
}

void NoticeBanner::keepFocusClear()
{
    if (!id_)
        return;
    const QRect focused = focusedArea();
    const QRect pointed = pointedArea();
    const QRect pressed = pressedArea();
    // What the banner at an edge covers: of the focused control, then whether the control under
    // the pointer, then whether the one it pressed.
    const auto covered = [&](Edge edge) {
        const QRect at = restingGeometry(edge);
        const QRect both = focused & at;
        return std::tuple(qint64(both.width()) * both.height(), pointed.intersects(at), pressed.intersects(at));
    };
    // The bottom unless it covers more of them than the top, in that order.
    const Edge edge = covered(Edge::bottom) > covered(Edge::top) ? Edge::top : Edge::bottom;
    if (edge == edge_)
        return;
    edge_ = edge;
    place(progress_);
    update();
}

void NoticeBanner::followFocus(QWidget* focus)
{
    for (const QPointer<QWidget>& w : std::as_const(focusChain_))
        if (w)
            w->removeEventFilter(this);
    focusChain_.clear();
    for (const QMetaObject::Connection& c : std::as_const(rowWatch_))
        disconnect(c);
    rowWatch_.clear();
    QWidget* p = parentWidget();
    if (!focus || !p->isAncestorOf(focus))
        return;
    // A move of the control or of a page it is on (a scroll, a re-layout) moves it under the banner.
    for (QWidget* w = focus; w && w != p; w = w->parentWidget()) {
        w->installEventFilter(this);
        focusChain_.append(w);
    }
    // A list's row moves without a widget moving: the keys choose another row or scroll the
    // list, and its viewport is painted again.
    if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
        view->viewport()->installEventFilter(this);
        focusChain_.append(view->viewport());
        if (view->selectionModel())
            rowWatch_ << connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                                 &NoticeBanner::keepFocusClear);
        rowWatch_ << connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &NoticeBanner::keepFocusClear);
    }
}

void NoticeBanner::setNotice(const std::optional<QUuid>& id, const QString& text, bool isError)
{
    const bool wasShowing = id_.has_value();
    if (id) {
        const bool changed = id != id_ || text != text_ || isError != isError_;
        id_ = id;
        text_ = text;
        isError_ = isError;
        if (!changed)
            return;
        needFrame();
        show();
        raise();
        if (!wasShowing) {
            // A notice that comes picks its edge before it slides in.
            followFocus(parentWidget()->window()->focusWidget());
            edge_ = Edge::bottom;
            progress_ = 0;
            keepFocusClear();
        }
        if (!wasShowing || motion_->state() == QAbstractAnimation::Running) {
            motion_->stop();
            motion_->setStartValue(progress_);
            motion_->setEndValue(1.0);
            motion_->start();
        } else {
            // A replacing notice changes in place.
            place(1.0);
        }
        update();
        return;
    }
    if (!wasShowing)
        return;
    id_.reset();
    needFrame();
    motion_->stop();
    motion_->setStartValue(progress_);
    motion_->setEndValue(0.0);
    motion_->start();
}

bool NoticeBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        // The lines may change with the window's width.
        if (event->type() == QEvent::Resize && isVisible()) {
            place(progress_);
            update();
            keepFocusClear();
        }
        // Shown or hidden with its window, or moved into another one.
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::ParentChange)
            followWindow();
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        if (isVisible())
            keepFocusClear(); // the focused control or a page it is on moved
    } else if (event->type() == QEvent::Paint && watched->isWidgetType()
               && qobject_cast<QAbstractItemView*>(static_cast<QWidget*>(watched)->parentWidget())) {
        // Not while the list paints: once it has.
        if (isVisible() && !clearPending_) {
            clearPending_ = true;
            QMetaObject::invokeMethod(this, [this] {
                clearPending_ = false;
                keepFocusClear();
            }, Qt::QueuedConnection);
        }
    } else if (watched == window_) {
        if (followPointer(event))
            keepFocusClear();
        // The window system says whether the window can be seen; the state is set before the event.
        if (event->type() == QEvent::Expose || event->type() == QEvent::Show || event->type() == QEvent::Hide
            || event->type() == QEvent::WindowStateChange)
            checkSeen();
    }
    return QWidget::eventFilter(watched, event);
}

void NoticeBanner::followWindow()
{
    QWindow* handle = parentWidget()->window()->windowHandle();
    if (handle != window_) {
        if (window_) {
            window_->removeEventFilter(this);
            disconnect(window_, nullptr, this, nullptr);
        }
        window_ = handle;
        if (handle) {
            handle->installEventFilter(this);
            connect(handle, &QWindow::visibilityChanged, this, &NoticeBanner::checkSeen);
            connect(handle, &QWindow::windowStateChanged, this, &NoticeBanner::checkSeen);
            connect(handle, &QObject::destroyed, this, &NoticeBanner::checkSeen);
        }
    }
    checkSeen();
}

void NoticeBanner::checkSeen()
{
    const QWidget* parent = parentWidget();
    const bool seen = parent->isVisible() && window_ && window_->isExposed()
                      && !(window_->windowStates() & Qt::WindowMinimized)
                      && window_->visibility() != QWindow::Minimized;
    if (seen == windowSeen_)
        return;
    windowSeen_ = seen;
    if (seen) {
        // Back on screen the window may only put its old frame up again: the notice counts from
        // a frame painted now.
        if (id_)
            update();
    } else {
        needFrame();
    }
}

void NoticeBanner::needFrame()
{
    ++frame_;
    framed_ = false;
    setOnScreen(false);
}

void NoticeBanner::framed(quint64 frame)
{
    if (frame != frame_ || framed_)
        return;
    framed_ = true;
    setOnScreen(id_.has_value() && windowSeen_);
}

void NoticeBanner::setOnScreen(bool onScreen)
{
    if (onScreen == onScreen_)
        return;
    onScreen_ = onScreen;
    emit onScreenChanged(onScreen);
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Glass::Style style;
    style.dark = ThemeStore::isDarkPalette(palette());
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2);
    // A little more body than the window's glass, so the banner reads over busy screens.
    p.setPen(Qt::NoPen);
    p.setBrush(style.dark ? QColor(0x2a, 0x2b, 0x31, 220) : QColor(255, 255, 255, 215));
    p.drawPath(Glass::capsule(body));
    Glass::paint(p, Glass::capsule(body), style);

    const QFont font = bannerFont();
    const QFontMetricsF fm(font);
    const qreal side = Symbols::sideFor(font.pixelSize());
    const QColor symbolColor = isError_ ? QColor(0xff, 0x95, 0x00) : QColor(0x34, 0xc7, 0x59);
    Symbols::paint(p, symbolName(), QRectF(padH, (body.height() - side) / 2, side, side), symbolColor);
    const QStringList lines = shownLines();
    const qreal textTop = (body.height() - fm.height() * lines.size()) / 2;
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRectF(padH + side + gap, textTop + i * fm.height(), width(), fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, lines[i]);

    // Painted at rest in a window that can be seen: the frame reaches the screen when the window's
    // backing store is flushed, right after this paint, before the event loop turns again.
    if (id_ && windowSeen_ && !framed_ && motion_->state() != QAbstractAnimation::Running)
        QMetaObject::invokeMethod(this, [this, frame = frame_] { framed(frame); }, Qt::QueuedConnection);
}
