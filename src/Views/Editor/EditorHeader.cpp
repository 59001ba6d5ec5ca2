/*
 * Builds the header area above an open sound and keeps its suggestion line in step with the
 * editor's state. buildHeader makes the empty containers and must run first, because
 * refreshSuggestionLine fills the layout created there. Each refresh throws the old row away and
 * builds one of three forms from editor_: a button that asks for a name, a note that none was
 * found, or a button that applies the name. suggestionForm_ records which form was built last.
 */
#include "Views/Editor/EditorView.h"

#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Views/Editor/EditorPieces.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace EditorPieces;
using Typography::Style;

// The header of the open sound: its name field (made per sound in openItem) and the line that
// suggests a name for it, offers the suggestion or says that none was found.

QWidget* EditorView::buildHeader(QWidget* page)
{
    // The name field goes on top as each sound opens (openItem).
    header_ = new QWidget(page);
    auto* header = new QVBoxLayout(header_);
    header->setContentsMargins(0, 14, 0, 0);
    header->setSpacing(10);
    suggestionLine_ = new QWidget(header_);
    // The layout installs itself on the widget given as its parent, which then owns it, so no
    // pointer is kept.
    new QHBoxLayout(suggestionLine_);
    suggestionLine_->layout()->setContentsMargins(0, 0, 0, 0);
    header->addWidget(suggestionLine_);
    return header_;
}

void EditorView::refreshSuggestionLine()
{
    // The cast holds because buildHeader gives this widget a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(suggestionLine_->layout());
    clearLayout(row);
    row->setSpacing(8);
    // With no sound open the line stays empty.
    const auto item = editor_.item();
    if (!item)
        return;
    const auto& suggestion = editor_.smartSuggestion();
    // Shared by the two forms that have something to dismiss. Clearing the suggestion makes the
    // next refresh build the "suggest" form again.
    auto dismiss = [this] {
        auto* x = new GlassButton(QString(), QStringLiteral("xmark"), GlassButton::Kind::plain, suggestionLine_);
        x->setCircle(true, 22);
        x->setFont(Typography::font(Style::caption, QFont::Bold));
        x->setToolTip(QStringLiteral("Dismiss"));
        x->setObjectName(QStringLiteral("dismiss"));
        connect(x, &QAbstractButton::clicked, this, [this] { editor_.setSmartSuggestion(std::nullopt); });
        return x;
    };
    if (!suggestion) {
        suggestionForm_ = QStringLiteral("suggest");
        // Thinking and listening both show the busy look, but only thinking disables the button
        // below.
        const bool busy = editor_.isThinking() || editor_.isListening();
        auto* suggest = new GlassButton(busy ? QStringLiteral("Listening…") : QStringLiteral("Suggest a name"),
                                        QStringLiteral("sparkles"), GlassButton::Kind::plain, suggestionLine_);
        suggest->setBusy(busy);
        suggest->setObjectName(QStringLiteral("suggest"));
        suggest->setFont(Typography::font(Style::callout, QFont::Medium));
        suggest->setPadding(14, 7);
        suggest->setEnabled(!editor_.isThinking());
        suggest->setToolTip(QStringLiteral("Get a clear name and search tags. It works on this computer, with nothing to set up."));
        // The click comes long after this call has returned, so the handler keeps its own copy of
        // the sound as it was at this refresh.
        const SoundItem copy = *item;
        connect(suggest, &QAbstractButton::clicked, this, [this, copy] {
            // Nothing here waits for the result. The line shows whatever editor_ holds when it is
            // next refreshed.
            auto suggesting = model_.suggestSmartName(copy);
            Q_UNUSED(suggesting);
        });
        row->addWidget(suggest);
    } else if (suggestion->name.isEmpty()) {
        // A suggestion that exists but has an empty name means the sound was examined without
        // finding one. No suggestion at all is the case above.
        suggestionForm_ = QStringLiteral("unknown");
        auto* l = new SymbolLabel(QStringLiteral("questionmark.circle"),
                                  QStringLiteral("Couldn't tell what this is. Type a name above."),
                                  Typography::font(Style::callout), suggestionLine_);
        l->setTone(ViewKit::Tone::secondary);
        row->addWidget(l);
        row->addWidget(dismiss());
    } else {
        suggestionForm_ = QStringLiteral("use");
        auto* use = new GlassButton(QStringLiteral("Use “") + suggestion->name + QStringLiteral("”"),
                                    QStringLiteral("sparkles"), GlassButton::Kind::plain, suggestionLine_);
        use->setObjectName(QStringLiteral("use"));
        // A copy of the theme's colour, so lowering its alpha leaves the theme as it is.
        QColor tint = ThemeStore::shared().theme().tint;
        tint.setAlphaF(0.6f);
        use->setTint(tint);
        use->setFont(Typography::font(Style::callout, QFont::Medium));
        use->setPadding(14, 7);
        use->setToolTip(QStringLiteral("Rename this sound and add search tags"));
        const SoundItem copy = *item;
        connect(use, &QAbstractButton::clicked, this, [this, copy] { model_.useSmartSuggestion(copy); });
        row->addWidget(use);
        // At most four tags are shown: of six, the first four are joined with dots. With fewer,
        // mid returns what there is, and without tags no label is added.
        if (!suggestion->tags.isEmpty())
            row->addWidget(ViewKit::label(QStringList(suggestion->tags.mid(0, 4)).join(QStringLiteral(" · ")),
                                          Typography::font(Style::caption), ViewKit::Tone::secondary, suggestionLine_));
        row->addWidget(dismiss());
    }
    // Takes up the spare width, so the widgets stay together at the start of the row.
    row->addStretch(1);
}

// One of "suggest", "unknown" or "use" once a row has been built for a sound.
QString EditorView::suggestionForm() const { return suggestionForm_; }
