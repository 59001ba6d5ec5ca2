/*
 * Fills the panel shown while several sounds are selected and reads its contents back.
 * refreshMulti clears the panel and, for two or more sounds, rebuilds it from the model: heading,
 * name list, drag tile and action buttons. The tile and the buttons each hold a copy of the
 * selected sounds taken at that moment, so they act on what the panel shows. The reading methods
 * find widgets by object name or type, so the names given during the rebuild must match those they
 * look for.
 */
#include "Views/Editor/EditorView.h"

#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Views/Editor/EditorPieces.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/FocusRules.h"
#include "Views/ViewKit.h"
#include "Core/Delivery/FinalCut.h"
#include "Platform/Text.h"
#include "Platform/Workspace.h"
#include "Views/DragSource.h"
#include "Views/Editor/WavePieces.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace EditorPieces;
using Typography::Style;

// The panel of several selected sounds: their names, a tile that drags them all, batch actions.

void EditorView::refreshMulti()
{
    auto* column = static_cast<QVBoxLayout*>(multiPanel_->layout());
    // One sound or none leaves the panel empty, so widgets of an earlier selection don't linger.
    if (model_.multi().size() < 2) {
        clearLayout(column);
        return;
    }
    clearLayout(column);
    // Taken once and used for the heading, the rows and every handler below, so they all agree on
    // the same sounds.
    const QList<SoundItem> items = model_.selectedItems();
    auto* heading = ViewKit::label(Text::counted(items.size(), QStringLiteral("sound"), QStringLiteral("sounds")) + QStringLiteral(" selected"), Typography::system(34, QFont::Bold),
                                   ViewKit::Tone::primary, multiPanel_);
    heading->setContentsMargins(0, 14, 0, 0);
    column->addWidget(heading);

    auto* names = new GlassCard(26, multiPanel_);
    names->setObjectName(QStringLiteral("names"));
    auto* list = new QVBoxLayout(names);
    list->setContentsMargins(18, 18, 18, 18);
    list->setSpacing(8);
    const QColor tint = ThemeStore::shared().theme().tint;
    // Lists at most eight sounds. With 11 selected there are eight rows and then "and 3 more";
    // with exactly eight the extra line is left out.
    for (qsizetype i = 0; i < std::min<qsizetype>(8, items.size()); ++i) {
        const SoundItem& s = items[i];
        auto* line = new QWidget(names);
        line->setObjectName(QStringLiteral("row"));
        auto* r = new QHBoxLayout(line);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(10);
        // A sound without a thumbnail gets an empty list of bins, and its row is still built.
        const std::vector<float> bins = s.thumbnail.value_or(std::vector<float>{});
        auto* wave = new MiniWaveform(QList<float>(bins.begin(), bins.end()), tint, line);
        wave->setFixedSize(44, 20);
        r->addWidget(wave);
        auto* name = ViewKit::label(s.name, Typography::system(13, QFont::Medium), ViewKit::Tone::primary, line);
        name->setObjectName(QStringLiteral("name"));
        // With the Ignored policy a long name doesn't ask for its full width, so it can't widen
        // the panel. The stretch of 1 below gives it the space the waveform and the duration
        // leave.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        alignByRow(name);
        r->addWidget(name, 1);
        // asprintf writes a point as the decimal sign in every locale, so 12.34 reads "12.3 s".
        r->addWidget(ViewKit::label(QString::asprintf("%.1f s", s.duration), Typography::font(Style::caption),
                                    ViewKit::Tone::secondary, line));
        list->addWidget(line);
    }
    if (items.size() > 8) {
        auto* more = ViewKit::label(QStringLiteral("and %1 more").arg(items.size() - 8), Typography::font(Style::caption),
                                    ViewKit::Tone::secondary, names);
        more->setObjectName(QStringLiteral("more"));
        list->addWidget(more);
    }
    column->addWidget(names);

    // leftButtonHeld is handed over as a function and isn't called here, so the model can ask for
    // the button's state while it prepares the files. The files function itself runs only when a
    // drag begins.
    const DragTile tile = EditorPieces::dragTile(QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("Drag all ") + Text::counted(items.size(), QStringLiteral("sound"), QStringLiteral("sounds")),
                                   QStringLiteral("Drop them into ") + editorName() + QStringLiteral(", Kdenlive or Shotcut together"),
                                   [this, items] { return model_.prepareDrag(items, DragSource::leftButtonHeld); },
                                   multiPanel_);
    tile.source->setObjectName(QStringLiteral("dragAll"));
    // Lets Escape stop the preparation. The function checks that the model still exists before it
    // calls it.
    tile.source->setCancel(DragSource::cancelOf(model_));
    column->addWidget(tile.card);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    // The panel is rebuilt while its work runs and after: the focus comes back to the same action.
    auto button = [&](const QString& key, const QString& title, const QString& symbol, GlassButton::Kind kind) {
        auto* b = new GlassButton(title, symbol, kind, multiPanel_);
        // The key identifies the action across rebuilds, so it must stay the same for an action
        // and differ between the buttons.
        FocusRules::setKey(b, QStringLiteral("editor.several.") + key);
        b->setPadding(20, 12);
        // Read once while building, so the buttons change state only with another refresh.
        b->setEnabled(!model_.isWorking());
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(b, 1);
        return b;
    };
    // A workspace given through the hooks takes the place of the shared one.
    Workspace& workspace = hooks_.workspace ? *hooks_.workspace : Workspace::shared();
    // The row has four buttons where this holds and three otherwise.
    if (FinalCut::isInstalled(workspace)) {
        auto* send = button(QStringLiteral("send"), QStringLiteral("Add to ") + editorName(), QString(), GlassButton::Kind::prominent);
        connect(send, &QAbstractButton::clicked, this, [this, items] {
            // The work goes on after the handler returns, and nothing here waits for its result.
            // Rename and save below do the same.
            auto sending = model_.sendToFinalCut(items);
            Q_UNUSED(sending);
        });
    }
    auto* rename = button(QStringLiteral("rename"), QStringLiteral("Smart Rename"), QStringLiteral("sparkles"), GlassButton::Kind::plain);
    rename->setToolTip(QStringLiteral("Gives sounds with placeholder names (like IMG_2231) a clear name and tags. Names you chose are left alone."));
    connect(rename, &QAbstractButton::clicked, this, [this, items] {
        auto renaming = model_.smartRename(items);
        Q_UNUSED(renaming);
    });
    // Only the last part of the folder's path is shown: "/home/me/Sounds" gives "Save to Sounds".
    auto* save = button(QStringLiteral("save"), QStringLiteral("Save to %1").arg(QFileInfo(model_.saveFolder()).fileName()), QString(),
                        GlassButton::Kind::plain);
    connect(save, &QAbstractButton::clicked, this, [this, items] {
        auto saving = model_.saveToDesktop(items);
        Q_UNUSED(saving);
    });
    auto* remove = button(QStringLiteral("delete"), QStringLiteral("Delete"), QString(), GlassButton::Kind::destructive);
    // The helper gives every button a stretch of 1. Delete is capped at 120 and set back to 0, so
    // the others share the remaining width.
    remove->setMaximumWidth(120);
    actions->setStretchFactor(remove, 0);
    connect(remove, &QAbstractButton::clicked, this, [this, items] { model_.remove(items); });
    column->addLayout(actions);
    column->addStretch(1);
}

// In a visible panel, hidden rows are left out. In a panel that isn't visible all rows count,
// because Qt also reports children that were never shown as hidden.
QStringList EditorView::multiRows() const
{
    QStringList out;
    for (QWidget* row : multiPanel_->findChildren<QWidget*>(QStringLiteral("row")))
        if (!row->isHidden() || !multiPanel_->isVisible())
            if (auto* name = row->findChild<QLabel*>(QStringLiteral("name")))
                out << name->text();
    return out;
}

// Empty when no "more" line was built, that is for eight sounds or fewer.
QString EditorView::multiMoreText() const
{
    auto* more = multiPanel_->findChild<QLabel*>(QStringLiteral("more"));
    return more ? more->text() : QString();
}

// Searches the whole tree below the panel, not just the row of actions.
QList<GlassButton*> EditorView::multiButtons() const
{
    QList<GlassButton*> out;
    for (GlassButton* b : multiPanel_->findChildren<GlassButton*>())
        out << b;
    return out;
}
