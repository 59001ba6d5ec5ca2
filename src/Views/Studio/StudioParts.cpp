/*
 * Turns the Studio model's times, levels and regions into text, scroll offsets and small live
 * widgets, and turns mouse and key input into sizes and commands. The arithmetic sits in free
 * functions without widget state, so painting and event code only hand values in and use what
 * comes back. The meter and the clock listen to model signals, compare the new value with the one
 * last shown and repaint only on a difference. The drag handle owns no size: it reads and writes
 * it through two callbacks. A key event is first reduced to a position code and then, with its
 * modifiers, looked up as a command.
 */
#include "Views/Studio/StudioParts.h"

#include "Core/Studio/StudioModel.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Style/Typography.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

QString studioClock(double seconds, bool shortForm)
{
    // Rounding comes before the split so that the carry reaches the minutes. The short form then
    // drops the milliseconds: 59.6 s reads 0:59, while 59.9996 s is already 60000 ms and reads
    // 1:00.
    const long long ms = std::llround(seconds * 1000.0);
    const long long minutes = ms / 60000;
    const long long rest = ms - minutes * 60000;
    if (shortForm)
        return QString::asprintf("%lld:%02lld", minutes, rest / 1000);
    return QString::asprintf("%lld:%02lld.%03lld", minutes, std::llabs(rest) / 1000, std::llabs(rest) % 1000);
}

namespace StudioMath {

QString decibels(double gain)
{
    // Written as a negated comparison so that NaN also lands here instead of reaching the
    // logarithm. At the threshold itself 0.001 reads -60.0, and 0.5 reads -6.0.
    if (!(gain >= 0.001))
        return QStringLiteral("-\u221E");
    return QString::asprintf("%+.1f", 20.0 * std::log10(gain));
}

double levelFill(double level)
{
    if (!(level >= 0))
        return 0;
    return std::min(level, 1.0);
}

// The playhead counts as in sight from the left edge up to 40 pixels short of the right one.
// Outside that, the lanes jump so that it stands 15% in from the left. With zoom 100, scrollX 0
// and viewport 800, a playhead at 8 s lies at x 800, beyond 760, so the result is 800 - 120 = 680.
std::optional<double> followScroll(double playhead, double zoom, double scrollX, double viewport)
{
    const double x = playhead * zoom;
    if (x < scrollX || x > scrollX + viewport - 40)
        return std::max(0.0, x - 0.15 * viewport);
    return std::nullopt;
}

std::optional<double> fitZoom(double duration, double panelWidth, double headerWidth)
{
    if (!(duration > 0))
        return std::nullopt;
    // The floor of 100 keeps the width positive when the header fills the panel. 48 pixels are
    // left spare: panel 1000, header 200 and 60 s give 752 / 60, about 12.5 pixels a second. The
    // clamp uses the same zoom limits as zoomBy.
    const double visible = std::max(panelWidth - headerWidth, 100.0);
    return std::clamp((visible - 48) / duration, 10.0, 800.0);
}

std::optional<Zoomed> zoomBy(double zoom, double factor, double x, double scrollX)
{
    // The comparison follows the clamp, so zooming further at a limit (800 times 2) also yields
    // none. The test on zoom guards the division below.
    const double next = std::clamp(zoom * factor, 10.0, 800.0);
    if (std::abs(next - zoom) <= 0.0001 || !(zoom > 0))
        return std::nullopt;
    // x / zoom is the time under the pointer and x - scrollX its distance from the left edge of
    // the view. Zoom 100 to 200 at x 500 with scrollX 300: 5 s moves to x 1000, stays 200 from the
    // edge, so scrollX becomes 800. Near the start the result stops at 0.
    return Zoomed{next, std::max(0.0, (x / zoom) * next - (x - scrollX))};
}

std::optional<QUuid> adjacentRegion(const StudioModel& studio, const std::optional<QUuid>& from, int step)
{
    struct Placed {
        double offset;
        int track;
        int index;
        QUuid id;
    };
    std::vector<Placed> order;
    for (int t = 0; t < studio.tracks().size(); ++t)
        for (int i = 0; i < studio.tracks()[t].clips.size(); ++i) {
            const StudioModel::Clip& c = studio.tracks()[t].clips[i];
            order.push_back({c.offset, t, i, c.id});
        }
    if (order.empty())
        return std::nullopt;
    // Track and index break ties between equal offsets, so regions that start together have a
    // fixed order and repeated steps visit each in turn.
    std::sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.offset, a.track, a.index) < std::tie(b.offset, b.track, b.index);
    });
    // An id that no longer exists in the model is treated like no id at all: the search fails and
    // stepping begins at an end of the list.
    const auto at = std::find_if(order.begin(), order.end(), [&](const Placed& p) { return from && p.id == *from; });
    if (at == order.end())
        return step < 0 ? order.back().id : order.front().id;
    const auto index = std::clamp<qsizetype>(qsizetype(at - order.begin()) + step, 0, qsizetype(order.size()) - 1);
    return order[size_t(index)].id;
}

} // namespace StudioMath

// MARK: - PanelWidths

PanelWidths::PanelWidths(double total, bool hasInspector, bool hasBrowser, double inspectorShare, double browserShare)
{
    // What the side panels may share: the total less 7 for each panel's drag handle
    // (ResizeHandle::thickness) and 340 kept for the middle.
    const double space = std::max(0.0, total - (hasInspector ? 7 : 0) - (hasBrowser ? 7 : 0) - 340);
    inspector = hasInspector ? std::clamp(total * inspectorShare, 190.0, 440.0) : 0;
    browser = hasBrowser ? std::clamp(total * browserShare, 190.0, 460.0) : 0;
    // Both panels shrink by the same factor. Total 800 with both shares 0.3 asks for 240 + 240 but
    // has 446, so each gets 223. The division is sound because space is never negative, so the sum
    // is above zero here.
    if (space < inspector + browser) {
        const double f = space / (inspector + browser);
        inspector = hasInspector ? std::max(inspector * f, 170.0) : 0;
        browser = hasBrowser ? std::max(browser * f, 170.0) : 0;
    }
    // Each limit is what the other panel leaves over. The 170 floor can push it below the panel's
    // own width: at total 600 both panels are 170 and both limits 76. ResizeHandle::setRange
    // raises such an upper bound to the lower one.
    inspectorMax = std::min(space - browser, 440.0);
    browserMax = std::min(space - inspector, 460.0);
}

// MARK: - ResizeHandle

ResizeHandle::ResizeHandle(std::function<double()> size, std::function<void(double)> setSize, double low, double high,
                           double direction, bool vertical, std::optional<double> reset, QWidget* parent)
    : QWidget(parent)
    , size_(std::move(size))
    , setSize_(std::move(setSize))
    , low_(low)
    , high_(high)
    , direction_(direction)
    , vertical_(vertical)
    , reset_(reset)
{
    setAttribute(Qt::WA_Hover);
    setCursor(vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    setToolTip(QStringLiteral("Drag to resize. Double-click to reset."));
    if (vertical)
        setFixedHeight(thickness);
    else
        setFixedWidth(thickness);
}

void ResizeHandle::setRange(double low, double high)
{
    low_ = low;
    high_ = std::max(low, high);
}

double ResizeHandle::dragged(double start, double d, double direction, double low, double high)
{
    // Nested min and max instead of std::clamp, whose behaviour is undefined when low exceeds
    // high; here high simply wins. A direction of -1 suits a panel on the far side of the handle:
    // start 200, d 30 gives 170, then low 190 lifts it to 190.
    return std::min(std::max(start + d * direction, low), high);
}

void ResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool active = isActive();
    const double w = active ? 2 : 1;
    const QColor colour = active ? FCP::tint() : FCP::line(FCP::isDark());
    if (vertical_)
        Canvas::fill(p, QRectF(0, height() / 2.0 - w / 2, width(), w), colour);
    else
        Canvas::fill(p, QRectF(width() / 2.0 - w / 2, 0, w, height()), colour);
}

void ResizeHandle::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void ResizeHandle::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

void ResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Global coordinates, because the handle itself moves as the size changes and local ones would
    // shift with it. The drag does not begin until the pointer has travelled, so a plain click
    // writes no size.
    press_ = event->globalPosition();
    event->accept();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF travel = event->globalPosition() - press_;
    const double d = vertical_ ? travel.y() : travel.x();
    if (!start_) {
        if (std::abs(d) < 1)
            return;
        // The size is read once, at the start of the drag, and each move adds the whole travel
        // since the press to it. Rounding therefore never accumulates, and after overshooting a
        // bound the edge waits until the pointer comes back to it.
        start_ = size_();
        update();
    }
    setSize_(dragged(*start_, d, direction_, low_, high_));
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent*)
{
    start_.reset();
    update();
}

void ResizeHandle::mouseDoubleClickEvent(QMouseEvent*)
{
    if (reset_)
        setSize_(std::min(std::max(*reset_, low_), high_));
}

// MARK: - Meters and clock

LevelBar::LevelBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(3);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void LevelBar::setLevel(double level)
{
    // NaN is unequal to itself, so without the second test a repeated NaN would repaint each time.
    if (level_ == level || (std::isnan(level) && std::isnan(level_)))
        return;
    level_ = level;
    update();
}

void LevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, width(), height());
    QPainterPath trough;
    trough.addRoundedRect(all, 1.5, 1.5);
    p.fillPath(trough, FCP::button(FCP::isDark()));
    const double filled = all.width() * StudioMath::levelFill(level_);
    if (filled <= 0)
        return;
    const QRectF bar(0, 0, filled, all.height());
    // The gradient spans the filled part, not the whole bar, so even a half-full bar ends in red.
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, QColor(52, 199, 89));
    gradient.setColorAt(0.5, QColor(255, 204, 0));
    gradient.setColorAt(1, QColor(255, 59, 48));
    QPainterPath fill;
    fill.addRoundedRect(bar, 1.5, 1.5);
    p.fillPath(fill, gradient);
}

LiveLevel::LiveLevel(StudioModel& studio, std::optional<QUuid> track, QWidget* parent)
    : LevelBar(parent)
    , studio_(studio)
    , track_(track)
{
    // The signal is chosen once, here. setTrack changes which value is read but not the
    // connection, so it is meant for swapping one track for another.
    if (track)
        connect(&studio, &StudioModel::trackLevelsChanged, this, &LiveLevel::refresh);
    else
        connect(&studio, &StudioModel::levelChanged, this, &LiveLevel::refresh);
    refresh();
}

void LiveLevel::setTrack(std::optional<QUuid> track)
{
    track_ = track;
    refresh();
}

void LiveLevel::refresh()
{
    // A track without an entry in the levels reads as silent.
    setLevel(track_ ? studio_.trackLevels().value(*track_, 0.0) : studio_.level());
}

LiveClock::LiveClock(StudioModel& studio, QWidget* parent)
    : QWidget(parent)
    , studio_(studio)
{
    connect(&studio, &StudioModel::playheadChanged, this, &LiveClock::refresh);
    connect(&studio, &StudioModel::skimTimeChanged, this, &LiveClock::refresh);
    connect(&studio, &StudioModel::tracksChanged, this, &LiveClock::refresh);
    refresh();
}

QString LiveClock::label() const
{
    return studio_.skimTime() ? QStringLiteral("SKIMMER") : QStringLiteral("TIME");
}

QString LiveClock::value() const
{
    return studioClock(studio_.skimTime().value_or(studio_.playhead()));
}

void LiveClock::refresh()
{
    const QString l = label();
    const QString v = value();
    // The model can signal more often than the text changes, so equal text ends here without
    // layout or paint work.
    if (l == shownLabel_ && v == shownValue_)
        return;
    shownLabel_ = l;
    // Must be stored before sizeHint is called below, which measures shownValue_.
    shownValue_ = v;
    // A time longer than the room kept (an hour and more: "120:01.000") widens the clock.
    if (const int w = sizeHint().width(); w != hintWidth_) {
        hintWidth_ = w;
        updateGeometry();
    }
    update();
}

QSize LiveClock::sizeHint() const
{
    // The font has to match the one in paintEvent, or the time would be measured at one width and
    // drawn at another.
    QFont mono = Typography::system(20);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(mono);
    // Room for the longest time of the timeline, and for the time shown should it lie beyond.
    const int w = std::max({metrics.horizontalAdvance(QStringLiteral("00:00.000")),
                            metrics.horizontalAdvance(studioClock(studio_.duration())),
                            metrics.horizontalAdvance(shownValue_)});
    return {w + 2, 12 + metrics.height()};
}

void LiveClock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool dark = FCP::isDark();
    p.setFont(Typography::system(8, QFont::DemiBold));
    p.setPen(FCP::dim(dark));
    p.drawText(QRectF(0, 0, width(), 11), Qt::AlignLeft | Qt::AlignVCenter, shownLabel_);
    QFont mono = Typography::system(20);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    p.setFont(mono);
    p.setPen(FCP::text(dark));
    p.drawText(QRectF(0, 11, width(), height() - 11), Qt::AlignLeft | Qt::AlignVCenter, shownValue_);
}

// MARK: - Keys

namespace StudioKey {

namespace Code {
constexpr quint16 a = 0, s = 1, z = 6, v = 9, b = 11, n = 45, space = 49, backspace = 51, escape = 53,
                  home = 115, forwardDelete = 117, end = 119, left = 123, right = 124, down = 125,
                  up = 126;
}

std::optional<Action> action(quint16 keyCode, Qt::KeyboardModifiers modifiers, bool typing)
{
    if (typing)
        return std::nullopt;
    // Other flags, such as the keypad one, are dropped so that the exact comparisons below still
    // match. Combinations match only as a whole: Ctrl+Shift+A is no command.
    const Qt::KeyboardModifiers held
        = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::ShiftModifier) {
        switch (keyCode) {
        case Code::s:
            return Action{Kind::toggleAudioSkimming};
        case Code::z:
            return Action{Kind::zoomToFit};
        case Code::left:
            return Action{Kind::nudge, -1.0};
        case Code::right:
            return Action{Kind::nudge, 1.0};
        default:
            return std::nullopt;
        }
    }
    if (held == Qt::ControlModifier)
        return keyCode == Code::a ? std::optional<Action>(Action{Kind::selectAll}) : std::nullopt;
    if (held != Qt::NoModifier)
        return std::nullopt;
    switch (keyCode) {
    case Code::space:
        return Action{Kind::togglePlay};
    case Code::backspace:
    case Code::forwardDelete:
        return Action{Kind::deleteSelection};
    case Code::s:
        return Action{Kind::toggleSkimming};
    case Code::n:
        return Action{Kind::toggleSnap};
    case Code::b:
        return Action{Kind::blade};
    case Code::a:
        return Action{Kind::pointer};
    case Code::v:
        return Action{Kind::toggleMute};
    case Code::home:
        return Action{Kind::goToStart};
    case Code::end:
        return Action{Kind::goToEnd};
    case Code::escape:
        return Action{Kind::deselect};
    case Code::left:
        return Action{Kind::nudge, -0.1};
    case Code::right:
        return Action{Kind::nudge, 0.1};
    case Code::up:
        return Action{Kind::selectPrevious};
    case Code::down:
        return Action{Kind::selectNext};
    default:
        return std::nullopt;
    }
}

// Scan codes and position codes are separate numberings that overlap: scan code 115 is End, while
// position code 115 is Home.
std::optional<quint16> keyCode(const QKeyEvent& event)
{
    // X11 and Wayland report evdev scan codes plus 8: the same positions on every layout.
    switch (event.nativeScanCode()) {
    case 38: return Code::a;
    case 39: return Code::s;
    case 52: return Code::z;
    case 55: return Code::v;
    case 56: return Code::b;
    case 57: return Code::n;
    case 65: return Code::space;
    case 22: return Code::backspace;
    case 9: return Code::escape;
    case 110: return Code::home;
    case 119: return Code::forwardDelete;
    case 115: return Code::end;
    case 113: return Code::left;
    case 114: return Code::right;
    case 111: return Code::up;
    case 116: return Code::down;
    // Zero means the platform gave no scan code, so the produced key decides below. A nonzero code
    // outside the table ends the search instead, so a key at another position cannot trigger a
    // command through the letter it types.
    case 0: break;
    default: return std::nullopt;
    }
    switch (event.key()) {
    case Qt::Key_A: return Code::a;
    case Qt::Key_S: return Code::s;
    case Qt::Key_Z: return Code::z;
    case Qt::Key_V: return Code::v;
    case Qt::Key_B: return Code::b;
    case Qt::Key_N: return Code::n;
    case Qt::Key_Space: return Code::space;
    case Qt::Key_Backspace: return Code::backspace;
    case Qt::Key_Escape: return Code::escape;
    case Qt::Key_Home: return Code::home;
    case Qt::Key_Delete: return Code::forwardDelete;
    case Qt::Key_End: return Code::end;
    case Qt::Key_Left: return Code::left;
    case Qt::Key_Right: return Code::right;
    case Qt::Key_Up: return Code::up;
    case Qt::Key_Down: return Code::down;
    default: return std::nullopt;
    }
}

} // namespace StudioKey
