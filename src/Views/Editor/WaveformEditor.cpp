/*
 * Shows a sound's loudness bars with a draggable selection, a cursor, a playhead, a hover time and
 * a ruler, and lets the user zoom, scroll and type the two times. Input from the handles, clicks
 * and fields goes to EditorModel; its signals come back to the editor widget, which asks the
 * content to repaint the strips that changed. Everything drawn on the content is placed as a share
 * of its width, so zooming means resizing the content and then scrolling it. The hover position is
 * kept in content coordinates, while the tracker reports it in those of the viewport.
 */
#include "Views/Editor/WaveformEditor.h"

#include "Core/Editor/EditorModel.h"
#include "Views/SkimTracker.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/TickLabels.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// Also the y where the ruler begins: the content paints the wave above it and the ticks and their
// labels below.
constexpr qreal wave = WaveformEditor::waveHeight;
// The most a ruler label reaches beside its tick.
constexpr qreal labelReach = 80;

// The colour comes in by value, so the caller's own keeps its alpha; alpha runs from 0 to 1.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// The end of the selection that the user drags: a thin line in the tint with a white knob. It
// leaves out what keepClear() names in its parent's coordinates (the hover time), so nothing of it
// lies over that.
class WaveHandle : public QWidget {
public:
    // keepClear is asked afresh on each paint, so the handle stores no copy of the label's place
    // that could go stale. The editor is held by reference and has to outlive the handle.
    WaveHandle(EditorModel& editor, bool isStart, double minLength, std::function<std::optional<QRectF>()> keepClear,
               QWidget* parent)
        : QWidget(parent)
        , editor_(editor)
        , isStart_(isStart)
        , minLength_(minLength)
        , keepClear_(std::move(keepClear))
    {
        setFixedSize(WaveformEditor::handleWidth, int(wave));
        setCursor(Qt::SplitHCursor);
    }

    // x is the time's position in the content, which the middle of the handle is to cover; move()
    // takes the left edge, hence half the width less, rounded to a whole point.
    void place(qreal x) { move(int(std::lround(x - WaveformEditor::handleWidth / 2.0)), 0); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The rectangle is in the content's coordinates and the painter works in the handle's, so
        // it is shifted by the handle's position. Growing it to whole pixels keeps a partly
        // covered edge of the label free too. The clip has to be set before the first shape is
        // drawn.
        if (const auto clear = keepClear_()) {
            QRegion drawn(rect());
            drawn -= clear->translated(-pos()).toAlignedRect();
            p.setClipRegion(drawn);
        }
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tint = ThemeStore::shared().theme().tint;
        const qreal cx = width() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(cx - 1.5, 6, 3, height() - 12), 1.5, 1.5);
        const QRectF knob(cx - 5, height() / 2.0 - 17, 10, 34);
        // The largest layer is drawn first and the layers overlap, so the shade deepens towards
        // the knob; the corner radius grows with the layer, from 6 to 8, to keep the corners
        // parallel.
        for (int i = 3; i >= 1; --i) { // soft shadow, one point down
            p.setBrush(QColor(0, 0, 0, 16));
            p.drawRoundedRect(knob.translated(0, 1).adjusted(-i, -i, i, i), 5 + i, 5 + i);
        }
        p.setBrush(Qt::white);
        p.drawRoundedRect(knob, 5, 5);
        p.setBrush(withAlpha(tint, 0.7));
        p.drawRoundedRect(QRectF(cx - 1, height() / 2.0 - 8, 2, 16), 1, 1);
    }

    // Mouse events arrive accepted and the base class is not called, so a press on a handle does
    // not reach the content below, where it could count as a click and seek.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        dragging_ = true;
        // The press itself already brings the end under the pointer, before any movement.
        dragTo(event->position());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (dragging_)
            dragTo(event->position());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!dragging_ || event->button() != Qt::LeftButton)
            return;
        dragging_ = false;
        // Asked for once the drag is over, not at each step of it.
        editor_.listen(WaveformEditor::handleListenDelay);
    }

private:
    // Turns a pointer position in the handle into a new start or end. The handle is not moved
    // here: the model's change signal leads to selectionChanged(), which places it.
    void dragTo(QPointF local)
    {
        // The handle moves along during the drag, so its own coordinates shift under the pointer;
        // those of the content stay put.
        const qreal x = mapToParent(local).x();
        // The parent is the content at its present zoom, so this width stands for the whole
        // duration, not for the part in sight.
        const qreal width = parentWidget()->width();
        const double d = WaveGeometry::timeSpan(editor_.duration());
        if (!editor_.marked().isEmpty())
            editor_.setMarked({});
        // Each handle changes its own end; the opposite one goes in as the bound that minLength_
        // is measured from.
        if (isStart_)
            editor_.setStart(WaveGeometry::dragStart(x, width, d, editor_.end(), minLength_));
        else
            editor_.setEnd(WaveGeometry::dragEnd(x, width, d, editor_.start(), minLength_));
    }

    EditorModel& editor_;
    bool isStart_;
    double minLength_;
    std::function<std::optional<QRectF>()> keepClear_;
    // True from a left press until the left button's release; moves and releases outside that are
    // passed over.
    bool dragging_ = false;
};

// The scrolled content: bars, cursor, playhead, hover mark and ruler, content-wide. Paints only
// what it is asked to.
class WaveContent : public QWidget {
public:
    // seen: the stretch of the content in sight, left to right.
    WaveContent(EditorModel& editor, WaveHover& hover, double minLength, std::function<std::pair<qreal, qreal>()> seen,
                QWidget* parent)
        : QWidget(parent)
        , editor_(editor)
        , hover_(hover)
        , seen_(std::move(seen))
        , startHandle_(new WaveHandle(editor, true, minLength, [this] { return hoverLabel(); }, this))
        , endHandle_(new WaveHandle(editor, false, minLength, [this] { return hoverLabel(); }, this))
    {
        // The bars leave gaps and the content fills no background, so Qt has to restore what lies
        // behind before each paint, or old marks would remain.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        spinner_.setInterval(50);
        connect(&spinner_, &QTimer::timeout, this, [this] {
            // Twelve ticks of 30 degrees make a turn, which at 50 ms each takes 600 ms.
            phase_ = (phase_ + 30) % 360;
            update(spinnerRect().toAlignedRect().adjusted(-2, -2, 2, 2));
        });
    }

    WaveHandle* startHandle() const { return startHandle_; }
    WaveHandle* endHandle() const { return endHandle_; }

    // Never zero, even before a sound has a length, so xOf() can divide by it.
    double span() const { return WaveGeometry::timeSpan(editor_.duration()); }
    // Linear over the full content: at a width of 600 and a span of 10 s, 2.5 s lies at 150. A
    // result goes stale when the width or the duration changes.
    qreal xOf(double t) const { return qreal(width()) * qreal(t / span()); }

    // Positions and the strips that changed.
    void selectionChanged()
    {
        // Old and new ends both count, since bars between them change colour, and the bars in
        // between are repainted as well because the gradient stretches with the selection. With
        // the start moved from 100 to 130 and the end at 400, the strip runs from 96 to 404.
        const qreal x0 = xOf(editor_.start());
        const qreal x1 = xOf(editor_.end());
        const qreal left = std::min({x0, x1, shownX0_, shownX1_}) - 4;
        const qreal right = std::max({x0, x1, shownX0_, shownX1_}) + 4;
        update(QRectF(left, 0, right - left, wave).toAlignedRect());
        // Stored after the strip is worked out, as the next change needs these as its old
        // positions.
        shownX0_ = x0;
        shownX1_ = x1;
        startHandle_->place(x0);
        endHandle_->place(x1);
    }

    // Repaints the place a cursor or playhead left and the one it went to; either may be absent,
    // as when playing starts or stops.
    void markChanged(std::optional<double> before, std::optional<double> now)
    {
        if (before)
            update(strip(xOf(*before)));
        if (now)
            update(strip(xOf(*now)));
    }

    void hoverChanged(std::optional<qreal> before, std::optional<qreal> now)
    {
        // An absent x, or one outside the wave, gives no shape and so no repaint. Updating this
        // area also repaints the handles over it, so their cut-out follows the label.
        for (const auto& x : {before, now})
            if (auto shape = hoverMark(x))
                update(HoverMark::bounds(*shape).toAlignedRect());
    }

    // The part in sight moved: the hover label may move to the other side of its line.
    void seenChanged()
    {
        // The mark was placed for the former view, which can no longer be asked for, so its old
        // area comes from what the last paint recorded; the new area is computed from the present
        // view.
        if (shownMark_)
            update(shownMark_->toAlignedRect());
        if (auto shape = hoverMark(hover_.x()))
            update(HoverMark::bounds(*shape).toAlignedRect());
    }

    std::optional<WaveGeometry::HoverMarkShape> hoverMark(std::optional<qreal> x) const
    {
        // The view may reach past the content, so its edges are limited to 0 and the content's
        // width before the label is fitted between them.
        const auto [left, right] = seen_();
        return WaveGeometry::hoverMark(x, span(), width(), wave, HoverMark::capsule, std::max<qreal>(0, left),
                                       std::min<qreal>(width(), right));
    }

    // Where the hover time is shown, which the handles leave clear; none without one.
    std::optional<QRectF> hoverLabel() const
    {
        if (auto shape = hoverMark(hover_.x()))
            return shape->labelRect;
        return std::nullopt;
    }

    void analysisChanged()
    {
        // The timer runs just while the analysis loads, so a finished wave causes no periodic
        // repaints. Any other state, a failed one included, stops it.
        if (editor_.analysis().isLoading())
            spinner_.start();
        else
            spinner_.stop();
        relayout();
    }

    // For changes that move everything at once, such as a new width or another sound. The
    // remembered ends are renewed too, so the next selectionChanged() does not start from
    // positions of the old scale.
    void relayout()
    {
        shownX0_ = xOf(editor_.start());
        shownX1_ = xOf(editor_.end());
        startHandle_->place(shownX0_);
        endHandle_->place(shownX1_);
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

    // Later layers cover earlier ones: bars, then cursor or playhead, then the hover mark. The
    // handles are child widgets and Qt paints them after all of this, which is why they must spare
    // the hover label themselves.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        const QRectF exposed = event->rect();
        const QColor text = palette().color(QPalette::WindowText);
        const bool dark = ThemeStore::isDarkPalette(palette());
        const AppTheme theme = ThemeStore::shared().theme();
        const qreal w = width();
        const double d = span();
        const qreal x0 = xOf(editor_.start());
        const qreal x1 = xOf(editor_.end());

        // An update within the ruler skips the wave altogether, and one that ends above the ruler
        // skips the ruler below.
        if (exposed.top() < wave) {
            const auto& analysis = editor_.analysis();
            if (analysis.isReady() && analysis.analysis) {
                const auto bars =
                    WaveGeometry::waveBars(analysis.analysis->peak, w, wave, x0, x1, exposed.left(), exposed.right());
                // The exposed rectangle limits the work twice: waveBars() builds just the bars
                // that meet it, and the painting stays within it.
                WaveBars::paint(p, bars, {theme.start, theme.tint, theme.end}, WaveBars::restColor(text), exposed);
            } else if (analysis.isLoading()) {
                paintSpinner(p, text);
            }
            // While there is a playhead it takes the cursor's place, so the two lines never show
            // together.
            if (editor_.cursor() && !editor_.playhead()) {
                p.fillRect(QRectF(xOf(*editor_.cursor()) - 0.75, 5, 1.5, wave - 10), withAlpha(theme.tint, 0.9));
            }
            if (editor_.playhead()) {
                const qreal x = xOf(*editor_.playhead());
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                // Two translucent layers form a shadow that reaches 3 points to each side of x,
                // which strip() has to cover.
                for (int i = 2; i >= 1; --i) {
                    p.setBrush(QColor(0, 0, 0, 30));
                    p.drawRoundedRect(QRectF(x - 1 - i, 8 - i, 2 + 2 * i, wave - 16 + 2 * i), 1 + i, 1 + i);
                }
                p.setBrush(Qt::white);
                p.drawRoundedRect(QRectF(x - 1, 8, 2, wave - 16), 1, 1);
            }
            if (auto mark = hoverMark(hover_.x())) {
                HoverMark::paint(p, *mark, text, dark);
                // Kept for seenChanged(), which has to clear this very area after a scroll.
                shownMark_ = HoverMark::bounds(*mark);
            } else {
                shownMark_.reset();
            }
        }
        if (exposed.bottom() >= wave)
            paintRuler(p, exposed, w, d);
    }

    // Nothing is sought yet: whether this is a click shows at the release.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            pressedAt_ = event->position();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !pressedAt_)
            return;
        const QPointF at = event->position();
        // The distance is the horizontal plus the vertical movement: 2 across and 1 down make 3
        // and still count as a click, 2 and 2 make 4 and do not.
        const bool click = (at - *pressedAt_).manhattanLength() < 4;
        pressedAt_.reset();
        // The reverse of xOf(): at a width of 600 and a span of 10 s, a click at 150 seeks to 2.5
        // s. A click on the ruler does nothing, and the lower limit of 1 avoids a division by
        // zero.
        if (click && at.y() < wave)
            editor_.seek(at.x() / qreal(std::max(1, width())) * span());
    }

private:
    // Five points to each side of x, enough for the playhead with its shadow and for the thinner
    // cursor.
    QRect strip(qreal x) const { return QRectF(x - 5, 0, 10, wave).toAlignedRect(); }

    QRectF spinnerRect() const { return QRectF(width() / 2.0 - 9, wave / 2 - 9, 18, 18); }

    void paintSpinner(QPainter& p, const QColor& text)
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(withAlpha(text, 0.55), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, counterclockwise, so the negated phase turns
        // the spinner clockwise; 270 degrees leave a quarter open. The inset of 2 keeps the 2.2
        // wide pen inside the rectangle that the timer repaints.
        p.drawArc(spinnerRect().adjusted(2, 2, -2, -2), -phase_ * 16, 270 * 16);
        p.restore();
    }

    void paintRuler(QPainter& p, const QRectF& exposed, qreal w, double d)
    {
        // A label reaches right of its tick, and the last one may be moved in left of it: the
        // ticks a label's width right of the exposed part are drawn too.
        const auto ruler = WaveGeometry::ruler(w, d, exposed.left(), exposed.right() + labelReach);
        const QColor secondary = ViewKit::secondary(palette());
        QFont font(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(9);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        // The first value is the distance between ticks in points: a width of 600, a span of 10 s
        // and a step of 1 s give 60. It is measured against the widest label, that of the whole
        // sound's last tick, so the choice of labels does not depend on the part being painted.
        const TickLabels labels(qreal(w / WaveGeometry::timeSpan(d) * ruler.step), metrics.horizontalAdvance(ruler.last),
                                3, 0, w);
        for (const auto& tick : ruler.ticks) {
            p.fillRect(QRectF(tick.x, wave, 1, 5), withAlpha(secondary, 0.6));
            const qreal width = metrics.horizontalAdvance(tick.label);
            // Each tick gets its mark, but a label just where there is room for it. The index
            // counts from 0 s and not from the first tick drawn, so a partial repaint labels the
            // same ticks as a full one.
            if (const auto left = labels.left(tick.index, tick.x, width)) {
                p.setPen(secondary);
                p.drawText(QRectF(*left, wave + 12 - 8, labelReach, 16), Qt::AlignLeft | Qt::AlignVCenter, tick.label);
            }
        }
    }

    EditorModel& editor_;
    WaveHover& hover_;
    std::function<std::pair<qreal, qreal>()> seen_;
    std::optional<QRectF> shownMark_; // where the hover mark was last painted
    WaveHandle* startHandle_;
    WaveHandle* endHandle_;
    // The ends of the selection as last laid out, in content coordinates; selectionChanged() needs
    // them to repaint what they leave behind.
    qreal shownX0_ = 0;
    qreal shownX1_ = 0;
    // Where the left button went down on the content; empty when no press is waiting for its
    // release.
    std::optional<QPointF> pressedAt_;
    QTimer spinner_;
    int phase_ = 0;
};

// The editor is kept by reference and must outlive this widget, whose destructor still uses it.
// The content, the tracker, the buttons and both fields have to exist before the connections and
// the first refresh, which reach for them.
WaveformEditor::WaveformEditor(EditorModel& editor, double minLength, QWidget* parent)
    : QWidget(parent)
    , editor_(editor)
    , minLength_(minLength)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // layoutContent() sets the content's width from the zoom; a resizable widget would be fitted
    // to the view instead.
    scroll_->setWidgetResizable(false);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFixedHeight(blockHeight);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // The callback gives the part in sight in content coordinates and is evaluated at each use, so
    // it follows scrolling and resizing without being told.
    content_ = new WaveContent(
        editor_, hover_, minLength_,
        [this] { return std::pair<qreal, qreal>(scrollX(), scrollX() + viewport()); }, scroll_->viewport());
    content_->resize(600, blockHeight - 2);
    scroll_->setWidget(content_);
    // The wave lies on whatever the card behind it draws.
    content_->setAutoFillBackground(false);
    // Wheel events and size changes of the viewport go to the viewport itself, so they are caught
    // there by eventFilter().
    scroll_->viewport()->installEventFilter(this);
    ViewKit::showFocusRing(scroll_, 8);
    column->addWidget(scroll_);

    // The tracker reports x from the left edge of the view; adding the scroll offset gives the
    // content position that the hover mark and the zoom work with. An absent x is passed on as it
    // is and removes the mark.
    tracker_ = new SkimTracker(
        [this](std::optional<qreal> x) { hover_.setX(x ? std::optional<qreal>(*x + scrollX()) : std::nullopt); },
        [this](qreal factor, qreal x) { zoomBy(factor, x + scrollX()); }, scroll_->viewport());

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(6);
    auto makeButton = [&](const QString& symbol, const QString& help, auto action) {
        auto* button = new GlassButton(QString(), symbol, GlassButton::Kind::plain, this);
        button->setCircle(true, 30);
        button->setToolTip(help);
        connect(button, &QAbstractButton::clicked, this, action);
        toolbar->addWidget(button);
        return button;
    };
    // Both zoom buttons hold the middle of the view in place: scrolled to 300 in a view of 600,
    // that is content x 600.
    zoomOut_ = makeButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"),
                          [this] { zoomBy(zoomOutFactor, scrollX() + viewport() * 0.5); });
    zoomIn_ = makeButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in (or pinch)"),
                         [this] { zoomBy(zoomInFactor, scrollX() + viewport() * 0.5); });
    zoomSelection_ = makeButton(QStringLiteral("arrow.up.left.and.down.right.magnifyingglass"),
                                QStringLiteral("Zoom to the selected part"), [this] { zoomToSelection(); });
    showWhole_ = makeButton(QStringLiteral("arrow.left.and.right"), QStringLiteral("Show the whole sound"),
                            [this] { showWholeSound(); });
    toolbar->addStretch(1);
    toolbar->addSpacing(4);
    toolbar->addWidget(timeField(QStringLiteral("Start"), startField_, true));
    toolbar->addSpacing(4);
    toolbar->addWidget(timeField(QStringLiteral("End"), endField_, false));
    column->addLayout(toolbar);
    column->addStretch(1);

    connect(&editor_, &EditorModel::startChanged, this, [this] {
        content_->selectionChanged();
        refreshFields();
    });
    connect(&editor_, &EditorModel::endChanged, this, [this] {
        content_->selectionChanged();
        refreshFields();
    });
    // The handler takes no old value from the signal, so it keeps the last one itself. It is
    // updated after the repaint requests, which need both the old and the new position.
    auto previousPlayhead = std::make_shared<std::optional<double>>();
    connect(&editor_, &EditorModel::playheadChanged, this, [this, previousPlayhead] {
        content_->markChanged(*previousPlayhead, editor_.playhead());
        // The cursor shows only while nothing plays.
        if (editor_.cursor() && previousPlayhead->has_value() != editor_.playhead().has_value())
            content_->markChanged(editor_.cursor(), std::nullopt);
        *previousPlayhead = editor_.playhead();
        followPlayhead();
    });
    auto previousCursor = std::make_shared<std::optional<double>>();
    connect(&editor_, &EditorModel::cursorChanged, this, [this, previousCursor] {
        content_->markChanged(*previousCursor, editor_.cursor());
        *previousCursor = editor_.cursor();
    });
    // Another sound or analysis can change the duration, and with it each position, both fields
    // and what the buttons allow.
    auto relayout = [this] {
        content_->analysisChanged();
        refreshFields();
        refreshButtons();
    };
    connect(&editor_, &EditorModel::analysisChanged, this, relayout);
    connect(&editor_, &EditorModel::itemChanged, this, relayout);
    connect(&hover_, &WaveHover::xChanged, this,
            [this](std::optional<qreal> before, std::optional<qreal> now) { content_->hoverChanged(before, now); });
    // The scroll bar, the wheel and scrollTo() all change this one value, so this connection
    // catches each of them.
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { content_->seenChanged(); });
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, [this] { content_->update(); });
    connect(&ThemeStore::shared(), &ThemeStore::appearanceChanged, this, [this] { content_->update(); });

    // No signal has come yet, so the first state is taken from the model by hand.
    content_->analysisChanged();
    refreshFields();
    refreshButtons();
}

WaveformEditor::~WaveformEditor()
{
    // Hiding the children on the way out must not reach the view state, which is gone by then.
    tracker_->setOnMove({});
    // Both callbacks capture this widget and use members that are destroyed before the base class
    // deletes the children.
    tracker_->setOnZoom({});
    scroll_->viewport()->removeEventFilter(this);
    // A line edit that loses focus reports that editing has finished, which would otherwise write
    // to the model and refresh the fields in the middle of destruction.
    startField_->disconnect(this);
    endField_->disconnect(this);
    disconnect(&editor_, nullptr, this, nullptr);
}

QWidget* WaveformEditor::wave() const { return content_; }
QWidget* WaveformEditor::startHandle() const { return content_->startHandle(); }
QWidget* WaveformEditor::endHandle() const { return content_->endHandle(); }

// The content x at the left edge of the view; adding it turns a viewport position into a content
// position.
qreal WaveformEditor::scrollX() const { return scroll_->horizontalScrollBar()->value(); }

qreal WaveformEditor::viewport() const { return scroll_->viewport()->width(); }

// Builds one labelled field and hands it back twice: the capsule for the toolbar as the result,
// the line edit through field. It has to run for both fields before refreshFields() does.
QWidget* WaveformEditor::timeField(const QString& label, QLineEdit*& field, bool isStart)
{
    auto* capsule = new GlassCard(-1, this);
    capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(capsule);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(ViewKit::label(label, Typography::font(Typography::Style::caption), ViewKit::Tone::secondary));
    field = new QLineEdit(capsule);
    field->setFixedWidth(timeFieldWidth);
    field->setFixedHeight(18);
    field->setTextMargins(0, 0, 0, 0);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    mono.setWeight(QFont::Medium);
    field->setFont(mono);
    ViewKit::frameless(field, -1, capsule);
    // The handler runs long after this call has returned, so it captures a copy of the pointer and
    // not the reference parameter.
    QLineEdit* edit = field;
    connect(field, &QLineEdit::editingFinished, this, [this, edit, isStart] {
        bool ok = false;
        // The same default locale formats the values in refreshFields(), so a text with its group
        // and decimal signs, such as "7,201.00" in English, reads back as 7201.
        const double value = QLocale().toDouble(edit->text().trimmed(), &ok);
        if (ok) {
            // The end that was not typed goes in as absent, so the model can tell which one the
            // user set.
            if (isStart)
                editor_.setRange(value, std::nullopt);
            else
                editor_.setRange(std::nullopt, value);
        }
        // Text that does not parse gives way to the value again.
        edit->setModified(false);
        // With the modified mark cleared first, this also rewrites a field that still has the
        // focus, as after Return, and shows the value the model settled on.
        refreshFields();
    });
    row->addWidget(field);
    row->addWidget(ViewKit::label(QStringLiteral("s"), Typography::font(Typography::Style::caption),
                                  ViewKit::Tone::secondary));
    return capsule;
}

void WaveformEditor::refreshFields()
{
    const QLocale locale;
    // A field the user is typing in keeps the text until it is committed.
    if (!startField_->hasFocus() || !startField_->isModified())
        startField_->setText(locale.toString(editor_.start(), 'f', 2));
    if (!endField_->hasFocus() || !endField_->isModified())
        endField_->setText(locale.toString(editor_.end(), 'f', 2));
    // Each field is as wide as the longest time it can show, the sound's length ("7,201.00"), so
    // no digit of an hour's times is scrolled out of sight.
    const QStringList texts = {locale.toString(editor_.duration(), 'f', 2), startField_->text(), endField_->text()};
    for (QLineEdit* field : {startField_, endField_})
        ViewKit::fitField(field, texts, timeFieldWidth);
}

void WaveformEditor::refreshButtons()
{
    zoomSelection_->setEnabled(editor_.duration() > 0);
    // A little above 1, so that a zoom that misses 1 by rounding still counts as the whole sound:
    // 1.005 leaves the button off and the scroll bar hidden.
    showWhole_->setEnabled(zoom_ > 1.01);
    const bool scrolls = zoom_ > 1.01;
    scroll_->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The scroll bar goes under the ruler, never over it.
    scroll_->setFixedHeight(blockHeight + (scrolls ? scroll_->horizontalScrollBar()->sizeHint().height() : 0));
}

void WaveformEditor::layoutContent()
{
    const int view = std::max(1, scroll_->viewport()->width());
    // The width carries the zoom: a view of 600 at 2.5 gives 1500. It never falls below the view,
    // and the limit of 1 covers a view that has no width yet.
    const int width = std::max(view, int(std::lround(view * zoom_)));
    content_->resize(width, blockHeight - 2);
    // The tracker lies over the view and not over the content, so it stays in place while the wave
    // scrolls beneath it.
    tracker_->setGeometry(scroll_->viewport()->rect());
    // A resize can move the right edge of the view without changing the scroll value, so the hover
    // label is checked here too.
    content_->seenChanged();
}

void WaveformEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

bool WaveformEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport()) {
        // The viewport can change size without this widget doing so, for instance when the scroll
        // bar appears.
        if (event->type() == QEvent::Resize) {
            layoutContent();
        } else if (event->type() == QEvent::Wheel) {
            // Sideways scrolling (or Shift with the wheel) moves the wave; a plain vertical wheel
            // belongs to the page around it. Zoom scrolling with Ctrl or Alt never gets here.
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPoint pixels = wheel->pixelDelta();
            const QPoint angle = wheel->angleDelta();
            // Touchpads report pixels, which are used as they are; a wheel reports angles, where
            // the usual notch of 120 becomes 60 points.
            const QPoint raw = !pixels.isNull() ? pixels : angle * 60 / 120;
            const bool sideways = std::abs(raw.x()) > std::abs(raw.y());
            if (!sideways && !(wheel->modifiers() & Qt::ShiftModifier)) {
                // Returning true keeps the scroll area from handling the wheel, while the ignored
                // event is still offered to the parents, so the page can scroll.
                event->ignore();
                return true;
            }
            QScrollBar* bar = scroll_->horizontalScrollBar();
            // A positive delta moves towards the start. With Shift the vertical part is used: from
            // 300, one notch down gives -60 and leads to 360. The bar holds the value within its
            // range.
            bar->setValue(bar->value() - (sideways ? raw.x() : raw.y()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WaveformEditor::scrollTo(qreal x)
{
    // Negative targets become 0 here, and the scroll bar cuts off what lies past its maximum. That
    // maximum follows the content's width, so a new width has to be set before this is called.
    scroll_->horizontalScrollBar()->setValue(int(std::lround(std::max<qreal>(0, x))));
}

void WaveformEditor::zoomBy(double factor, qreal x)
{
    // Worked out from the zoom and scroll still in force, then applied in order: zoom, buttons,
    // width, scroll. Scrolling before the resize would be cut off at the old range. Doubling from
    // 1 around x 300 in an unscrolled view of 600 moves that time to 600, so scrolling to 300
    // keeps it in place.
    const auto step = WaveGeometry::zoomBy(zoom_, factor, x, scrollX(), viewport());
    if (!step)
        return;
    zoom_ = step->zoom;
    refreshButtons();
    layoutContent();
    scrollTo(step->scrollTo);
}

void WaveformEditor::zoomToSelection()
{
    // In a view of 600 and a sound of 10 s, a selection from 2 s to 4 s takes a zoom of 4: the
    // content is 2400 wide, the selection covers 480 to 960, and scrolling to 420 centres it.
    const auto step = WaveGeometry::zoomToSelection(editor_.start(), editor_.end(), editor_.duration(), viewport());
    zoom_ = step.zoom;
    refreshButtons();
    layoutContent();
    scrollTo(step.scrollTo);
}

void WaveformEditor::showWholeSound()
{
    // Set directly and not through a factor, so it lands on exactly 1 from any zoom;
    // refreshButtons() then turns this button off and hides the scroll bar.
    zoom_ = 1;
    refreshButtons();
    layoutContent();
    scrollTo(0);
}

// Runs at each change of the playhead. Without a target the view stays where it is, so the user's
// own scroll position is left alone in that case.
void WaveformEditor::followPlayhead()
{
    const double d = WaveGeometry::timeSpan(editor_.duration());
    if (auto target = WaveGeometry::followTime(editor_.playhead(), d, content_->width(), scrollX(), viewport()))
        scrollTo(*target);
}
