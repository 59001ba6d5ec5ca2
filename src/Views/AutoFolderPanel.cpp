/*
 * Shows the state of one auto folder in a panel and opens that panel from a toolbar button. User
 * actions go straight to the folder object, and its change signals lead back to refresh(), which
 * rewrites the texts, switch and status line from the folder's current values. The widgets
 * therefore hold no state of their own that could drift from it. The button builds a new popover
 * and panel for each opening, while the folder object is shared and must outlive both.
 */
#include "Views/AutoFolderPanel.h"

#include "Core/Delivery/AutoFolder.h"
#include "Platform/Text.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

using Typography::Style;

// A popup frame drawn as a glass card.
class Popover : public QFrame {
public:
    // As a Qt popup it closes on a click outside it. The translucent background leaves the area
    // around the rounded corners clear, and closing deletes the frame together with the panel
    // inside.
    explicit Popover(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = ThemeStore::isDarkPalette(palette());
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(0x26, 0x27, 0x2d, 245) : QColor(0xfb, 0xfb, 0xfd, 245));
        // The card is inset by 1 pixel at the left, top and right and by 3 at the bottom: a 340 by
        // 200 popup gets a card of 338 by 196. The glass is painted over the same outline, so both
        // insets and radii must change together.
        p.drawPath(Glass::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -3), 16));
        Glass::Style style;
        style.dark = dark;
        Glass::paint(p, Glass::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -3), 16), style);
    }
};

} // namespace

// Name, button title and status start empty; the refresh() at the end fills them, so it has to
// come after all the widgets exist.
AutoFolderPanel::AutoFolderPanel(AutoFolder& folder, QWidget* parent) : QWidget(parent), folder_(folder)
{
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto* heading = new SymbolLabel(QStringLiteral("folder.badge.gearshape"), QStringLiteral("Auto Folder"),
                                    Typography::font(Style::headline), this);
    column->addWidget(heading);

    auto* explanation = ViewKit::label(
        QStringLiteral("Every sound you add to Vantorell is copied to a folder you choose, as a clean WAV with a "
                       "good name. Open that folder in your editor once, and new sounds are already there."),
        Typography::font(Style::callout), ViewKit::Tone::secondary, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    name_ = ViewKit::label(QString(), Typography::font(Style::callout, QFont::Medium), ViewKit::Tone::primary, this);
    name_->setObjectName(QStringLiteral("folderName"));
    row->addWidget(name_, 1);
    choose_ = new GlassButton(QString(), QString(), GlassButton::Kind::plain, this);
    choose_->setFont(Typography::font(Style::callout, QFont::Medium));
    choose_->setPadding(12, 5);
    connect(choose_, &QAbstractButton::clicked, this, [this] { folder_.chooseFolder(); });
    row->addWidget(choose_);
    column->addLayout(row);

    toggle_ = new Toggle(QStringLiteral("Keep this folder up to date"), this);
    toggle_->setFont(Typography::font(Style::body));
    // Passes on a switch change when it differs from the folder's own state, so setting the value
    // it already has does not reach setEnabled().
    connect(toggle_, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != folder_.enabled())
            folder_.setEnabled(on);
    });
    column->addWidget(toggle_);

    status_ = new SymbolLabel(QString(), QString(), Typography::font(Style::caption), this);
    status_->setMaximumLines(0);
    // The panel's fixed width less its side margins: 340 - 2 * 18 = 304. Change the three numbers
    // together.
    status_->setWrapWidth(304);
    column->addWidget(status_);

    auto* footnote = ViewKit::label(
        QStringLiteral("Sounds are never deleted from the folder, and a file you delete there is not copied again."),
        Typography::font(Style::caption2), ViewKit::Tone::tertiary, this);
    footnote->setWordWrap(true);
    column->addWidget(footnote);

    // The list works because these signals share one signature; one with other arguments would
    // need its own connect.
    for (auto signal : {&AutoFolder::enabledChanged, &AutoFolder::folderNameChanged, &AutoFolder::copiedCountChanged,
                        &AutoFolder::problemChanged, &AutoFolder::hasFolderChanged})
        connect(&folder_, signal, this, &AutoFolderPanel::refresh);
    refresh();
}

// A folder can be set while its name is absent, so both are checked before the name is read.
QString AutoFolderPanel::folderText() const
{
    return folder_.hasFolder() && folder_.folderName() ? *folder_.folderName() : QStringLiteral("No folder chosen");
}

QString AutoFolderPanel::chooseTitle() const
{
    return folder_.hasFolder() ? QStringLiteral("Change…") : QStringLiteral("Choose Folder…");
}

// Rereads everything instead of looking at which signal came, so it can run at any time and any
// number of times.
void AutoFolderPanel::refresh()
{
    name_->setText(folderText());
    ViewKit::setTone(name_, folder_.hasFolder() ? ViewKit::Tone::primary : ViewKit::Tone::secondary);
    choose_->setText(chooseTitle());
    choose_->updateGeometry();
    {
        // Blocks toggled while the state is copied in, so that a change coming from the folder is
        // not sent back to it as if the user had made it.
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(folder_.enabled());
    }
    toggle_->setEnabled(folder_.hasFolder());
    toggle_->update();
    // A problem comes before the count and is shown even when the switch is off. Without a
    // problem, the count needs both an enabled feature and a chosen folder; otherwise the line is
    // hidden.
    if (const auto problem = folder_.problem()) {
        status_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        status_->setText(*problem);
        status_->setTextColor(QColor(0xff, 0x95, 0x00));
        status_->show();
    } else if (folder_.enabled() && folder_.hasFolder()) {
        status_->setSymbol(QStringLiteral("checkmark.circle"));
        status_->setText(Text::counted(folder_.copiedCount(), QStringLiteral("sound"), QStringLiteral("sounds"))
                         + QStringLiteral(" in the folder"));
        // Drops the explicit orange that an earlier problem may have left, so that the secondary
        // tone can apply.
        status_->setTextColor(std::nullopt);
        status_->setTone(ViewKit::Tone::secondary);
        status_->show();
    } else {
        status_->setText(QString());
        status_->hide();
    }
    // Texts and the status line's visibility have just changed, so the layout is brought up to
    // date before the popup takes its new size from it. A popup not yet visible is skipped, since
    // toggleShowing() sizes it before showing, and so is a panel that is its own window.
    if (layout())
        layout()->activate();
    if (QWidget* popup = window(); popup && popup != this && popup->isVisible())
        popup->adjustSize();
}

// ---- AutoFolderButton

AutoFolderButton::AutoFolderButton(AutoFolder& folder, QWidget* parent) : ToolbarButton(parent), folder_(folder)
{
    setText(QStringLiteral("Auto Folder"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("Keep a folder up to date with your sounds, ready for DaVinci Resolve, Kdenlive, Shotcut or any other video editor"));
    connect(this, &QToolButton::clicked, this, &AutoFolderButton::toggleShowing);
    connect(&folder_, &AutoFolder::enabledChanged, this, &AutoFolderButton::refresh);
    refresh();
}

// Depends on enabled() alone, which is why the button listens to enabledChanged and to no other
// signal.
QString AutoFolderButton::symbolName() const
{
    return folder_.enabled() ? QStringLiteral("folder.fill.badge.gearshape") : QStringLiteral("folder.badge.gearshape");
}

void AutoFolderButton::refresh() { setIcon(Symbols::icon(symbolName())); }

// Closes a visible popover, or else builds, sizes, places and shows a new one. A closed popover
// deletes itself and the guarded pointer then becomes null, so no stale frame is used.
void AutoFolderButton::toggleShowing()
{
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    auto* popup = new Popover(this);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 2);
    auto* panel = new AutoFolderPanel(folder_, popup);
    layout->addWidget(panel);
    // Pressed by keys (a click leaves the focus where it was), the panel opens with the keyboard
    // on its first control, as a sheet does.
    if (hasFocus())
        panel->chooseButton()->setFocus(Qt::PopupFocusReason);
    // The position below is worked out from the popup's width, so the size has to be settled
    // first.
    popup->adjustSize();
    // Below the button, centred on it, kept on the screen.
    QPoint at = mapToGlobal(QPoint(width() / 2 - popup->width() / 2, height() + 4));
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // Keeps 4 pixels free at the sides. With a screen area from 0 to 1919 and a popup 340
        // wide, x stays between 4 and 1575. On a screen too narrow for the popup the inner max
        // makes both bounds equal, because std::clamp needs a lower bound no greater than the
        // upper; the popup then starts at the left edge plus 4.
        at.setX(std::clamp(at.x(), area.left() + 4, std::max(area.left() + 4, area.right() - popup->width() - 4)));
    }
    popup->move(at);
    popover_ = popup;
    popup->show();
}
