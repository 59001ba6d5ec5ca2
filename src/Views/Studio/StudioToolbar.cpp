/*
 * Builds the studio's toolbar, keeps its panel settings and opens the share panel. Controls write
 * to StudioModel or StudioLayout and leave their own look alone; the change signals of both lead
 * to refresh, which reads the whole state again and sets every button, label and slider from it.
 * Buttons are found by the name given to make, so they have to be made before they are connected
 * or refreshed. StudioLayout reads its values from the user defaults when constructed and writes
 * them back in its setters.
 */
#include "Views/Studio/StudioToolbar.h"

#include "Core/Studio/StudioModel.h"
#include "Platform/UserDefaults.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioServices.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Style/Slider.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// The zoom's step, as the zoom keys take it.
constexpr double zoomFactor = 1.25;

// The master volume `steps` steps of what its label shows away from gain: tenths of a decibel
// from -60.0 dB up to the slider's top (1.5), and silence ("-∞") one step below -60.0 dB.
double steppedMaster(double gain, int steps)
{
    constexpr double floorGain = 0.001; // -60.0 dB, the quietest level shown in decibels
    constexpr double topGain = 1.5;
    const auto decibels = [](double g) { return 20 * std::log10(g); };
    const auto text = [](double db) { return StudioMath::decibels(std::pow(10.0, db / 20)); };
    // With zero steps the loop does not run and the gain comes back unchanged, so the direction
    // chosen here does not matter then.
    const int direction = steps > 0 ? 1 : -1;
    for (int i = 0; i < std::abs(steps); ++i) {
        // Silence has no finite decibel value, so this range is handled before the logarithm. Two
        // steps up from 0 give 0.001 first, and only the second is a step in decibels; a step down
        // changes nothing here.
        if (gain < floorGain) {
            if (direction > 0)
                gain = floorGain;
            continue;
        }
        // At the floor a step down jumps straight to 0 instead of going on to -60.1 dB.
        if (direction < 0 && gain <= floorGain) {
            gain = 0;
            continue;
        }
        const double db = Slider::stepped(decibels(gain), direction, 10, decibels(floorGain), decibels(topGain), text);
        // The way through logarithm and power can land slightly outside the limits, so the result
        // is clamped. The top of 1.5 is about +3.5 dB.
        gain = std::clamp(std::pow(10.0, db / 20), floorGain, topGain);
    }
    return gain;
}

// The line is made without a parent; the layout it is added to gives it one, and with it an owner.
QFrame* divider()
{
    auto* line = new QFrame;
    line->setFixedSize(1, 20);
    FCP::styleRule(line);
    return line;
}

// Clears the margins so that nested rows add no space of their own. The caller must add the row to
// another layout, which then owns it.
QHBoxLayout* group(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// The clock box: the live clock beside the project's length on a rounded field.
class TimeBox : public QWidget {
public:
    // The length label is created by the caller, which keeps the pointer to update its text. Here
    // it only gets its font and colour and a place in the layout, which makes this box its parent.
    TimeBox(StudioModel& studio, QLabel* length)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 3, 12, 3);
        row->setSpacing(14);
        row->addWidget(new LiveClock(studio));
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        auto* caption = new QLabel(QStringLiteral("LENGTH"));
        caption->setFont(Typography::system(8, QFont::DemiBold));
        FCP::followColour(caption, FCP::dim);
        column->addWidget(caption);
        QFont mono = Typography::system(12);
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        length->setFont(mono);
        FCP::followColour(length, FCP::dim);
        column->addWidget(length);
        row->addLayout(column);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = FCP::isDark();
        QPainterPath box;
        // The half pixel inset puts the 1 pixel outline on whole pixels and keeps it inside the
        // widget; drawn on the bare rectangle it would be blurred and partly cut off.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.fillPath(box, FCP::field(dark));
        p.setPen(QPen(FCP::line(dark), 1));
        p.drawPath(box);
    }
};

// The window the share panel opens in. It works like a menu: Up and Down move between its items
// (also off the fade sliders, which keep Left and Right), Return presses the one with the focus,
// Escape closes it; and Space starts and stops the playback here too, unless a field takes it.
class SharePopup : public QFrame {
public:
    SharePopup(StudioModel& studio, QWidget* parent)
        : QFrame(parent, Qt::Popup)
        , studio_(studio)
    {
    }

    // A slider takes Up and Down itself to change its value, so the key press has to be caught
    // before it gets there. Sliders that are not passed here keep those keys.
    void watch(QWidget* slider) { slider->installEventFilter(this); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (moves(event))
            return;
        // Arrives here only if the focused child did not take the key. Space is consumed even when
        // the project is empty, though nothing plays then.
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            if (!studio_.isEmpty())
                studio_.togglePlay();
            return;
        }
        QFrame::keyPressEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true stops the event, so the slider's value stays as it is while the focus
        // moves on.
        if (event->type() == QEvent::KeyPress && moves(static_cast<QKeyEvent*>(event)))
            return true;
        return QFrame::eventFilter(watched, event);
    }

private:
    bool moves(QKeyEvent* event)
    {
        // Only the bare keys count; with a modifier held they go on to the usual handling.
        if (event->modifiers() != Qt::NoModifier || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down))
            return false;
        focusNextPrevChild(event->key() == Qt::Key_Down);
        return true;
    }

    StudioModel& studio_;
};

} // namespace

// MARK: - Layout settings

StudioLayout::StudioLayout(QObject* parent)
    : QObject(parent)
    , inspectorShare_(defaults().number(QStringLiteral("studio.inspectorShare")).valueOr(0.21))
    , browserShare_(defaults().number(QStringLiteral("studio.browserShare")).valueOr(0.19))
    , headerWidth_(defaults().number(QStringLiteral("studio.headerWidthV2")).valueOr(204))
    , trackHeight_(defaults().number(QStringLiteral("studio.trackHeightV2")).valueOr(112))
    , showInspector_(defaults().boolean(QStringLiteral("studio.showInspector")).valueOr(true))
    , showBrowser_(defaults().boolean(QStringLiteral("studio.showBrowser")).valueOr(true))
    , expanded_(defaults().boolean(QStringLiteral("studio.toolbarExpanded")).valueOr(false))
{
}

// Makes a setter that stores the value first and compares afterwards, so choosing the value
// already in use still writes it to the defaults. The changed signal goes out only on a real
// difference, which spares listeners a needless refresh. The kind argument names the UserDefaults
// method to call, and the parameter takes its type from the field.
#define STUDIO_SETTING(setter, field, key, kind)                                                                     \
    void StudioLayout::setter(decltype(field) value)                                                                  \
    {                                                                                                                 \
        defaults().kind(QStringLiteral(key), value);                                                                  \
        if (field == value)                                                                                           \
            return;                                                                                                   \
        field = value;                                                                                                \
        emit changed();                                                                                               \
    }
// Each key here must match the one the constructor reads, or the setting would be lost at the next
// start.
STUDIO_SETTING(setInspectorShare, inspectorShare_, "studio.inspectorShare", setNumber)
STUDIO_SETTING(setBrowserShare, browserShare_, "studio.browserShare", setNumber)
STUDIO_SETTING(setHeaderWidth, headerWidth_, "studio.headerWidthV2", setNumber)
STUDIO_SETTING(setTrackHeight, trackHeight_, "studio.trackHeightV2", setNumber)
STUDIO_SETTING(setShowInspector, showInspector_, "studio.showInspector", setBool)
STUDIO_SETTING(setShowBrowser, showBrowser_, "studio.showBrowser", setBool)
STUDIO_SETTING(setExpanded, expanded_, "studio.toolbarExpanded", setBool)
#undef STUDIO_SETTING

// MARK: - Toolbar

StudioToolbar::StudioToolbar(StudioServices& services, StudioLayout& layout, QWidget* parent)
    : QWidget(parent)
    , services_(services)
    , studio_(services.studio())
    , layout_(layout)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The main row is always shown at 40 pixels. The second row below it lives in tools_ and can
    // be hidden as a whole.
    auto* mainRow = new QWidget;
    mainRow->setFixedHeight(40);
    auto* main = new QHBoxLayout(mainRow);
    main->setContentsMargins(10, 0, 10, 0);
    main->setSpacing(10);

    auto* toolsGroup = group(3);
    toolsGroup->addWidget(make(QStringLiteral("Pointer"), QStringLiteral("cursorarrow"), {}, false, false,
                               QStringLiteral("Pointer (A): select, move and trim regions")));
    toolsGroup->addWidget(make(QStringLiteral("Blade"), QStringLiteral("scissors"), {}, false, false,
                               QStringLiteral("Blade (B): click a region to cut it there")));
    main->addLayout(toolsGroup);
    main->addWidget(divider());
    auto* transport = group(3);
    transport->addWidget(make(QStringLiteral("Start"), QStringLiteral("backward.end.fill"), {}, false, false,
                              QStringLiteral("Go to the start (Home)")));
    transport->addWidget(make(QStringLiteral("Play"), QStringLiteral("play.fill"), {}, true, false,
                              QStringLiteral("Play / stop (Space). Plays from the skimmer when the mouse is over the timeline.")));
    main->addLayout(transport);
    // Made before the box that shows it, because the toolbar keeps the pointer and refresh writes
    // the text.
    length_ = new QLabel;
    main->addWidget(new TimeBox(studio_, length_));
    // This stretch and the equal one after the name share the spare width, so the name field
    // floats between the left and right groups.
    main->addStretch(1);
    name_ = new QLineEdit(studio_.name());
    name_->setPlaceholderText(QStringLiteral("Project name"));
    name_->setAlignment(Qt::AlignCenter);
    name_->setFixedWidth(170);
    name_->setFrame(false);
    name_->setFont(Typography::system(12, QFont::DemiBold));
    FCP::styleField(name_, 5, QStringLiteral("4px 0"));
    // textEdited fires for typing only, not for setText, so the name that refresh puts in the
    // field is not sent back to the model as an edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { studio_.setName(t); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { endTextEditing(this); });
    main->addWidget(name_);
    main->addStretch(1);
    auto* panels = group(3);
    // The empty tooltips of this button, of Sounds and of More are filled in by refresh, since
    // their wording depends on whether the part is open.
    panels->addWidget(make(QStringLiteral("Inspector"), QStringLiteral("sidebar.left"), {}, false, false, {}));
    panels->addWidget(make(QStringLiteral("Sounds"), QStringLiteral("sidebar.right"), {}, false, false, {}));
    main->addLayout(panels);
    main->addWidget(make(QStringLiteral("Share"), QStringLiteral("square.and.arrow.up"), QStringLiteral("Share"), true,
                         true, QStringLiteral("Add this mix to your library, or send it to someone")));
    main->addWidget(make(QStringLiteral("More"), QStringLiteral("chevron.down"), QStringLiteral("More"), false, true, {}));
    column->addWidget(mainRow);

    // The dividing rule sits inside tools_ together with the row, so that both vanish when the
    // toolbar is collapsed.
    tools_ = new QWidget;
    auto* toolsColumn = new QVBoxLayout(tools_);
    toolsColumn->setContentsMargins(0, 0, 0, 0);
    toolsColumn->setSpacing(0);
    auto* rule = new QFrame;
    rule->setFixedHeight(1);
    FCP::styleRule(rule);
    toolsColumn->addWidget(rule);
    auto* toolsRow = new QWidget;
    toolsRow->setFixedHeight(36);
    auto* tools = new QHBoxLayout(toolsRow);
    tools->setContentsMargins(10, 0, 10, 0);
    tools->setSpacing(10);
    auto* edit = group(3);
    edit->addWidget(make(QStringLiteral("Undo"), QStringLiteral("arrow.uturn.backward"), {}, false, false,
                         QStringLiteral("Undo (Ctrl+Z)")));
    edit->addWidget(make(QStringLiteral("Split"), QStringLiteral("scissors"), {}, false, false,
                         QStringLiteral("Split where the mouse is on the timeline, or at the playhead (Ctrl+B)")));
    edit->addWidget(make(QStringLiteral("Duplicate"), QStringLiteral("plus.square.on.square"), {}, false, false,
                         QStringLiteral("Duplicate (Ctrl+D)")));
    edit->addWidget(make(QStringLiteral("Delete"), QStringLiteral("trash"), {}, false, false, QStringLiteral("Delete (\u232B)")));
    tools->addLayout(edit);
    tools->addWidget(divider());
    auto* switches = group(3);
    switches->addWidget(make(QStringLiteral("Skimming"), QStringLiteral("cursorarrow.motionlines"), {}, false, false,
                             QStringLiteral("Skimming (S): a line follows the mouse over the timeline")));
    switches->addWidget(make(QStringLiteral("Audio skimming"), QStringLiteral("waveform"), {}, false, false,
                             QStringLiteral("Audio skimming (Shift+S): hear the sound under the line as you move")));
    switches->addWidget(make(QStringLiteral("Snapping"), QStringLiteral("rectangle.split.3x1"), {}, false, false,
                             QStringLiteral("Snapping (N): stick to the edges of other regions and the playhead")));
    tools->addLayout(switches);
    tools->addWidget(divider());
    auto* zoomGroup = group(6);
    const auto smallSymbol = [](const QString& name) {
        auto* l = new QLabel;
        Symbols::showOn(l, name, 9, [] { return FCP::dim(FCP::isDark()); });
        return l;
    };
    zoomGroup->addWidget(smallSymbol(QStringLiteral("minus")));
    auto* zoom = new Slider(Qt::Horizontal);
    zoom_ = zoom;
    // The slider holds whole numbers while the model's zoom is a double, so its value is only a
    // rounded view of the real one. The limits are repeated in the key step below and have to stay
    // equal.
    zoom_->setRange(10, 800);
    zoom_->setFixedWidth(90);
    zoom->setKeyStep([this](int steps) {
        // Steps multiply instead of adding, so they feel alike at any zoom: from 100 one step up
        // gives 125, two give 156.25 and one down gives 80. From 700 a step up would be 875 and is
        // held at 800.
        studio_.setZoom(std::clamp(studio_.zoom() * std::pow(zoomFactor, steps), 10.0, 800.0));
    });
    zoom_->setToolTip(QStringLiteral("Zoom the timeline (pinch, Ctrl-scroll, Ctrl+= and Ctrl+-; Shift+Z fits everything)"));
    connect(zoom_, &QSlider::valueChanged, this, [this](int v) {
        // Writes only if the slider differs from the rounded zoom. At 156.25 the slider shows 156,
        // and a signal for 156 must not cut the fraction off.
        if (std::lround(studio_.zoom()) != v)
            studio_.setZoom(v);
    });
    zoomGroup->addWidget(zoom_);
    zoomGroup->addWidget(smallSymbol(QStringLiteral("plus")));
    tools->addLayout(zoomGroup);
    tools->addWidget(divider());
    auto* masterHolder = new QWidget;
    masterHolder->setToolTip(QStringLiteral("Master volume"));
    auto* masterGroup = new QHBoxLayout(masterHolder);
    masterGroup->setContentsMargins(0, 0, 0, 0);
    masterGroup->setSpacing(6);
    speaker_ = new QLabel;
    speaker_->setFixedWidth(16);
    masterGroup->addWidget(speaker_);
    auto* meterColumn = new QVBoxLayout;
    meterColumn->setSpacing(3);
    auto* master = new Slider(Qt::Horizontal);
    master_ = master;
    // The slider counts thousandths of gain: 1000 is a gain of 1, or 0 dB, and 1500 is the same
    // top that steppedMaster uses.
    master_->setRange(0, 1500);
    master_->setFixedWidth(90);
    // Keys work from the model's exact gain, not from the slider's rounded value, so rounding does
    // not pile up over many steps.
    master->setKeyStep([this](int steps) { studio_.setMaster(steppedMaster(studio_.masterVolume(), steps)); });
    connect(master_, &QSlider::valueChanged, this, [this](int v) {
        // The same guard as for the zoom: a gain of 0.7079 shows as 708, and hearing 708 back must
        // not turn it into 0.708.
        if (std::lround(studio_.masterVolume() * 1000) != v)
            studio_.setMaster(v / 1000.0);
    });
    meterColumn->addWidget(master_);
    auto* meter = new LiveLevel(studio_, std::nullopt);
    meter->setFixedWidth(90);
    meterColumn->addWidget(meter);
    masterGroup->addLayout(meterColumn);
    decibels_ = new QLabel;
    QFont mono = Typography::system(10);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    decibels_->setFont(mono);
    // A fixed width keeps the controls beside it from shifting as the number of digits changes.
    decibels_->setFixedWidth(34);
    decibels_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FCP::followColour(decibels_, FCP::dim);
    masterGroup->addWidget(decibels_);
    tools->addWidget(masterHolder);
    tools->addStretch(1);
    toolsColumn->addWidget(toolsRow);
    column->addWidget(tools_);

    // Actions.
    connect(buttons_[QStringLiteral("Pointer")], &QAbstractButton::clicked, this, [this] { studio_.setTool(StudioModel::Tool::pointer); });
    connect(buttons_[QStringLiteral("Blade")], &QAbstractButton::clicked, this, [this] { studio_.setTool(StudioModel::Tool::scissors); });
    connect(buttons_[QStringLiteral("Start")], &QAbstractButton::clicked, this, [this] { studio_.seek(0); });
    connect(buttons_[QStringLiteral("Play")], &QAbstractButton::clicked, this, [this] { studio_.togglePlay(); });
    // Only the setting changes here. The button's own state follows through the layout's changed
    // signal and refresh.
    connect(buttons_[QStringLiteral("Inspector")], &QAbstractButton::clicked, this, [this] { layout_.setShowInspector(!layout_.showInspector()); });
    connect(buttons_[QStringLiteral("Sounds")], &QAbstractButton::clicked, this, [this] { layout_.setShowBrowser(!layout_.showBrowser()); });
    connect(buttons_[QStringLiteral("Share")], &QAbstractButton::clicked, this, &StudioToolbar::toggleShare);
    connect(buttons_[QStringLiteral("More")], &QAbstractButton::clicked, this, [this] { layout_.setExpanded(!layout_.expanded()); });
    connect(buttons_[QStringLiteral("Undo")], &QAbstractButton::clicked, this, [this] { studio_.undo(); });
    // Passes on the region under the pointer, which the timeline keeps in the shared layout object
    // and which may be empty.
    connect(buttons_[QStringLiteral("Split")], &QAbstractButton::clicked, this, [this] { studio_.splitAtSkimmer(layout_.hoverClip); });
    connect(buttons_[QStringLiteral("Duplicate")], &QAbstractButton::clicked, this, [this] { studio_.duplicateSelected(); });
    connect(buttons_[QStringLiteral("Delete")], &QAbstractButton::clicked, this, [this] { studio_.deleteSelected(); });
    connect(buttons_[QStringLiteral("Skimming")], &QAbstractButton::clicked, this, [this] {
        studio_.setSkimming(!studio_.skimming());
        // Switching skimming off also clears the skimmer's position, so that no line stays behind
        // at the last spot.
        if (!studio_.skimming())
            studio_.skim(std::nullopt);
    });
    connect(buttons_[QStringLiteral("Audio skimming")], &QAbstractButton::clicked, this, [this] { studio_.setAudioSkimming(!studio_.audioSkimming()); });
    connect(buttons_[QStringLiteral("Snapping")], &QAbstractButton::clicked, this, [this] { studio_.setSnap(!studio_.snap()); });

    // Held as a callable member, so what happens with a shared file can be replaced; toggleShare
    // tests that it is set before calling it. The default picker deletes itself on closing and
    // opens at the anchor's lower left corner.
    openPicker = [this](const QString& file, QWidget* anchor) {
        auto* picker = new SharePicker(file, services_, anchor);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    };

    // The signals can stand in one list only because they all have the same member pointer type;
    // one with other parameters needs its own connect. A new piece of state shown by refresh needs
    // its signal here too, or the toolbar would go stale.
    for (auto signal : {&StudioModel::toolChanged, &StudioModel::isPlayingChanged, &StudioModel::isRenderingChanged,
                        &StudioModel::tracksChanged, &StudioModel::nameChanged, &StudioModel::historyChanged,
                        &StudioModel::selectedChanged, &StudioModel::alsoChanged, &StudioModel::skimmingChanged,
                        &StudioModel::audioSkimmingChanged, &StudioModel::snapChanged, &StudioModel::zoomChanged,
                        &StudioModel::masterVolumeChanged})
        connect(&studio_, signal, this, &StudioToolbar::refresh);
    connect(&layout_, &StudioLayout::changed, this, &StudioToolbar::refresh);
    // The first run fills in what the constructor left blank, such as the length, the decibels,
    // the speaker symbol and the state of the buttons.
    refresh();
}

// The name is the lookup key and is not shown; the title is the visible text. The button has no
// parent yet, so the caller must put it into a layout. A repeated name would replace the earlier
// entry.
FCPButton* StudioToolbar::make(const QString& name, const QString& symbol, const QString& title, bool prominent,
                               bool text, const QString& help)
{
    auto* b = new FCPButton(symbol, title, {false, prominent, text, false});
    b->setToolTip(help);
    buttons_.insert(name, b);
    return b;
}

FCPButton* StudioToolbar::button(const QString& name) const
{
    // An unknown name gives null and adds nothing to the map, unlike the square brackets used
    // elsewhere in this class, which would insert an empty entry.
    return buttons_.value(name);
}

QString StudioToolbar::decibelText() const
{
    // Reads the label itself, so the answer is what was shown at the last refresh, not a value
    // worked out anew from the model.
    return decibels_->text();
}

QString StudioToolbar::lengthText() const
{
    return length_->text();
}

// Opens the share panel under its button, or closes the one that is open. The frame owns the panel
// through its layout and is deleted on closing, so everything the callbacks need later is captured
// by value.
void StudioToolbar::toggleShare()
{
    if (popup_) {
        popup_->close();
        return;
    }
    auto* frame = new SharePopup(studio_, this);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    auto* holder = new QVBoxLayout(frame);
    holder->setContentsMargins(0, 0, 0, 0);
    auto* sheet = new StudioShare(services_);
    holder->addWidget(sheet);
    // Both sliders have to be registered, or Up and Down would change the fade instead of moving
    // to the next item.
    frame->watch(sheet->fadeIn());
    frame->watch(sheet->fadeOut());
    sheet->nameField()->setFocus(Qt::PopupFocusReason); // the panel opens in its first field
    // A guarded pointer, because the file callback runs later and the button might be gone by
    // then.
    QPointer<QWidget> anchor = buttons_[QStringLiteral("Share")];
    // Closed by its own work: gone for Share at once, not only once the frame is deleted later,
    // or a click on Share meanwhile would only close it again.
    sheet->onClose = [this, frame] {
        // Clears the member only if it still refers to this frame, so a late call cannot forget a
        // newer panel.
        if (popup_ == frame)
            popup_ = nullptr;
        frame->close();
    };
    sheet->onShareFile = [this, anchor](const QString& file) {
        // After the panel has closed, once.
        QTimer::singleShot(0, this, [this, anchor, file] {
            // Both are tested when the timer fires, not when it is set. With the toolbar as its
            // context, the timer does nothing if the toolbar has been destroyed meanwhile.
            if (anchor && openPicker)
                openPicker(file, anchor);
        });
    };
    popup_ = frame;
    // The width has to be settled first, as the height of wrapped text is worked out from it.
    frame->adjustSize();
    // The wrapped descriptions of the formats need the height they take at the panel's width.
    if (holder->hasHeightForWidth())
        frame->resize(frame->width(), holder->totalHeightForWidth(frame->width()));
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    // Centres the panel under the button with a gap of 6 pixels, since subtracting -6 moves it
    // down. A panel 300 wide starts 150 to the left of the button's middle.
    frame->move(below - QPoint(frame->width() / 2, -6));
    frame->show();
}

// Sets everything from the model and the layout on each call, whichever signal came in, so the
// order of the signals does not matter. It must not write to either of them, or it could set
// itself off again.
void StudioToolbar::refresh()
{
    const bool empty = studio_.isEmpty();
    const bool selection = !studio_.selection().isEmpty();
    buttons_[QStringLiteral("Pointer")]->setOn(studio_.tool() == StudioModel::Tool::pointer);
    buttons_[QStringLiteral("Blade")]->setOn(studio_.tool() == StudioModel::Tool::scissors);
    FCPButton* play = buttons_[QStringLiteral("Play")];
    play->setSymbol(studio_.isPlaying() ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    play->setBusy(studio_.isRendering());
    // An empty project has nothing to play, share or split, so those buttons are disabled
    // together; Duplicate and Delete depend on the selection instead.
    play->setEnabled(!empty);
    FCPButton* inspector = buttons_[QStringLiteral("Inspector")];
    inspector->setOn(layout_.showInspector());
    inspector->setToolTip(layout_.showInspector() ? QStringLiteral("Hide the inspector") : QStringLiteral("Show the inspector"));
    FCPButton* sounds = buttons_[QStringLiteral("Sounds")];
    sounds->setOn(layout_.showBrowser());
    sounds->setToolTip(layout_.showBrowser() ? QStringLiteral("Hide the sounds panel") : QStringLiteral("Show the sounds panel"));
    buttons_[QStringLiteral("Share")]->setEnabled(!empty);
    FCPButton* more = buttons_[QStringLiteral("More")];
    const bool expanded = layout_.expanded();
    more->setOn(expanded);
    more->setSymbol(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    more->setTitle(expanded ? QStringLiteral("Less") : QStringLiteral("More"));
    more->setToolTip(expanded ? QStringLiteral("Hide the extra tools")
                              : QStringLiteral("Show all the tools: edit, skimming, zoom and volume"));
    tools_->setVisible(expanded);
    buttons_[QStringLiteral("Undo")]->setEnabled(!studio_.history().isEmpty());
    buttons_[QStringLiteral("Split")]->setEnabled(!empty);
    buttons_[QStringLiteral("Duplicate")]->setEnabled(selection);
    buttons_[QStringLiteral("Delete")]->setEnabled(selection);
    buttons_[QStringLiteral("Skimming")]->setOn(studio_.skimming());
    FCPButton* audio = buttons_[QStringLiteral("Audio skimming")];
    audio->setOn(studio_.audioSkimming());
    // The button keeps showing its own setting while skimming is off, but cannot be pressed until
    // skimming is on again.
    audio->setEnabled(studio_.skimming());
    buttons_[QStringLiteral("Snapping")]->setOn(studio_.snap());
    // setText moves the cursor to the end. As typing changes the model's name and so leads back
    // here, setting an equal text would make the cursor jump while someone edits in the middle.
    if (name_->text() != studio_.name())
        name_->setText(studio_.name());
    length_->setText(studioClock(studio_.duration()));
    // Blocks the slider's signals until the function returns, so showing the zoom is not taken for
    // a move by the user. The blocker for the master slider does the same.
    const QSignalBlocker zoomBlock(zoom_);
    zoom_->setValue(int(std::lround(studio_.zoom())));
    const QSignalBlocker masterBlock(master_);
    const double gain = studio_.masterVolume();
    master_->setValue(int(std::lround(gain * 1000)));
    decibels_->setText(StudioMath::decibels(gain));
    // The crossed out speaker appears below a gain of 0.01, which is -40 dB, and so not only at
    // full silence.
    Symbols::showOn(speaker_, gain < 0.01 ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"),
                    12, [] { return FCP::dim(FCP::isDark()); });
}

void StudioToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Asks for the theme on every paint, so a change between light and dark shows at the next
    // repaint without any stored colour.
    p.fillRect(rect(), FCP::bar(FCP::isDark()));
}
