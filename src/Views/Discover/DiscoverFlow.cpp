/*
 * Runs searches, top-ups and adds as coroutines over one set of state and announces changes
 * through changed(), on which a screen redraws. startSearch(), open() and setShortOnly() lead to
 * begin(), which clears the old results, raises generation_ and starts search(); that fills
 * localAll_ from the offline index and may call topUpFromNetwork(), which fills extra_. A
 * coroutine that resumes first checks that the flow still exists, and a search or top-up then
 * compares its generation with generation_ before storing results. results() merges the two lists
 * for display, selection and adding.
 */
#include "Views/Discover/DiscoverFlow.h"

#include "Core/App/AppModel.h"
#include "Views/DragSource.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Search/OnlinePreviewer.h"
#include "Core/Common/SearchTerms.h"
#include "Core/Search/SoundIndex.h"
#include "Platform/Text.h"
#include "Platform/UserFacingError.h"

#include <QFileInfo>
#include <QPointer>


DiscoverFlow::Services DiscoverFlow::servicesOf(AppModel& model)
{
    // The functions hold a guarded pointer, not the reference, since a late call may come after
    // the model is destroyed. Each one that uses the model tests it first and otherwise does
    // nothing or gives a neutral answer: false, an empty list or, for shortOnlyByDefault, true.
    QPointer<AppModel> app(&model);
    Services s;
    // The offline index holds no Arabic records to prefer, so the search does not take the flag.
    s.localSearch = [](QString original, SearchPlanner::Plan plan, QString freeText, bool /*arabic*/,
                       std::optional<double> maxSeconds) {
        return DiscoverSearch::local(std::move(original), std::move(plan), std::move(freeText), maxSeconds,
                                     SoundIndex::shared());
    };
    s.indexReady = [] { return SoundIndex::shared().isReady(); };
    s.findOnline = [](SearchPlanner::Plan plan, QString original, QString english, int startPage,
                      std::optional<double> maxSeconds) {
        return SoundFinder::findExpanded(std::move(plan), std::move(original), std::move(english), startPage,
                                         maxSeconds);
    };
    s.addOnline = [app](OnlineSound sound, bool quiet) -> QCoro::Task<bool> {
        if (!app)
            co_return false;
        auto adding = app->addOnline(std::move(sound), quiet);
        co_return co_await adding;
    };
    s.say = [app](const QString& text, bool error) {
        if (app)
            app->say(text, error);
    };
    s.searchLibrary = [app](const QString& text) {
        return app ? app->library().search(text, libraryMatches) : QList<SoundItem>{};
    };
    s.libraryContains = [app](const QString& id) { return app && app->library().contains(id); };
    s.stopPreview = [app] {
        if (app)
            app->previewer().stop();
    };
    s.hideCreditSounds = [app] { return app && app->hideCreditSounds(); };
    s.shortOnlyByDefault = [app] { return !app || app->shortOnlyByDefault(); };
    s.preview = [app](const QString& id, const QUrl& source) {
        if (app)
            app->previewer().play(id, source);
    };
    s.playingID = [app] { return app ? app->previewer().playingID() : std::nullopt; };
    s.loadingID = [app] { return app ? app->previewer().loadingID() : std::nullopt; };
    s.watchPreview = [app](QObject* context, std::function<void()> changed) {
        if (!app)
            return;
        QObject::connect(&app->previewer(), &OnlinePreviewer::playingIDChanged, context, changed);
        QObject::connect(&app->previewer(), &OnlinePreviewer::loadingIDChanged, context, changed);
    };
    s.adds = &model.onlineAdds();
    s.saveToFolder = [app](OnlineSound sound) -> QCoro::Task<bool> {
        if (!app)
            co_return false;
        auto saving = app->saveOnlineToDesktop(std::move(sound));
        co_return co_await saving;
    };
    s.saveFolderName = [app] { return app ? QFileInfo(app->saveFolder()).fileName() : QString(); };
    s.openInLibrary = [app](const SoundItem& item) {
        if (!app)
            return;
        if (app->section() != AppSection::library)
            app->setSection(AppSection::library);
        app->setSelection(item.id);
    };
    s.dragOut = [app](QWidget* from, const SoundItem& item) {
        if (!app)
            return;
        auto prepared = app->prepareDrag({item}, DragSource::leftButtonHeld);
        DragSource::dragOut(from, *app, std::move(prepared), DragSource::Look::row);
    };
    return s;
}

// The order decides: an error shows only while nothing is listed, so a failure never hides
// results. With an empty list and a top-up at work the answer is list, not nothingFound, because
// online results may still arrive.
DiscoverFlow::Block DiscoverFlow::block(bool hasError, bool isSearching, bool resultsEmpty, bool isTopUp)
{
    if (hasError && resultsEmpty)
        return Block::error;
    if (isSearching && resultsEmpty)
        return Block::searching;
    if (resultsEmpty && !isTopUp)
        return Block::nothingFound;
    return Block::list;
}

DiscoverFlow::MoreButton DiscoverFlow::moreButton(int shown, qsizetype localCount, int nextPage, int pageCount,
                                                  bool isTopUp)
{
    // Local results come first: shown 40 of localCount 100 gives showMore. Once all are shown and
    // no top-up runs, the starting values nextPage 1 and pageCount 1 pass as 1 <= 1 and offer the
    // first online page; with a pageCount of 30 the offer ends after page 12.
    if (shown < localCount)
        return MoreButton::showMore;
    if (nextPage <= std::min(pageCount, lastOnlinePage) && !isTopUp)
        return MoreButton::searchOnline;
    return MoreButton::none;
}

bool DiscoverFlow::isInLibrary(const QString& id) const
{
    return added_.contains(id) || (services_.libraryContains && services_.libraryContains(id));
}

QList<OnlineSound> DiscoverFlow::selectable() const
{
    QList<OnlineSound> list;
    for (const OnlineSound& sound : results())
        if (!isInLibrary(sound.id))
            list.append(sound);
    return list;
}

const QList<std::pair<QColor, QColor>>& DiscoverFlow::palette()
{
    // Built on the first call and kept, so the returned reference stays valid. Columns 0 to 2 of a
    // row are the first colour, 3 to 5 the second.
    static const QList<std::pair<QColor, QColor>> pairs = [] {
        const double table[14][6] = {
            {0.95, 0.30, 0.35, 0.70, 0.12, 0.30}, {0.98, 0.55, 0.20, 0.85, 0.28, 0.20},
            {0.25, 0.70, 0.98, 0.20, 0.40, 0.90}, {0.52, 0.40, 0.98, 0.32, 0.22, 0.80},
            {0.98, 0.76, 0.20, 0.95, 0.50, 0.15}, {0.40, 0.30, 0.55, 0.14, 0.10, 0.30},
            {0.98, 0.45, 0.70, 0.78, 0.25, 0.60}, {0.20, 0.80, 0.75, 0.10, 0.50, 0.65},
            {0.30, 0.35, 0.50, 0.10, 0.12, 0.22}, {0.78, 0.50, 0.98, 0.45, 0.30, 0.90},
            {0.35, 0.80, 0.45, 0.15, 0.55, 0.40}, {0.55, 0.60, 0.70, 0.28, 0.32, 0.45},
            {0.75, 0.60, 0.40, 0.50, 0.35, 0.25}, {0.90, 0.65, 0.25, 0.60, 0.35, 0.15},
        };
        QList<std::pair<QColor, QColor>> list;
        for (const auto& row : table)
            list.append({QColor::fromRgbF(float(row[0]), float(row[1]), float(row[2])),
                         QColor::fromRgbF(float(row[3]), float(row[4]), float(row[5]))});
        return list;
    }();
    return pairs;
}

std::pair<QColor, QColor> DiscoverFlow::tileColors(int index)
{
    // Indexes past the table wrap round: with 14 pairs, index 15 gives pair 1. A negative index
    // gives pair 0.
    return palette()[std::max(0, index) % palette().size()];
}

int DiscoverFlow::tileColumns(int width)
{
    // n columns need n * 210 + (n - 1) * 14 pixels, so one gap is added to the width before
    // dividing by 224: 882 gives 896 / 224 = 4, 881 gives 3, and below 210 the floor of 1 applies.
    return std::max(1, (width + 14) / (210 + 14));
}

QCoro::Task<> DiscoverFlow::saveToFolder(OnlineSound sound)
{
    if (isBusy(sound.id) || !services_.saveToFolder)
        co_return;
    // The id is copied before sound is moved away, since release() needs it. The hold stands
    // before the wait, so a second click ends at the check above.
    QPointer self(this);
    const QString id = sound.id;
    hold(id);
    emit changed();
    auto saving = services_.saveToFolder(std::move(sound));
    co_await saving;
    if (!self)
        co_return;
    release(id);
    emit changed();
}

DiscoverFlow::DiscoverFlow(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    if (OnlineAdds* adds = services_.adds) {
        connect(adds, &OnlineAdds::finished, this, &DiscoverFlow::bulkAddEnded);
        connect(adds, &OnlineAdds::changed, this, &DiscoverFlow::changed);
    }
}

void DiscoverFlow::setQuery(const QString& text)
{
    if (query_ == text)
        return;
    query_ = text;
    emit changed();
}

void DiscoverFlow::showMore()
{
    shown_ += pageSize;
    emit changed();
}

void DiscoverFlow::setShortOnly(bool shortOnly)
{
    if (shortOnly_ == shortOnly)
        return;
    shortOnly_ = shortOnly;
    emit changed();
    if (mode_.isResults)
        begin(mode_.title, plan_, freeText_);
}

QSet<QString> DiscoverFlow::busy() const
{
    QSet<QString> ids = services_.adds ? services_.adds->busy() : QSet<QString>();
    for (auto it = busy_.cbegin(); it != busy_.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

bool DiscoverFlow::isBusy(const QString& id) const
{
    return busy_.contains(id) || (services_.adds && services_.adds->isBusy(id));
}

bool DiscoverFlow::bulkAdding() const
{
    return services_.adds && services_.adds->isRunning();
}

void DiscoverFlow::setSelected(QSet<QString> ids)
{
    if (selected_ == ids)
        return;
    selected_ = std::move(ids);
    emit changed();
}

void DiscoverFlow::toggleSelected(const QString& id)
{
    if (!selected_.remove(id))
        selected_.insert(id);
    emit changed();
}

QList<OnlineSound> DiscoverFlow::results() const
{
    QList<OnlineSound> list;
    QSet<QString> seen;
    // An id already listed is skipped, so the first copy wins. A sound of extra_ that also stands
    // in the unshown part of localAll_ is listed from extra_ until showMore() reaches it, then
    // moves up to its local place.
    const qsizetype local = std::min<qsizetype>(shown_, localAll_.size());
    for (qsizetype i = 0; i < local; ++i)
        if (!seen.contains(localAll_[i].id)) {
            seen.insert(localAll_[i].id);
            list.append(localAll_[i]);
        }
    for (const OnlineSound& sound : extra_)
        if (!seen.contains(sound.id)) {
            seen.insert(sound.id);
            list.append(sound);
        }
    return list;
}

QList<SoundItem> DiscoverFlow::localMatches() const
{
    if (!mode_.isResults || !services_.searchLibrary)
        return {};
    // Uses the text in the field now, not the phrase that was searched, so these matches follow
    // typing while the results below them stay.
    return services_.searchLibrary(query_).mid(0, libraryMatches);
}

void DiscoverFlow::startSearch(const QString& text)
{
    const QString trimmed = Text::trimSpacesAndTabs(text);
    if (trimmed.isEmpty()) {
        backToBrowse();
        return;
    }
    errorText_.reset();
    original_ = trimmed;
    // original_ keeps the phrase as typed, while the plan is built from the free text. An Arabic
    // phrase is first turned into an online query; when there is none, the free text and the input
    // of the plan are empty.
    QString free = trimmed;
    if (SearchTerms::containsArabic(trimmed))
        free = SearchTerms::onlineQuery(trimmed).value_or(QString());
    begin(trimmed, SearchPlanner::plan(free), free);
}

void DiscoverFlow::begin(const QString& title, const SearchPlanner::Plan& plan, const QString& freeText)
{
    if (services_.stopPreview)
        services_.stopPreview();
    // The arguments can be references to plan_, freeText_ and mode_.title, as setShortOnly()
    // passes them. So nothing here may clear those members first; the title is copied into a new
    // Mode before mode_ is overwritten.
    plan_ = plan;
    freeText_ = freeText;
    localAll_.clear();
    extra_.clear();
    related_.clear();
    shown_ = pageSize;
    nextPage_ = 1;
    pageCount_ = 1;
    errorText_.reset();
    mode_ = Mode::results(title);
    // From here on a running search or top-up of an older generation stores no results. isTopUp_
    // is left alone: a running top-up still owns it and clears it at its end.
    const quint64 g = ++generation_;
    emit changed();
    search(g);
}

QCoro::Task<> DiscoverFlow::search(quint64 g)
{
    QPointer self(this);
    isSearching_ = true;
    emit changed();
    const bool arabic = SearchTerms::containsArabic(original_);
    const std::optional<double> maxSeconds = shortOnly_ ? std::optional<double>(shortSeconds) : std::nullopt;
    auto searching = services_.localSearch(original_, plan_, freeText_, arabic, maxSeconds);
    const DiscoverSearch::Outcome outcome = co_await searching;
    // An outdated search leaves isSearching_ alone, because a newer search or backToBrowse() has
    // already set it.
    if (!self || generation_ != g)
        co_return;
    plan_ = outcome.plan;
    related_ = outcome.related;
    const bool hideCredit = services_.hideCreditSounds && services_.hideCreditSounds();
    localAll_.clear();
    for (const OnlineSound& sound : outcome.results)
        if (!hideCredit || !sound.needsCredit())
            localAll_.append(sound);
    isSearching_ = false;
    emit changed();
    // Fewer than 24 local results, or an index that is not ready, brings in the first online page
    // without a click. The count is of the outcome as it came, before sounds needing credit are
    // left out.
    const bool ready = !services_.indexReady || services_.indexReady();
    if (outcome.results.size() < automaticTopUpBelow || !ready)
        topUpFromNetwork(g);
}

QCoro::Task<> DiscoverFlow::topUpFromNetwork(quint64 g)
{
    QPointer self(this);
    if (isTopUp_) {
        // One top-up at a time: this search gets its turn when the running one ends.
        owedTopUp_ = g;
        co_return;
    }
    isTopUp_ = true;
    emit changed();
    std::optional<SoundFinder::Expanded> found;
    QString failure;
    // A failure is only noted here. Whether it is shown depends on the state after the wait: it
    // becomes errorText_ when this search is still current and nothing is listed.
    try {
        const std::optional<double> maxSeconds = shortOnly_ ? std::optional<double>(shortSeconds) : std::nullopt;
        auto finding =
            services_.findOnline(plan_, original_.isEmpty() ? freeText_ : original_, freeText_, nextPage_, maxSeconds);
        found.emplace(co_await finding);
    } catch (const UserFacingError& error) {
        failure = error.sentence();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Cleared for an outdated generation too, since the flag belongs to the flow's single top-up,
    // not to one search.
    isTopUp_ = false;
    if (generation_ == g) {
        if (found) {
            QSet<QString> known;
            for (const OnlineSound& sound : results())
                known.insert(sound.id);
            for (const OnlineSound& sound : found->batch.sounds)
                if (!known.contains(sound.id)) {
                    known.insert(sound.id);
                    extra_.append(sound);
                }
            pageCount_ = found->batch.pageCount;
            nextPage_ = found->batch.nextPage;
            // With local results in the list, the plan they were found with stays, along with its
            // summary.
            if (localAll_.isEmpty() && found->plan.summary != plan_.summary)
                plan_ = found->plan;
            if (!found->suggestions.isEmpty() && related_.isEmpty())
                related_ = found->suggestions;
        } else if (results().isEmpty()) {
            errorText_ = failure;
        }
    }
    emit changed();
    if (owedTopUp_) {
        // The slot is emptied before the call, which may fill it again. If search 5 asks while the
        // top-up of search 4 runs, 5 is owed; it gets its turn now if it is still current and is
        // forgotten if search 6 has begun.
        const quint64 owed = *owedTopUp_;
        owedTopUp_.reset();
        if (owed == generation_)
            topUpFromNetwork(owed);
    }
}

void DiscoverFlow::backToBrowse()
{
    if (services_.stopPreview)
        services_.stopPreview();
    mode_ = Mode::browse();
    localAll_.clear();
    extra_.clear();
    errorText_.reset();
    // The running search's outcome is dropped, so its spinner must not stay on.
    isSearching_ = false;
    ++generation_;
    emit changed();
}

void DiscoverFlow::open(const Topic& topic)
{
    original_ = topic.title;
    query_ = topic.title;
    // Set before begin(), whose search reads it at once for the length limit. A topic for any
    // length thus turns the switch off.
    shortOnly_ = !topic.anyLength;
    SearchPlanner::Plan plan;
    plan.terms = topic.terms;
    plan.primary = topic.terms;
    plan.summary = topic.terms.mid(0, 5).join(QStringLiteral(", "));
    begin(topic.title, plan, topic.terms.isEmpty() ? QString() : topic.terms.first());
}

void DiscoverFlow::hold(const QString& id)
{
    ++busy_[id];
}

void DiscoverFlow::release(const QString& id)
{
    // Two holds and one release leave 1 and the id stays busy; the entry goes at 0. An id that is
    // not held is ignored.
    auto it = busy_.find(id);
    if (it != busy_.end() && --it.value() <= 0)
        busy_.erase(it);
}

void DiscoverFlow::bulkAddEnded(const QString& id, bool added)
{
    // A failed add keeps its tick, so the sound is still chosen for another try.
    if (!added)
        return;
    added_.insert(id);
    selected_.remove(id);
    emit changed();
}

QCoro::Task<bool> DiscoverFlow::addOne(OnlineSound sound)
{
    if (isBusy(sound.id) || !services_.addOnline)
        co_return false;
    QPointer self(this);
    const QString id = sound.id;
    hold(id);
    emit changed();
    auto adding = services_.addOnline(std::move(sound), false);
    const bool ok = co_await adding;
    if (!self)
        co_return ok;
    release(id);
    if (ok)
        added_.insert(id);
    emit changed();
    co_return ok;
}

void DiscoverFlow::addSelected()
{
    QList<OnlineSound> toAdd;
    for (const OnlineSound& sound : results())
        if (selected_.contains(sound.id) && !isBusy(sound.id)
            && !(services_.libraryContains && services_.libraryContains(sound.id)))
            toAdd.append(sound);
    // With nothing left to add, the ticks are cleared at once. Otherwise they stay, and
    // bulkAddEnded() removes each one when its sound has been added.
    if (toAdd.isEmpty() || !services_.adds) {
        setSelected({});
        return;
    }
    services_.adds->add(toAdd);
}

void DiscoverFlow::appeared()
{
    // Assigned directly, not through setShortOnly(), so showing the screen again runs no new
    // search.
    if (services_.shortOnlyByDefault)
        shortOnly_ = services_.shortOnlyByDefault();
    emit changed();
}

void DiscoverFlow::disappeared()
{
    if (services_.stopPreview)
        services_.stopPreview();
}
