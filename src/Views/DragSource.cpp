/*
 * Starts file drags out of widgets and draws the chips shown under the pointer. A left press arms
 * the widget, and the first move after it asks files_ for the files and passes the resulting task
 * to dragWhenReady. That coroutine waits while Escape can cancel, then picks the single row chip
 * or the fanned stack. Both ways build a QDrag with URLs, text and a picture, and end in run, the
 * one place where a drag is executed or given to the installed runner. The runner is shared by the
 * whole program.
 */
#include "Views/DragSource.h"

#include "Views/Style/Brand.h"
#include "Views/Style/Glass.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>
#include <memory>

namespace {

constexpr int chipHeight = 32;
constexpr int maxTextWidth = 220;

// One runner serves the whole program. It is a function static, so it is built on first use and
// stays empty, meaning a normal drag, until setRunner fills it.
DragSource::Runner& runner()
{
    static DragSource::Runner r;
    return r;
}

QFont chipFont() { return Typography::system(13, QFont::DemiBold); }

} // namespace

DragSource::DragSource(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::OpenHandCursor);
    // The widget paints nothing itself, so the tile below stays visible through it.
    setAttribute(Qt::WA_NoSystemBackground);
}

DragSource::DragSource(Files files, QWidget* parent) : DragSource(parent) { files_ = std::move(files); }

void DragSource::setRunner(Runner r) { runner() = std::move(r); }

// QDrag::exec returns only when the drag is over and handles events meanwhile, so widgets may be
// gone when this returns. Callers must check before they touch their own members again.
void DragSource::run(QDrag* drag, Qt::DropActions actions)
{
    if (runner())
        runner()(drag, actions);
    else
        drag->exec(actions, Qt::CopyAction);
}

void DragSource::dragFile(QWidget* from, const QString& path, const QString& name)
{
    // There is no matching delete because Qt disposes of a QDrag after running it. It must
    // therefore be made with new, never on the stack.
    auto* drag = new QDrag(from);
    drag->setMimeData(mimeData({QUrl::fromLocalFile(path)}));
    drag->setPixmap(DragChip::render(name, from->devicePixelRatioF()));
    // A hot spot is measured from the picture's top left corner. Negative values put the pointer
    // outside the picture, up and left of it, so it doesn't cover the name.
    drag->setHotSpot(QPoint(-10, -4));
    run(drag, Qt::CopyAction);
}

QString DragSource::chipText(const QString& label, int count)
{
    return count < 2 ? label : QString::number(count) + QStringLiteral(" sounds");
}

// Sizes are worked out in logical pixels and scaled only for the pixmap. A text 100.3 wide is
// rounded up to 101, so w is 145, and at a ratio of 2 the pixmap has 290 by 64 device pixels. The
// 44 extra are the 34 before the text, which hold the symbol, and 10 after it. A text wider than
// 220 gives w = 264 and is elided.
QPixmap DragSource::chip(const QString& label, int count, qreal dpr)
{
    const QString text = chipText(label, count);
    const QFont font = chipFont();
    const QFontMetricsF fm(font);
    const qreal textWidth = std::min<qreal>(std::ceil(fm.horizontalAdvance(text)), maxTextWidth);
    const int w = int(textWidth) + 44;
    QPixmap pixmap(QSize(int(std::ceil(w * dpr)), int(std::ceil(chipHeight * dpr))));
    // Set before the painter is opened, so all drawing below uses logical coordinates.
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it must be cleared for the corners to be
    // see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(0, 0, w, chipHeight);
    QLinearGradient gradient(r.topLeft(), r.topRight());
    gradient.setColorAt(0.0, QColor::fromRgbF(0.24f, 0.78f, 1.0f));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.40f, 0.48f, 1.0f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.68f, 0.42f, 1.0f));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    // The inset of 1 keeps the smoothed edge inside the picture. The shape is then 30 high, so a
    // radius of 16 gives fully round ends.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 16, 16);
    Symbols::paint(p, QStringLiteral("waveform"), QRectF(12, (chipHeight - 14) / 2.0, 16, 14), Qt::white,
                   Symbols::Weight::bold);
    p.setPen(Qt::white);
    p.setFont(font);
    const qreal th = fm.height();
    p.drawText(QRectF(34, (chipHeight - th) / 2, w - 44, th), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(text, Qt::ElideRight, w - 44));
    return pixmap;
}

// The offset d runs 0, 4, 8, 12 and then stays at 12. With p at (100, 100) the first frame starts
// at (110, 104), and the fourth and all later ones at (122, 116). A count of 0 gives an empty
// list.
QList<QRect> DragSource::itemFrames(const QPoint& p, const QSize& chipSize, int count)
{
    QList<QRect> frames;
    for (int i = 0; i < count; ++i) {
        const int d = 4 * std::min(i, 3);
        frames << QRect(QPoint(p.x() + 10 + d, p.y() + 4 + d), chipSize);
    }
    return frames;
}

// Passing (-10, -4) cancels the offset that itemFrames adds, so the first chip lands on (0, 0).
// For three files and a chip of 145 by 32 the last frame starts at (8, 8) and the picture is 153
// by 40 logical pixels. A count below 1 is drawn as one chip, and hotSpot may be null.
QPixmap DragSource::fannedChips(const QPixmap& chipImage, int count, QPoint* hotSpot)
{
    const qreal dpr = chipImage.devicePixelRatio();
    const QSize logical = (QSizeF(chipImage.size()) / dpr).toSize();
    // Frames relative to the first chip's corner.
    QList<QRect> frames = itemFrames(QPoint(-10, -4), logical, std::max(1, count));
    QRect bounds;
    for (const QRect& f : frames)
        bounds |= f;
    // QRect::right and bottom name the last pixel inside the rectangle, so 1 is added to get the
    // width and height.
    QPixmap out((QSizeF(bounds.right() + 1, bounds.bottom() + 1) * dpr).toSize());
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Back to front, so the first file's chip lies on top.
    for (qsizetype i = frames.size() - 1; i >= 0; --i)
        p.drawPixmap(frames[i].topLeft(), chipImage);
    if (hotSpot)
        *hotSpot = QPoint(0, 0);
    return out;
}

// The caller owns the result until it hands it to a QDrag, which takes it over. A URL that isn't a
// local file adds an empty line to the text.
QMimeData* DragSource::mimeData(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    QStringList paths;
    for (const QUrl& url : urls)
        paths << url.toLocalFile();
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

void DragSource::mousePressEvent(QMouseEvent* event)
{
    // The press is taken here, so it never reaches the tile behind.
    event->accept();
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        started_ = false;
    }
}

void DragSource::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    pressed_ = false;
    started_ = false;
}

// No minimum distance is asked for: the first move with the left button down starts the drag.
// started_ blocks further moves from starting a second one until the next press or release.
void DragSource::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!pressed_ || started_ || !(event->buttons() & Qt::LeftButton))
        return;
    started_ = true;
    startDrag(event->position().toPoint());
}

void DragSource::startDrag(const QPoint& at)
{
    Q_UNUSED(at);
    if (!files_)
        return;
    // The drag may run its own event loop inside dragWhenReady, and this widget can be deleted in
    // it. The guarded pointer tells whether pressed_ may still be written.
    QPointer<DragSource> self(this);
    auto prepared = files_();
    dragWhenReady(this, std::move(prepared), cancel_, Look::fanned);
    // Cleared here because the drag takes over the mouse, so the release may never reach
    // mouseReleaseEvent.
    if (self)
        pressed_ = false;
}

namespace {

// Calls cancel on Escape pressed anywhere in the program while it lives, and keeps that key from
// everything else.
class EscapeWatch : public QObject {
public:
    explicit EscapeWatch(std::function<void()> cancel)
        : cancel_(std::move(cancel))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ShortcutOverride before the key press. Accepting it keeps Escape from firing a
        // shortcut, and cancel_ waits for the KeyPress so that one press cancels once. Repeats of
        // a held key are swallowed without another call, and Escape with a modifier passes
        // through.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                event->accept();
                if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                    cancel_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> cancel_;
};

} // namespace

// A QCoro task starts running at once, so this one has ended when the caller gets it.
// dragWhenReady then drags without waiting.
QCoro::Task<DragFiles> DragSource::ready(DragFiles files)
{
    co_return files;
}

bool DragSource::leftButtonHeld()
{
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

// The parameters are taken by value because the coroutine can outlive the call that started it.
// References to the caller's objects could dangle after the wait.
QCoro::Task<> DragSource::dragWhenReady(QPointer<QWidget> from, QCoro::Task<DragFiles> prepared,
                                        std::function<void()> cancel, Look look)
{
    std::unique_ptr<EscapeWatch> escape;
    if (!prepared.isReady() && cancel)
        escape = std::make_unique<EscapeWatch>(std::move(cancel));
    const DragFiles files = co_await prepared;
    // Dropped before the drag runs, so Escape during the drag itself reaches Qt and ends that
    // drag.
    escape.reset();
    // from may have been deleted during the wait, and a cancelled preparation ends without files.
    if (!from || files.urls.isEmpty())
        co_return;
    // The row chip shows one name, so two or more files get the fanned stack even with Look::row.
    if (look == Look::row && files.urls.size() == 1)
        dragFile(from, files.urls.first().toLocalFile(), files.label);
    else
        dragFiles(from, files);
}

void DragSource::dragOut(QWidget* from, AppModel& model, QCoro::Task<DragFiles> prepared, Look look)
{
    // The returned task isn't kept. The coroutine goes on without it and holds its own copies of
    // what it needs.
    dragWhenReady(from, std::move(prepared), cancelOf(model), look);
}

std::function<void()> DragSource::cancelOf(AppModel& model)
{
    return [app = QPointer<AppModel>(&model)] {
        if (app)
            app->cancelDrag();
    };
}

void DragSource::dragFiles(QWidget* from, const DragFiles& files)
{
    if (files.urls.isEmpty())
        return;
    const qreal dpr = from->devicePixelRatioF();
    QPoint hot;
    const QPixmap picture = fannedChips(chip(files.label, int(files.urls.size()), dpr), int(files.urls.size()), &hot);
    auto* drag = new QDrag(from);
    drag->setMimeData(mimeData(files.urls));
    drag->setPixmap(picture);
    // The chips hang 10 px right and 4 px below the pointer.
    drag->setHotSpot(QPoint(-10, -4));
    // Copies in every context, so file managers and editors never move a staged file away.
    run(drag, Qt::CopyAction);
}

// ---- DragChip

namespace {
constexpr int chipPadH = 14;
constexpr int chipPadV = 8;
constexpr int chipSpacing = 8;
} // namespace

DragChip::DragChip(const QString& name, QWidget* parent) : QWidget(parent), name_(name)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// Everything is rounded up so that the name fits without being elided at this size. With a symbol
// side of 16 and a name 80.2 wide the width is 28 + 16 + 8 + 80.2 = 132.2, so 133. Unlike
// DragSource::chip, this sets no upper limit.
QSize DragChip::sizeHint() const
{
    const QFontMetricsF fm(chipFont());
    const qreal side = Symbols::sideFor(13);
    return QSize(int(std::ceil(chipPadH * 2 + side + chipSpacing + fm.horizontalAdvance(name_))),
                 int(std::ceil(chipPadV * 2 + std::max(side, fm.height()))));
}

QPixmap DragChip::render(const QString& name, qreal dpr)
{
    DragChip chipWidget(name);
    chipWidget.resize(chipWidget.sizeHint());
    QPixmap pixmap(chipWidget.size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    // The qualified call is needed because the static render of this class hides QWidget's.
    // DrawChildren alone leaves out the window background, so the area around the capsule stays
    // transparent.
    chipWidget.QWidget::render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

// Uses the same paddings, symbol side and font as sizeHint. Change both together, or names get cut
// off or sit off centre.
void DragChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::gradient(QRectF(rect())));
    p.drawPath(Glass::capsule(QRectF(rect())));
    const qreal side = Symbols::sideFor(13);
    Symbols::paint(p, QStringLiteral("waveform"), QRectF(chipPadH, (height() - side) / 2, side, side), Qt::white,
                   Symbols::Weight::bold);
    p.setPen(Qt::white);
    p.setFont(chipFont());
    const qreal x = chipPadH + side + chipSpacing;
    p.drawText(QRectF(x, 0, width() - x - chipPadH, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(chipFont()).elidedText(name_, Qt::ElideRight, width() - x - chipPadH));
}
