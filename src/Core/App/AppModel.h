#pragma once

#include "AI/HeardLabel.h"
#include "AI/SmartNamer.h"
#include "AI/SoundFacts.h"
#include "AI/SoundHeard.h"
#include "Audio/AudioExporter.h"
#include "Audio/EffectSettings.h"
#include "Core/Library/SoundItem.h"
#include "Core/Common/OnlineSound.h"
#include "Platform/WebAuthenticator.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QThreadPool;

namespace AppActions {
struct DragWanted;
}

class AutoFolder;
class Clock;
class CreateChat;
class EditorModel;
class GeminiBridge;
class LanguageModel;
class LibraryStore;
class OnlineAdds;
class OnlinePreviewer;
class SecretStore;
class StudioModel;
class SystemWebAuthenticator;
class UserDefaults;
class VantorellCloud;
class Workspace;
struct GoogleAccount;

// The four screens of the main window, in their order.
enum class AppSection {
    library,
    find,
    studio,
    generate,
};

QString toString(AppSection section);
std::optional<AppSection> appSectionFromString(const QString& raw);
const QList<AppSection>& allAppSections();

// The one transient message of the main window.
struct Notice {
    QUuid id;
    QString text;
    bool isError = false;
};

// The application's state and the user's actions that join the services: the library, the
// editor, the Studio, the previewer, the auto folder, the Create conversation and the settings.
// One instance lives on the main thread for the whole run; every screen reaches the same one.
class AppModel : public QObject {
    Q_OBJECT
public:
    // Audio that a generator made: its bytes and the file extension they are stored under.
    struct GeneratedAudio {
        QByteArray data;
        QString fileExtension;
    };

    // Everything outside the model that it reaches through a seam, so tests can put fakes in.
    // Members left empty take the program's own.
    struct Services {
        // The settings; UserDefaults::standard() when null.
        UserDefaults* defaults = nullptr;
        // Time of notices, the auto-folder watcher and the wait for the browser's sign-in;
        // Clock::system() when null.
        Clock* clock = nullptr;
        // Finding Final Cut Pro and handing documents to it; Workspace::shared() when null.
        Workspace* workspace = nullptr;
        // Downloads an online sound into a new folder of its own; Openverse::download.
        std::function<QCoro::Task<QString>(OnlineSound)> download;
        // Labels heard in [start, end) of a file, most confident first; SoundClassifier::classify.
        // Called off the main thread.
        std::function<QList<HeardLabel>(QString path, double start, double end, int top)> classify;
        // The language model of the smart naming; the configured one when null.
        std::shared_ptr<LanguageModel> languageModel;
        // Asks the user for audio or video files to add; nothing when the user cancels.
        std::function<std::optional<QList<QUrl>>()> pickFiles;
        // Free mode of a Create request: the user's own Gemini page.
        std::function<QCoro::Task<GeneratedAudio>(QString request)> generateFree;
        // Credits mode of a Create request: the cloud service; song asks for a song.
        std::function<QCoro::Task<GeneratedAudio>(QString request, bool song)> generateCredits;
        // Reloads the cloud account summary with its credit balance.
        std::function<QCoro::Task<>()> refreshCloud;
        // The keyring holding the cloud session token; the desktop's Secret Service when null.
        SecretStore* secrets = nullptr;
        // The names directly inside a folder; nothing, with the reason, when it cannot be listed.
        std::function<std::optional<QSet<QString>>(QString folder, QString* error)> listFolder;
        // The editor's chosen parts as (start, end, label); EditorModel::parts() when empty.
        std::function<QList<std::tuple<double, double, std::optional<QString>>>()> editorParts;
        // How the Google sign-in reaches the browser (its clock is the one above); the desktop's
        // browser and scheme handler where left empty.
        SystemWebAuthenticator::Options googleBrowser = {};
        // Start loading the shipped sound index in the background at start.
        bool loadSoundIndex = true;
        // Where the start's sweep of what earlier runs left runs; a thread of its own when null.
        QThreadPool* sweepPool = nullptr;
        // A window shows the notices: their time counts only while it says they are on screen
        // (setNoticeSeen), from the start of the run. Left false, as for a model without a window,
        // their time counts until a window says otherwise.
        bool noticesAwaitWindow = false;
    };

    // What one export ended with: its result, or the error that stopped it.
    struct ExportOutcome {
        std::optional<ExportResult> result;
        std::exception_ptr error;
        bool ok() const { return result.has_value(); }
        // The user-facing sentence of the error.
        QString sentence() const;
    };

    // The files of a drag, in order, and the text naming it.
    struct StagedFiles {
        QList<QUrl> urls;
        QString label;
    };

    // How the Studio's mix is written for the library or for sharing.
    struct ShareOptions {
        QString name;
        QStringList tags;
        ExportPreset preset = ExportPreset::anyEditor;
        double fadeIn = 0;
        double fadeOut = 0;
    };

    static const QString createWithCreditsKey;
    static const QString alsoFinalCutKey;
    static const QString shortOnlyByDefaultKey;
    static const QString hideCreditSoundsKey;
    static const QString saveFolderPathKey;

    // Opens library, or the default library when null (the model then owns it).
    explicit AppModel(LibraryStore* library = nullptr, QObject* parent = nullptr);
    AppModel(LibraryStore* library, Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // The start's sweep of what earlier runs left in the folders this model writes into, which
    // runs in the background (see cleanUpAtStart): finished once it is done.
    QFuture<void> startSweep() const { return startSweep_; }
    // Whether a start's sweep still runs: the end of the process does not wait for it.
    static bool sweepingInBackground();

    // ---- members ----
    LibraryStore& library() const { return *library_; }
    EditorModel& editor() const { return *editor_; }
    StudioModel& studio() const { return *studio_; }
    OnlinePreviewer& previewer() const { return *previewer_; }
    // Chosen online sounds being added, three at a time, whichever screen is shown.
    OnlineAdds& onlineAdds() const { return *onlineAdds_; }
    AutoFolder& autoFolder() const { return *autoFolder_; }
    // Made on first use (it reads the keyring) and kept for the rest of the run.
    VantorellCloud& cloud() const;
    CreateChat& chat() const { return *chat_; }
    // Created on first use and kept for the rest of the run.
    GeminiBridge& gemini();
    SystemWebAuthenticator& googleAuthenticator();

    // ---- observable state ----
    AppSection section() const { return section_; }
    void setSection(AppSection section);
    std::optional<QUuid> selection() const { return selection_; }
    // Keeps the selected sound inside multi() and opens a newly selected sound in the editor.
    void setSelection(std::optional<QUuid> selection);
    const QSet<QUuid>& multi() const { return multi_; }
    void setMulti(QSet<QUuid> multi);
    const std::optional<Notice>& notice() const { return notice_; }
    std::optional<QString> pendingSearch() const { return pendingSearch_; }
    void setPendingSearch(std::optional<QString> text);
    // True while a long action runs; it stays true until every action that set it has ended.
    bool isWorking() const { return workingCount_ > 0; }
    std::optional<GoogleAccount> googleAccount() const;
    // Not stored anywhere: the sign-in and sign-out operations store the account themselves.
    void setGoogleAccount(const std::optional<GoogleAccount>& account);
    // Signs in with Google and opens the cloud session; nothing when it succeeded, was cancelled,
    // was already running or has no client ID (the setup sheet opens), else a sentence.
    QCoro::Task<std::optional<QString>> signInWithGoogle(bool chooseAccount);
    bool isSigningIn() const { return isSigningIn_; }
    void setSigningIn(bool signingIn);
    bool showingGoogleSetup() const { return showingGoogleSetup_; }
    void setShowingGoogleSetup(bool showing);
    bool showingLogin() const { return showingLogin_; }
    void setShowingLogin(bool showing);
    bool showingGemini() const { return showingGemini_; }
    void setShowingGemini(bool showing);

    // ---- settings (every assignment is written, also an equal one) ----
    bool createWithCredits() const { return createWithCredits_; }
    void setCreateWithCredits(bool on);
    bool shortOnlyByDefault() const { return shortOnlyByDefault_; }
    void setShortOnlyByDefault(bool on);
    bool hideCreditSounds() const { return hideCreditSounds_; }
    void setHideCreditSounds(bool on);
    std::optional<QString> saveFolderPath() const { return saveFolderPath_; }
    // None removes the key.
    void setSaveFolderPath(std::optional<QString> path);
    bool alsoFinalCut() const { return alsoFinalCut_; }
    void setAlsoFinalCut(bool on);

    // The folder saves go to: saveFolderPath when a folder is there, else the Desktop.
    QString saveFolder() const;

    // Shows text as the notice and clears it once it has been seen for 3.5 s (7.0 s for an
    // error). Each notice is left to be read before another takes its place: a newer one waits
    // its turn until the shown one has been seen for 2 s (3.5 s for an error), and notices that
    // come together are then shown one after the other. An error does not wait behind a plain
    // notice: it shows at once, and the plain one it covered comes back after it. The same text
    // again just renews the shown notice. A notice's time counts only while it is on screen.
    // Returns the id of the notice made.
    QUuid say(const QString& text, bool error = false);
    // Says text in place of the notice said as `replaced`, as an action does when its outcome turns
    // out otherwise than it said a moment before: where that notice shows, text takes its place at
    // once with its whole time, and that notice, shown or waiting, is not shown again. Otherwise
    // (that notice is gone) text is said as say() says it.
    void sayInstead(const QUuid& replaced, const QString& text, bool error = false);
    // Keeps the notices said as ids (by say()) on screen while held() says so, shown or waiting:
    // their time counts, and a newer notice may take their place, only from when it says no (the
    // model asks it every 100 ms while one shows). A drag's refusal said while its button is still
    // held stays until the button is let go, then for its usual time. A later call takes the
    // place of an earlier one.
    void holdNotices(const QList<QUuid>& ids, std::function<bool()> held);
    // Shows how far a running action has come ("Naming 2 of 3…"): a plain notice that any newer
    // notice replaces at once, and that is dropped unseen when something newer is said while it
    // waits its turn.
    void sayProgress(const QString& text);
    // Takes back the progress notice saying text, shown or waiting, once its action has ended
    // without a notice of its own: the next waiting notice shows, or none.
    void endProgress(const QString& text);
    // Lets a change of the library, started here or by a screen, finish on its own and says so
    // in an error notice when it could not be saved.
    void reportSaving(QCoro::Task<SoundItem> change);
    void reportSaving(QCoro::Task<> change);
    // Whether the notice shown now is on screen: the view that shows it says so whenever that
    // changes. It says no as soon as another notice is shown, and yes only once a frame that
    // paints that notice has reached the screen; no again while its window is hidden, minimised
    // or not exposed by the window system. While it is not on screen, the shown notice's time
    // stands still.
    void setNoticeSeen(bool seen);
    bool noticeSeen() const { return noticeSeen_; }

    // ---- selection and import ----
    std::optional<SoundItem> selectedItem() const;
    QList<SoundItem> selectedItems() const;
    // A click on item in the list as shown; command wins over shift.
    void click(const SoundItem& item, const QList<SoundItem>& items, bool command, bool shift);
    void selectAllInLibrary(const QList<SoundItem>& items);
    // Imports the files one after another and opens the last one imported.
    QCoro::Task<> importURLs(QList<QUrl> urls);

    // ---- export and save ----
    // Exports [start, end] of source into to, through the effects when they are not neutral.
    // Synchronous, reads nothing but its arguments; never throws.
    static ExportOutcome exportWithEffects(const QString& source, double start, double end, const EffectSettings& fx,
                                           const QString& to);
    // The names of an item's parts, given the parts' labels in order: the item's own name for
    // fewer than two parts; else "<name> – <label or Part n>" (no prefix for a placeholder name),
    // a repeated text numbered " 2", " 3" ….
    static QStringList partNames(const SoundItem& item, const QList<std::optional<QString>>& labels);
    // The first name "<safe base>.<ext>", "<safe base> 2.<ext>", … not taken in folder.
    static QString freeName(const QString& folder, const QString& displayName, const QString& ext);
    QCoro::Task<> saveToDesktop();
    QCoro::Task<> saveToDesktop(QList<SoundItem> items);
    QCoro::Task<bool> saveOnlineToDesktop(OnlineSound sound);
    // "Add to Library": the editor's parts become new sounds of origin cut.
    QCoro::Task<> addToLibrary();

    // ---- Final Cut, drag, delete, online ----
    QCoro::Task<> sendToFinalCut(QList<SoundItem> items);
    // Removes the sounds and repairs the selection. (delete is a C++ keyword.)
    void remove(const QList<SoundItem>& items);
    // The files a drag carries: copies of the sounds' files (prepareDrag), or the editor's chosen
    // parts of the selected sound through its effects (prepareSelectionDrag). Each is handed where
    // the same sound was handed before while that file is still what the program wrote there,
    // else written anew beside it; the library's own file is never handed. The task ends at once
    // with the files when every one is there already, so the drag starts from the same move.
    // Otherwise they are made in the background while a progress notice says so, and
    // cancelDrag() gives that up (nothing is handed and nothing half-made stays); once they are
    // made, the task ends with them where stillDragging() says the drag is still wanted (the
    // button still held), else it says they are ready to drag (a next drag hands them at once)
    // and ends with none. A file that could not be made is left out and said with its reason; a
    // part whose effects would make it longer than the audio engine renders is refused before any
    // work. One drag is prepared at a time: another one asked for meanwhile ends with none.
    QCoro::Task<StagedFiles> prepareDrag(QList<SoundItem> items, std::function<bool()> stillDragging);
    QCoro::Task<StagedFiles> prepareSelectionDrag(std::function<bool()> stillDragging);
    void cancelDrag();
    bool isPreparingDrag() const { return bool(dragCancel_); }
    QCoro::Task<bool> addOnline(OnlineSound sound, bool quiet = false);

    // ---- smart naming ----
    QCoro::Task<> suggestSmartName(SoundItem item);
    void useSmartSuggestion(const SoundItem& item);
    QCoro::Task<> smartRename(QList<SoundItem> items);

    // ---- auto folder ----
    // One sync pass.
    QCoro::Task<> syncAutoFolder();
    // Runs a pass now and again about 1 s after each change of the library's sounds or names,
    // the switch or the folder, until stopWatchingAutoFolder() or the model's end.
    void watchAutoFolder();
    void stopWatchingAutoFolder();

    // ---- Create ----
    QCoro::Task<> sendCreate(QString prompt, bool soundEffect, bool fullSong);
    // The name of a sound generated for request: its first 40 characters, or "AI Sound".
    static QString generatedName(const QString& request);

    // ---- Studio ----
    void addToStudio(const SoundItem& item, std::optional<double> at, double from, std::optional<double> to,
                     const EffectSettings& fx);
    void sendToStudio();
    QCoro::Task<> addOnlineToStudio(OnlineSound sound);
    QCoro::Task<> dropIntoStudio(QList<QUrl> urls, double at);
    QCoro::Task<> importIntoStudio();
    QCoro::Task<> addMixToLibrary(ShareOptions options);
    // The mix in a new private share folder; nothing after a failure.
    QCoro::Task<std::optional<QString>> prepareShare(ShareOptions options);
    // Saves a copy of a prepared mix file at target, replacing it only once the copy is whole on
    // disk, and says where it went; a failure keeps the old file and ends in an error notice that
    // names the file and its folder. True when saved.
    QCoro::Task<bool> saveMixCopy(QString file, QString target);

    const Services& services() const { return services_; }

signals:
    void sectionChanged();
    void selectionChanged();
    void multiChanged();
    void noticeChanged();
    void pendingSearchChanged();
    void isWorkingChanged();
    void googleAccountChanged();
    void isSigningInChanged();
    void showingGoogleSetupChanged();
    void showingLoginChanged();
    void showingGeminiChanged();
    void createWithCreditsChanged();
    void shortOnlyByDefaultChanged();
    void hideCreditSoundsChanged();
    void saveFolderPathChanged();
    void alsoFinalCutChanged();

private:
    class Watcher;
    struct Private;

    QCoro::Task<> loadSoundIndex();
    static QString soundIndexMissingText();
    void connectLibraryFailures();
    struct QueuedNotice {
        Notice notice;
        bool progress = false;
        std::optional<QUuid> replaces; // a notice it takes the place of
    };
    // Shows or queues a notice; returns the id it goes by (a waiting twin's when it is one again).
    QUuid post(const QueuedNotice& queued);
    // Puts a notice up now, with its timers.
    void showNotice(const QueuedNotice& queued);
    // How long the shown notice has been seen.
    qint64 noticeSeenFor() const;
    // Times what is left of the shown notice's reading time (then the next waiting one shows) and
    // of its life (then it clears), counted while it is seen; earlier timers are dropped.
    void timeNotice();
    // What start-up does once the library has been read: says why it is read-only, selects the
    // newest sound.
    void libraryLoaded();
    // Starts the sweep of what earlier runs left (startSweep) on its own thread: the window does
    // not wait for it. A private temporary folder that cannot be used is said.
    void cleanUpAtStart();
    // Removes what earlier runs wrote in their share folders, and the folders they leave empty.
    // Safe on any thread.
    static void removeShareFolders(const QString& temporaryFolder);
    void openSelection();
    void applyHeard(const SoundItem& item, const SoundHeard& heard);
    QCoro::Task<ExportResult> exportItem(SoundItem item, double start, double end, QString to);
    // Exports into folder under the first free name for name (".wav"), never replacing a file;
    // returns the name used and, when asked, what was written.
    QCoro::Task<QString> exportFree(SoundItem item, double start, double end, QString folder, QString name,
                                    std::optional<ExportResult>* result);
    QCoro::Task<QStringList> heardWords(SoundItem item);
    // Downloads an online sound and imports it (origin imported, tag "free", its metadata);
    // the download's folder is removed either way. Throws the download's or the import's error.
    QCoro::Task<SoundItem> importOnline(OnlineSound sound);
    QCoro::Task<SmartNamer::Suggestion> suggestFor(SoundFacts facts);
    QCoro::Task<GeneratedAudio> generateFree(QString request);
    QCoro::Task<GeneratedAudio> generateWithCredits(QString request, bool song);
    QCoro::Task<> refreshCloud();
    QCoro::Task<> writeMix(QString to, ExportPreset preset, double fadeIn, double fadeOut);
    // Hands out the files of a drag as prepareDrag() says, labelled label.
    QCoro::Task<StagedFiles> handOut(std::vector<AppActions::DragWanted> wanted, QString label,
                                     std::function<bool()> stillDragging);
    // Says the progress of the drag being prepared again and again while it lasts, so it stays up.
    void renewDragProgress(std::shared_ptr<std::atomic<bool>> job);
    void writeBool(const QString& key, bool value);
    // Keeps isWorking() true while it lives.
    class WorkingGuard {
    public:
        explicit WorkingGuard(AppModel* model);
        WorkingGuard(WorkingGuard&& other) noexcept;
        WorkingGuard& operator=(WorkingGuard&&) = delete;
        ~WorkingGuard();
        // Ends the hold before the guard's end.
        void release();

    private:
        QPointer<AppModel> model_;
    };
    void changeWorking(int delta);

    Services services_;
    std::unique_ptr<Private> d_;
    QFuture<void> startSweep_;

    LibraryStore* library_ = nullptr;
    EditorModel* editor_ = nullptr;
    StudioModel* studio_ = nullptr;
    OnlinePreviewer* previewer_ = nullptr;
    OnlineAdds* onlineAdds_ = nullptr;
    AppSection section_ = AppSection::library;
    std::optional<QUuid> selection_;
    QSet<QUuid> multi_;
    std::optional<Notice> notice_;
    QList<QueuedNotice> waitingNotices_; // said while the shown one was being read, in order
    bool noticeIsProgress_ = false;
    QList<QUuid> heldNotices_;          // kept on screen while noticeHeld_ says so (holdNotices)
    std::function<bool()> noticeHeld_;
    bool noticeSeen_ = true;
    qint64 noticeSeenBeforeMs_ = 0; // how long the shown notice was seen before the current stretch
    qint64 noticeSeenSinceMs_ = 0;  // when the current stretch of being seen began
    quint64 noticeTimings_ = 0;     // counts timings, so a timer knows whether it still stands
    std::optional<QString> pendingSearch_;
    int workingCount_ = 0;
    bool isSigningIn_ = false;
    bool showingGoogleSetup_ = false;
    GeminiBridge* gemini_ = nullptr;
    AutoFolder* autoFolder_ = nullptr;
    bool showingLogin_ = false;
    bool createWithCredits_ = false;
    CreateChat* chat_ = nullptr;
    bool showingGemini_ = false;
    bool shortOnlyByDefault_ = true;
    bool hideCreditSounds_ = false;
    std::optional<QString> saveFolderPath_;
    bool alsoFinalCut_ = true;
    // The cancel flag of the drag being prepared, and what its progress notice says.
    std::shared_ptr<std::atomic<bool>> dragCancel_;
    QString dragProgress_;
};
