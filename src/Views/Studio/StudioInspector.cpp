/*
 * Builds and fills a side panel that has one page of tips, one for a single region and one with
 * commands for several. Signals of the model lead to refresh(), which compares the selection count
 * and focused clip with the copies it kept and, on a difference, fills and shows the matching
 * page. Edits travel the other way: a control calls the model, and the panel takes up the result
 * at the next refresh. The number fields bind what is typed to the clip shown when editing began,
 * so a selection that changes meanwhile can't redirect it. After each change of page the panel
 * measures its least width again and signals a new one.
 */
#include "Views/Studio/StudioInspector.h"

#include "Views/SectionScreen.h"
#include "Views/Studio/StudioEffectControls.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The label has no parent yet; the layout it is added to gives it one. Plain text format keeps
// characters such as < from being read as markup. The colour is handed on as a function rather
// than a value, so it can be worked out again when the appearance changes.
QLabel* text(const QString& content, qreal size, bool dim, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::system(size, weight));
    FCP::followColour(label, dim ? FCP::dim : FCP::text);
    return label;
}

// Starts from the system font for its size and then swaps the family; the style hint lets Qt pick
// another fixed-width font where no family has that name.
QFont mono(qreal size)
{
    QFont f = Typography::system(size);
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

// A panel that paints a rounded card behind its content.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is looked up on each paint, so a repaint is enough after a change of appearance.
    // The bar colour's own opacity is scaled, not replaced: 0.09 in dark mode becomes 0.054, and
    // 0.62 in light mode becomes 0.372.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        QColor fill = FCP::bar(FCP::isDark());
        fill.setAlphaF(fill.alphaF() * 0.6f);
        p.fillPath(path, fill);
    }
};

// Wraps a page so that it scrolls vertically; the scroll area takes ownership of the content. The
// horizontal bar is off, so a page wider than the panel would be cut off, which is why
// minimumSizeHint() asks for the page's full width.
QScrollArea* scrolled(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls it holds, never to the scroller
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(ViewKit::thinScrollBars());
    area->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the content's background filling on; otherwise
    // the page would cover what the inspector paints behind it.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace

// With a null argument a field in any window counts; otherwise the focused field must be in the
// same window as the argument. Focus on anything but a QLineEdit is left alone. StudioNumberField
// is a QLineEdit, so it is covered too.
void endTextEditing(QWidget* anyWidgetOfTheWindow)
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !qobject_cast<QLineEdit*>(focused)
        || (anyWidgetOfTheWindow && focused->window() != anyWidgetOfTheWindow->window()))
        return;
    if (SectionScreen* screen = SectionScreen::of(focused))
        screen->setFocus(Qt::OtherFocusReason);
    else
        focused->clearFocus();
}

// MARK: - Number field

StudioNumberField::StudioNumberField(Commit commit, QWidget* parent)
    : QLineEdit(parent)
    , commit_(std::move(commit))
{
    setFrame(false);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(mono(11));
    // A starting width; fitTimes() sets it anew whenever a region is shown.
    setFixedWidth(leastWidth);
    // The style sheet's padding keeps the text off the sides.
    setTextMargins(0, 3, 0, 3);
    // A Tab stop as well as a click target, so a region is moved and trimmed by keys.
    setFocusPolicy(Qt::StrongFocus);
    // Qt emits editingFinished on Return and again when the focus leaves, so commit() has to cope
    // with running twice for one edit.
    connect(this, &QLineEdit::editingFinished, this, &StudioNumberField::commit);
}

// Must use the same locale as parse(), since commit() reads back text written here. 1.5 becomes
// "1.500" in English and "1,500" in German.
QString StudioNumberField::format(double value)
{
    return QLocale().toString(value, 'f', 3);
}

// Returns nothing for empty or unreadable text, and for infinities and NaN, which could otherwise
// reach the model as a time. The range isn't checked here: a negative number passes.
std::optional<double> StudioNumberField::parse(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Clip and value are remembered even while the field has the focus and its text is kept, because
// commit() puts shownValue_ back into the field at the end.
void StudioNumberField::show(const QUuid& clip, double value)
{
    shownClip_ = clip;
    shownValue_ = value;
    if (!hasFocus())
        setText(format(value));
}

// Pins the clip before anything is typed. If region A is shown at this point and a click then
// brings region B into the panel, the typed value still goes to A.
void StudioNumberField::focusInEvent(QFocusEvent* event)
{
    editingClip_ = shownClip_;
    QLineEdit::focusInEvent(event);
}

void StudioNumberField::commit()
{
    // Without a pinned clip the one now shown is the target. The pin is renewed before commit_
    // runs: after Return the focus stays and the next edit belongs to the clip now shown, while
    // after a loss of focus the pin is cleared.
    const QUuid target = editingClip_.isNull() ? shownClip_ : editingClip_;
    editingClip_ = hasFocus() ? shownClip_ : QUuid();
    if (const auto value = parse(text()); value && !target.isNull())
        commit_(target, *value);
    // Reached for rejected text as well, which is thereby replaced by the last value shown. If the
    // commit led to a call of show(), this is the value the model settled on.
    setText(format(shownValue_));
}

// MARK: - Inspector

double StudioInspector::maxFade(const StudioModel::Clip& clip)
{
    // At this limit a fade in and a fade out just meet in the middle: a region of 3 s allows 1.5 s
    // each. One of 0.12 s gets 0.1 rather than 0.06.
    return std::max(clip.length() / 2, 0.1);
}

// The three pages have to exist before the refresh() at the end, which writes into their widgets
// without checking for null.
StudioInspector::StudioInspector(StudioModel& studio, QWidget* parent)
    : QWidget(parent)
    , studio_(studio)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = text(QStringLiteral("Inspector"), 11, true, QFont::DemiBold);
    // The same 30 pixels as the bar that paintEvent() draws behind this label; change both
    // together.
    header_->setFixedHeight(30);
    header_->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(header_);
    faces_ = new QStackedWidget;
    // The order fixes the page indices that refresh() uses: 0 for tips, 1 for a single region, 2
    // for several.
    faces_->addWidget(scrolled(buildEmpty()));
    faces_->addWidget(scrolled(buildSingle()));
    faces_->addWidget(scrolled(buildSeveral()));
    layout->addWidget(faces_, 1);

    // All four signals share one slot. It works out afresh what to show, so the order in which
    // they arrive doesn't matter.
    for (auto signal : {&StudioModel::tracksChanged, &StudioModel::selectedChanged, &StudioModel::alsoChanged,
                        &StudioModel::playheadChanged})
        connect(&studio, signal, this, &StudioInspector::refresh);
    // A control that takes the focus from outside the panel (Tab from the toolbar, Shift+Tab from
    // the timeline) is scrolled into sight, as one reached from inside it is.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The new focus widget is null when the application loses the focus. Of the three scroll
        // areas, the one that holds the focused control is moved, with a margin of 8 pixels at the
        // sides and 24 above and below.
        if (!now || !isAncestorOf(now))
            return;
        for (QScrollArea* area : faces_->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly))
            if (area->widget() && area->widget()->isAncestorOf(now))
                area->ensureWidgetVisible(now, 8, 24);
    });
    refresh();
}

// Static page: refresh() only switches to it. Each tip pairs a symbol name with its text.
QWidget* StudioInspector::buildEmpty()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    QLabel* intro = text(QStringLiteral("Select a region to change its speed, volume, pitch, fades, echo and reverb."), 11, true);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    const std::pair<const char*, const char*> tips[] = {
        {"cursorarrow.motionlines", "Move the mouse over the timeline to skim. Space plays from the line."},
        {"cursorarrow", "Drag a region to move it. Drag its edges to trim. Ctrl-click or Shift-click selects more than one."},
        {"plus.magnifyingglass", "Pinch, or hold Ctrl and scroll, to zoom. Shift+Z fits everything. Right-click for more."},
        {"scissors", "Pick the blade, then click a region to cut it."},
        {"square.and.arrow.down", "Drop audio or video files onto the tracks."},
        {"arrow.left.and.right", "Drag the lines between panels to resize them."},
        {"command", "Ctrl+B splits, Ctrl+D duplicates, Ctrl+Z undoes. S skims, Shift+S audio skims, N snaps, B blade, A pointer, V sound off."},
        {"keyboard", "Up and Down select the region before or after; Tab reaches its Starts, Source in and Source out. In the sounds list, Return or + adds the chosen sound at the playhead, the Menu key plays it. On the timeline, Alt+Up and Alt+Down choose a track, Return opens its menu, Alt+Left and Alt+Right change its volume."},
    };
    for (const auto& [symbol, tipText] : tips) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* icon = new QLabel;
        // A fixed icon column makes the texts of all tips start at the same x; the top alignment
        // keeps the icon beside the first line when a text wraps.
        icon->setFixedWidth(16);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        Symbols::showOn(icon, QString::fromLatin1(symbol), 13, [] { return FCP::dim(FCP::isDark()); });
        line->addWidget(icon, 0, Qt::AlignTop);
        QLabel* words = text(QString::fromUtf8(tipText), 11, true);
        words->setWordWrap(true);
        line->addWidget(words, 1);
        layout->addLayout(line);
    }
    layout->addStretch(1);
    return page;
}

// Creates the widgets once; refresh() later fills them for whichever region is in focus. The
// callbacks therefore look at shown_ or take a clip id when they run, and hold no clip of their
// own.
QWidget* StudioInspector::buildSingle()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(14);

    name_ = new QLineEdit;
    name_->setFrame(false);
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setFont(Typography::system(14, QFont::DemiBold));
    FCP::styleField(name_, 0, QStringLiteral("0"), false);
    // textEdited reports typing but not setText(), so the name written by refresh() isn't sent
    // back as a rename. The region is renamed at each keystroke, not at the end of the edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (shown_)
            studio_.rename(shown_->id, value);
    });
    connect(name_, &QLineEdit::returnPressed, this, [this] { endTextEditing(this); });
    layout->addWidget(name_);

    auto* card = new Card;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(6, 8, 6, 8);
    rows->setSpacing(3);
    // Room inside each row for the focus ring of its field.
    const QMargins rowInset(4, 2, 4, 2);
    // Builds one row of title, field and unit and returns the field. The tooltip sits on the
    // holder so that it covers the whole row. The captures by reference are fine because the
    // helper is called only within this function.
    const auto numberRow = [&](const QString& title, const QString& help, StudioNumberField::Commit commit) {
        auto* line = new QHBoxLayout;
        auto* holder = new QWidget;
        holder->setToolTip(help);
        holder->setLayout(line);
        line->setContentsMargins(rowInset);
        line->addWidget(text(title, 11, true));
        line->addStretch(1);
        auto* field = new StudioNumberField(std::move(commit));
        FCP::styleField(field, 4, QStringLiteral("3px 6px"));
        // The ring goes around the whole row: inside the field it would meet the selected text.
        ViewKit::showFocusRing(field, 6, holder);
        line->addWidget(field);
        line->addWidget(text(QStringLiteral("s"), 11, true));
        rows->addWidget(holder);
        return field;
    };
    starts_ = numberRow(QStringLiteral("Starts"), QStringLiteral("Where the region begins on the timeline"),
                        [this](const QUuid& id, double v) { studio_.setOffset(id, v); });
    {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(rowInset);
        line->addWidget(text(QStringLiteral("Lasts"), 11, true));
        line->addStretch(1);
        lasts_ = text({}, 11, false);
        lasts_->setFont(mono(11));
        line->addWidget(lasts_);
        rows->addLayout(line);
    }
    // Passes a value for one end of the source range and nullopt for the other; the row below does
    // the reverse.
    sourceIn_ = numberRow(QStringLiteral("Source in"), QStringLiteral("Where in the file it starts playing"),
                          [this](const QUuid& id, double v) { studio_.setSourceRange(id, v, std::nullopt); });
    sourceOut_ = numberRow(QStringLiteral("Source out"), QStringLiteral("Where in the file it stops"),
                           [this](const QUuid& id, double v) { studio_.setSourceRange(id, std::nullopt, v); });
    layout->addWidget(card);

    sound_ = new Toggle(QStringLiteral("Sound on"));
    sound_->setFont(Typography::system(11, QFont::DemiBold));
    sound_->setToolTip(QStringLiteral("Turn this region's sound off without deleting it (V)"));
    // clicked follows a user's action and not setChecked(), so the update in refresh() can't flip
    // the mute again. The model does the toggling; the switch's own state isn't passed on.
    connect(sound_, &QAbstractButton::clicked, this, [this] {
        if (shown_)
            studio_.toggleMute(shown_->id);
    });
    layout->addWidget(sound_);

    auto* rule = new QFrame;
    rule->setFixedHeight(1);
    FCP::styleRule(rule);
    layout->addWidget(rule);

    // Reads come from the copy in shown_, so that copy must be current before effects_->refresh()
    // is called. Writes name no clip and leave the choice of target to the model. The 0.1 is the
    // smallest limit maxFade() gives and stands until a region is shown.
    effects_ = new StudioEffectControls(
        [this] { return shown_ ? shown_->fx : EffectSettings(); }, [this](const EffectSettings& fx) { studio_.setFX(fx); },
        0.1);
    layout->addWidget(effects_);
    layout->addStretch(1);
    return page;
}

// The commands here work on the model's own selection and so need nothing from shown_, which is
// empty while this page is up.
QWidget* StudioInspector::buildSeveral()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    summary_ = text({}, 11, true);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    const FCPButton::Style style{false, false, true, true};
    auto* pair = new QHBoxLayout;
    pair->setSpacing(6);
    duplicate_ = new FCPButton(QStringLiteral("plus.square.on.square"), QStringLiteral("Duplicate"), style);
    soundAll_ = new FCPButton(QStringLiteral("speaker.slash"), QStringLiteral("Sound"), style);
    soundAll_->setToolTip(QStringLiteral("Turn the sound of all of them off, or back on"));
    for (FCPButton* b : {duplicate_, soundAll_}) {
        b->setStretch(true);
        pair->addWidget(b);
    }
    connect(duplicate_, &QAbstractButton::clicked, this, [this] { studio_.duplicateSelected(); });
    connect(soundAll_, &QAbstractButton::clicked, this, [this] { studio_.toggleMuteSelection(); });
    layout->addLayout(pair);
    // Has no title yet; refresh() writes one with the number of regions.
    delete_ = new FCPButton(QStringLiteral("trash"), {}, style);
    delete_->setStretch(true);
    connect(delete_, &QAbstractButton::clicked, this, [this] { studio_.deleteSelected(); });
    layout->addWidget(delete_);
    deselect_ = new FCPButton({}, QStringLiteral("Deselect"), style);
    deselect_->setStretch(true);
    connect(deselect_, &QAbstractButton::clicked, this, [this] {
        // The selection has two parts in the model, the selected region and the additional ones,
        // and both must be emptied to leave nothing selected.
        studio_.setSelected(std::nullopt);
        studio_.setAlso({});
    });
    layout->addWidget(deselect_);
    QLabel* closing = text(QStringLiteral("Select just one region to change its speed, volume, pitch and effects."), 11, true);
    closing->setWordWrap(true);
    layout->addWidget(closing);
    layout->addStretch(1);
    return page;
}

// Gives what refresh() last wrote: "Inspector", "Region", or a count such as "3 Regions".
QString StudioInspector::title() const
{
    return header_->text();
}

QString StudioInspector::lastsText() const
{
    return lasts_->text();
}

QString StudioInspector::summaryText() const
{
    return summary_->text();
}

void StudioInspector::refresh()
{
    // From two regions on there is no focus clip, so shown_ becomes empty and the name and sound
    // callbacks do nothing. Swapping one of three selected regions for another leaves both the
    // count and the empty focus as they were; nothing is rebuilt, as that page shows just the
    // number.
    const int count = int(studio_.selection().size());
    const std::optional<StudioModel::Clip> focus = count >= 2 ? std::nullopt : studio_.focusClip();
    // Only a change of what is shown rebuilds anything: playback moves the playhead 60 times a
    // second, which changes the focus only when nothing is selected and it crosses a region.
    if (refreshes_ > 0 && count == shownCount_ && focus == shown_)
        return;
    ++refreshes_;
    // Stored before any widget is updated, because the effect controls read their settings through
    // shown_.
    shownCount_ = count;
    shown_ = focus;
    if (count >= 2) {
        face_ = Face::several;
        header_->setText(QString::number(count) + QStringLiteral(" Regions"));
        summary_->setText(QString::number(count)
                          + QStringLiteral(" regions are selected. Drag one to move them all, or use these on all of them."));
        delete_->setTitle(QStringLiteral("Delete ") + QString::number(count) + QStringLiteral(" Regions"));
        faces_->setCurrentIndex(2);
        announceFloor();
        return;
    }
    // The single page keeps its old contents while hidden; they are overwritten the next time a
    // region comes into focus.
    if (!focus) {
        face_ = Face::empty;
        header_->setText(QStringLiteral("Inspector"));
        faces_->setCurrentIndex(0);
        announceFloor();
        return;
    }
    face_ = Face::single;
    header_->setText(QStringLiteral("Region"));
    // setText() moves the cursor to the end. A rename typed here comes back through this refresh
    // with the same text, and skipping it leaves the cursor where the user is typing.
    if (!name_->hasFocus() || name_->text() != focus->name)
        if (name_->text() != focus->name)
            name_->setText(focus->name);
    starts_->show(focus->id, focus->offset);
    sourceIn_->show(focus->id, focus->srcStart);
    sourceOut_->show(focus->id, focus->srcEnd);
    lasts_->setText(studioClock(focus->length()));
    sound_->setChecked(!focus->muted);
    effects_->refresh(maxFade(*focus));
    faces_->setCurrentIndex(1);
    // Comes before announceFloor() because the field widths set here are part of the width
    // measured there. The page must be switched by then too, since the page on show is the one
    // measured.
    fitTimes(*focus);
    announceFloor();
}

void StudioInspector::fitTimes(const StudioModel::Clip& clip)
{
    // The three fields line up, each as wide as the longest time any of them can show: a region
    // starts before the timeline's end and plays from within its file ("7,201.000" of a file of
    // 2 h 1 s, "7.201,000" in German).
    QStringList longest;
    // The clip's own times are listed beside the two durations, so a value beyond either of them
    // still fits.
    for (const double time : {studio_.duration(), clip.sourceDuration, clip.offset, clip.srcStart, clip.srcEnd})
        longest << StudioNumberField::format(time);
    for (StudioNumberField* field : {starts_, sourceIn_, sourceOut_})
        ViewKit::fitField(field, longest, StudioNumberField::leastWidth);
}

// floor_ is updated before the signal goes out, so a slot that leads back here with an unchanged
// width doesn't set off another signal.
void StudioInspector::announceFloor()
{
    if (const int floor = minimumSizeHint().width(); floor != floor_) {
        floor_ = floor;
        updateGeometry();
        emit floorChanged();
    }
}

// Measures the page on show and not the stack, whose own hint doesn't tell what the scrolled
// content needs. Room for the vertical bar is counted even while it is hidden, so its appearance
// doesn't narrow the page: a page of 210 with a bar of 8 gives 218.
QSize StudioInspector::minimumSizeHint() const
{
    auto* area = qobject_cast<QScrollArea*>(faces_->currentWidget());
    if (!area || !area->widget())
        return QWidget::minimumSizeHint();
    const int bar = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : area->verticalScrollBar()->sizeHint().width();
    return {area->widget()->minimumSizeHint().width() + bar, QWidget::minimumSizeHint().height()};
}

// The colours are translucent and build up in this order: panel everywhere, the bar over its top
// 30 pixels, then the line on the last row of the bar.
void StudioInspector::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool dark = FCP::isDark();
    p.fillRect(rect(), FCP::panel(dark));
    p.fillRect(QRect(0, 0, width(), 30), FCP::bar(dark));
    p.fillRect(QRect(0, 29, width(), 1), FCP::line(dark));
}
