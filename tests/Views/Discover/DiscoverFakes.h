/*
 * Scripts the answers DiscoverFlow gets from its services. servicesFor wraps one shared Fakes in
 * callbacks that record what they were asked and read their answers when they run, so a test can
 * change a field between two searches. A search or an add with a Gate stays suspended until the
 * test opens it, which lets the test choose the order in which overlapping calls end. Single and
 * bulk adds both go through fakeAdd and so share its counters.
 */
#pragma once

#include "Gate.h"
#include "Views/Discover/DiscoverFlow.h"

#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <map>
#include <memory>

// Services of the Discover flow with answers the test sets and gates it opens.
inline OnlineSound sound(const QString& id, const QString& license = QStringLiteral("cc0"))
{
    OnlineSound s;
    s.id = id;
    s.title = QStringLiteral("Sound ") + id;
    s.license = license;
    s.duration = 3;
    return s;
}

// Ids count from 0: sounds(3, "s") gives s0, s1 and s2. Lists with the same prefix therefore share
// ids.
inline QList<OnlineSound> sounds(int count, const QString& prefix, const QString& license = QStringLiteral("cc0"))
{
    QList<OnlineSound> list;
    for (int i = 0; i < count; ++i)
        list.append(sound(prefix + QString::number(i), license));
    return list;
}

struct LocalCall {
    QString original;
    SearchPlanner::Plan plan;
    QString freeText;
    bool arabic;
    std::optional<double> maxSeconds;
};

struct OnlineCall {
    SearchPlanner::Plan plan;
    QString original;
    QString english;
    int startPage;
    std::optional<double> maxSeconds;
};

// The services with answers the test sets, and gates it opens.
struct Fakes {
    QList<OnlineSound> localResults;
    SearchPlanner::Plan localPlan;
    bool indexReady = true;
    std::vector<LocalCall> localCalls;
    std::map<QString, Gate*> localGates; // by original
    std::vector<OnlineCall> onlineCalls;
    SoundFinder::Expanded online;
    std::optional<QString> onlineError;
    Gate* onlineGate = nullptr;
    bool hideCredit = false;
    // Set by the test alone: a successful fakeAdd does not put its id here.
    QSet<QString> inLibrary;
    QSet<QString> failing;
    std::map<QString, Gate*> addGates;
    int addsRunning = 0;
    // A peak that fakeAdd only raises; a test that measures several runs sets it back to 0 before
    // each.
    int mostAddsAtOnce = 0;
    std::vector<std::pair<QString, bool>> notices;
    int previewStops = 0;
    // The preview: its state, the screens watching it and the ids asked for.
    std::optional<QString> playing;
    std::optional<QString> loading;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> previewWatchers;
    std::vector<QString> previewCalls;
    // The bulk adds; in the program they belong to the app model and outlive every screen.
    std::unique_ptr<OnlineAdds> adds;

    // Both fields change before the first watcher runs, so a callback that reads them sees the new
    // pair. A callback must not add a watcher, because a growing vector would invalidate the
    // loop's iterators.
    void setPreview(std::optional<QString> playingID, std::optional<QString> loadingID)
    {
        playing = std::move(playingID);
        loading = std::move(loadingID);
        for (auto& [context, changed] : previewWatchers)
            if (context)
                changed();
    }
};

class OnlineError : public UserFacingErrorBase<OnlineError> {
public:
    explicit OnlineError(QString text) : text_(std::move(text)) {}
    QString sentence() const override { return text_; }

private:
    QString text_;
};

// A download and import that waits for its gate, or a moment.
inline QCoro::Task<bool> fakeAdd(std::shared_ptr<Fakes> f, OnlineSound item)
{
    // Null when the bulk add's weak pointer finds the fakes gone; the add then counts as failed.
    // Otherwise this parameter keeps them alive across the wait.
    if (!f)
        co_return false;
    ++f->addsRunning;
    f->mostAddsAtOnce = std::max(f->mostAddsAtOnce, f->addsRunning);
    if (auto gate = f->addGates.find(item.id); gate != f->addGates.end()) {
        auto waiting = gate->second->wait();
        co_await waiting;
    } else {
        // Even an add without a gate has to suspend: otherwise it would finish inside the call,
        // and mostAddsAtOnce could not show adds that overlap.
        QTimer later;
        later.setSingleShot(true);
        later.start(1);
        co_await later;
    }
    --f->addsRunning;
    co_return !f->failing.contains(item.id);
}

inline DiscoverFlow::Services servicesFor(std::shared_ptr<Fakes> f)
{
    DiscoverFlow::Services s;
    s.localSearch = [f](QString original, SearchPlanner::Plan plan, QString freeText, bool arabic,
                        std::optional<double> maxSeconds) -> QCoro::Task<DiscoverSearch::Outcome> {
        f->localCalls.push_back({original, plan, freeText, arabic, maxSeconds});
        if (auto gate = f->localGates.find(original); gate != f->localGates.end()) {
            auto waiting = gate->second->wait();
            co_await waiting;
        }
        DiscoverSearch::Outcome outcome;
        // Read after the gate, so a held search returns the results set when it resumes, not those
        // set when it began.
        outcome.results = f->localResults;
        outcome.plan = f->localPlan.summary.isEmpty() ? plan : f->localPlan;
        co_return outcome;
    };
    s.indexReady = [f] { return f->indexReady; };
    s.findOnline = [f](SearchPlanner::Plan plan, QString original, QString english, int startPage,
                       std::optional<double> maxSeconds) -> QCoro::Task<SoundFinder::Expanded> {
        f->onlineCalls.push_back({plan, original, english, startPage, maxSeconds});
        if (f->onlineGate) {
            auto waiting = f->onlineGate->wait();
            co_await waiting;
        }
        if (f->onlineError)
            throw OnlineError(*f->onlineError);
        SoundFinder::Expanded answer = f->online; // a copy: co_return may move from what it is given
        co_return answer;
    };
    s.addOnline = [f](OnlineSound item, bool) { return fakeAdd(f, std::move(item)); };
    // Made once for each Fakes: a second screen built on the same fakes gets the same adds and
    // still sees a bulk add the first one started.
    if (!f->adds) {
        // Weak: the fakes own the adds, which must not keep the fakes alive.
        std::weak_ptr<Fakes> weak = f;
        f->adds = std::make_unique<OnlineAdds>(
            [weak](OnlineSound item) { return fakeAdd(weak.lock(), std::move(item)); },
            [weak](const QString& text, bool error) {
                if (auto fakes = weak.lock())
                    fakes->notices.emplace_back(text, error);
            });
    }
    s.adds = f->adds.get();
    s.preview = [f](const QString& id, const QUrl&) {
        // Like the previewer: a press on the loading or playing sound stops it.
        f->previewCalls.push_back(id);
        // An empty optional equals no id. With s0 playing, a press on s2 clears playing and leaves
        // s2 loading until the test calls setPreview.
        if (id == f->playing || id == f->loading)
            f->setPreview(std::nullopt, std::nullopt);
        else
            f->setPreview(std::nullopt, id);
    };
    s.playingID = [f] { return f->playing; };
    s.loadingID = [f] { return f->loading; };
    s.watchPreview = [f](QObject* context, std::function<void()> changed) {
        f->previewWatchers.emplace_back(context, std::move(changed));
    };
    s.say = [f](const QString& text, bool error) { f->notices.emplace_back(text, error); };
    s.searchLibrary = [](const QString& text) {
        QList<SoundItem> items;
        // Eight matches, more than the five the flow is expected to list, so its limit shows;
        // empty text finds none.
        for (int i = 0; i < 8 && !text.isEmpty(); ++i) {
            SoundItem item;
            item.id = QUuid::createUuid();
            item.name = text + QString::number(i);
            items.append(item);
        }
        return items;
    };
    s.libraryContains = [f](const QString& id) { return f->inLibrary.contains(id); };
    s.stopPreview = [f] { ++f->previewStops; };
    s.hideCreditSounds = [f] { return f->hideCredit; };
    s.shortOnlyByDefault = [] { return true; };
    return s;
}

