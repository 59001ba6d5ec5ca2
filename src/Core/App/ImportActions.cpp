/*
 * Keeps track of which sounds are selected, imports files and renames sounds from what was heard
 * in them. selection_ is the one primary sound and multi_ the set of marked ones; both hold ids,
 * so the items are looked up in library_ each time. Clicks change the two through setMulti() and
 * setSelection(), and openSelection() hands the primary sound to the editor. importURLs() ends by
 * selecting the last file it could import, while applyHeard() touches only names still marked as
 * automatic.
 */
#include "AI/SoundClassifier.h"
#include "AI/SoundNamer.h"
#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Library/LibraryStore.h"

namespace {

// The classifier must be at least this sure before a placeholder name is replaced.
constexpr double renameConfidence = 0.75;

} // namespace

// Returns a copy. An id that the library no longer holds gives nullopt, just like no selection.
std::optional<SoundItem> AppModel::selectedItem() const
{
    if (!selection_)
        return std::nullopt;
    for (const auto& item : library_->items()) {
        if (item.id == *selection_)
            return item;
    }
    return std::nullopt;
}

QList<SoundItem> AppModel::selectedItems() const
{
    // Follows the library's order, not the order of clicking; ids without an item drop out.
    QList<SoundItem> result;
    for (const auto& item : library_->items()) {
        if (multi_.contains(item.id))
            result.append(item);
    }
    return result;
}

void AppModel::openSelection()
{
    const auto item = selectedItem();
    if (item)
        editor_->load(item, library_->filePath(*item));
    else
        editor_->load(std::nullopt, std::nullopt);
}

void AppModel::click(const SoundItem& item, const QList<SoundItem>& items, bool command, bool shift)
{
    const QUuid id = item.id;
    if (command) {
        // A command click unmarks a sound only while two or more are marked, so clicking the only
        // marked one keeps it.
        if (!multi_.contains(id) || multi_.size() < 2) {
            auto multi = multi_;
            multi.insert(id);
            setMulti(std::move(multi));
            setSelection(id);
            return;
        }
        auto multi = multi_;
        multi.remove(id);
        setMulti(multi);
        if (selection_ == id) {
            // The primary sound was unmarked, so the first one still marked in the shown order
            // takes over: with A, B and C marked and A primary, a command click on A selects B.
            // next stays empty if no marked sound is shown.
            std::optional<QUuid> next;
            for (const auto& shown : items) {
                if (multi_.contains(shown.id)) {
                    next = shown.id;
                    break;
                }
            }
            setSelection(next);
        }
        return;
    }
    if (shift && selection_) {
        qsizetype anchor = -1;
        qsizetype clicked = -1;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (anchor < 0 && items[i].id == *selection_)
                anchor = i;
            if (clicked < 0 && items[i].id == id)
                clicked = i;
        }
        // Either end may come first: anchor 5 and clicked 2 mark rows 2 to 5, four sounds.
        // selection_ stays put, so the next shift click measures from the same anchor. If the
        // anchor is not shown, this counts as a plain click.
        if (anchor >= 0 && clicked >= 0) {
            QSet<QUuid> range;
            for (qsizetype i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i)
                range.insert(items[i].id);
            setMulti(std::move(range));
            return;
        }
    }
    setMulti({id});
    setSelection(id);
}

void AppModel::selectAllInLibrary(const QList<SoundItem>& items)
{
    QSet<QUuid> all;
    for (const auto& item : items)
        all.insert(item.id);
    setMulti(std::move(all));
    if (!selection_)
        setSelection(items.isEmpty() ? std::nullopt : std::optional<QUuid>(items.first().id));
}

QCoro::Task<> AppModel::importURLs(QList<QUrl> urls)
{
    QPointer<AppModel> self(this);
    WorkingGuard working(this);
    std::optional<SoundItem> last;
    QStringList problems;
    for (const auto& url : urls) {
        try {
            auto importing = library_->importFile(url, SoundOrigin::imported);
            last = co_await std::move(importing);
        } catch (...) {
            problems.append(AppActions::sentence(std::current_exception()));
        }
        // The model may have gone during the await, so up to here only locals may be touched, as
        // the catch does.
        if (!self)
            co_return;
    }
    std::optional<QUuid> success;
    if (last) {
        setSection(AppSection::library);
        setSelection(last->id);
        // Each url ends as an import or as one problem: 5 urls with 2 problems are reported as 3
        // sounds.
        if (urls.size() == 1)
            success = say(QStringLiteral("Found the best part. Check it, then add it."));
        else
            success = say(QStringLiteral("Added %1.").arg(AppActions::soundCount(urls.size() - problems.size())));
    }
    if (problems.isEmpty())
        co_return;
    // The first failure is the import's last word: it takes the success's place for its whole time,
    // and the success does not come back after it.
    if (success)
        sayInstead(*success, problems.first(), true);
    else
        say(problems.first(), true);
}

void AppModel::applyHeard(const SoundItem& item, const SoundHeard& heard)
{
    if (heard.name.isEmpty())
        return;
    std::optional<SoundItem> stored;
    for (const auto& candidate : library_->items()) {
        if (candidate.id == item.id) {
            stored = candidate;
            break;
        }
    }
    // Judged by the library's present item, since the one passed in may be older. An unset
    // nameIsAuto counts as false and protects the name.
    if (!stored || !stored->nameIsAuto.value_or(false))
        return;
    if (heard.labels.isEmpty())
        return;
    const HeardLabel& first = heard.labels.first();
    if (first.confidence < renameConfidence || SoundClassifier::voiceAndMusic().contains(first.name))
        return;
    QStringList tags;
    // At most two tags: confidences of 0.9 and 0.6 give one, 0.9 and 0.8 give two.
    for (const auto& label : heard.labels.mid(0, 2)) {
        if (label.confidence >= renameConfidence)
            tags.append(SoundNamer::pretty(label.name).toLower());
    }
    const QString name = heard.name;
    // nameIsAuto is not changed here, so a later hearing may still replace the name.
    reportSaving(library_->update(*stored, [name, tags](SoundItem& sound) {
        sound.name = name;
        for (const auto& tag : tags) {
            if (!sound.tags.contains(tag))
                sound.tags.append(tag);
        }
    }));
}
