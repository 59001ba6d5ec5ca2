/*
 * Builds the panel that names a mix, picks its format, fades and tags, and sends it to the library
 * or out as a file. The name lives in the Studio model and the format in the user defaults, while
 * fades and tags live in the panel's own widgets. options() gathers all of them afresh whenever an
 * action starts or a format row paints. refresh() follows the model and the working state, so the
 * buttons are enabled just while there is a mix and no work runs. A second class is the menu
 * offered for a finished file.
 */
#include "Views/Studio/StudioShare.h"

#include "Core/Studio/StudioModel.h"
#include "Platform/Text.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Slider.h"
#include "Views/Style/Spinner.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Plain text keeps Qt from reading markup in the text. The label has no parent yet; the layout it
// is added to gives it one.
QLabel* label(const QString& text, qreal size, QColor colour, QFont::Weight weight = QFont::Normal)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(Typography::system(size, weight));
    ViewKit::setColor(l, colour);
    return l;
}

QString presetTitle(ExportPreset preset)
{
    switch (preset) {
    case ExportPreset::anyEditor: return QStringLiteral("Any editor");
    case ExportPreset::shortForm: return QStringLiteral("Short-form video");
    case ExportPreset::studio: return QStringLiteral("Studio original");
    }
    // Reached just by a value outside the enumerators. With no default case, a compiler can warn
    // when a new preset lacks its title.
    return {};
}

QString presetDescription(ExportPreset preset)
{
    switch (preset) {
    case ExportPreset::anyEditor:
        return QStringLiteral("WAV, 48 kHz, 24-bit, peaks at -1 dB. Works in DaVinci Resolve, Kdenlive, Shotcut and any other editor.");
    case ExportPreset::shortForm:
        return QStringLiteral("AAC (.m4a), 48 kHz, peaks at -1 dB. Small files for phone editors and uploads.");
    case ExportPreset::studio:
        return QStringLiteral("WAV, 48 kHz, 24-bit, original level. No loudness changes.");
    }
    return {};
}

// A rounded input box with a title above it.
QWidget* field(const QString& title, QLineEdit* edit)
{
    // Adding edit to the column makes box its parent, so the caller has to place box in a layout
    // of its own.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(label(title, 11, FCP::dim(FCP::isDark()), QFont::DemiBold));
    edit->setFrame(false);
    edit->setFont(Typography::system(12));
    FCP::styleField(edit, 5, QStringLiteral("6px 8px"));
    ViewKit::showFocusRing(edit, 5);
    column->addWidget(edit);
    return box;
}

// One selectable preset: a click, or Return while it has the focus, picks it.
class FormatRow : public QWidget {
public:
    // The row keeps no selected state: selected is asked at each paint and pick on each choice.
    // Whoever changes the choice must therefore repaint the rows, as setPresetRaw does.
    FormatRow(ExportPreset preset, std::function<bool()> selected, std::function<void()> pick)
        : preset_(preset)
        , selected_(std::move(selected))
        , pick_(std::move(pick))
    {
        auto* row = new QHBoxLayout(this);
        // The left margin of 28 keeps the text clear of the circle, which paintEvent draws from x
        // 8 to 22.
        row->setContentsMargins(8 + 20, 6, 8, 6);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(label(presetTitle(preset), 12, FCP::text(FCP::isDark()), QFont::DemiBold));
        QLabel* description = label(presetDescription(preset), 10.5, FCP::dim(FCP::isDark()));
        description->setWordWrap(true);
        column->addWidget(description);
        row->addLayout(column, 1);
        setCursor(Qt::PointingHandCursor);
        // The row is reached with Tab, and a click picks it without moving the focus out of a text
        // field.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            pick_();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Auto-repeat is left out, so holding Return picks once. Other keys go to the base class,
        // which lets them travel on to the parent.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            pick_();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = selected_();
        const bool dark = FCP::isDark();
        QColor fill = on ? FCP::tint() : FCP::button(dark);
        // Scales the colour's own alpha instead of replacing it, so a colour that is already
        // translucent stays in proportion.
        fill.setAlphaF(fill.alphaF() * (on ? 0.16f : 0.5f));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, fill);
        if (hasFocus())
            FocusRing::paint(p, rect(), 6, dark);
        Symbols::paint(p, on ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                       QRectF(8, 7, 14, 14), on ? FCP::tint() : FCP::dim(dark));
    }

private:
    ExportPreset preset_;
    std::function<bool()> selected_;
    std::function<void()> pick_;
};

// Adds one labelled slider to the layout, returns it and hands its value label out through
// valueOut, which must not be null.
QSlider* fadeRow(QVBoxLayout* into, const QString& title, QLabel** valueOut)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* name = label(title, 11, FCP::text(FCP::isDark()));
    name->setFixedWidth(56);
    row->addWidget(name);
    // Hundredths of a second, shown in tenths: the keys and the wheel move a tenth.
    const auto text = [](double seconds) { return QString::asprintf("%.1fs", seconds); };
    auto* slider = new Slider(Qt::Horizontal);
    slider->setRange(0, 200);
    slider->setKeyStep([slider, text](int steps) {
        // Works in seconds and rounds back to hundredths. Rounding matters because 0.29 * 100
        // comes out just below 29 and a plain cast would give 28.
        slider->setValue(int(std::lround(Slider::stepped(slider->value() / 100.0, steps, 10, 0, 2, text) * 100)));
    });
    row->addWidget(slider, 1);
    QLabel* value = label(text(0), 10, FCP::dim(FCP::isDark()));
    value->setFixedWidth(34);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    // The label is the connection's context, so the connection ends with it. The slider starts at
    // 0, which is why the label is given its first text by hand above.
    QObject::connect(slider, &QSlider::valueChanged, value, [value, text](int v) { value->setText(text(v / 100.0)); });
    into->addLayout(row);
    *valueOut = value;
    return slider;
}

} // namespace

// Turns raw panel values into options. Tags are split at commas, trimmed and lowercased: " Boom,
// ,Intro" gives "boom" and "intro". Duplicates stay.
StudioShareOptions StudioShare::options(const QString& name, const QString& tags, const QString& presetRaw,
                                        double fadeIn, double fadeOut)
{
    StudioShareOptions o;
    o.name = Text::trimSpacesAndTabs(name);
    if (o.name.isEmpty())
        o.name = QStringLiteral("My Mix");
    for (const QString& piece : tags.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString tag = Text::trimSpacesAndTabs(piece).toLower();
        // Skipping empty parts drops ",," but not a piece made of blanks, which is empty only once
        // trimmed.
        if (!tag.isEmpty())
            o.tags.append(tag);
    }
    // A stored string that names no preset falls back to anyEditor instead of failing.
    o.preset = exportPresetFromString(presetRaw).value_or(ExportPreset::anyEditor);
    // Fades have a floor: sliders at 0 still give 4 ms in and 20 ms out, while a slider at 50
    // passes 0.5 s unchanged.
    o.fadeIn = std::max(fadeIn, 0.004);
    o.fadeOut = std::max(fadeOut, 0.02);
    return o;
}

QString StudioShare::lengthLine(double duration, int tracks)
{
    // Only exactly one track takes the singular, so an empty mix reads "0 tracks".
    return studioClock(duration) + QStringLiteral(" \u00B7 ") + QString::number(tracks)
        + (tracks == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks"));
}

StudioShare::StudioShare(StudioServices& services, QWidget* parent)
    : QWidget(parent)
    , services_(services)
{
    setFixedWidth(340);
    const bool dark = FCP::isDark();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Share"), 15, FCP::text(dark), QFont::DemiBold));
    header->addStretch(1);
    length_ = label({}, 11, FCP::dim(dark));
    // Digits of equal width keep the line from shifting as the length changes. The style hint
    // serves where no family of that name is found.
    QFont mono = length_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    length_->setFont(mono);
    header->addWidget(length_);
    column->addLayout(header);

    name_ = new QLineEdit(services_.studio().name());
    name_->setPlaceholderText(QStringLiteral("My Mix"));
    // textEdited fires for the user's typing but not for setText, so a name coming from the model
    // is not written back to it.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { services_.studio().setName(text); });
    column->addWidget(field(QStringLiteral("Name"), name_));

    auto* formats = new QVBoxLayout;
    formats->setSpacing(4);
    formats->addWidget(label(QStringLiteral("Format"), 11, FCP::dim(dark), QFont::DemiBold));
    for (ExportPreset preset : {ExportPreset::anyEditor, ExportPreset::shortForm, ExportPreset::studio}) {
        // The selected test goes through options(), so an unknown stored string marks the
        // anyEditor row. It also reads the tags field and the sliders, which are created further
        // down: it must not be called before the constructor has made them.
        auto* row = new FormatRow(
            preset, [this, preset] { return options().preset == preset; },
            [this, preset] { setPresetRaw(toString(preset)); });
        formats->addWidget(row);
        formatRows_.append(row);
    }
    column->addLayout(formats);

    auto* fades = new QVBoxLayout;
    fades->setSpacing(8);
    fades->addWidget(label(QStringLiteral("Fades"), 11, FCP::dim(dark), QFont::DemiBold));
    // The value labels update themselves, so the panel has no use for the pointers fadeRow hands
    // out.
    QLabel* ignored = nullptr;
    fadeIn_ = fadeRow(fades, QStringLiteral("Fade in"), &ignored);
    fadeOut_ = fadeRow(fades, QStringLiteral("Fade out"), &ignored);
    column->addLayout(fades);

    tags_ = new QLineEdit;
    tags_->setPlaceholderText(QStringLiteral("whoosh, intro, comedy"));
    column->addWidget(field(QStringLiteral("Tags for your library"), tags_));

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    FCP::styleRule(divider);
    column->addWidget(divider);

    actions_ = new QWidget;
    auto* actionColumn = new QVBoxLayout(actions_);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    actionColumn->setSpacing(8);
    add_ = new FCPButton(QStringLiteral("books.vertical"), QStringLiteral("Add to My Library"), {false, true, true, false});
    add_->setToolTip(QStringLiteral("Keep this mix with your other sounds"));
    share_ = new FCPButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share\u2026"), {false, false, true, false});
    share_->setToolTip(QStringLiteral("Open the mix file, show it in the file manager, copy it or save a copy"));
    for (FCPButton* b : {add_, share_}) {
        b->setStretch(true);
        actionColumn->addWidget(b);
    }
    // The busy row is a child of actions_, so it is disabled along with the buttons but still
    // shows.
    busy_ = new QWidget;
    auto* busyRow = new QHBoxLayout(busy_);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(6);
    busyRow->addStretch(1);
    busyRow->addWidget(new Spinner(14));
    busyRow->addWidget(label(QStringLiteral("Making your mix\u2026"), 11, FCP::dim(dark)));
    busyRow->addStretch(1);
    actionColumn->addWidget(busy_);
    column->addWidget(actions_);
    // The task is dropped here. The coroutine runs on without it, which is why it guards itself
    // against the panel's deletion.
    connect(add_, &QAbstractButton::clicked, this, [this] { addToLibrary(); });
    connect(share_, &QAbstractButton::clicked, this, [this] { shareFile(); });

    connect(&services_, &StudioServices::isWorkingChanged, this, &StudioShare::refresh);
    connect(&services_.studio(), &StudioModel::tracksChanged, this, &StudioShare::refresh);
    connect(&services_.studio(), &StudioModel::nameChanged, this, [this] {
        // While the user types, the model already holds the field's text. Setting it again would
        // throw the cursor to the end after each letter.
        if (name_->text() != services_.studio().name())
            name_->setText(services_.studio().name());
    });
    refresh();
}

// Reads the stored choice at each call, so a new panel starts with the format picked last.
QString StudioShare::presetRaw() const
{
    return UserDefaults::standard().string(QString::fromLatin1(presetKey)).valueOr(QStringLiteral("anyEditor"));
}

void StudioShare::setPresetRaw(const QString& raw)
{
    // Stores first, then repaints every row: the old choice has to lose its mark as the new one
    // gains it, and both read the stored value.
    UserDefaults::standard().setString(QString::fromLatin1(presetKey), raw);
    for (QWidget* row : formatRows_)
        row->update();
}

StudioShareOptions StudioShare::options() const
{
    // Slider positions are hundredths of a second, so 150 becomes 1.5.
    return options(services_.studio().name(), tags_->text(), presetRaw(), fadeIn_->value() / 100.0,
                   fadeOut_->value() / 100.0);
}

bool StudioShare::isBusyShown() const
{
    // Asks for the row's own hidden flag. isVisible() would also be false whenever the panel
    // itself is not on screen.
    return !busy_->isHidden();
}

// Brings the length line, the buttons and the busy row in step with the model and the services. It
// changes neither, so it can run at any time.
void StudioShare::refresh()
{
    StudioModel& studio = services_.studio();
    length_->setText(lengthLine(studio.duration(), int(studio.tracks().size())));
    const bool working = services_.isWorking();
    actions_->setEnabled(!studio.isEmpty() && !working);
    busy_->setVisible(working);
}

QCoro::Task<> StudioShare::addToLibrary()
{
    // The panel may be deleted while the mix is being made. The guarded pointer turns null then,
    // and no member is touched after the wait unless it still holds.
    QPointer<StudioShare> self(this);
    auto adding = services_.addMixToLibrary(options());
    co_await adding;
    if (self && onClose)
        onClose();
}

QCoro::Task<> StudioShare::shareFile()
{
    QPointer<StudioShare> self(this);
    auto preparing = services_.prepareShare(options());
    const std::optional<QString> file = co_await preparing;
    // Without a file the panel stays open, so the user can try again with the same settings.
    if (!self || !file)
        co_return;
    if (onShareFile)
        onShareFile(*file);
    if (onClose)
        onClose();
}

void StudioShare::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
}

// MARK: - SharePicker

SharePicker::SharePicker(const QString& file, StudioServices& services, QWidget* parent)
    : QMenu(parent)
    , file_(file)
{
    // The actions capture the URL by value, so they do not depend on the constructor's arguments.
    const QUrl url = QUrl::fromLocalFile(file);
    addAction(Symbols::icon(QStringLiteral("play.fill")), QStringLiteral("Open"), this,
              [url] { QDesktopServices::openUrl(url); });
    addAction(Symbols::icon(QStringLiteral("folder.badge.gearshape")), QStringLiteral("Show in File Manager"), this,
              [url] { Workspace::shared().reveal(url); });
    addAction(Symbols::icon(QStringLiteral("doc.on.doc")), QStringLiteral("Copy File"), this, [url] {
        // The clipboard takes ownership of the mime data, so it is not deleted here. It carries
        // the file's URL, not its contents.
        auto* mime = new QMimeData;
        mime->setUrls({url});
        QApplication::clipboard()->setMimeData(mime);
    });
    // The services are held by address and must outlive the menu.
    addAction(Symbols::icon(QStringLiteral("square.and.arrow.down")), QStringLiteral("Save a Copy\u2026"), this,
              [this, file, services = &services] {
                  // In the folder the program saves to: a bare name would open the process's
                  // working folder.
                  const QString proposed = QDir(services->saveFolder()).filePath(QFileInfo(file).fileName());
                  const QString target =
                      QFileDialog::getSaveFileName(parentWidget(), QStringLiteral("Save a Copy"), proposed);
                  // An empty target means the dialog was cancelled.
                  if (!target.isEmpty()) {
                      auto saving = services->saveCopy(file, target);
                      Q_UNUSED(saving);
                  }
              });
}
