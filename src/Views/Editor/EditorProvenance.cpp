/*
 * Fills the row that tells how a sound may be used, from the licence and page address kept with
 * the open item. openItem calls refreshProvenance, which empties the row and builds it anew, so it
 * holds only widgets of the current sound. needsCredit picks the wording, the symbol and whether
 * Copy Credit appears; sourceLink decides on Source. The accessors at the end look the finished
 * widgets up in the tree instead of keeping pointers to them.
 */
#include "Views/Editor/EditorView.h"

#include "Core/App/AppModel.h"
#include "Core/Common/OnlineSound.h"
#include "Core/Editor/EditorModel.h"
#include "Views/Editor/EditorPieces.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/ToolTips.h"
#include "Platform/Workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>

using namespace EditorPieces;
using Typography::Style;

// The provenance line of a sound with a licence: what the licence allows, Copy Credit and Source.

// The library keeps the licence's name; the rule is the one of the Discover lists and their badge.
bool EditorView::needsCredit(const QString& license) { return OnlineSound::needsCredit(license); }

// An address that is missing, fails strict parsing, has no host or isn't a web address gives
// nullopt, and the row then goes without Source.
std::optional<QUrl> EditorView::sourceLink(const std::optional<QString>& pageURL)
{
    if (!pageURL)
        return std::nullopt;
    const QUrl url(*pageURL, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !Workspace::isWebURL(url))
        return std::nullopt;
    return url;
}

void EditorView::refreshProvenance()
{
    // The cast relies on buildSingle giving provenance_ a QHBoxLayout. The row is emptied before
    // the early return, so a sound without a licence leaves no old widgets behind.
    auto* row = static_cast<QHBoxLayout*>(provenance_->layout());
    clearLayout(row);
    const auto item = editor_.item();
    provenance_->setVisible(item && item->license);
    if (!item || !item->license)
        return;
    const QString license = *item->license;
    const QFont font = Typography::font(Style::caption);
    const bool credit = needsCredit(license);
    row->addWidget(new SymbolView(credit ? QStringLiteral("exclamationmark.circle.fill") : QStringLiteral("checkmark.seal.fill"),
                                  12, credit ? orange : green, provenance_));
    row->addWidget(ViewKit::label(credit ? QStringLiteral("%1 · free to use, but credit the creator").arg(license)
                                         : QStringLiteral("%1 · free for commercial use, no credit needed").arg(license),
                                  font, ViewKit::Tone::secondary, provenance_));
    auto link = [&](const QString& text, const char* name) {
        auto* b = new GlassButton(text, QString(), GlassButton::Kind::plain, provenance_);
        b->setObjectName(QLatin1String(name));
        b->setFont(Typography::font(Style::caption, QFont::DemiBold));
        b->setPadding(10, 3);
        return b;
    };
    if (credit) {
        auto* copy = link(QStringLiteral("Copy Credit"), "copyCredit");
        // The handler keeps its own copy of the item, so a click copies the credit of the sound
        // this button was made for.
        const SoundItem copyItem = *item;
        connect(copy, &QAbstractButton::clicked, this, [this, copyItem] {
            QClipboard* board = QGuiApplication::clipboard();
            board->clear();
            board->setText(copyItem.creditLine());
            model_.say(QStringLiteral("Credit copied. Paste it in your video description."));
        });
        row->addWidget(copy);
    }
    if (const auto url = sourceLink(item->pageURL)) {
        auto* source = link(QStringLiteral("Source"), "source");
        ToolTips::setPlain(source, url->toDisplayString());
        Workspace* workspace = hooks_.workspace;
        // The address and the workspace pointer are captured by value because the locals are gone
        // by the time of a click.
        connect(source, &QAbstractButton::clicked, this, [url = *url, workspace] {
            (workspace ? *workspace : Workspace::shared()).openURL(url);
        });
        row->addWidget(source);
    }
    row->addStretch(1);
}

QString EditorView::provenanceText() const
{
    // While the row shows, labels hidden on their own are passed over; while the row is hidden,
    // the first label found will do.
    for (QLabel* l : provenance_->findChildren<QLabel*>())
        if (!l->isHidden() || provenance_->isHidden())
            return l->text();
    return {};
}

// The names must match those set in refreshProvenance. Null when the row has no such button.
QAbstractButton* EditorView::copyCreditButton() const { return provenance_->findChild<QAbstractButton*>(QStringLiteral("copyCredit")); }
QAbstractButton* EditorView::sourceButton() const { return provenance_->findChild<QAbstractButton*>(QStringLiteral("source")); }
