/*
 * Builds the settings page and keeps it in step with the theme store, the model, the library and
 * the presence of the video editor. A control writes the user's choice to its store, and the
 * refresh methods read the stores back into the controls, on their change signals and again
 * whenever the view is shown. A save folder is checked before it is stored; a refusal is kept in
 * refusal_ and shown beside the menu until the next choice. The swatches paint their own circle,
 * rings and name.
 */
#include "Views/SettingsView.h"

#include "Core/App/AppModel.h"
#include "Core/Delivery/FinalCut.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Search/SoundIndex.h"
#include "Platform/Workspace.h"
#include "Views/FocusRules.h"
#include "Views/SegmentedControl.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/ToolTips.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

using Typography::Style;

QLabel* explanation(const QString& text, QWidget* parent)
{
    auto* l = ViewKit::label(text, Typography::font(Style::callout), ViewKit::Tone::secondary, parent);
    l->setWordWrap(true);
    return l;
}

// A section of the form: its header above a glass card holding its rows.
QVBoxLayout* section(QVBoxLayout* form, const QString& header, QWidget* parent)
{
    auto* title = ViewKit::label(header, Typography::font(Style::headline), ViewKit::Tone::secondary, parent);
    title->setContentsMargins(6, 0, 0, 0);
    form->addWidget(title);
    auto* card = new GlassCard(12, parent);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 12, 16, 14);
    rows->setSpacing(10);
    form->addWidget(card);
    return rows;
}

// Returns the row with a stretch already behind the label, so whatever the caller adds next sits
// at the right-hand side of the card.
QHBoxLayout* labelledRow(QVBoxLayout* rows, const QString& label, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(ViewKit::label(label, Typography::font(Style::body), ViewKit::Tone::primary, parent));
    row->addStretch(1);
    rows->addLayout(row);
    return row;
}

// A path on one line, cut in the middle to the width the label is given, never at its ends.
class PathLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole path apart from the label's text, which may be cut: a label made wider again
    // needs the full path to cut anew.
    void setPath(const QString& path)
    {
        path_ = path;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(0, contentsRect().width()))); }
    QString path_;
};

} // namespace

// ---- Swatch

SettingsView::Swatch::Swatch(const AppTheme& theme, QWidget* parent) : QAbstractButton(parent), theme_(theme)
{
    ToolTips::setPlain(this, theme.name);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsView::Swatch::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

namespace {

// The swatch's circle, and around it the selection ring (4 out, 3 wide) and, 3 further out, the
// focus ring: room enough that the focus ring never touches the selection ring's tint.
constexpr qreal swatchSide = 34;
// Distance from the circle to the outer edge of the focus ring: 4 to the outside of the selection
// ring, a gap of 3, then the ring's own width.
constexpr qreal focusOut = 4 + 3 + FocusRing::width;
// Rounded down and then one more, so the margin is a whole number and still larger than focusOut;
// the ring is not clipped at the widget's edge.
constexpr int swatchMargin = int(focusOut) + 1;

QRectF swatchCircle(int width)
{
    return QRectF((width - swatchSide) / 2.0, swatchMargin, swatchSide, swatchSide);
}

} // namespace

QSize SettingsView::Swatch::sizeHint() const
{
    const QFontMetrics fm(Typography::font(Style::caption));
    const int top = int(swatchSide) + 2 * swatchMargin;
    // The height is margin, circle, margin, then one line of text. paintEvent() starts the name at
    // circle.bottom() + swatchMargin, which is this same top, so the two must change together.
    return QSize(std::max(top, fm.horizontalAdvance(theme_.name) + 4), top + fm.height());
}

void SettingsView::Swatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = swatchCircle(width());
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    fill.setColorAt(0, theme_.start);
    fill.setColorAt(0.5, theme_.tint);
    fill.setColorAt(1, theme_.end);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 102), 1));
    // Half a pixel inwards, so the rim, 1 wide, lies wholly inside the circle's edge.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    if (selected_) {
        p.setPen(QPen(theme_.tint, 3));
        // The pen is 3 wide and centred on its path, so a path 2.5 outside the circle covers from
        // 1 to 4 out, which leaves a gap of 1 round the circle.
        p.drawEllipse(circle.adjusted(-4 + 1.5, -4 + 1.5, 4 - 1.5, 4 - 1.5));
    }
    if (hasFocus()) {
        QPainterPath ring;
        // The middle of the focus ring's stroke: half its width in from focusOut, so its inner
        // edge lies 7 out, 3 clear of the selection ring.
        const qreal centre = focusOut - FocusRing::width / 2;
        ring.addEllipse(circle.adjusted(-centre, -centre, centre, centre));
        FocusRing::paint(p, ring, ThemeStore::isDarkPalette(palette()));
    }
    const qreal textTop = circle.bottom() + swatchMargin;
    p.setFont(Typography::font(Style::caption));
    p.setPen(selected_ ? palette().color(QPalette::WindowText) : ViewKit::secondary(palette()));
    p.drawText(QRectF(0, textTop, width(), height() - textTop), Qt::AlignHCenter | Qt::AlignTop, theme_.name);
}

// ---- SettingsView

SettingsView::SettingsView(ThemeStore& theme, AppModel& model, QWidget* parent)
    : SettingsView(theme, model, Workspace::shared(), {}, parent)
{
}

SettingsView::SettingsView(ThemeStore& theme, AppModel& model, Workspace& workspace, FolderChooser chooser,
                           QWidget* parent)
    : QWidget(parent), theme_(theme), model_(model), workspace_(workspace), chooser_(std::move(chooser))
{
    // Without a chooser from the caller, the real dialog is used. The start folder is read when
    // the dialog opens, so it follows later changes of the setting.
    if (!chooser_)
        chooser_ = [this] { return askForFolder(this, model_.saveFolder()); };
    FocusRules::install(); // Space presses none of the swatches, switches and buttons here
    setFixedSize(560, 680);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(ViewKit::thinScrollBars());
    // A page: Tab goes to what it shows (and scrolls it into view); its keys reach it from there.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    // The widgets below are created with this view as parent; adding them to the layouts moves
    // them into the page or into a card, so they scroll with it.
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(22, 18, 22, 18);
    form->setSpacing(8);

    // Appearance
    auto* look = section(form, QStringLiteral("Appearance"), this);
    auto* swatchRow = new QHBoxLayout;
    swatchRow->setContentsMargins(0, 4, 0, 4);
    // Each swatch keeps room around its circle for the focus ring: the circles lie as far
    // apart as with 14 between bare swatches.
    swatchRow->setSpacing(14 - 2 * (swatchMargin - 4));
    for (const AppTheme& t : AppTheme::all()) {
        auto* swatch = new Swatch(t, this);
        // The id is copied into the lambda, since t is gone once the loop moves on.
        connect(swatch, &QAbstractButton::clicked, this, [this, id = t.id] { theme_.setThemeID(id); });
        swatches_ << swatch;
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch(1);
    look->addLayout(swatchRow);
    QStringList appearances;
    for (Appearance a : Appearances::all())
        appearances << Appearances::toString(a);
    appearance_ = new SegmentedControl(appearances, this);
    appearance_->setAccessibleName(QStringLiteral("Light or dark"));
    // Segment i stands for entry i of Appearances::all(), here and in refreshTheme(). Listening to
    // activated() and not currentChanged() means that refreshTheme() can move the segment without
    // writing the value back to the store.
    connect(appearance_, &SegmentedControl::activated, this,
            [this](int i) { theme_.setAppearance(Appearances::all().at(i)); });
    labelledRow(look, QStringLiteral("Light or dark"), this)->addWidget(appearance_);

    // Search
    auto* search = section(form, QStringLiteral("Search"), this);
    shortOnly_ = new Toggle(QStringLiteral("Show short effects only by default"), this);
    // The switches listen to clicked(), which setChecked() does not emit. A refresh therefore
    // never writes to the model; that matters most for the editor switch, which may show off while
    // its setting is on.
    connect(shortOnly_, &QAbstractButton::clicked, this, [this](bool on) { model_.setShortOnlyByDefault(on); });
    search->addWidget(shortOnly_);
    hideCredit_ = new Toggle(QStringLiteral("Hide sounds that need a credit"), this);
    connect(hideCredit_, &QAbstractButton::clicked, this, [this](bool on) { model_.setHideCreditSounds(on); });
    search->addWidget(hideCredit_);
    search->addWidget(explanation(QStringLiteral("CC BY and CC BY-SA sounds are free to use but must credit the "
                                                 "creator. Most Arabic voice recordings are in this group."),
                                  this));

    // Saving
    const QString editor = videoEditorName(workspace_);
    auto* saving = section(form, QStringLiteral("Saving"), this);
    saveMenu_ = new QPushButton(this);
    auto* menu = new QMenu(saveMenu_);
    menu->addAction(QStringLiteral("Desktop"), this, [this] {
        refusal_.clear();
        // The desktop is stored as no path at all, so choosing it also drops a custom folder that
        // can no longer be reached.
        model_.setSaveFolderPath(std::nullopt);
        refreshSettings();
    });
    menu->addAction(QStringLiteral("Downloads"), this, [this] {
        // Downloads may be created when missing; a folder picked in the dialog must already exist.
        useFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), true);
    });
    menu->addAction(QStringLiteral("Choose Folder…"), this, &SettingsView::chooseFolder);
    saveMenu_->setMenu(menu);
    // The shared ring, which stands out in the dark too (the style's own is a faint outline).
    ViewKit::showFocusRing(saveMenu_, 4);
    labelledRow(saving, QStringLiteral("Save to"), this)->addWidget(saveMenu_);
    folderProblem_ = ViewKit::label(QString(), Typography::font(Style::callout), ViewKit::Tone::primary, this);
    folderProblem_->setWordWrap(true);
    folderProblem_->setObjectName(QStringLiteral("folderProblem"));
    folderProblem_->hide();
    saving->addWidget(folderProblem_);
    alsoEditor_ = new Toggle(QStringLiteral("Also add saved sounds to ") + editor, this);
    connect(alsoEditor_, &QAbstractButton::clicked, this, [this](bool on) { model_.setAlsoFinalCut(on); });
    saving->addWidget(alsoEditor_);
    editorStatus_ = new SymbolLabel(QString(), QString(), Typography::font(Style::body), this);
    editorStatus_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    labelledRow(saving, editor, this)->addWidget(editorStatus_);
    saving->addWidget(explanation(QStringLiteral("Sounds appear in a “Vantorell” event in your ") + editor +
                                      QStringLiteral(" library. You can also drag any sound straight into a timeline."),
                                  this));

    // Library
    auto* library = section(form, QStringLiteral("Library"), this);
    counts_ = ViewKit::label(QString(), Typography::font(Style::body), ViewKit::Tone::primary, this);
    labelledRow(library, QStringLiteral("Sounds"), this)->addWidget(counts_);
    location_ = new PathLabel(this);
    location_->setTextFormat(Qt::PlainText);
    ViewKit::setTone(location_, ViewKit::Tone::secondary);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Relies on the callout font being sized in pixels: pixelSize() gives -1 for a font sized in
    // points.
    mono.setPixelSize(Typography::font(Style::callout).pixelSize());
    location_->setFont(mono);
    location_->setMinimumWidth(60);
    // Ignored, because the label's text is cut to its width: if the text's own width counted in
    // the layout, a long path would push the row wider and the cut text would in turn change the
    // size asked for.
    location_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    location_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* locationRow = labelledRow(library, QStringLiteral("Location"), this);
    // Stretch 3 against the 1 of the row's spacer gives the path the larger share of the free
    // width.
    locationRow->addWidget(location_, 3);
    reveal_ = new GlassButton(QStringLiteral("Show in File Manager"), QString(), GlassButton::Kind::plain, this);
    reveal_->setFont(Typography::font(Style::body, QFont::Medium));
    reveal_->setPadding(14, 6);
    connect(reveal_, &QAbstractButton::clicked, this,
            [this] { workspace_.reveal(QUrl::fromLocalFile(model_.library().folder())); });
    library->addWidget(reveal_, 0, Qt::AlignLeft);
    library->addWidget(explanation(QStringLiteral("Sounds you add are saved on this computer and work without internet."),
                                   this));
    form->addStretch(1);

    // Escape closes the window, as Ctrl+W does (an open menu or dialog takes it first).
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, [this] { window()->close(); });

    connect(&theme_, &ThemeStore::themeIDChanged, this, &SettingsView::refreshTheme);
    connect(&theme_, &ThemeStore::appearanceChanged, this, &SettingsView::refreshTheme);
    // One loop can connect these four because they share one signature; a signal with other
    // parameters needs a connect of its own.
    for (auto signal : {&AppModel::shortOnlyByDefaultChanged, &AppModel::hideCreditSoundsChanged,
                        &AppModel::saveFolderPathChanged, &AppModel::alsoFinalCutChanged})
        connect(&model_, signal, this, &SettingsView::refreshSettings);
    connect(&model_.library(), &LibraryStore::itemsChanged, this, &SettingsView::refreshLibrary);
    refreshTheme();
    refreshSettings();
    // Comes after refreshSettings(), which read the editor switch's enabled state before it was
    // known; refreshEditor() sets both the state and the check mark.
    refreshEditor();
    refreshLibrary();
}

QString SettingsView::videoEditorName(Workspace& workspace)
{
    return FinalCut::editorName(workspace);
}

std::optional<QString> SettingsView::askForFolder(QWidget* parent, const QString& startFolder)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save Here"));
    dialog.setDirectory(startFolder);
    // Nothing is returned when the dialog is cancelled, and the caller then changes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

void SettingsView::chooseFolder()
{
    // A cancelled dialog leaves the stored folder and also an earlier refusal as they were.
    if (const auto folder = chooser_())
        useFolder(*folder, false);
}

// Gives nothing when the folder can be used, otherwise the sentence to show the user. With
// mayCreate it may make the folder as a side effect, so it is more than a check.
std::optional<QString> SettingsView::readyForSaving(const QString& folder, bool mayCreate)
{
    const QFileInfo info(folder);
    // fileName() is empty for the root and for a path that ends in a slash; the message then names
    // the whole path, "/" for instance.
    const QString name = info.fileName().isEmpty() ? folder : info.fileName();
    const auto cannot = [&](const QString& because) {
        return QStringLiteral("Vantorell can’t save to “%1” because %2.").arg(name, because);
    };
    // An empty path comes, for example, from QStandardPaths when it knows no such location. It is
    // answered first, as there is no name to put in the other messages.
    if (folder.isEmpty())
        return QStringLiteral("Vantorell can’t find that folder.");
    // exists() follows links, so it is false for a link whose target is gone. Such a link is not
    // replaced by a new folder; it falls through to the isDir() check and is refused there.
    if (!info.exists() && !info.isSymLink()) {
        if (!mayCreate || !QFileInfo(info.absolutePath()).isDir())
            return cannot(QStringLiteral("the folder isn’t there"));
        // One level only: a folder above it that is missing too means the path is not the
        // user's own (a drive that is not mounted), and nothing is made there.
        if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0777) != 0 && errno != EEXIST)
            return QStringLiteral("Couldn’t make the folder “%1”: %2.")
                .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        // Looks again with a fresh QFileInfo, as the one above may have cached that nothing was
        // there. This also covers EEXIST, where something else made the entry meanwhile and it may
        // be a plain file. Passing false ends the recursion after one round.
        return readyForSaving(folder, false);
    }
    if (!info.isDir())
        return cannot(QStringLiteral("it isn’t a folder"));
    // Making a file in a directory needs both the write and the search (execute) permission on it.
    if (!info.isWritable() || !info.isExecutable())
        return cannot(QStringLiteral("you don’t have permission to write there"));
    return std::nullopt;
}

// A refused folder never reaches the model, so the previous one stays in use.
void SettingsView::useFolder(const QString& folder, bool mayCreate)
{
    if (const auto why = readyForSaving(folder, mayCreate)) {
        refusal_ = *why;
    } else {
        // Cleared before the model is told, since its change signal runs refreshSettings(), which
        // would still show the old refusal.
        refusal_.clear();
        model_.setSaveFolderPath(folder);
    }
    // Called directly as well, because a refusal changes nothing in the model and so brings no
    // signal.
    refreshSettings();
}

// Asks isHidden() and not isVisible(), so the text can be read even before the window is shown.
QString SettingsView::folderProblemText() const { return folderProblem_->isHidden() ? QString() : folderProblem_->text(); }

void SettingsView::refreshTheme()
{
    // Runs over all the swatches, so the one chosen before loses its ring in the same pass;
    // setSelected() repaints only those that change.
    for (Swatch* s : swatches_)
        s->setSelected(theme_.themeID() == s->theme().id);
    appearance_->setCurrentIndex(int(Appearances::all().indexOf(theme_.appearance())));
}

void SettingsView::refreshSettings()
{
    shortOnly_->setChecked(model_.shortOnlyByDefault());
    hideCredit_->setChecked(model_.hideCreditSounds());
    // The setting is kept, but the switch shows off while there is no editor to add to.
    alsoEditor_->setChecked(model_.alsoFinalCut() && alsoEditor_->isEnabled());
    // Only the last part of the path is shown: "/home/user/Desktop" gives "Desktop".
    const QString shown = QFileInfo(model_.saveFolder()).fileName();
    saveMenu_->setText(shown);
    // The menu names the folder sounds go to; a choice that is not used says so beside it.
    QString problem;
    // A fresh refusal goes before the notice of a missing folder. The second case is a stored path
    // the model does not use: with "/media/usb/Effects" stored and "/home/user/Desktop" in use,
    // the text names “Effects” as gone and “Desktop” as the place sounds go to.
    const auto stored = model_.saveFolderPath();
    if (!refusal_.isEmpty())
        problem = refusal_ + QStringLiteral(" Sounds still go to “%1”.").arg(shown);
    else if (stored && !stored->isEmpty() && model_.saveFolder() != *stored)
        problem = QStringLiteral("The folder “%1” isn’t there any more, so sounds go to “%2” until it’s back.")
                      .arg(QFileInfo(*stored).fileName(), shown);
    folderProblem_->setText(problem);
    folderProblem_->setVisible(!problem.isEmpty());
}

QString SettingsView::editorStatusText() const { return editorStatus_->text(); }

void SettingsView::refreshEditor()
{
    // Asked anew each time, never remembered: the editor may be installed while the window is open.
    const bool installed = FinalCut::isInstalled(workspace_);
    alsoEditor_->setEnabled(installed);
    // Worked out from the stored setting each time, so a switch shown off for want of an editor
    // comes back on once one is found.
    alsoEditor_->setChecked(model_.alsoFinalCut() && installed);
    if (installed) {
        editorStatus_->setSymbol(QStringLiteral("checkmark.circle.fill"));
        editorStatus_->setText(QStringLiteral("Found on this computer"));
        editorStatus_->setTextColor(QColor(0x34, 0xc7, 0x59));
    } else {
        editorStatus_->setSymbol(QStringLiteral("xmark.circle"));
        editorStatus_->setText(QStringLiteral("Not found"));
        // The found state set a colour of its own; it is withdrawn here so that the tone decides.
        editorStatus_->setTextColor(std::nullopt);
        editorStatus_->setTone(ViewKit::Tone::secondary);
    }
}

QString SettingsView::countsText() const { return counts_->text(); }
// The text as displayed, which may be cut in the middle; the full path is in the tooltip.
QString SettingsView::locationText() const { return location_->text(); }

void SettingsView::refreshLibrary()
{
    // The two numbers come from different places, and only the library's signal leads here: a
    // change in the index alone shows at the next refresh.
    counts_->setText(QString::number(model_.library().items().size()) + QStringLiteral(" saved, ") +
                     QString::number(SoundIndex::shared().count()) + QStringLiteral(" searchable"));
    const QString folder = model_.library().folder();
    // The constructor makes location_ a PathLabel, and the cast depends on that. The class has no
    // Q_OBJECT, so qobject_cast cannot check it.
    static_cast<PathLabel*>(location_)->setPath(folder);
    ToolTips::setPlain(location_, folder);
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window opens on the chosen theme, where Return changes nothing (else the window would
    // give the focus to the first swatch, and Return there would choose another theme).
    if (!event->spontaneous())
        for (Swatch* s : swatches_)
            if (s->isSelected())
                s->setFocus(Qt::OtherFocusReason);
    // Run on either kind of show: a folder or an editor can come or go on disk without a signal
    // reaching this view.
    refreshSettings();
    refreshEditor();
    refreshLibrary();
}
