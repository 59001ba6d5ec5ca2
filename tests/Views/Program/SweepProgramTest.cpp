// What the real program's start takes of what earlier runs left in its temporary folders, and
// what it leaves: the user's files beside a shared mix, a folder of the user's under the private
// folder's name, another user's folder under that name in the shared temporary folder, and a sweep
// still running when the program is asked to end.
#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/AppPaths.h"
#include "Platform/Text.h"
#include "Platform/UserDefaults.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Coro.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const shareHome = "VANTORELL_TEST_SHARE_HOME";
const char* const shareWithoutRuntime = "VANTORELL_TEST_SHARE_WITHOUT_RUNTIME";

// An earlier run that shares the Studio's mix: the program's model in a process of its own over
// the home named in VANTORELL_TEST_SHARE_HOME, as the real program finds it there (with no runtime
// folder where VANTORELL_TEST_SHARE_WITHOUT_RUNTIME is set). It prints "share: <the mix's path>"
// and ends as the program ends.
TEST(SweepProgramChild, SharesTheStudiosMix)
{
    const QString home = qEnvironmentVariable(shareHome);
    if (home.isEmpty())
        GTEST_SKIP() << "runs inside ProgramSweepTest.KeepsWhatTheUserSavedBesideASharedMix";
    const QProcessEnvironment env = privateEnvironment(home, QString());
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        qputenv(name, QFile::encodeName(env.value(QLatin1String(name))));
    if (qEnvironmentVariableIsSet(shareWithoutRuntime)) {
        // As the program's start does: its private temporary folder stands in for the runtime folder.
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(AppPaths::tempFolder()));
    }
    UserDefaults defaults(QDir(home).filePath(QStringLiteral("sharing-run.ini")));
    LibraryStore library(AppPaths::libraryFolder());
    AppModel::Services services;
    services.defaults = &defaults;
    services.loadSoundIndex = false;
    AppModel model(&library, services);
    ASSERT_EQ(library.items().size(), 1);
    model.addToStudio(library.items().first(), 0, 0, std::nullopt, EffectSettings{});
    const std::optional<QString> file =
        await(model.prepareShare(AppModel::ShareOptions{QStringLiteral("My Mix"), {}, ExportPreset::anyEditor, 0, 0}));
    ASSERT_TRUE(file) << (model.notice() ? model.notice()->text.toStdString() : std::string());
    std::printf("share: %s\n", QFile::encodeName(*file).constData());
    std::fflush(stdout);
}

// Runs SweepProgramChild.SharesTheStudiosMix over the home (without a runtime folder where asked)
// and gives the path of the mix it shared, or nothing where it failed (said in the test's result).
std::optional<QString> sharedByAnEarlierRun(const QString& home, bool withoutRuntime)
{
    QProcess sharing;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(shareHome), home);
    if (withoutRuntime)
        env.insert(QLatin1String(shareWithoutRuntime), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    sharing.setProcessEnvironment(env);
    sharing.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SweepProgramChild.*")});
    const bool ended = sharing.waitForFinished(300000);
    const QByteArray said = sharing.readAllStandardOutput();
    const qsizetype at = said.indexOf("share: ");
    if (!ended || sharing.exitCode() != 0 || at < 0) {
        ADD_FAILURE() << "the earlier run did not share\n" << said.toStdString() << sharing.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QFile::decodeName(said.mid(at + 7, said.indexOf('\n', at) - at - 7));
}

// Starts the real program in the environment, its errors going to the file errors, and tells
// whether its window was painted. The long bound only ends a stuck test.
bool startedAndPainted(QProcess& program, QProcessEnvironment env, const QString& errors)
{
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setStandardErrorFile(errors);
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    return program.waitForStarted(10000) && outputUntilFirstPaint(program, 300000).contains("vantorell: first paint");
}

// Asks the program to end as the system does, and tells whether it ended by itself.
bool endedOnRequest(QProcess& program)
{
    signalProcess(program.processId(), SIGTERM);
    return program.waitForFinished(300000) && program.exitStatus() == QProcess::NormalExit;
}

// The names in a folder, hidden ones too, as one line.
std::string namesIn(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QStringLiteral(" | "))
        .toStdString();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Everything under a folder, one line each: its path, mode and bytes.
std::string snapshot(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    for (QString path = folder; !path.isEmpty(); path = it.hasNext() ? it.next() : QString()) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return "(missing)";
        QFile file(path);
        const bool isFile = S_ISREG(info.st_mode) && file.open(QIODevice::ReadOnly);
        lines << QStringLiteral("%1 %2 %3").arg(path.mid(folder.size()), QString::number(info.st_mode, 8),
                                                 QString::fromUtf8(isFile ? file.readAll() : QByteArray()));
    }
    lines.sort();
    return lines.join(u'\n').toStdString();
}

// Catches the start after a share deleting what the user saved in the share folder (the picker
// leads there: another program's Save As defaults to it, the file manager shows it): after an
// earlier run shared "My Mix" and ended, and the user saved a mastered copy, notes and a folder of
// takes beside it, the program's start takes the mix and leaves the rest, folder and all.
TEST(ProgramSweepTest, KeepsWhatTheUserSavedBesideASharedMix)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    QTemporaryDir home;
    LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")),
                          {LibraryFixture::sound(QStringLiteral("Rain"), 1.0, {QStringLiteral("rain")})}, 1);

    const std::optional<QString> shared = sharedByAnEarlierRun(home.path(), false);
    ASSERT_TRUE(shared);
    const QString mix = *shared;
    const QString folder = QFileInfo(mix).absolutePath();
    EXPECT_EQ(mix, home.filePath(QStringLiteral("runtime/vantorell/")) + QFileInfo(folder).fileName()
                       + QStringLiteral("/My Mix.wav"));
    ASSERT_TRUE(QFileInfo(mix).isFile());

    // What the user saved there.
    QFile original(mix);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray mastered = original.readAll() + "mastered";
    ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/My Mix (mastered).wav"), mastered));
    ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/notes.txt"), "louder at 0:12"));
    ASSERT_NO_FATAL_FAILURE(writeFile(folder + QStringLiteral("/takes/take 1.wav"), "RIFF"));

    const QString errors = home.filePath(QStringLiteral("errors.txt"));
    QProcess program;
    const auto stop = killedAtEnd(program);
    ASSERT_TRUE(startedAndPainted(program, privateEnvironment(home.path(), x.display()), errors)) << textOf(errors);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(mix); }, 300000)) << "the start left the mix";
    ASSERT_TRUE(endedOnRequest(program)) << textOf(errors);

    EXPECT_EQ(namesIn(folder), "My Mix (mastered).wav | notes.txt | takes");
    EXPECT_EQ(namesIn(folder + QStringLiteral("/takes")), "take 1.wav");
    QFile kept(folder + QStringLiteral("/My Mix (mastered).wav"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), mastered);
}

struct UsersFolder {
    const char* name;
    mode_t mode;
    // What it holds, relative to it, with their bytes.
    std::vector<std::pair<QString, QByteArray>> holds;
};

// Catches a folder of the user's own under the private folder's name (here with the runtime folder
// set to the home folder) taken for the program's: made 0700, swept and removed; also one that
// holds names of the program's own at its top but a take of the user's deeper in, and one that
// holds nothing but a recording named by its UUID (it was marked, emptied and removed). Through a
// start and an end it stays exactly as it was, and the program works in a folder of its own beside
// it, which goes at the end.
TEST(ProgramSweepTest, LeavesAFolderItDidNotMakeAsItIs)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    const QString id = Text::uuidString(QUuid::createUuid());
    const UsersFolder cases[] = {
        {"open to others for reading, with names like the program's", 0755,
         {{id + QStringLiteral(".wav"), "a take"},
          {QStringLiteral("render-") + id + QStringLiteral(".wav"), "a render"},
          {QStringLiteral("VantorellShare-Old/take 1.wav"), "an old take"}}},
        {"private, with names like the program's and a take in a Studio folder", 0700,
         {{id + QStringLiteral(".wav"), "a take"},
          {Text::uuidString(QUuid::createUuid()) + QStringLiteral(".flac"), "another take"},
          {QStringLiteral("Studio/my take.wav"), "my take"}}},
        {"private, holding only a recording named by its UUID, as recorders and cameras name theirs", 0700,
         {{QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.wav"), "a recording"}}},
    };
    for (const UsersFolder& users : cases) {
        SCOPED_TRACE(users.name);
        QTemporaryDir home;
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0700), 0);
        const QString theirs = home.filePath(QStringLiteral("vantorell"));
        for (const auto& [name, bytes] : users.holds)
            ASSERT_NO_FATAL_FAILURE(writeFile(theirs + u'/' + name, bytes));
        ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), users.mode), 0);
        const auto before = snapshot(theirs);

        QProcessEnvironment env = privateEnvironment(home.path(), x.display());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        const QString errors = home.filePath(QStringLiteral("errors.txt"));
        QProcess program;
        const auto stop = killedAtEnd(program);
        ASSERT_TRUE(startedAndPainted(program, env, errors)) << textOf(errors);
        // Made as the model is, before the window shows.
        EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("vantorell-2"))).isDir());
        ASSERT_TRUE(endedOnRequest(program)) << textOf(errors);

        EXPECT_EQ(snapshot(theirs), before) << "the user's folder was changed";
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("vantorell-2"))));
    }
}

// Catches a folder that another user made first under the private folder's name in the shared
// temporary folder (no runtime folder is set) making every use of the temporary folder fail: Share
// said that Vantorell won't use the temporary folder. An earlier run shares into a folder of its
// own beside it; the program's start shows no error, finds that folder and takes the mix left
// there; and after the end the planted folder is as it was, and the temporary folder holds nothing
// else (neither the program's folder nor one the toolkit makes where it has no runtime folder).
TEST(ProgramSweepTest, WorksBesideAnotherUsersTemporaryFolder)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the planted folder to another user";
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());
    for (const mode_t mode : {mode_t(0700), mode_t(0777)}) {
        SCOPED_TRACE(mode);
        QTemporaryDir home;
        LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")),
                              {LibraryFixture::sound(QStringLiteral("Rain"), 1.0, {QStringLiteral("rain")})}, 1);
        QProcessEnvironment env = privateEnvironment(home.path(), x.display());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const QString name = QStringLiteral("vantorell-") + QString::number(::getuid());
        const QString planted = home.filePath(QStringLiteral("tmp/")) + name;
        const QString letter = home.filePath(QStringLiteral("Documents/letter.txt"));
        ASSERT_NO_FATAL_FAILURE(writeFile(letter, "keep me"));
        ASSERT_NO_FATAL_FAILURE(writeFile(planted + QStringLiteral("/theirs.txt"), "theirs"));
        ASSERT_TRUE(QFile::link(QFileInfo(letter).absolutePath(), planted + QStringLiteral("/VantorellShare-x")));
        for (const QString& path : {planted + QStringLiteral("/theirs.txt"), planted})
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), mode), 0);
        const auto before = snapshot(planted);

        const std::optional<QString> mix = sharedByAnEarlierRun(home.path(), true);
        ASSERT_TRUE(mix);
        EXPECT_TRUE(mix->startsWith(planted + QStringLiteral("-2/vantorell/VantorellShare-"))) << mix->toStdString();
        ASSERT_TRUE(QFileInfo(*mix).isFile());

        const QString errors = home.filePath(QStringLiteral("errors.txt"));
        QProcess program;
        const auto stop = killedAtEnd(program);
        ASSERT_TRUE(startedAndPainted(program, env, errors)) << textOf(errors);
        EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(*mix); }, 300000)) << "the start left the mix";
        const std::optional<QRect> window = screen.largestWindow();
        ASSERT_TRUE(window);
        const QRect bottom(window->left(), window->bottom() - 119, window->width(), 120);
        EXPECT_FALSE(showsErrorBanner(screen.grab(bottom))) << "an error was shown";
        ASSERT_TRUE(endedOnRequest(program)) << textOf(errors);

        EXPECT_EQ(snapshot(planted), before) << "the planted folder was changed";
        EXPECT_TRUE(QFileInfo::exists(letter));
        EXPECT_EQ(namesIn(home.filePath(QStringLiteral("tmp"))), name.toStdString());
        ::chmod(QFile::encodeName(planted).constData(), 0700);
    }
}

// Catches the start's sweep holding up the window, and an end asked for while it still runs that
// crashes or never comes: with many files a killed run left in its private folder, the program
// ends at once after its first paint, and its next start takes them all, after which the folder
// goes at the end as one of the program's own.
TEST(ProgramSweepTest, EndsWhileItSweepsAndTheNextStartTakesWhatIsLeft)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    QTemporaryDir home;
    const QProcessEnvironment env = privateEnvironment(home.path(), x.display());
    const QString folder = home.filePath(QStringLiteral("runtime/vantorell"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_TRUE(QFile(folder + QStringLiteral("/.vantorell-folder")).open(QIODevice::WriteOnly));
    for (int i = 0; i < 10000; ++i) {
        const QString id = Text::uuidString(QUuid::createUuid());
        for (const QString& name : {id + QStringLiteral(".wav"), QStringLiteral("render-") + id + QStringLiteral(".wav")}) {
            QFile file(folder + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    const QString errors = home.filePath(QStringLiteral("errors.txt"));
    for (const bool waitForTheSweep : {false, true}) {
        SCOPED_TRACE(waitForTheSweep ? "the next start" : "ended at its first paint");
        QProcess program;
        const auto stop = killedAtEnd(program);
        ASSERT_TRUE(startedAndPainted(program, env, errors)) << textOf(errors);
        if (waitForTheSweep) {
            const auto leftovers = [&] { return QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files).size(); };
            EXPECT_TRUE(waitUntil([&] { return leftovers() == 0; }, 300000)) << leftovers();
        }
        QElapsedTimer ending;
        ending.start();
        ASSERT_TRUE(endedOnRequest(program)) << textOf(errors);
        EXPECT_EQ(program.exitCode(), 0) << "ended " << ending.elapsed() / 1000 << " s after the request\n" << textOf(errors);
        EXPECT_EQ(textOf(errors).find("Sanitizer"), std::string::npos) << textOf(errors);
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << namesIn(folder).substr(0, 400);
}

} // namespace
