/*
 * Suggests names and tags for sounds and applies them. heardWords() supplies what can be heard in
 * a sound, suggestFor() passes that on with the other facts, and the answer goes one of two ways.
 * suggestSmartName() leaves it in the editor until useSmartSuggestion() accepts it, while
 * smartRename() writes it straight to the library, one sound after another. Sounds and the editor
 * can change during the awaits, so both check again before they use an answer.
 */
#include "AI/SmartNamer.h"
#include "AI/SoundNamer.h"
#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Library/NamePolicy.h"
#include "Platform/Async.h"

using namespace AppActions;

namespace {

// Labels below this are not worth a word when the whole sound is classified.
constexpr double heardConfidence = 0.1;

// tags with each of extra that is not among them yet appended, in order.
void appendMissing(QStringList& tags, const QStringList& extra)
{
    // tags grows while the loop runs, so a word repeated within extra is added once.
    for (const auto& tag : extra) {
        if (!tags.contains(tag))
            tags.append(tag);
    }
}

} // namespace

QCoro::Task<QStringList> AppModel::heardWords(SoundItem item)
{
    // If the editor has this sound open and already heard something in it, its first three labels
    // are used as they are, without a new classification and without the heardConfidence limit.
    if (editor_->item() && editor_->item()->id == item.id && editor_->heard() && !editor_->heard()->labels.isEmpty()) {
        QStringList words;
        for (const auto& label : editor_->heard()->labels.mid(0, 3))
            words.append(SoundNamer::pretty(label.name));
        co_return words;
    }
    const QString path = library_->filePath(item);
    const double duration = item.duration;
    // The job gets copies of all it needs, and nothing after the await touches a member, so this
    // coroutine can finish even if the model goes meanwhile.
    auto classify = services_.classify;
    auto job = Async::run([classify, path, duration]() -> QList<HeardLabel> {
        try {
            return classify(path, 0, duration, 3);
        } catch (...) {
            // A failed classification counts as nothing heard: the suggestion is then made from
            // the other facts alone.
            return {};
        }
    });
    const QList<HeardLabel> labels = co_await std::move(job);
    QStringList words;
    for (const auto& label : labels) {
        if (label.confidence >= heardConfidence)
            words.append(SoundNamer::pretty(label.name));
    }
    co_return words;
}

QCoro::Task<SmartNamer::Suggestion> AppModel::suggestFor(SoundFacts facts)
{
    // A language model from the services takes precedence; without one, SmartNamer::suggest() is
    // called with the facts only.
    if (services_.languageModel) {
        auto asking = SmartNamer::suggest(std::move(facts), services_.languageModel);
        co_return co_await std::move(asking);
    }
    auto asking = SmartNamer::suggest(std::move(facts));
    co_return co_await std::move(asking);
}

QCoro::Task<> AppModel::suggestSmartName(SoundItem item)
{
    // One request at a time: a second one during the first is dropped, not queued.
    if (editor_->isThinking())
        co_return;
    QPointer<AppModel> self(this);
    QPointer<EditorModel> editor(editor_);
    // Opening another sound clears the busy state and may start that sound's own request: this
    // one then leaves both the suggestion and the busy state to it.
    const QUuid load = editor_->loadID();
    // Set before the first await, or a second call could slip past the check above.
    editor_->setIsThinking(true);
    auto hearing = heardWords(item);
    const QStringList heard = co_await std::move(hearing);
    if (!self || !editor)
        co_return;
    auto asking = suggestFor(SoundFacts{item.name, heard, item.tags, item.duration, item.descriptors});
    const SmartNamer::Suggestion answer = co_await std::move(asking);
    // Returns without clearing the busy state on purpose: after another load it may belong to the
    // new sound's request.
    if (!self || !editor || editor_->loadID() != load)
        co_return;
    if (editor_->item() && editor_->item()->id == item.id)
        editor_->setSmartSuggestion(EditorModel::SmartSuggestion{answer.name, answer.tags});
    editor_->setIsThinking(false);
}

void AppModel::useSmartSuggestion(const SoundItem& item)
{
    const auto suggestion = editor_->smartSuggestion();
    if (!suggestion || suggestion->name.isEmpty())
        return;
    reportSaving(library_->update(item, [suggested = *suggestion](SoundItem& sound) {
        sound.name = suggested.name;
        // The user accepted this name, so it no longer counts as automatic and applyHeard() will
        // leave it alone.
        sound.nameIsAuto = false;
        appendMissing(sound.tags, suggested.tags);
    }));
    // Cleared without waiting for the update, so the same suggestion cannot be applied twice.
    editor_->setSmartSuggestion(std::nullopt);
}

QCoro::Task<> AppModel::smartRename(QList<SoundItem> items)
{
    QList<SoundItem> candidates;
    for (const auto& item : items) {
        // Names the user chose are left out; a generic name qualifies even if it is not marked as
        // automatic.
        if (NamePolicy::isGeneric(item.name) || item.nameIsAuto.value_or(false))
            candidates.append(item);
    }
    if (candidates.isEmpty()) {
        say(QStringLiteral("These sounds already have names you chose, so I left them alone."));
        co_return;
    }
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    const qsizetype total = candidates.size();
    int changedCount = 0;
    for (qsizetype k = 0; k < total; ++k) {
        if (total > 1)
            sayProgress(QStringLiteral("Naming %1 of %2\u2026").arg(k + 1).arg(total));
        auto hearing = heardWords(candidates[k]);
        const QStringList heard = co_await std::move(hearing);
        if (!self)
            co_return;
        // Read again after hearing, so the model is asked with the present name and tags. A sound
        // removed meanwhile is skipped and the run goes on.
        std::optional<SoundItem> current;
        for (const auto& stored : library_->items()) {
            if (stored.id == candidates[k].id) {
                current = stored;
                break;
            }
        }
        if (!current)
            continue;
        auto asking = suggestFor(SoundFacts{current->name, heard, current->tags, current->duration, current->descriptors});
        const SmartNamer::Suggestion answer = co_await std::move(asking);
        if (!self)
            co_return;
        // The sound may have changed or gone while the model was thinking.
        std::optional<SoundItem> latest;
        for (const auto& stored : library_->items()) {
            if (stored.id == candidates[k].id) {
                latest = stored;
                break;
            }
        }
        if (!latest)
            continue;
        auto updating = attempt(self, library_->update(*latest, [answer](SoundItem& sound) {
            // An empty name keeps the old one together with its nameIsAuto, but the tags are still
            // added.
            if (!answer.name.isEmpty()) {
                sound.name = answer.name;
                sound.nameIsAuto = false;
            }
            appendMissing(sound.tags, answer.tags);
        }));
        const std::optional<SoundItem> stored = co_await updating;
        // Unlike a sound that has gone, a failed update ends the run: sounds renamed before it
        // keep their names, and no summary follows.
        if (!stored)
            co_return;
        const SoundItem& updated = *stored;
        // Compared with the item read just before the update, so that changes the user made while
        // the model was thinking are not counted as this run's.
        if (updated.name != latest->name || updated.tags != latest->tags || updated.nameIsAuto != latest->nameIsAuto)
            ++changedCount;
    }
    // Only sounds whose name or tags really changed are counted.
    if (changedCount == 0)
        say(total == 1 ? QStringLiteral("Vantorell couldn't find a better name or new tags for this sound.")
                       : QStringLiteral("Vantorell couldn't find better names or new tags for these sounds."));
    else if (total == 1)
        say(QStringLiteral("Named it and added tags."));
    else if (changedCount == 1)
        say(QStringLiteral("Renamed 1 sound and added tags."));
    else
        say(QStringLiteral("Renamed %1 sounds and added tags.").arg(changedCount));
}
