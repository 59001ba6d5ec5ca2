/*
 * Builds the waveform card and the chips of suggested parts, and keeps both in step with the
 * editor model. The card is updated in place by refreshCard, while refreshChips throws the old
 * chips away and makes new ones on each call. Clicks act on editor_ alone; its signals, connected
 * in the constructor, then bring the refresh of buttons, read-out and chips. Because the chips are
 * rebuilt, their focus keys and Tab order have to be set again each time.
 */
#include "Views/Editor/EditorView.h"

#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Views/Editor/EditorPieces.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/FocusRules.h"
#include "Views/ViewKit.h"
#include "Views/Style/FlowLayout.h"
#include "Views/Style/GlassChip.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace EditorPieces;
using Typography::Style;

// The waveform card (the waveform editor, play and loop, the read-out of the selection) and the
// row of suggested parts under it.

QWidget* EditorView::buildWaveCard(QWidget* page)
{
    auto* card = new GlassCard(26, page);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 18, 18, 18);
    cardLayout->setSpacing(14);
    cardLayout->addWidget(hooks_.makeWaveform(editor_, card));
    auto* controls = new QHBoxLayout;
    controls->setSpacing(14);
    play_ = new GlassButton(QString(), QStringLiteral("play.fill"), GlassButton::Kind::prominent, card);
    play_->setCircle(true, 40);
    play_->setFont(Typography::system(16, QFont::DemiBold));
    play_->setToolTip(QStringLiteral("Play the selected part (Space)"));
    // The same toggle as the space bar in handleKey.
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (editor_.isPlaying())
            editor_.stop();
        else
            editor_.play();
    });
    controls->addWidget(play_);
    loop_ = new GlassButton(QString(), QStringLiteral("repeat"), GlassButton::Kind::plain, card);
    loop_->setCircle(true, 30);
    loop_->setFont(Typography::system(14, QFont::DemiBold));
    connect(loop_, &QAbstractButton::clicked, this, [this] { editor_.setLoop(!editor_.loop()); });
    controls->addWidget(loop_);
    auto* readout = new QVBoxLayout;
    readout->setSpacing(1);
    readoutMain_ = ViewKit::label(QString(), Typography::font(Style::title3, QFont::DemiBold), ViewKit::Tone::primary, card);
    readoutDetail_ = ViewKit::label(QString(), Typography::font(Style::caption), ViewKit::Tone::secondary, card);
    readout->addWidget(readoutMain_);
    readout->addWidget(readoutDetail_);
    controls->addLayout(readout);
    controls->addStretch(1);
    auto* hint = ViewKit::label(QStringLiteral("Click the waveform to choose where it starts playing"),
                                Typography::font(Style::caption), ViewKit::Tone::tertiary, card);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint->setMaximumWidth(200);
    controls->addWidget(hint);
    cardLayout->addLayout(controls);
    return card;
}

QWidget* EditorView::buildSuggestions(QWidget* page)
{
    suggestions_ = new QWidget(page);
    auto* sugg = new QVBoxLayout(suggestions_);
    sugg->setContentsMargins(0, 0, 0, 0);
    sugg->setSpacing(10);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(ViewKit::label(QStringLiteral("Found in this file"),
                                         Typography::font(Style::subheadline, QFont::DemiBold), ViewKit::Tone::secondary,
                                         suggestions_));
    headingRow->addWidget(ViewKit::label(QStringLiteral("Ctrl+click to pick several"), Typography::font(Style::caption),
                                         ViewKit::Tone::tertiary, suggestions_));
    headingRow->addStretch(1);
    sugg->addLayout(headingRow);
    auto* chipBox = new QWidget(suggestions_);
    // The chips live in a box of their own, which refreshChips finds again through
    // chips_->parentWidget().
    chips_ = new FlowLayout(10, chipBox);
    chips_->setContentsMargins(0, 0, 0, 0);
    sugg->addWidget(chipBox);
    return suggestions_;
}

void EditorView::refreshCard()
{
    play_->setSymbol(editor_.isPlaying() ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    // While the effects render up to where playing starts, the button turns: a click still stops.
    play_->setBusy(editor_.isStarting());
    loop_->setTint(editor_.loop() ? std::optional<QColor>(ThemeStore::shared().theme().tint) : std::nullopt);
    loop_->setToolTip(editor_.loop() ? QStringLiteral("Looping: plays the selected part again and again")
                                     : QStringLiteral("Loop the selected part"));
    // Held at zero so that an end before the start doesn't show a negative length; 1.25 to 3.5
    // shows as "2.25 s".
    readoutMain_->setText(QString::asprintf("%.2f s", std::max(0.0, editor_.end() - editor_.start())));
    readoutDetail_->setText(QStringLiteral("selected of ") + QString::asprintf("%.2f", editor_.duration()) +
                            QStringLiteral(" s"));
    const auto& error = editor_.loadError();
    // Without an error the label is hidden, so the warning sign with no words after it is not
    // seen.
    loadError_->setVisible(error.has_value());
    loadError_->setText(QStringLiteral("⚠ ") + error.value_or(QString()));
}

QString EditorView::readout() const { return readoutMain_->text() + u'\n' + readoutDetail_->text(); }

bool EditorView::showsSuggestions(const QList<CutCandidate>& candidates, double duration)
{
    // A single suggestion is worth a row only if it is more than 0.05 s shorter than the file: in
    // a file of 10 s, a part of 9 s shows and one of 9.97 s doesn't. An empty list gives false.
    if (candidates.size() >= 2)
        return true;
    return candidates.size() == 1 && candidates[0].end - candidates[0].start < duration - 0.05;
}

QString EditorView::title(const CutCandidate& c, int index)
{
    // Best match is tested first, so a best part that spans the whole sound still gets that name.
    // The index is used only for options: 1 gives "Option 2".
    QString base = c.isBest    ? QStringLiteral("Best match")
                   : c.isWhole ? QStringLiteral("Whole sound")
                               : QStringLiteral("Option ") + QString::number(index + 1);
    if (c.label)
        base += QStringLiteral(" · ") + *c.label;
    return base;
}

void EditorView::refreshChips()
{
    const QList<CutCandidate> candidates = editor_.candidates();
    const double duration = editor_.duration();
    const bool shown = showsSuggestions(candidates, duration);
    suggestions_->setVisible(shown);
    // The old chips go even when the row is to be hidden. They are detached at once but deleted
    // later, since one of them may be the chip whose click led here.
    while (QLayoutItem* child = chips_->takeAt(0)) {
        if (QWidget* w = child->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete child;
    }
    if (!shown)
        return;
    QWidget* box = chips_->parentWidget();
    const QSet<QUuid> marked = editor_.marked();
    // The options count on past the best match but not past a "Whole sound" chip among them, so
    // their numbers run without a gap.
    int wholeChips = 0;
    for (int i = 0; i < candidates.size(); ++i) {
        const CutCandidate c = candidates[i];
        // A whole part that is also the best match is titled "Best match" and takes up a number as
        // such, so it isn't counted here.
        const bool wholeChip = c.isWhole && !c.isBest;
        const bool picked = marked.contains(c.id);
        const QString detail = QString::asprintf("%.2fs", c.start) + QStringLiteral("–") + QString::asprintf("%.2fs", c.end);
        // With the best match, the whole sound and a part in that order, the part has i = 2 and
        // wholeChips = 1, so it becomes title(c, 1), "Option 2".
        const QString text = (picked ? QStringLiteral("✓ ") : QString()) + title(c, i - wholeChips);
        auto* chip = new GlassChip(text, detail, picked, false,
                                   [this, c] {
                                       // Read at the moment of the click; Shift works like Ctrl.
                                       // The part is captured by value, as the loop's copy is gone
                                       // by then.
                                       const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
                                       editor_.choose(c, mods & (Qt::ShiftModifier | Qt::ControlModifier));
                                   },
                                   box);
        // Rebuilt on each choice: the focus stays with the chip of the same part.
        FocusRules::setKey(chip, QStringLiteral("editor.part:") + c.id.toString());
        chips_->addWidget(chip);
        if (wholeChip)
            ++wholeChips;
    }
    // Added after the suggestions and not one of them: it selects everything, is never marked as
    // picked and has a fixed focus key.
    auto* whole = new GlassChip(QStringLiteral("Whole file"), QString::asprintf("%.2fs", duration), false, false,
                                [this] { editor_.selectAll(); }, box);
    FocusRules::setKey(whole, QStringLiteral("editor.part:whole"));
    chips_->addWidget(whole);
    // New widgets join the end of the window's Tab order: the chips go back after the loop button.
    QWidget* before = loop_;
    for (QAbstractButton* chip : suggestionChips()) {
        // Each chip is placed after the one before it; anchoring them all to loop_ would reverse
        // their order.
        QWidget::setTabOrder(before, chip);
        before = chip;
    }
    box->updateGeometry();
}

QList<QAbstractButton*> EditorView::suggestionChips() const
{
    // Gives the chips in layout order, with "Whole file" last; items without a button are skipped.
    // The Tab order set in refreshChips relies on this order.
    QList<QAbstractButton*> out;
    for (int i = 0; i < chips_->count(); ++i)
        if (auto* b = qobject_cast<QAbstractButton*>(chips_->itemAt(i)->widget()))
            out << b;
    return out;
}
