/*
 * Lets tests run the Studio screen without the app model behind it. Tests set the public fields to
 * choose what the screen is told, then read the recorded lists to see what it asked for. The
 * model, the previewer's output and the offline search delay share one manual clock, so their time
 * moves only when the test advances it. Adding an online sound is the exception: it waits on a
 * real timer and needs a running event loop.
 */
#pragma once

#include "Core/Search/OnlinePreviewer.h"
#include "Core/Studio/StudioModel.h"
#include "Platform/AudioOutput.h"
#include "Platform/Clock.h"
#include "Views/Studio/StudioServices.h"

#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <functional>

// Resumes the awaiting coroutine once a manual clock has moved on by ms (at once when ms is 0).
struct ClockDelay {
    ManualClock& clock;
    qint64 ms;
    // Zero or a negative delay skips suspension altogether, so the coroutine carries on without
    // the clock being touched.
    bool await_ready() const noexcept { return ms <= 0; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        // The coroutine resumes inside the clock's callback, on the stack of whoever advances the
        // clock; if nobody does, it stays suspended.
        clock.singleShot(ms, nullptr, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

// The Studio screen's services over a real StudioModel (silent players on a manual clock), a real
// previewer, a library list held here, and actions and searches that record their calls.
class FakeStudioServices : public StudioServices {
public:
    // The folder and clock must stay declared above the model and previewer: members are built in
    // this order, and both constructors' options use them. Destruction runs in reverse, so the two
    // also outlive their users.
    QTemporaryDir dir;
    ManualClock clock;
    StudioModel model;
    OnlinePreviewer preview;
    QList<SoundItem> sounds;
    bool working = false;
    bool shortOnly = true;
    bool hideCredit = false;

    // An empty time is kept as such, so a test can tell an add without a given position from one
    // at 0.
    struct Added {
        SoundItem item;
        std::optional<double> at;
    };
    QList<Added> added;
    QList<OnlineSound> addedOnline;
    QList<StudioShareOptions> mixesAdded;
    QList<StudioShareOptions> shared;
    int imports = 0;
    QList<std::pair<QList<QUrl>, double>> drops;
    std::optional<QString> shareFile;
    QList<std::pair<QString, QString>> copies; // file, target

    // Searches: what each returns, after how many milliseconds of the clock, and the calls made.
    std::function<QList<OnlineSound>(const QString& text)> offline = [](const QString&) { return QList<OnlineSound>{}; };
    std::function<QList<OnlineSound>(const QString& text)> online = [](const QString&) { return QList<OnlineSound>{}; };
    // Asked once per offline search, with its text, so one query can be made slower than another:
    // with 300 for "a" and 0 for "b", "b" answers first though "a" was asked earlier.
    std::function<int(const QString& text)> delayMs = [](const QString&) { return 0; };
    QStringList onlineCalls;

    FakeStudioServices()
        : model(modelOptions())
        , preview(OnlinePreviewer::Options{dir.filePath(QStringLiteral("previews")), dir.filePath(QStringLiteral("library")),
                                           1000, [this] { return std::make_unique<ClockAudioOutput>(clock); }})
    {
    }

    // Runs while the constructor is still initialising members, so it may use only the folder and
    // the clock. The output factory keeps this object's address and makes a new output on the
    // shared clock at each call.
    StudioModel::Options modelOptions()
    {
        StudioModel::Options o;
        o.clock = &clock;
        o.outputFactory = [this] { return std::make_unique<ClockAudioOutput>(clock); };
        o.scratchFolder = dir.filePath(QStringLiteral("scratch"));
        return o;
    }

    StudioModel& studio() override { return model; }
    OnlinePreviewer& previewer() override { return preview; }
    QList<SoundItem> librarySounds() const override { return sounds; }
    // The same path the previewer was given as its library folder in the constructor; change both
    // together.
    QString libraryFolder() const override { return dir.filePath(QStringLiteral("library")); }
    QString saveFolder() const override { return dir.path(); }
    bool isWorking() const override { return working; }
    bool shortOnlyByDefault() const override { return shortOnly; }
    bool hideCreditSounds() const override { return hideCredit; }

    void setWorking(bool on)
    {
        // Set before the signal, so a slot that asks isWorking() sees the new value. Writing the
        // field directly changes the answer but notifies nobody.
        working = on;
        emit isWorkingChanged();
    }

    // Only records the request: the model gets no clip, so a test must look in added and not at
    // the tracks.
    void addToStudio(const SoundItem& item, std::optional<double> at) override { added.append({item, at}); }
    QCoro::Task<> importIntoStudio() override
    {
        ++imports;
        co_return;
    }
    QCoro::Task<> dropIntoStudio(QList<QUrl> urls, double at) override
    {
        drops.append({urls, at});
        co_return;
    }
    QCoro::Task<> addOnlineToStudio(OnlineSound sound) override
    {
        // Recorded before the wait, so the call shows up at once while the task stays unfinished
        // for about 30 ms of real time, long enough to observe an add in progress.
        addedOnline.append(sound);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(30);
        co_await timer;
    }
    QCoro::Task<> addMixToLibrary(StudioShareOptions options) override
    {
        mixesAdded.append(options);
        co_return;
    }
    QCoro::Task<std::optional<QString>> prepareShare(StudioShareOptions options) override
    {
        shared.append(options);
        // Empty unless the test sets shareFile, in which case the caller gets no file to share.
        std::optional<QString> file = shareFile;
        co_return file;
    }
    QCoro::Task<> saveCopy(QString file, QString target) override
    {
        copies.append({file, target});
        co_return;
    }
    QCoro::Task<QList<OnlineSound>> searchOffline(QString original, QString, bool, std::optional<double>) override
    {
        // The results are worked out after the delay, so they come from whatever offline holds
        // when the clock gets there, not when the search began.
        co_await ClockDelay{clock, delayMs(original)};
        co_return offline(original);
    }
    QCoro::Task<QList<OnlineSound>> searchOnline(QString freeText, std::optional<double>) override
    {
        // Answers without waiting on the clock; delayMs holds back offline searches only.
        onlineCalls.append(freeText);
        co_return online(freeText);
    }
    QString searchFailure(std::exception_ptr) const override
    {
        return QStringLiteral("You're offline. Your downloaded library still works.");
    }
};

// Everything but the id and licence is fixed, and the title and address are derived from the id,
// so sounds with different ids can be told apart: "7" is titled "Sound 7". The host lies under the
// reserved invalid domain, which never resolves.
inline OnlineSound onlineSound(const QString& id, const QString& license = QStringLiteral("cc0"))
{
    OnlineSound s;
    s.id = id;
    s.title = QStringLiteral("Sound ") + id;
    s.url = QUrl(QStringLiteral("https://example.invalid/") + id + QStringLiteral(".mp3"));
    s.duration = 2;
    s.license = license;
    s.tags = {QStringLiteral("whoosh"), QStringLiteral("air"), QStringLiteral("fast"), QStringLiteral("extra")};
    return s;
}
