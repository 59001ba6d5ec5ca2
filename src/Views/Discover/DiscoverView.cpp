/*
 * Draws the sound search screen from the state of a DiscoverFlow it owns and turns clicks into
 * calls on that flow. The constructor builds the fixed parts once: search bar, topic tiles and
 * selection bar. The flow's changed signal leads to refresh(), which shows the tiles or, in
 * results mode, has rebuildResults() replace the whole list. Preview changes take a shorter way:
 * followPreview() updates only the buttons concerned, found through previews_. Handlers in rows
 * capture copies of the sounds and ids they need, because a row lasts only until the next rebuild.
 */
#include "Views/Discover/DiscoverView.h"

#include "Platform/Text.h"

#include "Views/Editor/WavePieces.h"
#include "Views/Style/Brand.h"
#include "Views/Style/FlowLayout.h"
#include "Views/Style/Glass.h"
#include "Views/Style/GlassChip.h"
#include "Views/Style/Spinner.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"
#include "Views/FocusRules.h"
#include "Views/ViewKit.h"
#include "Views/Style/FocusRing.h"
#include "Views/ToolTips.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <tuple>
#include <utility>

namespace {

QLabel* text(const QString& value, const QFont& font, ViewKit::Tone tone = ViewKit::Tone::primary)
{
    return ViewKit::label(value, font, tone);
}

QFont bold(qreal size) { return Typography::system(size, QFont::Bold); }

// A symbol drawn in a brush, as a plain clickable button. The brush is asked for at each paint,
// from the button's palette of the moment, so a switch of appearance or theme redraws it.
class SymbolButton : public QAbstractButton {
public:
    using Brush = std::function<QBrush(const QPalette&)>;

    SymbolButton(QString symbol, int side, Brush brush, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , symbol_(std::move(symbol))
        , brush_(std::move(brush))
    {
        setFixedSize(side, side);
        side_ = side;
        setCursor(Qt::PointingHandCursor);
        connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, this, qOverload<>(&QWidget::update));
    }

    // Room around the symbol for the focus ring, for a button Tab stops at.
    void makeRoomForRing()
    {
        // The size is computed from side_, not from the current size, so a second call does not
        // grow the button further. paintEvent() takes the room off again, and the symbol keeps its
        // side.
        ringRoom_ = int(FocusRing::width) + 3;
        setFixedSize(side_ + 2 * ringRoom_, side_ + 2 * ringRoom_);
    }

    static Brush secondary()
    {
        return [](const QPalette& palette) { return QBrush(ViewKit::secondary(palette)); };
    }
    static Brush tertiary()
    {
        return [](const QPalette& palette) { return QBrush(ViewKit::tertiary(palette)); };
    }
    static Brush gradient()
    {
        return [](const QPalette&) { return QBrush(Brand::gradient()); };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.6);
        Symbols::paint(p, symbol_, QRectF(rect()).adjusted(ringRoom_, ringRoom_, -ringRoom_, -ringRoom_),
                       brush_(palette()));
        if (hasFocus())
            FocusRing::paint(p, rect(), -1, ThemeStore::isDarkPalette(palette()));
    }

private:
    QString symbol_;
    Brush brush_;
    int side_ = 0;
    int ringRoom_ = 0;
};

// A rounded panel on thin glass, for rows.
class RowCard : public QWidget {
public:
    explicit RowCard(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Glass::Style style;
        style.dark = ThemeStore::isDarkPalette(palette());
        style.thin = true;
        // The panel stops 1 pixel inside the widget at the left, top and right and 3 at the
        // bottom. The rows' content margins of 10 above and 12 below make up for this: 9 pixels
        // remain inside the panel at top and bottom alike.
        Glass::paint(p, Glass::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -3), 16), style);
    }
};

// A library row that can be dragged out of the application: a drag that travels the system's
// drag distance from a press carries the sound's file as a copy, under the library's chip.
class LocalRowCard : public RowCard {
public:
    LocalRowCard(SoundItem item, std::function<void(QWidget*, const SoundItem&)> dragOut)
        : item_(std::move(item))
        , dragOut_(std::move(dragOut))
    {
        setObjectName(QStringLiteral("localRow"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The event is not handed to QWidget, which would ignore it. Accepted here, the press
        // makes this card the receiver of the moves and the release that follow.
        if (event->button() == Qt::LeftButton)
            pressAt_ = event->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // No drag starts without a remembered left press, with the button already up, or before
        // the distance is reached. The distance is the sum of both axes: with a system value of
        // 10, a move of 6 across and 5 down counts 11 and starts it.
        if (!pressAt_ || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        // Forgotten before the drag starts, so further moves of the same press cannot start a
        // second one.
        pressAt_.reset();
        if (dragOut_)
            dragOut_(this, item_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { pressAt_.reset(); }

private:
    SoundItem item_;
    std::function<void(QWidget*, const SoundItem&)> dragOut_;
    std::optional<QPoint> pressAt_;
};

QString times(const QString& format, qint64 n) { return format.arg(n); }

// An orange capsule naming a licence that asks for credit; its colours keep 4.5:1 in either
// appearance.
class CreditBadge : public QLabel {
public:
    explicit CreditBadge(const QString& title)
        : QLabel(title)
    {
        setFont(Typography::system(10, QFont::DemiBold));
        setContentsMargins(6, 2, 6, 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Paints the whole label itself and does not call QLabel, which still supplies the size
        // from text, font and margins. The orange fill has an alpha of 56 / 255, about 22 %, in
        // dark appearance and 46 / 255, about 18 %, in light.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = ThemeStore::isDarkPalette(palette());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 149, 0, dark ? 56 : 46));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setPen(dark ? QColor(0xff, 0xb8, 0x4d) : QColor(0x96, 0x4b, 0x00));
        p.setFont(font());
        p.drawText(contentsRect(), Qt::AlignCenter, text());
    }
};

// The preview button of a result row: play; a turning arc around a stop square while the preview
// loads; stop while it plays. A click asks the previewer, which stops a loading or playing preview.
class PreviewButton : public QAbstractButton {
public:
    enum class State { idle, loading, playing };

    explicit PreviewButton(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("preview"));
        // The same help text in every state: the symbol tells play from stop.
        setToolTip(QStringLiteral("Preview"));
        // The symbol, with room around it for the focus ring.
        setFixedSize(30 + 2 * ringRoom, 30 + 2 * ringRoom);
        setCursor(Qt::PointingHandCursor);
        timer_.setInterval(Spinner::frameMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // An angle in degrees that wraps at 360, so it stays small however long a preview
            // loads.
            phase_ = (phase_ + Spinner::step) % 360;
            update();
        });
        // state_ already is idle here; the second argument lets the call past the early return, so
        // that the property is set from the start.
        show(State::idle, true);
    }

    void setState(State state) { show(state, false); }
    State state() const { return state_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus())
            FocusRing::paint(p, rect(), -1, ThemeStore::isDarkPalette(palette()));
        const QRectF r = QRectF(rect()).adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom);
        if (state_ != State::loading) {
            Symbols::paint(p, state_ == State::playing ? QStringLiteral("stop.circle.fill")
                                                       : QStringLiteral("play.circle.fill"),
                           r, Brand::gradient());
            return;
        }
        QPen pen(ViewKit::secondary(palette()), 2.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from the right. The
        // negative start makes the arc turn clockwise as phase_ grows, and 270 * 16 spans three
        // quarters of the circle: phase 90 starts at -1440, the bottom of the ring.
        p.drawArc(r.adjusted(3, 3, -3, -3), -phase_ * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ViewKit::secondary(palette()));
        // The 9 by 9 square is moved by half its side, so that its middle falls on the middle of
        // the ring.
        p.drawRoundedRect(QRectF(0, 0, 9, 9).translated(r.center() - QPointF(4.5, 4.5)), 2, 2);
    }

private:
    // Every change of state passes here, so symbol, property and timer agree. The name hides
    // QWidget::show() for a PreviewButton, so that one must be called through a QWidget pointer.
    void show(State state, bool always)
    {
        if (state == state_ && !always)
            return;
        state_ = state;
        // Indexed by the value of State, so the order must match the enum.
        static const char* names[] = {"idle", "loading", "playing"};
        setProperty("previewState", QString::fromLatin1(names[int(state)]));
        // The timer runs only while loading, so rows at rest do not keep repainting.
        if (state == State::loading)
            timer_.start();
        else
            timer_.stop();
        update();
    }

    // The ring and a gap that keeps it off the symbol's gradient.
    static constexpr int ringRoom = int(FocusRing::width) + 3;
    State state_ = State::idle;
    QTimer timer_;
    int phase_ = 0;
};

// The sounds the previewer plays and loads now (playing first).
std::pair<std::optional<QString>, std::optional<QString>> previewIDs(const DiscoverFlow::Services& services)
{
    // A service that is not set counts as nothing playing or loading.
    return {services.playingID ? services.playingID() : std::nullopt,
            services.loadingID ? services.loadingID() : std::nullopt};
}

PreviewButton::State previewState(const QString& id, const std::optional<QString>& playing,
                                  const std::optional<QString>& loading)
{
    // An empty optional equals no string, so without a preview every row is idle. Loading is
    // tested first and wins when both name the same sound.
    return id == loading ? PreviewButton::State::loading
         : id == playing ? PreviewButton::State::playing
                         : PreviewButton::State::idle;
}

// A capsule that floats over the list: the window's colour under the glass, so rows do not show
// through it.
class FloatingBar : public QWidget {
public:
    explicit FloatingBar(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Glass::capsule(QRectF(rect()).adjusted(1, 1, -1, -3));
        p.fillPath(shape, palette().color(QPalette::Window));
        Glass::Style style;
        style.dark = ThemeStore::isDarkPalette(palette());
        Glass::paint(p, shape, style);
    }
};

} // namespace

// DiscoverView -------------------------------------------------------------------------------------

DiscoverView::DiscoverView(DiscoverFlow::Services services, QWidget* parent)
    : QWidget(parent)
    , flow_(new DiscoverFlow(std::move(services), this))
{
    // The results are rebuilt on each change: their controls carry keys, and the focus stays
    // with the control of the same key (and scrolls into view when Tab brings it from outside).
    FocusRules::install();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(ViewKit::thinScrollBars());
    // A page: Tab goes to what it shows (and scrolls it into view); its keys reach it from there.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // Made without a parent; setWidget() below gives it to the scroll area, which then owns it.
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(32, 18, 32, 36);
    column_ = new QWidget(page);
    // The column grows with the window up to 940 pixels, reached at a page width of 1004 with the
    // two margins of 32; beyond that the stretches on both sides take up the rest.
    column_->setMaximumWidth(940);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);
    stack->addWidget(buildSearchBar());
    // The browse page and the results share the column; refresh() shows one of them at a time.
    browse_ = buildBrowse();
    stack->addWidget(browse_);
    results_ = new QWidget(column_);
    resultsLayout_ = new QVBoxLayout(results_);
    resultsLayout_->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(results_);
    stack->addStretch(1);
    centring->addStretch(0);
    centring->addWidget(column_, 1);
    centring->addStretch(0);
    scroll_->setWidget(page);
    scroll_->viewport()->setAutoFillBackground(false);
    // setWidget() turns the page's background filling on, so it has to be switched off again
    // afterwards.
    page->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    // The selection bar stays at the bottom while sounds are ticked.
    selectionBar_ = new FloatingBar(this);
    // The bar is a child of the view and in no layout, so that it can float over the list;
    // resizeEvent() places it.
    auto* bar = new QHBoxLayout(selectionBar_);
    bar->setContentsMargins(20, 12, 20, 12);
    bar->setSpacing(12);
    selectedCount_ = text(QString(), Typography::font(Typography::Style::callout, QFont::DemiBold));
    bar->addWidget(selectedCount_);
    auto* clear = new GlassButton(QStringLiteral("Clear"), QString(), GlassButton::Kind::plain, selectionBar_);
    connect(clear, &QAbstractButton::clicked, this, [this] { flow_->setSelected({}); });
    bar->addWidget(clear);
    bar->addSpacing(20);
    bar->addStretch(1);
    bulkAdd_ = new GlassButton(QString(), QStringLiteral("plus"), GlassButton::Kind::prominent, selectionBar_);
    connect(bulkAdd_, &QAbstractButton::clicked, this, [this] { flow_->addSelected(); });
    bar->addWidget(bulkAdd_);
    selectionBar_->hide();

    // Connected only now, since refresh() uses the widgets built above, the selection bar
    // included.
    connect(flow_, &DiscoverFlow::changed, this, &DiscoverView::refresh);
    // Kept apart from changed, so that starting or stopping a preview does not rebuild the list.
    if (flow_->services().watchPreview)
        flow_->services().watchPreview(this, [this] { followPreview(); });
    refresh();
}

DiscoverView::~DiscoverView()
{
    // flow_ is a child and is destroyed by the QWidget destructor, after this class's own part is
    // gone. A change it announced then would call refresh() on members that no longer exist.
    flow_->disconnect(this);
}

QWidget* DiscoverView::buildSearchBar()
{
    auto* row = new QWidget(column_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    back_ = new GlassButton(QString(), QStringLiteral("chevron.left"), GlassButton::Kind::plain, row);
    back_->setCircle(true, 36);
    back_->setToolTip(QStringLiteral("Back to Discover"));
    connect(back_, &QAbstractButton::clicked, this, [this] { flow_->backToBrowse(); });
    layout->addWidget(back_);
    auto* capsule = new GlassCard(-1, row);
    auto* inside = new QHBoxLayout(capsule);
    inside->setContentsMargins(16, 12, 16, 12);
    inside->setSpacing(10);
    // The magnifier only marks the field: it lets clicks through, and is drawn like any enabled symbol.
    auto* magnifier = new SymbolButton(QStringLiteral("magnifyingglass"), 18, SymbolButton::secondary(), capsule);
    magnifier->setAttribute(Qt::WA_TransparentForMouseEvents);
    magnifier->setFocusPolicy(Qt::NoFocus);
    magnifier->setCursor(Qt::IBeamCursor);
    inside->addWidget(magnifier);
    field_ = new QLineEdit(capsule);
    field_->setPlaceholderText(QStringLiteral("Search sounds"));
    field_->setFont(Typography::font(Typography::Style::title3));
    ViewKit::frameless(field_, -1, capsule);
    // textEdited comes from the user's editing, not from setText(), so the text refresh() writes
    // is not sent back. In results mode each edit also rebuilds the list, which keeps the library
    // matches in step with the field.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& value) { flow_->setQuery(value); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { flow_->startSearch(flow_->query()); });
    inside->addWidget(field_, 1);
    spinner_ = new Spinner(16, capsule);
    inside->addWidget(spinner_);
    clear_ = new GlassButton(QString(), QStringLiteral("xmark.circle.fill"), GlassButton::Kind::plain, capsule);
    clear_->setCircle(true, 22);
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        // The query is cleared separately because backToBrowse() leaves it as it is; the back
        // button, which calls only that, keeps the text.
        flow_->setQuery(QString());
        flow_->backToBrowse();
    });
    inside->addWidget(clear_);
    layout->addWidget(capsule, 1);
    return row;
}

QWidget* DiscoverView::buildBrowse()
{
    auto* page = new QWidget(column_);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(text(QStringLiteral("Discover"), bold(30)));
    header->addWidget(text(QStringLiteral("Free sounds for any video, including monetized ones. No credit needed."),
                           Typography::font(Typography::Style::body), ViewKit::Tone::secondary));
    stack->addLayout(header);
    stack->addSpacing(6 - 22 + 22);
    stack->addWidget(text(QStringLiteral("Sound effects"), Typography::font(Typography::Style::title2, QFont::Bold)));
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(14 - 12);
    grid_->setVerticalSpacing(14 - 12);
    int index = 0;
    for (const Topic& topic : Topics::all()) {
        auto* tile = new TopicTile(topic, DiscoverFlow::tileColors(index++), page);
        // The topic is copied into the handler, which runs long after the loop has ended.
        connect(tile, &QAbstractButton::clicked, this, [this, topic] { flow_->open(topic); });
        tiles_.append(tile);
    }
    stack->addLayout(grid_);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    footer->addWidget(new SymbolButton(QStringLiteral("internaldrive.fill"), 16, SymbolButton::gradient(), page));
    footer->addWidget(text(QStringLiteral("Press Add on a sound to save it on this computer. Saved sounds work offline."),
                           Typography::font(Typography::Style::callout), ViewKit::Tone::secondary));
    footer->addStretch(1);
    stack->addLayout(footer);
    placeTiles();
    return page;
}

void DiscoverView::placeTiles()
{
    // Without a width yet, 876 is assumed, which gives (876 + 14) / 224 = 3 columns.
    const int width = column_->width() > 0 ? column_->width() : 876;
    const int columns = DiscoverFlow::tileColumns(width);
    // A resize that leaves the number of columns unchanged moves nothing.
    if (columns == columns_)
        return;
    columns_ = columns;
    // Taken out of the layout first, so that no tile is placed twice. removeWidget() neither
    // deletes the tile nor changes its parent.
    for (TopicTile* tile : tiles_)
        grid_->removeWidget(tile);
    // Row by row from the left: with 3 columns, tile 7 goes to row 2, column 1, all counted from
    // 0.
    for (int i = 0; i < tiles_.size(); ++i)
        grid_->addWidget(tiles_[i], i / columns, i % columns);
    // Unused columns are set back to 0, otherwise going from 4 columns to 3 would leave an empty
    // fourth one taking its share. The loop reaches far enough, as the column ends at 940 pixels:
    // 954 / 224 = 4.
    for (int c = 0; c < 8; ++c)
        grid_->setColumnStretch(c, c < columns ? 1 : 0);
}

void DiscoverView::resizeEvent(QResizeEvent* event)
{
    // event is null when refresh() calls this to place the bar, so it may not be read here.
    QWidget::resizeEvent(event);
    placeTiles();
    // The bar leaves 32 pixels free on both sides until it reaches 700: a view of 600 gives a bar
    // of 536 at x 32, one of 1000 gives 700 at x 150. Its lower edge stays 14 above the bottom.
    const int barWidth = std::min(700, width() - 64);
    const int barHeight = selectionBar_->sizeHint().height();
    selectionBar_->setGeometry((width() - barWidth) / 2, height() - 14 - barHeight, barWidth, barHeight);
}

void DiscoverView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Sets the short switch to its default and announces a change, so refresh() runs each time the
    // view is shown.
    flow_->appeared();
    placeTiles();
}

void DiscoverView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    flow_->disappeared();
}

// Brings the fixed widgets in line with the flow's state. Calling it again without a change gives
// the same screen, though in results mode each call builds the rows anew.
void DiscoverView::refresh()
{
    const bool results = flow_->mode().isResults;
    back_->setVisible(results);
    // Written only when different: setText() moves the cursor to the end, which would disturb
    // typing in the middle of the text.
    if (field_->text() != flow_->query())
        field_->setText(flow_->query());
    spinner_->setVisible(flow_->isSearching());
    clear_->setVisible(!flow_->query().isEmpty());
    browse_->setVisible(!results);
    results_->setVisible(results);
    if (results)
        rebuildResults();
    const auto count = flow_->selected().size();
    selectionBar_->setVisible(count > 0);
    if (count > 0) {
        selectedCount_->setText(times(QStringLiteral("%1 selected"), count));
        // The button stays locked while a bulk add runs, also one begun before this view existed.
        bulkAdd_->setEnabled(!flow_->bulkAdding());
        bulkAdd_->setBusy(flow_->bulkAdding());
        bulkAdd_->setText(flow_->bulkAdding() ? QStringLiteral("Adding…")
                                              : times(QStringLiteral("Add %1 to Library"), count));
        selectionBar_->raise();
        // The texts above can change the size hint of the bar, so its place is worked out again.
        resizeEvent(nullptr);
    }
}

void DiscoverView::followPreview()
{
    // Only the sounds that were or now are playing or loading can look different. If A played and
    // B now loads, the buttons of A and B are touched and the other rows stay as they are.
    const auto [playing, loading] = previewIDs(flow_->services());
    QSet<QString> affected;
    for (const auto& id : {shownPlaying_, shownLoading_, playing, loading})
        if (id)
            affected.insert(*id);
    shownPlaying_ = playing;
    shownLoading_ = loading;
    // An id without a listed row gives a null pointer and is passed over. The cast holds because
    // resultRow() puts only PreviewButton objects into previews_.
    for (const QString& id : affected)
        if (auto* button = static_cast<PreviewButton*>(previews_.value(id).data()))
            button->setState(previewState(id, playing, loading));
}

void DiscoverView::rebuildResults()
{
    // The old buttons live on until deleteLater() takes effect, so they leave the map now and
    // followPreview() reaches only new ones.
    previews_.clear();
    // Read once before the rows are built, so that all of them show the same moment and
    // followPreview() later compares with what is on screen.
    std::tie(shownPlaying_, shownLoading_) = previewIDs(flow_->services());
    // The old content may hold the button whose click brought us here: it goes later.
    if (resultsList_) {
        resultsList_->hide();
        resultsList_->deleteLater();
    }
    resultsList_ = new QWidget(results_);
    auto* stack = new QVBoxLayout(resultsList_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(text(flow_->mode().title, bold(30)));
    if (!flow_->plan().summary.isEmpty())
        header->addWidget(text(QStringLiteral("Looking for: %1").arg(flow_->plan().summary),
                               Typography::font(Typography::Style::callout), ViewKit::Tone::secondary));
    stack->addLayout(header);

    auto* shortOnly = new Toggle(QStringLiteral("Short effects only (under 15 seconds)"), resultsList_);
    // Set before the signal is connected, so building the switch does not call setShortOnly().
    shortOnly->setChecked(flow_->shortOnly());
    connect(shortOnly, &QAbstractButton::toggled, this, [this](bool on) { flow_->setShortOnly(on); });
    FocusRules::setKey(shortOnly, QStringLiteral("discover.shortOnly"));
    stack->addWidget(shortOnly, 0, Qt::AlignLeft);

    const QList<SoundItem> matches = flow_->localMatches();
    if (!matches.isEmpty()) {
        auto* local = new QVBoxLayout;
        local->setSpacing(8);
        local->addWidget(new SymbolLabel(QStringLiteral("internaldrive"), QStringLiteral("On this computer"),
                                         Typography::font(Typography::Style::subheadline, QFont::DemiBold)));
        for (const SoundItem& item : matches)
            local->addWidget(localRow(item));
        stack->addLayout(local);
    }

    const QList<OnlineSound> list = flow_->results();
    block_ = DiscoverFlow::block(flow_->errorText().has_value(), flow_->isSearching(), list.isEmpty(), flow_->isTopUp());
    switch (block_) {
    case DiscoverFlow::Block::error: {
        stack->addSpacing(20);
        // errorText() holds a value here, since block() answers error only when there is one.
        auto* label = new SymbolLabel(QStringLiteral("exclamationmark.circle"), *flow_->errorText(),
                                      Typography::font(Typography::Style::body));
        label->setTone(ViewKit::Tone::secondary);
        stack->addWidget(label, 0, Qt::AlignHCenter);
        break;
    }
    case DiscoverFlow::Block::searching: {
        stack->addSpacing(20);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(new Spinner(16));
        row->addWidget(text(QStringLiteral("Searching…"), Typography::font(Typography::Style::body),
                            ViewKit::Tone::secondary));
        row->addStretch(1);
        stack->addLayout(row);
        break;
    }
    case DiscoverFlow::Block::nothingFound: {
        stack->addSpacing(20);
        auto* none = new QVBoxLayout;
        none->setSpacing(14);
        none->setAlignment(Qt::AlignHCenter);
        none->addWidget(new SymbolButton(QStringLiteral("magnifyingglass"), 40, SymbolButton::secondary()), 0,
                        Qt::AlignHCenter);
        none->addWidget(text(QStringLiteral("No Results for “%1”").arg(flow_->query()), bold(17)), 0, Qt::AlignHCenter);
        none->addWidget(text(QStringLiteral("Check the spelling or try a new search."),
                             Typography::font(Typography::Style::body), ViewKit::Tone::secondary),
                        0, Qt::AlignHCenter);
        if (!flow_->related().isEmpty()) {
            none->addWidget(text(QStringLiteral("Try"), Typography::font(Typography::Style::subheadline, QFont::DemiBold),
                                 ViewKit::Tone::secondary),
                            0, Qt::AlignHCenter);
            auto* chips = new QWidget;
            chips->setMaximumWidth(520);
            auto* flowLayout = new FlowLayout(10, chips);
            for (const QString& word : flow_->related()) {
                // The handler calls setQuery() first, so the field shows the chosen word;
                // startSearch() does not write the field.
                auto* chip = new GlassChip(word, std::nullopt, false, false, [this, word] {
                    flow_->setQuery(word);
                    flow_->startSearch(word);
                });
                FocusRules::setKey(chip, QStringLiteral("discover.related:") + word);
                flowLayout->addWidget(chip);
            }
            none->addWidget(chips, 0, Qt::AlignHCenter);
        }
        stack->addLayout(none);
        break;
    }
    // Also reached with an empty list while a top-up runs: there are no rows then, only the
    // heading with its spinner.
    case DiscoverFlow::Block::list: {
        auto* listStack = new QVBoxLayout;
        listStack->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(text(Text::counted(list.size(), QStringLiteral("sound"), QStringLiteral("sounds")),
                             Typography::font(Typography::Style::subheadline, QFont::DemiBold), ViewKit::Tone::secondary));
        head->addStretch(1);
        const auto selectable = flow_->selectable();
        if (!selectable.isEmpty()) {
            auto* all = new GlassButton(times(QStringLiteral("Select All %1"), selectable.size()), QString(),
                                        GlassButton::Kind::plain);
            all->setFont(Typography::font(Typography::Style::caption));
            all->setPadding(10, 4);
            FocusRules::setKey(all, QStringLiteral("discover.selectAll"));
            connect(all, &QAbstractButton::clicked, this, [this] {
                // Starts from the present ticks, so Select All adds to them, and asks selectable()
                // again at the click rather than using the list from the time of building.
                QSet<QString> ids = flow_->selected();
                for (const OnlineSound& s : flow_->selectable())
                    ids.insert(s.id);
                flow_->setSelected(ids);
            });
            head->addWidget(all);
        }
        if (flow_->isTopUp()) {
            head->addWidget(new Spinner(12));
            head->addWidget(text(QStringLiteral("looking for more online…"), Typography::font(Typography::Style::caption),
                                 ViewKit::Tone::tertiary));
        }
        listStack->addLayout(head);
        for (const OnlineSound& sound : list)
            listStack->addWidget(resultRow(sound));
        const auto more = DiscoverFlow::moreButton(flow_->shown(), flow_->localAll().size(), flow_->nextPage(),
                                                   flow_->pageCount(), flow_->isTopUp());
        if (more != DiscoverFlow::MoreButton::none) {
            listStack->addSpacing(4);
            auto* button = new GlassButton(more == DiscoverFlow::MoreButton::showMore
                                               ? QStringLiteral("Show More")
                                               : QStringLiteral("Search Online for More (slower)"));
            FocusRules::setKey(button, QStringLiteral("discover.more"));
            // The click belongs to the search this button was built for: topUpFromNetwork() drops
            // the outcome if another search has begun by then.
            const quint64 generation = flow_->generation();
            connect(button, &QAbstractButton::clicked, this, [this, more, generation] {
                if (more == DiscoverFlow::MoreButton::showMore)
                    flow_->showMore();
                else
                    flow_->topUpFromNetwork(generation);
            });
            listStack->addWidget(button);
        }
        stack->addLayout(listStack);
        break;
    }
    }
    // Room for the selection bar (14 above the bottom) over the end of the list.
    stack->addSpacing(selectionBar_->sizeHint().height() + 14 + 12);
    resultsLayout_->addWidget(resultsList_);
    // A widget made while its parent is already visible stays hidden until it is shown.
    resultsList_->show();
}

QWidget* DiscoverView::localRow(const SoundItem& item)
{
    auto* card = new LocalRowCard(item, flow_->services().dragOut);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 12);
    row->setSpacing(12);
    // A sound without a thumbnail gives an empty list, and the row still gets its fixed 54 by 24
    // wave area.
    QList<float> bins;
    if (item.thumbnail)
        for (float v : *item.thumbnail)
            bins.append(v);
    auto* wave = new MiniWaveform(bins, ThemeStore::shared().theme().tint);
    wave->setFixedSize(54, 24);
    row->addWidget(wave);
    row->addWidget(text(item.name, Typography::system(13, QFont::DemiBold)));
    row->addWidget(text(QString::asprintf("%.1f s", item.duration), Typography::font(Typography::Style::caption),
                        ViewKit::Tone::secondary));
    row->addStretch(1);
    auto* open = new GlassButton(QStringLiteral("Open"));
    FocusRules::setKey(open, QStringLiteral("discover.open:") + item.id.toString());
    // The item is copied into the handler, as the list in rebuildResults() is gone by the time of
    // the click.
    connect(open, &QAbstractButton::clicked, this, [this, item] {
        if (flow_->services().openInLibrary)
            flow_->services().openInLibrary(item);
    });
    row->addWidget(open);
    return card;
}

QWidget* DiscoverView::resultRow(const OnlineSound& sound)
{
    const auto& services = flow_->services();
    const bool inLibrary = flow_->isInLibrary(sound.id);
    const bool ticked = flow_->selected().contains(sound.id);

    auto* card = new RowCard;
    card->setObjectName(sound.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 12);
    row->setSpacing(12);

    // Being in the library comes before being ticked: such a sound shows a filled, faint and
    // disabled mark even when its id is still in selected().
    const SymbolButton::Brush tickBrush = inLibrary ? SymbolButton::tertiary()
                                          : ticked  ? SymbolButton::gradient()
                                                    : SymbolButton::secondary();
    auto* tick = new SymbolButton(inLibrary || ticked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                  20, tickBrush);
    tick->setObjectName(QStringLiteral("tick"));
    FocusRules::setKey(tick, QStringLiteral("discover.tick:") + sound.id);
    tick->makeRoomForRing();
    tick->setEnabled(!inLibrary);
    tick->setToolTip(inLibrary ? QStringLiteral("Already in your library") : QStringLiteral("Tick to add several at once"));
    // sound refers into a list of rebuildResults() that ends with that call; the handlers
    // therefore capture copies.
    const QString id = sound.id;
    connect(tick, &QAbstractButton::clicked, this, [this, id] { flow_->toggleSelected(id); });
    row->addWidget(tick);

    auto* play = new PreviewButton;
    FocusRules::setKey(play, QStringLiteral("discover.play:") + sound.id);
    // The previewer as rebuildResults read it, for every row.
    play->setState(previewState(sound.id, shownPlaying_, shownLoading_));
    const QUrl url = sound.url;
    connect(play, &QAbstractButton::clicked, this, [this, id, url] {
        if (flow_->services().preview)
            flow_->services().preview(id, url);
    });
    // Registers the button, so that followPreview() can change it without a rebuild.
    previews_.insert(id, play);
    row->addWidget(play);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    QLabel* title = text(sound.title, Typography::system(13, QFont::DemiBold));
    // A minimum of its own replaces the one a label takes from its text, so a long title can be
    // narrowed instead of forcing the row wider.
    title->setMinimumWidth(40);
    first->addWidget(title, 1);
    // Every licence that asks for credit (the ones "Hide sounds that need a credit" hides).
    if (sound.needsCredit()) {
        const QString name = sound.licenseName();
        // A licence named X gives “X · credit”, one without a name just “credit”.
        auto* badge = new CreditBadge((name.isEmpty() ? QString() : name + QStringLiteral(" · ")) + QStringLiteral("credit"));
        badge->setObjectName(QStringLiteral("badge"));
        first->addWidget(badge);
    }
    lines->addLayout(first);
    QString second = QString::asprintf("%.1f s", sound.duration);
    // At most three tags follow the length, for example “1.2 s · door, wood, slam”; without tags
    // the separator is left out too.
    if (!sound.tags.isEmpty())
        second += QStringLiteral(" · ") + sound.tags.mid(0, 3).join(QStringLiteral(", "));
    lines->addWidget(text(second, Typography::font(Typography::Style::caption), ViewKit::Tone::secondary));
    row->addLayout(lines, 1);
    row->addSpacing(8);

    // Adding and saving share one busy mark, so the spinner takes the place of both buttons until
    // the work ends and the change rebuilds the row.
    if (flow_->isBusy(sound.id)) {
        row->addWidget(new Spinner(18));
    } else {
        auto* add = new GlassButton(inLibrary ? QStringLiteral("Saved") : QStringLiteral("Add"),
                                    inLibrary ? QStringLiteral("checkmark") : QStringLiteral("plus"),
                                    GlassButton::Kind::prominent);
        add->setObjectName(QStringLiteral("add"));
        FocusRules::setKey(add, QStringLiteral("discover.add:") + sound.id);
        // Only adding is locked for a library sound; the button for saving to the folder stays
        // enabled.
        add->setEnabled(!inLibrary);
        add->setToolTip(QStringLiteral("Save this sound on this computer"));
        // The flow's coroutine takes its own copy of the sound, so it can go on when a rebuild
        // deletes this row and its handler.
        connect(add, &QAbstractButton::clicked, this, [this, sound] { flow_->addOne(sound); });
        row->addWidget(add);
        auto* save = new GlassButton(QString(), QStringLiteral("desktopcomputer"));
        save->setCircle(true, 32);
        FocusRules::setKey(save, QStringLiteral("discover.save:") + sound.id);
        const QString folder = services.saveFolderName ? services.saveFolderName() : QString();
        ToolTips::setPlain(save, QStringLiteral("Save to %1").arg(folder));
        connect(save, &QAbstractButton::clicked, this, [this, sound] { flow_->saveToFolder(sound); });
        row->addWidget(save);
    }
    return card;
}
