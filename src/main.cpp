#include "Core/App/AppModel.h"
#include "Core/Common/UnsavedSentences.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Search/SelfTest.h"
#include "Platform/AppPaths.h"
#include "Platform/Async.h"
#include "Platform/AudioFile.h"
#include "Platform/DisplayEnvironment.h"
#include "Platform/LongWork.h"
#include "Platform/QuitSignals.h"
#include "Platform/UnsavedAtEnd.h"
#include "Platform/UserDefaults.h"
#include "Platform/WebAuthenticator.h"
#include "Views/WebEngine/WebEnginePageHost.h"
#include "VantorellApp.h"
#include "Views/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>
#include <QOpenGLContext>

#include <qcoro/qcorotask.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

// The context that every OpenGL context of the run shares with. Qt exports the setter for the
// modules that make it (Qt GUI with Qt::AA_ShareOpenGLContexts, the web engine).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// Runs the search self-test, then quits the event loop; main returns 0 after it.
QCoro::Task<> runSelfTest()
{
    auto pass = SelfTest::run();
    co_await std::move(pass);
    QCoreApplication::exit(0);
}

// The web engine writes its start-up parameters, GPU notes and page console lines to stderr on
// every start. They help only someone debugging the engine, so they stay quiet unless the user
// asks for them: rules in QT_LOGGING_RULES or a log level of the engine's own win over these.
void quietWebEngineLogging()
{
    QLoggingCategory::setFilterRules(QStringLiteral(
        "qt.webenginecontext.debug=false\nqt.webenginecontext.info=false\n"
        "js.debug=false\njs.info=false\njs.warning=false\njs.critical=false"));
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --log-level=3").trimmed());
}

// The web engine draws its pages through OpenGL, sharing with one context that must be named
// before the application starts: left to Qt GUI or the web engine, that context is created with
// the application, which loads the OpenGL driver (a software renderer on machines without a GPU:
// about 170 ms on two cores here) before the window can show, though the window draws without
// OpenGL. So it is named here, which keeps both from making one, and created only when the first
// page host is made, after the first paint. Nothing else of the program uses OpenGL.
QOpenGLContext* sharedContext()
{
    static QOpenGLContext* const context = [] {
        auto* c = new QOpenGLContext;
        qt_gl_set_global_share_context(c);
        return c;
    }();
    return context;
}

// Qt looks up the session's runtime folder while the application starts, and warns when the
// session names none (a start without a login manager, su, a container) or one that is not this
// user's alone. The program's own private temporary folder, checked and made 0700 by AppPaths,
// stands in for it; where even that is refused, Qt is left to say so.
void provideRuntimeFolder()
{
    if (!AppPaths::runtimeFolder().isEmpty())
        return;
    try {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(AppPaths::tempFolder()));
    } catch (const AppPaths::TempFolderError&) {
    }
}

QtMessageHandler previousMessageHandler = nullptr;

// Run as root, the program itself turns the web engine's sandbox off (the sandbox cannot run as
// root); the engine then reports on every start that the user disabled it, which is not so and
// tells the user nothing to act on. Every other message goes on as before.
void dropOwnSandboxNote(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtInfoMsg && message.trimmed() == QLatin1String("Sandboxing disabled by user."))
        return;
    previousMessageHandler(type, context, message);
}

std::unique_ptr<PageHost> makeWebPageHost()
{
    QOpenGLContext* context = sharedContext();
    if (!context->isValid()) {
        // Made before the application, it has no screen yet.
        context->setScreen(QGuiApplication::primaryScreen());
        context->setFormat(QSurfaceFormat::defaultFormat());
        context->create();
    }
    return std::make_unique<WebEnginePageHost>(WebEnginePageHost::defaultStorageFolder());
}

// What goes when a request to end is not taken by the event loop in time (see QuitSignals), or
// when work the quit stopped does not end in time: the long work is told to stop, then the
// temporary files of unfinished writes go, then this run's temporary folders left empty. What
// could not be written is on disk already, for the next start to say (see UnsavedAtEnd).
void endNow()
{
    LongWork::stopAll();
    AudioFile::removeUnfinishedAndStop();
    AppPaths::removeFoldersLeftEmptyAndStop();
}

// How long a process that a request should end may sit idle, and how long it may work on at the
// most (a slow start on a loaded machine, a save the end waits for) before it is ended all the same.
constexpr std::chrono::seconds kQuitGrace(10);
constexpr std::chrono::seconds kQuitEnd(120);

// How long the end waits for the work of the shared pool once it was told to stop: each piece
// stops a block later, within moments also on a busy machine; one held in the system (a write to a
// disk that does not answer) is not waited for beyond this.
constexpr std::chrono::seconds kStoppedWorkEnd(5);

// How long the end waits for the settings' lock that another copy holds: up to the end time from
// the quit (the request, for a quit the system asked for; else the moment the end began, for a
// key's quit, the window closed or an exit from inside the run, which no watching thread bounds:
// the same bound holds, so that such an end too waits no longer than one the system asked for),
// less what the rest of the end may take after it (the write itself and the library's, an idle
// grace time, and the wait for the pool's stopped work), so that the write is done before the
// watching thread ends the process. In whole seconds, as it is said.
std::chrono::milliseconds settingsLockWait()
{
    const auto now = std::chrono::steady_clock::now();
    const auto quit = std::min(QuitSignals::requestedAt().value_or(now), now);
    const auto left = quit + kQuitEnd - kQuitGrace - kStoppedWorkEnd - now;
    return std::max(std::chrono::duration_cast<std::chrono::seconds>(left), std::chrono::seconds(0));
}

// As the program ends, its long work (a mix, an export, a copy into the library) stops at its next
// block and removes what it was writing; and a change of the settings not written yet (one a full
// disk refused, one made as the end came, one the lock another copy held kept back) is written,
// or the failure is told on standard error, once. Both when the event loop has ended, whatever
// ended it (the user's quit, the window closed, a request from the system, the session's end), or
// at an exit from inside the run, as where the display goes away and Qt or Xlib ends the process
// (on whichever thread saw it first). The settings' lock that another copy holds is waited for
// within the end's own bound (see settingsLockWait); a change still unwritten then is lost, and
// said on standard error and, by name, in the window at the next start (as where the end is cut
// short before the write is done).
std::atomic<bool> settingsWritten = false;
void stopWorkAndWriteSettings()
{
    LongWork::stopAll();
    if (settingsWritten.exchange(true))
        return;
    // Changes the end has still to write are on disk as cut short before the write begins, unless
    // one that failed before says so already (recordUnwrittenSettings keeps it current).
    UserDefaults& defaults = UserDefaults::standard();
    const QStringList keys = defaults.pendingKeys();
    if (!keys.isEmpty() && !UnsavedAtEnd::kept(UnsavedAtEnd::Subject::settings))
        UnsavedAtEnd::keep(UnsavedAtEnd::Subject::settings,
                           UnsavedSentences::settings(keys, UnsavedSentences::cutShortReason()));
    if (defaults.writeAtEnd(settingsLockWait()))
        UnsavedAtEnd::clear(UnsavedAtEnd::Subject::settings);
}

// Changes of the settings that wait (a write failed, or waits for the lock another copy holds)
// are on disk from that moment for the next start to say, kept current as more wait, and gone once
// written, whatever then ends the program.
void recordUnwrittenSettings(const UserDefaults::Unwritten& unwritten)
{
    if (unwritten.keys.isEmpty())
        UnsavedAtEnd::clear(UnsavedAtEnd::Subject::settings);
    else
        UnsavedAtEnd::keep(UnsavedAtEnd::Subject::settings,
                           unwritten.heldByAnotherCopy ? UnsavedSentences::settingsHeldByAnotherCopy(unwritten.keys)
                                                       : UnsavedSentences::settings(unwritten.keys, unwritten.reason));
}

} // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit fails with the system's reason ("File too large"), said as
    // any failed write is, instead of ending the program part-way through it.
    std::signal(SIGXFSZ, SIG_IGN);
    // Asked by the system to end (the session ends, Ctrl+C in a terminal, the terminal goes): the
    // program ends as when the user quits it, quietly, and its long work stops as the request
    // comes. Taken before anything is made on disk, so that a request at any moment of the start
    // ends the program and leaves nothing behind.
    QuitSignals::install(endNow, kQuitGrace, kQuitEnd, LongWork::stopAll);
    // Before the application, so that the copy handing a sign-in over finds the running copy's
    // socket where that copy made it.
    provideRuntimeFolder();
    // Started by the browser with a sign-in redirect: hand it to the running copy and end.
    if (const std::optional<int> status = RedirectHandOver::forwardIfRedirect(argc, argv))
        return *status;
    if (const std::optional<QString> missing = DisplayEnvironment::prepare(SelfTest::requested())) {
        QTextStream(stderr) << *missing << '\n';
        return 1;
    }
    // The web engine needs these before the application exists. Its sandbox cannot run as root.
    quietWebEngineLogging();
    sharedContext();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Compiled shaders are not kept on disk: one that a full disk, a file-size limit or a lost
    // power cut short is handed to the GL driver as it stands at the next start, and the driver
    // reads past its end and crashes the program before its window shows.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        previousMessageHandler = qInstallMessageHandler(dropOwnSandboxNote);
    }
    {
        QApplication app(argc, argv);
        PageHost::setFactory(makeWebPageHost);
        QApplication::setApplicationName(QStringLiteral("Vantorell"));
        QApplication::setOrganizationName(QStringLiteral("Vantorell"));
        // Requests to end, made before this too, are taken by the event loop.
        QuitSignals::watch(&app, [] {
            QApplication::closeAllWindows();
            QCoreApplication::exit(0);
        });
        UserDefaults::standard().watchUnwritten(recordUnwrittenSettings);
        if (SelfTest::requested())
            QTimer::singleShot(0, &app, [] { runSelfTest(); });
        {
            const VantorellApp vantorell;
            // The windows open as usual, also while a self-test runs, except where nobody could see
            // them: a self-test on the offscreen platform builds no window and so starts no web engine.
            const bool unseen = SelfTest::requested() && QGuiApplication::platformName() == QLatin1String("offscreen");
            std::optional<AppWindows> windows;
            if (!unseen)
                windows.emplace(vantorell.model(), vantorell.theme());
            std::atexit(stopWorkAndWriteSettings);
            app.exec();
            stopWorkAndWriteSettings();
            // The windows go, then the model, whose library waits for its writes.
        }
        // The work of the shared pool, told to stop, ends within moments. Work that does not (held
        // in the system) is not waited for: what it was writing goes, and the process ends, as
        // everything else is saved by now.
        if (!Async::pool()->waitForDone(int(std::chrono::milliseconds(kStoppedWorkEnd).count()))) {
            endNow();
            std::fflush(nullptr);
            ::_exit(0);
        }
    }
    // Writes that nothing will finish any more (a save that the quit cut short: its task is never
    // resumed) leave no temporary file in the user's folders.
    AudioFile::removeUnfinished();
    // A library opening stuck in the system (a file system that does not answer, the library's
    // lock held by a stuck process), or the start's sweep of what earlier runs left, is not waited
    // for: everything is saved by now, and the static teardown is left out, as the opening's or
    // the sweep's thread may still use what it would tear down. The temporary folders this run
    // made and left empty go all the same.
    if (LibraryStore::openingInBackground() || AppModel::sweepingInBackground()) {
        AppPaths::removeFoldersLeftEmpty();
        std::fflush(nullptr);
        ::_exit(0);
    }
    return 0;
}
