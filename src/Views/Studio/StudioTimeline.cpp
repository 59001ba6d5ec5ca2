#include "Views/Studio/StudioTimeline.h"

#include "Views/SkimTracker.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioServices.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace TimelineGeometry {

double gridStep(double zoom)
{
    if (zoom > 200)
        return 0.5;
    if (zoom > 70)
        return 1;
    if (zoom > 40)
        return 2;
    if (zoom > 20)
        return 5;
    return 10;
}

double contentWidth(double duration, double zoom, double panelWidth, double headerWidth)
{
    return std::max((duration + 10) * zoom, panelWidth - headerWidth);
}

double lineHeight(int tracks, double trackHeight)
{
    return std::max(trackHeight * tracks, 160.0) + rulerHeight + 1;
}

int labelCount(double width, double zoom)
{
    return int(std::floor(width / (gridStep(zoom) * zoom))) + 1;
}

double laneTop(int lane, double trackHeight)
{
    return rulerHeight + 1 + lane * trackHeight;
}

QRectF regionRect(const StudioModel::Clip& clip, int track, double zoom, double trackHeight)
{
    return {clip.offset * zoom, laneTop(track, trackHeight) + 8, std::max(clip.length() * zoom, 16.0), trackHeight - 16};
}

QList<float> slice(const StudioModel::Clip& clip)
{
    const qsizetype n = clip.bins.size();
    if (n == 0 || !(clip.sourceDuration > 0))
        return clip.bins;
    const qsizetype a = qsizetype(clip.srcStart / clip.sourceDuration * double(n));
    const qsizetype b = qsizetype(clip.srcEnd / clip.sourceDuration * double(n));
    const qsizetype lo = std::clamp<qsizetype>(a, 0, n - 1);
    const qsizetype hi = std::clamp<qsizetype>(std::max(b, a + 1), lo + 1, n);
    return clip.bins.mid(lo, hi - lo);
}

bool showsButtons(double width)
{
    return width > 96;
}

QString speedBadge(double speed)
{
    if (std::abs(speed - 1) <= 0.01)
        return {};
    return QString::asprintf("%.2g", speed) + QStringLiteral("\u00D7");
}

std::pair<double, double> fadeWidths(const StudioModel::Clip& clip, double width)
{
    const double pointsPerSecond = width / clip.length();
    return {std::min(clip.fx.fadeIn * pointsPerSecond, width / 2), std::min(clip.fx.fadeOut * pointsPerSecond, width / 2)};
}

double dropTime(double x, double headerWidth, double scrollX, double zoom, bool hasTracks)
{
    const double h = hasTracks ? headerWidth : 0;
    const double s = hasTracks ? scrollX : 0;
    return std::max(0.0, (x - h + s) / zoom);
}

int tracksMoved(double dy, double trackHeight)
{
    return int(std::lround(dy / trackHeight));
}

QStringList regionMenuTitles(bool several, int count, bool muted)
{
    const QString plural = QString::number(count) + QStringLiteral(" Regions");
    QStringList titles{QStringLiteral("Split Here"),
                       several ? QStringLiteral("Duplicate ") + plural : QStringLiteral("Duplicate"),
                       several ? QStringLiteral("Turn Sound Off or On")
                               : muted ? QStringLiteral("Turn Sound On") : QStringLiteral("Turn Sound Off")};
    if (!several)
        titles << QStringLiteral("Play Only This");
    titles << QString() << QStringLiteral("Select All")
           << (several ? QStringLiteral("Delete ") + plural : QStringLiteral("Delete"));
    return titles;
}

HeaderLayout headerLayout(double width, double height, bool hovered)
{
    HeaderLayout l;
    l.tall = height >= 100;
    l.nameSize = l.tall ? 13 : 12;
    const double left = 14 + 10;
    const double right = width - 10;
    l.strip = QRectF(0, 0, 14, height);
    double controls = 8;
    if (hovered && width >= 165)
        l.remove = QRectF(right - 20, 0, 20, 18);
    if (l.tall) {
        l.name = QRectF(left, 8, right - left, 17);
        controls = 8 + 17 + 9;
        l.mute = QRectF(left, controls, 20, 18);
        l.solo = QRectF(left + 24, controls, 20, 18);
    } else {
        const double pairEnd = l.remove ? right - 20 - 5 : right;
        l.solo = QRectF(pairEnd - 20, controls, 20, 18);
        l.mute = QRectF(pairEnd - 44, controls, 20, 18);
        l.name = QRectF(left, controls, std::max(l.mute.left() - 5 - left, 0.0), 18);
    }
    if (l.remove)
        l.remove->moveTop(controls);
    const double volumeTop = controls + 18 + (l.tall ? 9 : 7);
    l.speaker = QRectF(left, volumeTop, 12, 14);
    l.volume = QRectF(left + 18, volumeTop, std::max(right - left - 18, 0.0), 14);
    l.meter = QRectF(left + 18, volumeTop + 14 + 4, std::max(right - left - 18, 0.0), 3);
    return l;
}

QPolygonF waveform(const QList<float>& bins, double w, double h, double from, double to)
{
    QPolygonF shape;
    const double mid = h / 2;
    if (bins.isEmpty() || !(w > 1))
        return shape;
    const int n = std::max(2, int(w / 1.5));
    const qsizetype count = bins.size();
    const double spacing = w / (n - 1);
    const int first = std::clamp(int(std::floor(std::max(from, 0.0) / spacing)) - 1, 0, n - 1);
    const int last = std::clamp(int(std::ceil(std::min(to, w) / spacing)) + 1, first, n - 1);
    std::vector<double> amplitude(static_cast<size_t>(last - first + 1), 0.0);
    for (int i = first; i <= last; ++i) {
        const float p = float(i) / float(n - 1) * float(count - 1);
        const qsizetype k = qsizetype(p);
        const qsizetype k2 = std::min(k + 1, count - 1);
        const float f = p - float(k);
        const float v = std::clamp((1 - f) * bins[k] + f * bins[k2], 0.0f, 1.0f);
        amplitude[size_t(i - first)] = (mid - 1) * std::pow(double(v), 0.8);
    }
    shape.reserve(2 * (last - first + 1));
    for (int i = first; i <= last; ++i)
        shape << QPointF(w * i / (n - 1), mid - amplitude[size_t(i - first)]);
    for (int i = last; i >= first; --i)
        shape << QPointF(w * i / (n - 1), mid + amplitude[size_t(i - first)]);
    return shape;
}

} // namespace TimelineGeometry

using namespace TimelineGeometry;

namespace {

constexpr int barThickness = 12;
constexpr double newTrackHeight = 34;

QFont mono(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont f = Typography::system(size, weight);
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

} // namespace

StudioTimeline::StudioTimeline(StudioServices& services, StudioLayout& layout, QWidget* parent)
    : QWidget(parent)
    , services_(services)
    , studio_(services.studio())
    , layout_(layout)
{
    setMouseTracking(true);
    setAcceptDrops(true);
    // Opaque: the playhead's strips repaint only the timeline, never what lies beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        layout_.scrollX = v;
        update();
    });
    connect(vbar_, &QScrollBar::valueChanged, this, [this] {
        placeChildren();
        update();
    });
    styleScrollBars();
    connect(&ThemeStore::shared(), &ThemeStore::appearanceChanged, this, &StudioTimeline::styleScrollBars);

    // Skimming and zooming: the tracker lies under the visible lanes and reports x in its own
    // coordinates, which start at the lanes' scroll offset.
    tracker_ = new SkimTracker(
        [this](std::optional<qreal> x) {
            if (!x) {
                studio_.skim(std::nullopt);
                return;
            }
            if (!layout_.dragging && !layout_.trimming)
                studio_.skim((*x + scrollX()) / studio_.zoom());
        },
        [this](qreal factor, qreal x) {
            if (onZoom)
                onZoom(factor, x + scrollX());
        },
        this);
    columnHandle_ = new ResizeHandle([this] { return layout_.headerWidth(); }, [this](double w) { layout_.setHeaderWidth(w); },
                                     130, 320, 1, false, 204, this);

    for (auto signal : {&StudioModel::tracksChanged, &StudioModel::zoomChanged, &StudioModel::selectedChanged,
                        &StudioModel::alsoChanged, &StudioModel::auditioningChanged, &StudioModel::toolChanged})
        connect(&studio_, signal, this, [this] {
            updateScrollRanges();
            update();
        });
    connect(&studio_, &StudioModel::tracksChanged, this, &StudioTimeline::placeChildren);
    connect(&studio_, &StudioModel::playheadChanged, this, [this] {
        repaintLine(playheadX_, studio_.playhead(), 12);
        follow();
    });
    connect(&studio_, &StudioModel::skimTimeChanged, this, [this] { repaintLine(skimmerX_, studio_.skimTime(), 4); });
    connect(&studio_, &StudioModel::isPlayingChanged, this, [this] { repaintLine(skimmerX_, studio_.skimTime(), 4); });
    connect(&studio_, &StudioModel::snapEdgeChanged, this, [this] { repaintLine(snapX_, studio_.snapEdge(), 4); });
    connect(&studio_, &StudioModel::trackLevelsChanged, this, [this] {
        // Only the meters of the header column.
        update(QRect(0, 0, int(headerWidth()), height()));
    });
    connect(&layout_, &StudioLayout::changed, this, [this] {
        updateScrollRanges();
        placeChildren();
        update();
    });
    updateScrollRanges();
    placeChildren();
}

ResizeHandle* StudioTimeline::heightHandle(int track) const
{
    return track >= 0 && track < heightHandles_.size() ? heightHandles_[track] : nullptr;
}

void StudioTimeline::placeChildren()
{
    const bool hasTracks = !studio_.tracks().isEmpty();
    const double header = headerWidth();
    const double sy = scrollY();
    const int bottom = height() - barThickness;
    hbar_->setGeometry(int(header), bottom, width() - int(header) - barThickness, barThickness);
    vbar_->setGeometry(width() - barThickness, 0, barThickness, bottom);

    // The tracker covers the lanes' content where it is in view, ruler included.
    const double contentBottom = lineHeight(int(studio_.tracks().size()), trackHeight()) - sy;
    tracker_->setGeometry(int(header), 0, std::max(0, width() - barThickness - int(header)),
                          std::max(0, int(std::min<double>(bottom, contentBottom))));
    tracker_->setVisible(hasTracks);

    // One height handle on the bottom edge of every header, its line on the header's last row.
    const int tracks = int(studio_.tracks().size());
    while (heightHandles_.size() < tracks) {
        auto* handle = new ResizeHandle([this] { return layout_.trackHeight(); }, [this](double h) { layout_.setTrackHeight(h); },
                                        72, 260, 1, true, 112, this);
        heightHandles_.append(handle);
    }
    while (heightHandles_.size() > tracks) {
        ResizeHandle* gone = heightHandles_.takeLast();
        gone->hide();
        gone->deleteLater();
    }
    for (int i = 0; i < tracks; ++i) {
        ResizeHandle* handle = heightHandles_[i];
        const double edge = laneTop(i, trackHeight()) + trackHeight() - sy;
        handle->setGeometry(0, int(std::floor(edge - ResizeHandle::thickness / 2.0)), int(header), ResizeHandle::thickness);
        handle->setVisible(edge + ResizeHandle::thickness / 2.0 > 0 && edge - ResizeHandle::thickness / 2.0 < bottom);
    }
    // The column's handle, its grip centred on the column's right edge, above the others.
    columnHandle_->setGeometry(int(std::floor(header - ResizeHandle::thickness / 2.0)), 0, ResizeHandle::thickness, height());
    columnHandle_->setVisible(hasTracks);
    columnHandle_->raise();
    hbar_->raise();
    vbar_->raise();
}

void StudioTimeline::styleScrollBars()
{
    // Thin bars in opaque colours on the lanes' backdrop.
    const bool dark = FCP::isDark();
    const QColor base = baseColour(dark);
    const QColor handle = Canvas::over(dark ? QColor::fromRgbF(1, 1, 1, 0.28f) : QColor::fromRgbF(0, 0, 0, 0.28f), base);
    const QString sheet = QStringLiteral(
                              "QScrollBar { background: %1; border: none; margin: 0; }"
                              "QScrollBar:horizontal { height: %3px; }"
                              "QScrollBar:vertical { width: %3px; }"
                              "QScrollBar::handle { background: %2; border-radius: 3px; }"
                              "QScrollBar::handle:horizontal { min-width: 28px; margin: 3px 2px; }"
                              "QScrollBar::handle:vertical { min-height: 28px; margin: 2px 3px; }"
                              "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
                              "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                              .arg(base.name(), handle.name())
                              .arg(barThickness);
    hbar_->setStyleSheet(sheet);
    vbar_->setStyleSheet(sheet);
}

QColor StudioTimeline::baseColour(bool dark) const
{
    return Canvas::over(FCP::bg(dark), palette().color(QPalette::Window));
}

QColor StudioTimeline::laneColour(int lane, bool dark) const
{
    const QColor base = baseColour(dark);
    return lane % 2 == 1 ? Canvas::over(FCP::laneAlt(dark), base) : base;
}

void StudioTimeline::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        styleScrollBars();
    QWidget::changeEvent(event);
}

double StudioTimeline::headerWidth() const
{
    return studio_.tracks().isEmpty() ? 0 : layout_.headerWidth();
}

double StudioTimeline::trackHeight() const
{
    return layout_.trackHeight();
}

double StudioTimeline::scrollX() const
{
    return hbar_->value();
}

void StudioTimeline::setScrollX(double x)
{
    updateScrollRanges();
    hbar_->setMaximum(std::max(hbar_->maximum(), int(std::ceil(x))));
    hbar_->setValue(int(std::lround(x)));
    layout_.scrollX = hbar_->value();
}

double StudioTimeline::scrollY() const
{
    return vbar_->value();
}

double StudioTimeline::visibleWidth() const
{
    return std::max(width() - headerWidth() - barThickness, 1.0);
}

double StudioTimeline::contentX(double x) const
{
    return x - headerWidth() + scrollX();
}

double StudioTimeline::widgetX(double x) const
{
    return x + headerWidth() - scrollX();
}

void StudioTimeline::updateScrollRanges()
{
    layout_.panelWidth = width();
    const double zoom = studio_.zoom();
    const double content = contentWidth(studio_.duration(), zoom, width(), headerWidth());
    hbar_->setRange(0, std::max(0, int(std::ceil(content - visibleWidth()))));
    hbar_->setPageStep(int(visibleWidth()));
    hbar_->setSingleStep(20);
    const double contentHeight = lineHeight(int(studio_.tracks().size()), trackHeight()) + newTrackHeight;
    vbar_->setRange(0, std::max(0, int(std::ceil(contentHeight - (height() - barThickness)))));
    vbar_->setPageStep(height());
    vbar_->setSingleStep(20);
    const bool hasTracks = !studio_.tracks().isEmpty();
    // A bar shows only while there is something to scroll; its strip stays the lanes' edge.
    hbar_->setVisible(hasTracks && hbar_->maximum() > 0);
    vbar_->setVisible(hasTracks && vbar_->maximum() > 0);
}

void StudioTimeline::resizeEvent(QResizeEvent*)
{
    updateScrollRanges();
    placeChildren();
}

void StudioTimeline::repaintLine(std::optional<double>& drawnX, std::optional<double> time, double width)
{
    const auto strip = [&](double x) {
        return QRect(int(std::floor(x - width / 2)) - 1, 0, int(std::ceil(width)) + 3, height());
    };
    if (drawnX)
        update(strip(*drawnX));
    drawnX.reset();
    if (time) {
        const double x = widgetX(*time * studio_.zoom());
        update(strip(x));
    }
}

void StudioTimeline::follow()
{
    if (auto target = StudioMath::followScroll(studio_.playhead(), studio_.zoom(), scrollX(), visibleWidth()))
        setScrollX(*target);
}

int StudioTimeline::trackAt(double widgetY) const
{
    const double y = widgetY + scrollY() - (rulerHeight + 1);
    if (y < 0)
        return -1;
    const int i = int(y / trackHeight());
    return i < studio_.tracks().size() ? i : -1;
}

QRectF StudioTimeline::headerPiece(int track, QRectF HeaderLayout::*piece) const
{
    const bool hovered = track >= 0 && track < studio_.tracks().size() && hoverTrack_ == studio_.tracks()[track].id;
    const HeaderLayout l = headerLayout(headerWidth(), trackHeight(), hovered);
    return (l.*piece).translated(0, laneTop(track, trackHeight()) - scrollY());
}

QRectF StudioTimeline::muteButton(int track) const
{
    return headerPiece(track, &HeaderLayout::mute);
}

QRectF StudioTimeline::soloButton(int track) const
{
    return headerPiece(track, &HeaderLayout::solo);
}

std::optional<QRectF> StudioTimeline::regionOnScreen(const QUuid& id) const
{
    const auto at = studio_.locate(id);
    if (!at)
        return std::nullopt;
    const QRectF r = regionRect(studio_.tracks()[at->track].clips[at->clip], at->track, studio_.zoom(), trackHeight());
    return r.translated(headerWidth() - scrollX(), -scrollY());
}

StudioTimeline::Hit StudioTimeline::hitRegion(const QPointF& at) const
{
    Hit hit;
    hit.track = trackAt(at.y());
    if (at.x() < headerWidth())
        return hit;
    const QList<StudioModel::Track>& tracks = studio_.tracks();
    const QSet<QUuid> selection = studio_.selection();
    // Selected regions lie on top, and later ones over earlier ones.
    for (int pass = 1; pass >= 0; --pass)
        for (int t = int(tracks.size()) - 1; t >= 0; --t)
            for (int c = int(tracks[t].clips.size()) - 1; c >= 0; --c) {
                const StudioModel::Clip& clip = tracks[t].clips[c];
                if (selection.contains(clip.id) != bool(pass))
                    continue;
                const QRectF r = regionRect(clip, t, studio_.zoom(), trackHeight()).translated(headerWidth() - scrollX(), -scrollY());
                if (!r.contains(at))
                    continue;
                hit.clip = clip.id;
                hit.track = t;
                hit.startEdge = at.x() < r.left() + 7;
                hit.endEdge = !hit.startEdge && at.x() > r.right() - 7;
                const bool hovered = layout_.hoverClip == clip.id || studio_.auditioning() == clip.id;
                const bool buttons = hovered && showsButtons(r.width());
                const QRectF mute(r.right() - 10 - 20, r.top() + 2.5, 20, 13);
                const QRectF listen = mute.translated(-23, 0);
                hit.muteButton = (buttons || clip.muted) && mute.contains(at);
                hit.listenButton = buttons && listen.contains(at);
                return hit;
            }
    return hit;
}

// MARK: - Painting

void StudioTimeline::paintEvent(QPaintEvent* event)
{
    ++paints_;
    QPainter p(this);
    const bool dark = FCP::isDark();
    const QRect exposed = event->rect();
    // The canvas is opaque, so every layer on it lies over a backdrop it knows: the lanes' colour
    // over the window's, blended here rather than per pixel.
    p.fillRect(exposed, baseColour(dark));
    const QList<StudioModel::Track>& tracks = studio_.tracks();
    const double zoom = studio_.zoom();

    if (tracks.isEmpty()) {
        // The empty drop zone.
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath zone;
        zone.addRoundedRect(QRectF(rect()).adjusted(14.5, 14.5, -14.5, -14.5), 6, 6);
        QPen dash(alpha(FCP::dim(dark), 0.4), 1, Qt::CustomDashLine);
        dash.setDashPattern({5, 4});
        p.setPen(dash);
        p.drawPath(zone);
        const QPointF centre = QRectF(rect()).center();
        Symbols::paint(p, QStringLiteral("waveform"), QRectF(centre.x() - 22, centre.y() - 80, 44, 44), FCP::dim(dark),
                       Symbols::Weight::ultraLight);
        p.setPen(FCP::text(dark));
        p.setFont(Typography::system(16, QFont::DemiBold));
        p.drawText(QRectF(0, centre.y() - 28, width(), 22), Qt::AlignCenter, QStringLiteral("Start with a sound"));
        p.setPen(FCP::dim(dark));
        p.setFont(Typography::system(12));
        p.drawText(QRectF(centre.x() - 180, centre.y() - 2, 360, 40), Qt::AlignHCenter | Qt::TextWordWrap,
                   QStringLiteral("Drop an audio or video file here, or pick a sound from your library on the right. "
                                  "A track is made for it automatically."));
        return;
    }

    const double left = headerWidth();
    const double lanesRight = width() - barThickness;
    const double sy = scrollY();
    p.save();
    p.setClipRect(QRectF(left, 0, lanesRight - left, height() - barThickness).intersected(QRectF(exposed)));
    // Lanes.
    for (int i = 0; i < tracks.size(); ++i) {
        const double top = laneTop(i, trackHeight()) - sy;
        if (i % 2 == 1)
            p.fillRect(QRectF(left, top, lanesRight - left, trackHeight()), laneColour(i, dark));
        p.fillRect(QRectF(left, top + trackHeight() - 1, lanesRight - left, 1), FCP::line(dark));
    }
    // Grid.
    const double gridBottom = rulerHeight + 1 + std::max(trackHeight() * tracks.size(), 160.0) - sy;
    for (double x : gridLines(std::max(double(exposed.left()), left), std::min(double(exposed.right() + 1), lanesRight)))
        Canvas::fill(p, QRectF(x, rulerHeight + 1 - sy, 1, gridBottom - (rulerHeight + 1 - sy)), FCP::grid(dark));
    // Regions: unselected first, selected on top; only those in the exposed columns.
    const QSet<QUuid> selection = studio_.selection();
    for (int pass = 0; pass < 2; ++pass)
        for (int t = 0; t < tracks.size(); ++t)
            for (const StudioModel::Clip& clip : tracks[t].clips) {
                if (selection.contains(clip.id) != bool(pass))
                    continue;
                const QRectF r = regionRect(clip, t, zoom, trackHeight()).translated(left - scrollX(), -sy);
                if (r.right() < exposed.left() || r.left() > exposed.right() + 1 || r.bottom() < exposed.top()
                    || r.top() > exposed.bottom() + 1)
                    continue;
                paintRegion(p, clip, t, pass == 1, dark);
            }
    // Ruler over everything that scrolls under it.
    paintRuler(p, left, lanesRight, dark);
    // Lines.
    const double lineBottom = lineHeight(int(tracks.size()), trackHeight()) - sy;
    const auto vertical = [&](double time, double w, const QColor& colour) {
        const double x = widgetX(time * zoom);
        Canvas::fill(p, QRectF(x - w / 2, -sy, w, lineBottom + sy).intersected(QRectF(exposed)), colour);
        return x;
    };
    if (studio_.snapEdge())
        snapX_ = vertical(*studio_.snapEdge(), 1.5, FCP::select());
    if (studio_.skimTime() && !studio_.isPlaying())
        skimmerX_ = vertical(*studio_.skimTime(), 1,
                             studio_.tool() == StudioModel::Tool::scissors ? QColor(255, 149, 0) : FCP::skimmer(dark));
    playheadX_ = vertical(studio_.playhead(), 1.5, FCP::playhead(dark));
    p.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(p, QStringLiteral("arrowtriangle.down.fill"), QRectF(*playheadX_ - 5, 4 - sy, 10, 10), FCP::playhead(dark));
    p.restore();

    p.fillRect(QRectF(width() - barThickness, height() - barThickness, barThickness, barThickness), FCP::bar(dark));
    paintHeaders(p, exposed, dark);
}

QList<double> StudioTimeline::gridLines(double from, double to) const
{
    const double zoom = studio_.zoom();
    const double step = gridStep(zoom) * zoom;
    const double last = std::min(contentX(to), contentWidth(studio_.duration(), zoom, width(), headerWidth()));
    QList<double> xs;
    for (long long i = std::max(0LL, (long long)std::floor(contentX(from) / step)); i * step <= last; ++i)
        xs.append(widgetX(i * step));
    return xs;
}

void StudioTimeline::paintRuler(QPainter& p, double left, double right, bool dark)
{
    const double sy = scrollY();
    const double zoom = studio_.zoom();
    p.fillRect(QRectF(left, -sy, right - left, rulerHeight), FCP::bar(dark));
    p.fillRect(QRectF(left, rulerHeight - sy, right - left, 1), FCP::line(dark));
    const double step = gridStep(zoom);
    const double minor = step * zoom / 4;
    const double from = contentX(left);
    const double to = contentX(right);
    if (minor > 3) {
        for (long long i = std::max(0LL, (long long)std::floor(from / minor)); i * minor <= to; ++i) {
            const bool major = i % 4 == 0;
            const double h = major ? 10 : 5;
            p.fillRect(QRectF(widgetX(i * minor), rulerHeight - h - sy, 1, h), alpha(FCP::dim(dark), major ? 0.9 : 0.5));
        }
    }
    p.setFont(mono(10));
    p.setPen(FCP::dim(dark));
    const double contentW = contentWidth(studio_.duration(), zoom, width(), headerWidth());
    const int count = labelCount(contentW, zoom);
    for (int i = std::max(0, int(std::floor(from / (step * zoom))) - 1); i < count && i * step * zoom <= to; ++i)
        p.drawText(QPointF(widgetX(i * step * zoom) + 5, 4 - sy + QFontMetricsF(p.font()).ascent()), studioClock(step * i, true));
}

void StudioTimeline::paintRegion(QPainter& p, const StudioModel::Clip& clip, int track, bool selected, bool dark)
{
    const QRectF r = regionRect(clip, track, studio_.zoom(), trackHeight()).translated(headerWidth() - scrollX(), -scrollY());
    const QColor colour = StudioPalette::color(studio_.tracks()[track].colorIndex);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The rounded shape, cut a little outside the view so a long region stays a small path.
    const QRectF view = QRectF(rect()).adjusted(-12, 0, 12, 0);
    const QRectF shown(std::max(r.left(), view.left()), r.top(), std::min(r.right(), view.right()) - std::max(r.left(), view.left()),
                       r.height());
    QPainterPath shape;
    shape.addRoundedRect(shown, 4, 4);
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    const QRectF seen = p.clipBoundingRect();
    // The layers of the body are translucent over the lane; each is painted as the opaque colour it
    // makes there (a muted region is drawn at 0.4 opacity).
    const double opacity = clip.muted ? 0.4 : 1;
    const QColor lane = laneColour(track, dark);
    const QColor tone = alpha(colour, (dark ? 0.32 : 0.62) * opacity);
    const QColor body = Canvas::over(tone, lane);
    p.fillRect(seen, body);
    // The grid shows through the body.
    const QColor gridInBody = Canvas::over(tone, Canvas::over(FCP::grid(dark), lane));
    for (double x : gridLines(seen.left(), seen.right()))
        p.fillRect(QRectF(x, r.top() + 18, 1, r.height() - 18), gridInBody);
    QList<float> bins = slice(clip);
    if (clip.fx.reverse)
        std::reverse(bins.begin(), bins.end());
    const QRectF wave(r.left(), r.top() + 22, r.width(), std::max(r.height() - 27, 0.0));
    const QRectF midline = QRectF(wave.left(), wave.center().y() - 0.5, wave.width(), 1).intersected(seen);
    if (bins.isEmpty() || !(wave.width() > 1)) {
        p.fillRect(midline, alpha(QColor(255, 255, 255, 153), opacity));
    } else {
        // Only the visible part of a long region is traced.
        const QPolygonF outline = waveform(bins, wave.width(), wave.height(), seen.left() - wave.left(),
                                           seen.right() - wave.left())
                                      .translated(wave.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(Canvas::over(QColor::fromRgbF(1, 1, 1, float(0.82 * opacity)), body));
        p.drawPolygon(outline);
        p.fillRect(midline, QColor::fromRgbF(1, 1, 1, float(0.35 * opacity)));
    }
    // Fades darken body and wave alike: translucent, in bands.
    const auto [fadeIn, fadeOut] = fadeWidths(clip, r.width());
    const auto shade = [&](const QPolygonF& triangle) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(0.35 * opacity)));
        Canvas::inBands(p, triangle.boundingRect(), [&] { p.drawPolygon(triangle); });
    };
    if (fadeIn > 2)
        shade(QPolygonF({r.topLeft(), r.topLeft() + QPointF(fadeIn, 0), r.bottomLeft()}));
    if (fadeOut > 2)
        shade(QPolygonF({r.topRight(), r.topRight() - QPointF(fadeOut, 0), r.bottomRight()}));
    p.fillRect(QRectF(seen.left(), r.top(), seen.width(), 18), Canvas::over(alpha(colour, (selected ? 1 : 0.88) * opacity), body));
    // Label row.
    const bool hovered = layout_.hoverClip == clip.id;
    const bool auditioned = studio_.auditioning() == clip.id;
    const bool buttons = (hovered || auditioned) && showsButtons(r.width());
    double x = r.left() + 6;
    const double labelRight = r.left() + (buttons ? std::max(r.width() - 56, 0.0) : r.width()) - 6;
    p.setPen(Qt::white);
    const QFont nameFont = Typography::system(10, QFont::DemiBold);
    p.setFont(nameFont);
    const QString badge = speedBadge(clip.fx.speed);
    double badgeWidth = (!clip.fx.isNeutral() ? 13 : 0) + (clip.fx.reverse ? 13 : 0)
        + (badge.isEmpty() ? 0 : QFontMetricsF(mono(8, QFont::Bold)).horizontalAdvance(badge) + 5);
    // The name comes first: on a narrow region the badges give way to it.
    if (labelRight - x - badgeWidth < 24)
        badgeWidth = 0;
    const double nameWidth = std::max(0.0, labelRight - x - badgeWidth);
    const QString name = QFontMetricsF(nameFont).elidedText(clip.name, Qt::ElideRight, nameWidth);
    p.drawText(QRectF(x, r.top(), nameWidth, 18), Qt::AlignVCenter | Qt::AlignLeft, name);
    x += QFontMetricsF(nameFont).horizontalAdvance(name) + 5;
    if (badgeWidth > 0 && !clip.fx.isNeutral() && x + 8 <= labelRight) {
        Symbols::paint(p, QStringLiteral("sparkles"), QRectF(x, r.top() + 5, 8, 8), Qt::white);
        x += 13;
    }
    if (badgeWidth > 0 && clip.fx.reverse && x + 8 <= labelRight) {
        Symbols::paint(p, QStringLiteral("arrow.left.arrow.right"), QRectF(x, r.top() + 5, 8, 8), Qt::white);
        x += 13;
    }
    if (badgeWidth > 0 && !badge.isEmpty() && x < labelRight) {
        p.setFont(mono(8, QFont::Bold));
        p.drawText(QRectF(x, r.top(), labelRight - x, 18), Qt::AlignVCenter | Qt::AlignLeft, badge);
    }
    // Buttons.
    if (buttons || clip.muted) {
        const QRectF mute(r.right() - 10 - 20, r.top() + 2.5, 20, 13);
        const auto button = [&](const QRectF& b, const QString& symbol, bool on) {
            QPainterPath face;
            face.addRoundedRect(b, 3, 3);
            p.fillPath(face, on ? QColor::fromRgbF(1, 1, 1, 0.92f) : QColor::fromRgbF(0, 0, 0, 0.35f));
            Symbols::paint(p, symbol, b.adjusted(6, 2.5, -6, -2.5), on ? QColor::fromRgbF(0, 0, 0, 0.85f) : QColor(Qt::white),
                           Symbols::Weight::bold);
        };
        button(mute, clip.muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"), clip.muted);
        if (buttons)
            button(mute.translated(-23, 0), auditioned ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), auditioned);
    }
    p.restore();
    // Outline, within the lanes.
    QPainterPath edge;
    if (selected)
        edge.addRoundedRect(shown.adjusted(1, 1, -1, -1), 3, 3);
    else
        edge.addRoundedRect(shown.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    const QColor outline = selected ? FCP::select() : QColor::fromRgbF(0, 0, 0, 0.55f);
    p.setPen(QPen(outline, selected ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    if (outline.alpha() == 255)
        p.drawPath(edge);
    else
        Canvas::inBands(p, shown, [&] { p.drawPath(edge); });
    p.restore();
}

void StudioTimeline::paintHeaders(QPainter& p, const QRect& exposed, bool dark)
{
    const double w = headerWidth();
    if (w <= 0 || exposed.left() > w)
        return;
    const double sy = scrollY();
    p.save();
    p.setClipRect(QRectF(0, 0, w, height()));
    // The column lies over the lanes' backdrop: opaque colours made from it.
    const QColor panel = Canvas::over(FCP::panel(dark), baseColour(dark));
    p.fillRect(QRectF(0, 0, w, height()).intersected(QRectF(exposed)), panel);
    p.fillRect(QRectF(0, -sy, w, rulerHeight), Canvas::over(FCP::bar(dark), panel));
    p.setPen(FCP::dim(dark));
    p.setFont(Typography::system(11, QFont::DemiBold));
    p.drawText(QRectF(12, -sy, w - 24, rulerHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Tracks"));
    p.fillRect(QRectF(0, rulerHeight - sy, w, 1), FCP::line(dark));
    p.setRenderHint(QPainter::Antialiasing);
    const QList<StudioModel::Track>& tracks = studio_.tracks();
    const std::optional<StudioModel::Clip> primary = studio_.selectedClip();
    for (int i = 0; i < tracks.size(); ++i) {
        const StudioModel::Track& track = tracks[i];
        const double top = laneTop(i, trackHeight()) - sy;
        if (top > exposed.bottom() + 1 || top + trackHeight() < exposed.top())
            continue;
        const HeaderLayout l = headerLayout(w, trackHeight(), hoverTrack_ == track.id);
        const auto at = [top](const QRectF& r) { return r.translated(0, top); };
        const QColor colour = StudioPalette::color(track.colorIndex);
        const bool holdsSelection = primary && std::any_of(track.clips.begin(), track.clips.end(),
                                                           [&](const StudioModel::Clip& c) { return c.id == primary->id; });
        if (holdsSelection)
            p.fillRect(QRectF(0, top, w, trackHeight()), Canvas::over(alpha(FCP::button(dark), 0.6), panel));
        p.fillRect(QRectF(5, top + 6, 4, trackHeight() - 12), colour);
        if (!(nameEditor_ && nameEditor_->isVisible() && editedTrack_ == track.id)) {
            const QRectF name = at(l.name);
            p.setFont(Typography::system(l.nameSize, QFont::DemiBold));
            p.setPen(track.name.isEmpty() ? FCP::dim(dark) : FCP::text(dark));
            const QString shown = track.name.isEmpty() ? QStringLiteral("Track name") : track.name;
            p.drawText(name, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(p.font()).elidedText(shown, Qt::ElideRight, name.width()));
        }
        const auto toggle = [&](const QRectF& b, const QString& letter, bool on, const QColor& tint) {
            QPainterPath face;
            face.addRoundedRect(b, 4, 4);
            p.fillPath(face, on ? tint : FCP::button(dark));
            p.setPen(on ? QColor::fromRgbF(0, 0, 0, 0.85f) : FCP::dim(dark));
            p.setFont(Typography::system(10, QFont::Bold));
            p.drawText(b, Qt::AlignCenter, letter);
        };
        toggle(at(l.mute), QStringLiteral("M"), track.muted, FCP::tint());
        toggle(at(l.solo), QStringLiteral("S"), track.solo, QColor::fromRgbF(0.95f, 0.78f, 0.20f));
        if (l.remove) {
            QPainterPath face;
            face.addRoundedRect(at(*l.remove), 4, 4);
            p.fillPath(face, FCP::button(dark));
            Symbols::paint(p, QStringLiteral("trash"), at(*l.remove).adjusted(5, 4, -5, -4), QColor::fromRgbF(1, 0.4f, 0.4f));
        }
        Symbols::paint(p, QStringLiteral("speaker.wave.1.fill"), at(l.speaker).adjusted(1, 2, -1, -2), FCP::dim(dark));
        // The volume slider: a groove, its filled part and a knob.
        const QRectF slider = at(l.volume);
        const double share = std::clamp(track.volume / 1.5, 0.0, 1.0);
        const QRectF groove(slider.left(), slider.center().y() - 1.5, slider.width(), 3);
        QPainterPath trough;
        trough.addRoundedRect(groove, 1.5, 1.5);
        p.fillPath(trough, FCP::button(dark));
        QPainterPath filled;
        filled.addRoundedRect(QRectF(groove.left(), groove.top(), groove.width() * share, 3), 1.5, 1.5);
        p.fillPath(filled, FCP::tint());
        p.setPen(QPen(alpha(FCP::line(dark), 1.5), 0.5));
        p.setBrush(dark ? QColor(200, 200, 204) : QColor(Qt::white));
        p.drawEllipse(QPointF(groove.left() + groove.width() * share, groove.center().y()), 5.5, 5.5);
        // The track's level.
        const double level = StudioMath::levelFill(studio_.trackLevels().value(track.id, 0.0));
        const QRectF meter = at(l.meter);
        QPainterPath meterTrough;
        meterTrough.addRoundedRect(meter, 1.5, 1.5);
        p.fillPath(meterTrough, FCP::button(dark));
        if (level > 0) {
            QLinearGradient g(meter.topLeft(), meter.topLeft() + QPointF(meter.width() * level, 0));
            g.setColorAt(0, QColor(52, 199, 89));
            g.setColorAt(0.5, QColor(255, 204, 0));
            g.setColorAt(1, QColor(255, 59, 48));
            QPainterPath bar;
            bar.addRoundedRect(QRectF(meter.left(), meter.top(), meter.width() * level, 3), 1.5, 1.5);
            p.fillPath(bar, g);
        }
    }
    // New Track.
    const double bottom = laneTop(int(tracks.size()), trackHeight()) - sy;
    p.setPen(FCP::dim(dark));
    p.setFont(Typography::system(11, QFont::Medium));
    Symbols::paint(p, QStringLiteral("plus"), QRectF(w / 2 - 40, bottom + 11, 11, 11), FCP::dim(dark));
    p.drawText(QRectF(w / 2 - 26, bottom, 80, newTrackHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("New Track"));
    p.restore();
}

// MARK: - Pointer

void StudioTimeline::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || studio_.tracks().isEmpty())
        return QWidget::mousePressEvent(event);
    press_ = event->position();
    moved_ = false;
    grabbed_.reset();
    grabbedTrack_ = -1;
    const QPointF at = event->position();
    const double zoom = studio_.zoom();
    if (at.x() < headerWidth()) {
        const int track = trackAt(at.y());
        if (track < 0) {
            const double bottom = laneTop(int(studio_.tracks().size()), trackHeight()) - scrollY();
            if (at.y() >= bottom && at.y() < bottom + newTrackHeight)
                studio_.addTrack();
            grab_ = Grab::none;
            return;
        }
        const QUuid id = studio_.tracks()[track].id;
        grab_ = Grab::none;
        if (muteButton(track).contains(at)) {
            studio_.setTrack(id, [](StudioModel::Track& t) { t.muted = !t.muted; });
        } else if (soloButton(track).contains(at)) {
            studio_.setTrack(id, [](StudioModel::Track& t) { t.solo = !t.solo; });
        } else if (const auto l = headerLayout(headerWidth(), trackHeight(), hoverTrack_ == id);
                   l.remove && l.remove->translated(0, laneTop(track, trackHeight()) - scrollY()).contains(at)) {
            studio_.removeTrack(id);
        } else if (headerPiece(track, &HeaderLayout::strip).contains(at)) {
            pickColour(track);
        } else if (headerPiece(track, &HeaderLayout::name).contains(at)) {
            editName(track);
        } else if (headerPiece(track, &HeaderLayout::volume).adjusted(-6, -2, 6, 2).contains(at)) {
            grab_ = Grab::volume;
            grabbedTrack_ = track;
            const QRectF slider = headerPiece(track, &HeaderLayout::volume);
            const double v = std::clamp((at.x() - slider.left()) / slider.width(), 0.0, 1.0) * 1.5;
            studio_.setTrack(id, [v](StudioModel::Track& t) { t.volume = v; });
        }
        return;
    }
    const double y = at.y() + scrollY();
    if (y < rulerHeight) {
        grab_ = Grab::ruler;
        studio_.seek(contentX(at.x()) / zoom);
        return;
    }
    const Hit hit = hitRegion(at);
    if (!hit.clip) {
        grab_ = Grab::lanes;
        return;
    }
    grabbed_ = hit.clip;
    if (hit.listenButton) {
        studio_.audition(*hit.clip);
        grab_ = Grab::none;
        return;
    }
    if (hit.muteButton) {
        selectForAction(*hit.clip);
        studio_.toggleMuteSelection();
        grab_ = Grab::none;
        return;
    }
    if (studio_.tool() == StudioModel::Tool::pointer && (hit.startEdge || hit.endEdge)) {
        grab_ = hit.startEdge ? Grab::trimStart : Grab::trimEnd;
        studio_.beginDrag(*hit.clip);
        layout_.trimming = true;
        return;
    }
    grab_ = Grab::move;
}

void StudioTimeline::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    const double zoom = studio_.zoom();
    if (event->buttons() & Qt::LeftButton) {
        const QPointF travel = at - press_;
        const double distance = std::hypot(travel.x(), travel.y());
        switch (grab_) {
        case Grab::ruler:
            studio_.seek(std::max(0.0, contentX(at.x()) / zoom));
            return;
        case Grab::move:
            if (!moved_ && distance < 3)
                return;
            if (studio_.tool() != StudioModel::Tool::pointer)
                return;
            if (!moved_) {
                moved_ = true;
                studio_.beginDrag(*grabbed_);
                layout_.dragging = true;
            }
            studio_.drag(*grabbed_, travel.x() / zoom, tracksMoved(travel.y(), trackHeight()));
            return;
        case Grab::trimStart:
        case Grab::trimEnd:
            moved_ = true;
            studio_.trim(*grabbed_, grab_ == Grab::trimStart, travel.x() / zoom);
            return;
        case Grab::volume:
            if (grabbedTrack_ >= 0 && grabbedTrack_ < studio_.tracks().size()) {
                const QRectF slider = headerPiece(grabbedTrack_, &HeaderLayout::volume);
                const double v = std::clamp((at.x() - slider.left()) / slider.width(), 0.0, 1.0) * 1.5;
                studio_.setTrack(studio_.tracks()[grabbedTrack_].id, [v](StudioModel::Track& t) { t.volume = v; });
            }
            return;
        default:
            break;
        }
    }
    // Hovering: the header and the region under the pointer (the tracker moves the skimmer).
    const int overTrack = at.x() < headerWidth() ? trackAt(at.y()) : -1;
    const std::optional<QUuid> header = overTrack >= 0 ? std::optional<QUuid>(studio_.tracks()[overTrack].id) : std::nullopt;
    if (hoverTrack_ != header) {
        hoverTrack_ = header;
        update(QRect(0, 0, int(headerWidth()), height()));
    }
    const bool inLanes = at.x() >= headerWidth() && at.x() < width() - barThickness && !studio_.tracks().isEmpty();
    const Hit hit = inLanes ? hitRegion(at) : Hit{};
    if (layout_.hoverClip != hit.clip) {
        layout_.hoverClip = hit.clip;
        update();
    }
    setCursor(hit.clip && studio_.tool() == StudioModel::Tool::pointer && (hit.startEdge || hit.endEdge) ? Qt::SizeHorCursor
                                                                                                         : Qt::ArrowCursor);
}

void StudioTimeline::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    const bool click = std::hypot(at.x() - press_.x(), at.y() - press_.y()) < 3;
    switch (grab_) {
    case Grab::lanes:
        if (click)
            studio_.seek(std::max(0.0, contentX(at.x()) / studio_.zoom()));
        break;
    case Grab::move:
        if (moved_) {
            studio_.endDrag();
        } else if (studio_.tool() == StudioModel::Tool::scissors) {
            if (click)
                studio_.split(*grabbed_, contentX(press_.x()) / studio_.zoom());
        } else {
            studio_.select(*grabbed_, event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
        }
        break;
    case Grab::trimStart:
    case Grab::trimEnd:
        studio_.endDrag();
        break;
    default:
        break;
    }
    // A blade drag still ends any gesture.
    if (grab_ == Grab::move && studio_.tool() == StudioModel::Tool::scissors)
        studio_.endDrag();
    grab_ = Grab::none;
    layout_.dragging = false;
    layout_.trimming = false;
    moved_ = false;
}

void StudioTimeline::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void StudioTimeline::leaveEvent(QEvent*)
{
    if (hoverTrack_) {
        hoverTrack_.reset();
        update(QRect(0, 0, int(headerWidth()), height()));
    }
    if (layout_.hoverClip) {
        layout_.hoverClip.reset();
        update();
    }
}

void StudioTimeline::wheelEvent(QWheelEvent* event)
{
    // Zooming with Ctrl or Alt over the lanes is the tracker's; everything else scrolls.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const QPoint d = pixels.isNull() ? angle / 4 : pixels;
    if (event->modifiers() & Qt::ShiftModifier || d.x() != 0)
        hbar_->setValue(hbar_->value() - (d.x() != 0 ? d.x() : d.y()));
    else
        vbar_->setValue(vbar_->value() - d.y());
}

// MARK: - Menus

void StudioTimeline::selectForAction(const QUuid& clip)
{
    if (!studio_.selection().contains(clip)) {
        studio_.setSelected(clip);
        studio_.setAlso({});
    }
}

void StudioTimeline::contextMenuEvent(QContextMenuEvent* event)
{
    const QPointF at = event->pos();
    if (studio_.tracks().isEmpty())
        return;
    if (at.x() < headerWidth()) {
        const int track = trackAt(at.y());
        if (track >= 0)
            trackMenu(track, event->globalPos());
        return;
    }
    const Hit hit = hitRegion(at);
    if (hit.clip) {
        regionMenu(*hit.clip, event->globalPos());
        return;
    }
    QMenu menu(this);
    const double middle = layout_.scrollX + std::max(layout_.panelWidth - layout_.headerWidth(), 100.0) * 0.5;
    menu.addAction(QStringLiteral("Select All"), [this] { studio_.selectAll(); })->setEnabled(!studio_.isEmpty());
    menu.addAction(QStringLiteral("Add Track"), [this] { studio_.addTrack(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Zoom In"), [this, middle] { if (onZoom) onZoom(1.5, middle); });
    menu.addAction(QStringLiteral("Zoom Out"), [this, middle] { if (onZoom) onZoom(2.0 / 3.0, middle); });
    menu.addAction(QStringLiteral("Zoom to Fit"), [this] {
        if (const auto z = StudioMath::fitZoom(studio_.duration(), layout_.panelWidth, layout_.headerWidth())) {
            studio_.setZoom(*z);
            setScrollX(0);
        }
    })->setEnabled(studio_.duration() > 0);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Go to Start"), [this] { studio_.seek(0); });
    menu.addAction(QStringLiteral("Go to End"), [this] { studio_.seek(studio_.duration()); })->setEnabled(studio_.duration() > 0);
    menu.exec(event->globalPos());
}

void StudioTimeline::regionMenu(const QUuid& clip, const QPoint& global)
{
    const QSet<QUuid> selection = studio_.selection();
    const bool several = selection.contains(clip) && selection.size() > 1;
    const auto found = studio_.clip(clip);
    const QStringList titles = regionMenuTitles(several, int(selection.size()), found && found->muted);
    const std::function<void()> actions[] = {
        [this, clip] { selectForAction(clip); studio_.splitAtSkimmer(clip); },
        [this, clip] { selectForAction(clip); studio_.duplicateSelected(); },
        [this, clip] { selectForAction(clip); studio_.toggleMuteSelection(); },
        [this, clip] { studio_.audition(clip); },
        [this] { studio_.selectAll(); },
        [this, clip] { selectForAction(clip); studio_.deleteSelected(); },
    };
    QMenu menu(this);
    int action = 0;
    for (const QString& title : titles) {
        if (title.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        if (several && action == 3)
            ++action; // no "Play Only This" for a selection
        menu.addAction(title, actions[action++]);
    }
    menu.exec(global);
}

void StudioTimeline::trackMenu(int track, const QPoint& global)
{
    const QUuid id = studio_.tracks()[track].id;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Change Colour\u2026"), [this, track] { pickColour(track); });
    menu.addAction(QStringLiteral("Delete Track"), [this, id] { studio_.removeTrack(id); });
    menu.exec(global);
}

namespace {

// The six track colours as a row of swatches; the current one ringed.
class ColourPicker : public QFrame {
public:
    ColourPicker(int current, std::function<void(int)> pick, QWidget* parent)
        : QFrame(parent, Qt::Popup)
        , current_(StudioPalette::wrap(current))
        , pick_(std::move(pick))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(12 * 2 + 6 * 22 + 5 * 10, 12 * 2 + 22);
        setMouseTracking(true);
    }

protected:
    QRectF swatch(int i) const { return QRectF(12 + i * 32, 12, 22, 22); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), palette().window());
        for (int i = 0; i < StudioPalette::count; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(StudioPalette::colors()[size_t(i)]);
            p.drawEllipse(swatch(i));
            if (i == current_) {
                p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(swatch(i).adjusted(1, 1, -1, -1));
            }
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        for (int i = 0; i < StudioPalette::count; ++i)
            if (swatch(i).contains(event->position())) {
                setToolTip(StudioPalette::names()[size_t(i)]);
                return;
            }
        setToolTip({});
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        for (int i = 0; i < StudioPalette::count; ++i)
            if (swatch(i).contains(event->position())) {
                pick_(i);
                break;
            }
        close();
    }

private:
    int current_;
    std::function<void(int)> pick_;
};

} // namespace

void StudioTimeline::pickColour(int track)
{
    const StudioModel::Track& t = studio_.tracks()[track];
    const QUuid id = t.id;
    auto* picker = new ColourPicker(t.colorIndex, [this, id](int i) { studio_.setTrackColor(id, i); }, this);
    const QRectF strip = headerPiece(track, &HeaderLayout::strip);
    picker->move(mapToGlobal(QPoint(int(strip.right()), int(strip.top() + 6))));
    picker->show();
}

void StudioTimeline::editName(int track)
{
    if (!nameEditor_) {
        nameEditor_ = new QLineEdit(this);
        nameEditor_->setFrame(false);
        nameEditor_->setPlaceholderText(QStringLiteral("Track name"));
        nameEditor_->setFocusPolicy(Qt::ClickFocus);
        FCP::styleField(nameEditor_, 0, QStringLiteral("0"), false);
        connect(nameEditor_, &QLineEdit::textEdited, this, [this](const QString& text) { studio_.renameTrack(editedTrack_, text); });
        connect(nameEditor_, &QLineEdit::editingFinished, this, [this] {
            nameEditor_->hide();
            update();
        });
    }
    const StudioModel::Track& t = studio_.tracks()[track];
    editedTrack_ = t.id;
    const HeaderLayout l = headerLayout(headerWidth(), trackHeight(), hoverTrack_ == t.id);
    nameEditor_->setFont(Typography::system(l.nameSize, QFont::DemiBold));
    nameEditor_->setText(t.name);
    nameEditor_->setGeometry(headerPiece(track, &HeaderLayout::name).toRect());
    nameEditor_->show();
    nameEditor_->setFocus();
    update();
}

// MARK: - Drops

void StudioTimeline::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        event->acceptProposedAction();
}

void StudioTimeline::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void StudioTimeline::dropEvent(QDropEvent* event)
{
    QList<QUrl> urls;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            urls.append(url);
    if (urls.isEmpty())
        return;
    const double at = dropTime(event->position().x(), layout_.headerWidth(), scrollX(), studio_.zoom(), !studio_.tracks().isEmpty());
    event->acceptProposedAction();
    services_.dropIntoStudio(urls, at);
}
