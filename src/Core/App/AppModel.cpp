#include "Core/App/AppModel.h"

#include "AI/GeminiBridge.h"
#include "AI/SoundClassifier.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/App/OnlineAdds.h"
#include "Core/Create/CreateChat.h"
#include "Core/Delivery/AutoFolder.h"
#include "Core/Delivery/DragStaging.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Search/OnlinePreviewer.h"
#include "Core/Search/Openverse.h"
#include "Core/Search/SoundIndex.h"
#include "Core/Studio/StudioModel.h"
#include "Platform/AppPaths.h"
#include "Platform/AudioFile.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <atomic>

const QString AppModel::createWithCreditsKey = QStringLiteral("createWithCredits");
const QString AppModel::alsoFinalCutKey = QStringLiteral("alsoFinalCut");
const QString AppModel::shortOnlyByDefaultKey = QStringLiteral("shortOnlyByDefault");
const QString AppModel::hideCreditSoundsKey = QStringLiteral("hideCreditSounds");
const QString AppModel::saveFolderPathKey = QStringLiteral("saveFolderPath");

QString toString(AppSection section)
{
    switch (section) {
    case AppSection::library:
        return QStringLiteral("library");
    case AppSection::find:
        return QStringLiteral("find");
    case AppSection::studio:
        return QStringLiteral("studio");
    case AppSection::generate:
        return QStringLiteral("generate");
    }
    return {};
}

const QList<AppSection>& allAppSections()
{
    static const QList<AppSection> all{AppSection::library, AppSection::find, AppSection::studio,
                                       AppSection::generate};
    return all;
}

std::optional<AppSection> appSectionFromString(const QString& raw)
{
    for (const auto section : allAppSections()) {
        if (toString(section) == raw)
            return section;
    }
    return std::nullopt;
}

AppModel::WorkingGuard::WorkingGuard(AppModel* model)
    : model_(model)
{
    if (model_)
        model_->changeWorking(+1);
}

AppModel::WorkingGuard::WorkingGuard(WorkingGuard&& other) noexcept
    : model_(std::move(other.model_))
{
    other.model_ = nullptr;
}

AppModel::WorkingGuard::~WorkingGuard()
{
    release();
}

void AppModel::WorkingGuard::release()
{
    if (model_)
        model_->changeWorking(-1);
    model_ = nullptr;
}

AppModel::AppModel(LibraryStore* library, QObject* parent)
    : AppModel(library, Services{}, parent)
{
}

AppModel::AppModel(LibraryStore* library, Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , d_(std::make_unique<Private>())
{
    if (!services_.defaults)
        services_.defaults = &UserDefaults::standard();
    if (!services_.clock)
        services_.clock = &Clock::system();
    noticeSeen_ = !services_.noticesAwaitWindow;
    if (!services_.workspace)
        services_.workspace = &Workspace::shared();
    if (!services_.download)
        services_.download = [](OnlineSound sound) { return Openverse::download(std::move(sound)); };
    if (!services_.classify)
        services_.classify = [](QString path, double start, double end, int top) {
            return SoundClassifier::classify(path, start, end, top);
        };
    UserDefaults& defaults = *services_.defaults;

    // Every member gets its starting value in the order the fields are declared.
    EditorModel::Services editorServices;
    editorServices.clock = services_.clock;
    editorServices.classify = services_.classify;
    editor_ = new EditorModel(editorServices, this);
    studio_ = new StudioModel(this);
    connect(studio_, &StudioModel::failed, this, [this](const QString& sentence) { say(sentence, true); });
    previewer_ = new OnlinePreviewer(this);
    onlineAdds_ = new OnlineAdds([this](OnlineSound sound) { return addOnline(std::move(sound), true); },
                                 [this](const QString& text, bool error) { say(text, error); }, this);
    autoFolder_ = new AutoFolder(defaults, *services_.clock, this);
    d_->googleAccount = GoogleAccountStore::load(defaults);
    createWithCredits_ = defaults.boolean(createWithCreditsKey).valueOr(false);
    chat_ = new CreateChat(*services_.clock, {}, this);

    if (library) {
        library_ = library;
    } else {
        // The program's own library is read in the background: the window shows at once.
        library_ = new LibraryStore(QString(), LibraryStore::Opening::inBackground, this);
    }
    alsoFinalCut_ = defaults.boolean(alsoFinalCutKey).valueOr(true);
    shortOnlyByDefault_ = defaults.boolean(shortOnlyByDefaultKey).valueOr(true);
    hideCreditSounds_ = defaults.boolean(hideCreditSoundsKey).valueOr(false);
    const auto storedFolder = defaults.string(saveFolderPathKey);
    setSaveFolderPath(storedFolder.has() ? std::optional<QString>(storedFolder.value) : std::nullopt);

    QPointer<AppModel> self(this);
    editor_->setOnHeard([self](const SoundItem& item, const SoundHeard& heard) {
        if (self)
            self->applyHeard(item, heard);
    });
    cleanUpAtStart();
    if (services_.loadSoundIndex) {
        auto loading = loadSoundIndex();
        Q_UNUSED(loading);
    }
    connect(previewer_, &OnlinePreviewer::failed, this, [this](const QString& message) { say(message, true); });
    connect(services_.defaults, &UserDefaults::writeFailed, this, [this](const QString& sentence) { say(sentence, true); });

    if (library_->isLoaded())
        libraryLoaded();
    else
        connect(library_, &LibraryStore::loaded, this, &AppModel::libraryLoaded, Qt::SingleShotConnection);
}

void AppModel::libraryLoaded()
{
    connectLibraryFailures();
    // The newest sound opens, unless the user chose one while the library was read.
    const auto& items = library_->items();
    if (!selection_)
        setSelection(items.isEmpty() ? std::nullopt : std::optional<QUuid>(items.first().id));
}

AppModel::~AppModel()
{
    // Running actions may still hold the busy flag through guards; they find the model gone.
    stopWatchingAutoFolder();
    // A drag's files being made are not wanted any more: their writes stop.
    cancelDrag();
}

QCoro::Task<> AppModel::loadSoundIndex()
{
    QPointer<AppModel> self(this);
    if (!SoundIndex::locate()) {
        say(soundIndexMissingText(), true);
        co_return;
    }
    auto loading = SoundIndex::shared().startLoadingIfNeeded();
    if (!loading)
        co_return;
    auto future = *loading;
    co_await future;
    if (!self)
        co_return;
    if (!SoundIndex::shared().isReady())
        say(soundIndexMissingText(), true);
}

QString AppModel::soundIndexMissingText()
{
    return QStringLiteral("Vantorell couldn't load its offline sound index, so Discover searches online only.");
}

void AppModel::changeWorking(int delta)
{
    const bool was = isWorking();
    workingCount_ = std::max(0, workingCount_ + delta);
    if (isWorking() != was)
        emit isWorkingChanged();
}

void AppModel::setSection(AppSection section)
{
    if (section == section_)
        return;
    section_ = section;
    emit sectionChanged();
}

void AppModel::setSelection(std::optional<QUuid> selection)
{
    const auto previous = selection_;
    if (selection != selection_) {
        selection_ = selection;
        emit selectionChanged();
    }
    if (selection_) {
        if (!multi_.contains(*selection_))
            setMulti({*selection_});
    } else {
        setMulti({});
    }
    if (selection_ != previous)
        openSelection();
}

void AppModel::setMulti(QSet<QUuid> multi)
{
    if (multi == multi_)
        return;
    multi_ = std::move(multi);
    emit multiChanged();
}

void AppModel::setPendingSearch(std::optional<QString> text)
{
    if (text == pendingSearch_)
        return;
    pendingSearch_ = std::move(text);
    emit pendingSearchChanged();
}

void AppModel::setSigningIn(bool signingIn)
{
    if (signingIn == isSigningIn_)
        return;
    isSigningIn_ = signingIn;
    emit isSigningInChanged();
}

void AppModel::setShowingGoogleSetup(bool showing)
{
    if (showing == showingGoogleSetup_)
        return;
    showingGoogleSetup_ = showing;
    emit showingGoogleSetupChanged();
}

void AppModel::setShowingLogin(bool showing)
{
    if (showing == showingLogin_)
        return;
    showingLogin_ = showing;
    emit showingLoginChanged();
}

void AppModel::setShowingGemini(bool showing)
{
    if (showing == showingGemini_)
        return;
    showingGemini_ = showing;
    emit showingGeminiChanged();
}

void AppModel::writeBool(const QString& key, bool value)
{
    services_.defaults->setBool(key, value);
}

void AppModel::setCreateWithCredits(bool on)
{
    if (on != createWithCredits_) {
        createWithCredits_ = on;
        emit createWithCreditsChanged();
    }
    writeBool(createWithCreditsKey, on);
}

void AppModel::setShortOnlyByDefault(bool on)
{
    if (on != shortOnlyByDefault_) {
        shortOnlyByDefault_ = on;
        emit shortOnlyByDefaultChanged();
    }
    writeBool(shortOnlyByDefaultKey, on);
}

void AppModel::setHideCreditSounds(bool on)
{
    if (on != hideCreditSounds_) {
        hideCreditSounds_ = on;
        emit hideCreditSoundsChanged();
    }
    writeBool(hideCreditSoundsKey, on);
}

void AppModel::setAlsoFinalCut(bool on)
{
    if (on != alsoFinalCut_) {
        alsoFinalCut_ = on;
        emit alsoFinalCutChanged();
    }
    writeBool(alsoFinalCutKey, on);
}

void AppModel::setSaveFolderPath(std::optional<QString> path)
{
    if (path != saveFolderPath_) {
        saveFolderPath_ = path;
        emit saveFolderPathChanged();
    }
    if (path)
        services_.defaults->setString(saveFolderPathKey, *path);
    else
        services_.defaults->remove(saveFolderPathKey);
}

QString AppModel::saveFolder() const
{
    // Only a folder counts: a plain file at the chosen path would make every save fail.
    if (saveFolderPath_ && !saveFolderPath_->isEmpty() && QFileInfo(*saveFolderPath_).isDir())
        return *saveFolderPath_;
    return AppPaths::desktopFolder();
}

namespace {

// How long a notice stays up, and how long it is left to be read before a newer one replaces it.
qint64 noticeLifeMs(const Notice& notice) { return notice.isError ? 7000 : 3500; }
qint64 noticeReadingMs(const Notice& notice) { return notice.isError ? 3500 : 2000; }

bool sameNotice(const Notice& a, const Notice& b) { return a.text == b.text && a.isError == b.isError; }

} // namespace

QUuid AppModel::say(const QString& text, bool error)
{
    return post({Notice{QUuid::createUuid(), text, error}, false, std::nullopt});
}

void AppModel::sayInstead(const QUuid& replaced, const QString& text, bool error)
{
    post({Notice{QUuid::createUuid(), text, error}, false, replaced});
}

void AppModel::sayProgress(const QString& text)
{
    post({Notice{QUuid::createUuid(), text, false}, true, std::nullopt});
}

void AppModel::endProgress(const QString& text)
{
    waitingNotices_.removeIf([&text](const QueuedNotice& waiting) { return waiting.progress && waiting.notice.text == text; });
    if (!notice_ || !noticeIsProgress_ || notice_->text != text)
        return;
    if (!waitingNotices_.isEmpty()) {
        showNotice(waitingNotices_.takeFirst());
        return;
    }
    notice_.reset();
    ++noticeTimings_;
    emit noticeChanged();
}

QUuid AppModel::post(const QueuedNotice& queued)
{
    const Notice& made = queued.notice;
    if (queued.replaces) {
        // What it replaces is not said any more, neither after it nor in its turn.
        const QUuid replaced = *queued.replaces;
        waitingNotices_.removeIf([&replaced](const QueuedNotice& waiting) { return waiting.notice.id == replaced; });
        if (notice_ && notice_->id == replaced) {
            showNotice(queued);
            return made.id;
        }
    }
    if (!notice_ || noticeIsProgress_ || sameNotice(*notice_, made) || noticeSeenFor() >= noticeReadingMs(*notice_)) {
        showNotice(queued);
        return made.id;
    }
    // A waiting progress notice is out of date once anything newer is said.
    waitingNotices_.removeIf([](const QueuedNotice& waiting) { return waiting.progress; });
    if (made.isError && !notice_->isError) {
        // The plain notice it covers is shown again once the error has been read.
        waitingNotices_.prepend({Notice{QUuid::createUuid(), notice_->text, false}, false, std::nullopt});
        showNotice(queued);
        return made.id;
    }
    for (const QueuedNotice& waiting : std::as_const(waitingNotices_))
        if (sameNotice(waiting.notice, made))
            return waiting.notice.id;
    waitingNotices_.append(queued);
    return made.id;
}

void AppModel::showNotice(const QueuedNotice& queued)
{
    notice_ = queued.notice;
    noticeIsProgress_ = queued.progress;
    noticeSeenBeforeMs_ = 0;
    noticeSeenSinceMs_ = services_.clock->nowMs();
    emit noticeChanged();
    timeNotice();
}

void AppModel::holdNotices(const QList<QUuid>& ids, std::function<bool()> held)
{
    heldNotices_ = ids;
    noticeHeld_ = std::move(held);
    if (notice_ && heldNotices_.contains(notice_->id))
        timeNotice();
}

qint64 AppModel::noticeSeenFor() const
{
    if (notice_ && heldNotices_.contains(notice_->id))
        return 0;
    return noticeSeenBeforeMs_ + (noticeSeen_ ? services_.clock->nowMs() - noticeSeenSinceMs_ : 0);
}

void AppModel::timeNotice()
{
    const quint64 timing = ++noticeTimings_;
    if (!notice_ || !noticeSeen_)
        return;
    QPointer<AppModel> self(this);
    if (heldNotices_.contains(notice_->id)) {
        if (noticeHeld_ && noticeHeld_()) {
            services_.clock->singleShot(100, this, [self, timing] {
                if (self && self->noticeTimings_ == timing)
                    self->timeNotice();
            });
            return;
        }
        // Let go: from now on its whole time counts.
        heldNotices_.clear();
        noticeHeld_ = {};
        noticeSeenBeforeMs_ = 0;
        noticeSeenSinceMs_ = services_.clock->nowMs();
    }
    const qint64 seen = noticeSeenFor();
    if (!noticeIsProgress_)
        services_.clock->singleShot(noticeReadingMs(*notice_) - seen, this, [self, timing] {
            if (self && self->noticeTimings_ == timing && !self->waitingNotices_.isEmpty())
                self->showNotice(self->waitingNotices_.takeFirst());
        });
    services_.clock->singleShot(noticeLifeMs(*notice_) - seen, this, [self, timing] {
        if (!self || self->noticeTimings_ != timing)
            return;
        self->notice_.reset();
        ++self->noticeTimings_;
        emit self->noticeChanged();
    });
}

void AppModel::setNoticeSeen(bool seen)
{
    if (seen == noticeSeen_)
        return;
    if (seen) {
        noticeSeen_ = true;
        noticeSeenSinceMs_ = services_.clock->nowMs();
    } else {
        noticeSeenBeforeMs_ = noticeSeenFor();
        noticeSeen_ = false;
    }
    timeNotice();
}

void AppModel::connectLibraryFailures()
{
    if (const auto& problem = library_->openProblem()) {
        say(problem->sentence(), true);
        return;
    }
    // At once, and before what the tidy-up says (which then waits until it has been read).
    if (const auto& damage = library_->damagedIndex())
        say(LibraryStore::damagedIndexNotice(*damage), true);
    if (library_->notRecoveredCount() > 0)
        say(LibraryStore::notRecoveredNotice(library_->notRecoveredCount(), library_->notRecoveredReason()), true);
    else if (library_->recoveredCount() > 0)
        say(LibraryStore::recoveredNotice(library_->recoveredCount()));
}

namespace {

template <class T>
QCoro::Task<> finishSaving(QPointer<AppModel> model, QCoro::Task<T> change)
{
    try {
        co_await std::move(change);
    } catch (...) {
        if (model)
            model->say(AppActions::sentence(std::current_exception()), true);
    }
}

} // namespace

void AppModel::reportSaving(QCoro::Task<SoundItem> change)
{
    auto finishing = finishSaving(QPointer<AppModel>(this), std::move(change));
    Q_UNUSED(finishing);
}

void AppModel::reportSaving(QCoro::Task<> change)
{
    auto finishing = finishSaving(QPointer<AppModel>(this), std::move(change));
    Q_UNUSED(finishing);
}

namespace {

// How many start sweeps are running, and whether the application has ended (a sweep then stops
// at its next step).
std::atomic<int> sweepsRunning{0};
std::atomic<bool> sweepsStopping{false};

// The thread of the start's sweep, apart from the shared pool: the end of the application waits
// for the shared pool's work without a bound, and a sweep stuck in the system (a save folder on a
// disk that does not answer) must not hold it up. Never destroyed; its thread ends when idle. As
// the application ends, a sweep still running stops at its next step and is waited for a moment
// (so that the process's end does not tear down what it uses); one stuck in the system is left to
// the end of the process, which then tears nothing down (see sweepingInBackground).
QThreadPool* sweepPool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setExpiryTimeout(0);
        qAddPostRoutine([] {
            sweepsStopping = true;
            sweepPool()->waitForDone(1000);
        });
        return made;
    }();
    return pool;
}

} // namespace

bool AppModel::sweepingInBackground()
{
    return sweepsRunning.load() > 0;
}

void AppModel::cleanUpAtStart()
{
    // What exports killed part-way left in the folders this model writes into. The library's own
    // folder, which may hold tens of thousands of files, is swept by the library as it opens (on
    // the pool for the program's own), from the one listing it takes anyway.
    const QString finalCut = QDir(library_->folder()).filePath(QStringLiteral("FinalCut"));
    QStringList folders{saveFolder(), finalCut, DragStaging::root()};
    QString temporary;
    try {
        // Only a temporary folder of the program's own, that is this user's alone: another's could
        // lead anywhere, and one the program did not make holds what it did not make.
        temporary = AppPaths::tempFolder();
        folders.prepend(temporary);
    } catch (...) {
        say(AppActions::sentence(std::current_exception()), true);
    }
    // Listing and removing a thousand files left by a killed run takes the main thread tens of
    // milliseconds: the window shows first. The sweep touches no model, and only the end of the
    // application waits for it, a moment at most (see sweepPool).
    ++sweepsRunning;
    startSweep_ = QtConcurrent::run(services_.sweepPool ? services_.sweepPool : sweepPool(), [temporary, folders] {
        const auto done = qScopeGuard([] { --sweepsRunning; });
        QList<std::function<void()>> steps;
        if (!temporary.isEmpty()) {
            // Another running copy's shares are in use: what earlier runs left goes only while no
            // other copy holds the folder, asked before each share folder is touched.
            steps << [temporary] { removeShareFolders(temporary); };
            steps << [temporary] { AppActions::removeTemporaryFilesLeft(temporary); };
        }
        for (const QString& folder : folders)
            steps << [folder] { AudioFile::removeLeftovers(folder); };
        for (const auto& step : std::as_const(steps)) {
            if (sweepsStopping)
                return;
            step();
        }
    });
    // What this run writes into the same folders meanwhile (a made sound's temporary file, a
    // render, a part file) is named as what earlier runs left, and noted as this run's own before
    // it is made: the sweep leaves it alone.
}

GeminiBridge& AppModel::gemini()
{
    if (!gemini_)
        gemini_ = new GeminiBridge(PageHost::make(), *services_.defaults, *services_.clock, this);
    return *gemini_;
}
