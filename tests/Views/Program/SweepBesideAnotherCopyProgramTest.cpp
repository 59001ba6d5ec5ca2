// Two real copies of the program over one home: the first sweeps what earlier runs left in the
// private temporary folder while the second starts, adds the Studio's mix to its library and
// shares it. Each copy is held still by a signal at a state seen on disk, never by a clock.
#include "Platform/AudioFile.h"
#include "Platform/Text.h"
#include "Views/Program/StudioSession.h"
#include "support/HeldStill.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace StudioProgram;

const QRegularExpression leftoverName(QRegularExpression::anchoredPattern(Text::uuidPattern() + QStringLiteral("\\.wav")));

qsizetype leftoversIn(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
    return std::count_if(names.begin(), names.end(), [](const QString& name) { return leftoverName.match(name).hasMatch(); });
}

// Blocks until a file whose name matches leftoverName is removed from the folder watched by
// watch (an inotify descriptor); false where none is within the bound, which only ends a stuck test.
bool leftoverRemoved(int watch)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 5 * minute) != 1)
            return false;
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && leftoverName.match(QFile::decodeName(event->name)).hasMatch())
                return true;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
}

// A part file named as a writer that is gone (no process can have this id) names it, in folder:
// the last folder a start sweeps, so that it goes exactly when that sweep is over.
QString writeSweepMark(const QString& folder)
{
    const QString path = folder + QStringLiteral("/.mark.wav.vantorell-%1-a.part").arg(INT_MAX - 7);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) ? path : QString();
}

// The sound file's length in seconds, or -1 where it cannot be read whole.
double secondsOf(const QString& path)
{
    try {
        AudioFile file(path);
        return double(file.length()) / file.sampleRate();
    } catch (...) {
        return -1;
    }
}

// Catches a first copy that decided once, at its start, that it was alone: its sweep of 50,000
// leftovers is held still at its first removal, a second copy starts beside it (and sweeps
// nothing, the first holding the folder), and is held still in turn while its Add to My Library
// has its render in the private folder; the first copy then goes on to the end of its sweep. The
// render is still there, and the first copy removed nothing more once the second had started (at
// most the one removal it had checked before). Then the second copy's Add to My Library and its
// Share come out whole, and both copies end by themselves.
TEST(ProgramSweepBesideAnotherCopy, ASecondCopyStartedDuringTheSweepKeepsItsMixes)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Session second;
    second.shots = QStringLiteral("sweep-beside-");
    const QString home = second.ownHome.path();
    const QString privateFolder = QDir(home).filePath(QStringLiteral("runtime/vantorell"));
    const QString finalCut = QDir(home).filePath(QStringLiteral("data/Vantorell/Library/FinalCut"));
    ASSERT_TRUE(QDir().mkpath(privateFolder) && QDir().mkpath(finalCut));
    ASSERT_EQ(::chmod(QFile::encodeName(privateFolder).constData(), 0700), 0);
    // The private folder a killed run left, with the mark that makes it the program's.
    ASSERT_TRUE(QFile(privateFolder + QStringLiteral("/.vantorell-folder")).open(QIODevice::WriteOnly));
    constexpr int leftovers = 50000;
    for (int i = 0; i < leftovers; ++i) {
        QFile file(privateFolder + u'/' + Text::uuidString(QUuid::createUuid()) + QStringLiteral(".wav"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(second.writeLibrary());
    const QString libraryIndex = QDir(second.library).filePath(QStringLiteral("index.json"));

    // The first copy, held still at the first removal of its sweep.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto closed = qScopeGuard([watch] { ::close(watch); });
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(privateFolder).constData(), IN_DELETE), 0);
    Xvfb firstDisplay;
    ASSERT_TRUE(firstDisplay.start());
    QProcess first;
    const auto firstKilled = killedAtEnd(first);
    first.setProcessEnvironment(privateEnvironment(home, firstDisplay.display()));
    first.setStandardErrorFile(QDir(home).filePath(QStringLiteral("errors-1.txt")));
    first.setStandardOutputFile(QProcess::nullDevice());
    inOwnProcessGroup(first);
    first.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    ASSERT_TRUE(first.waitForStarted(minute));
    const pid_t firstId = pid_t(first.processId());
    ASSERT_GT(firstId, 0);
    const auto firstResumed = qScopeGuard([firstId] { ::kill(firstId, SIGCONT); });
    ASSERT_TRUE(leftoverRemoved(watch)) << "the first copy's sweep did not begin";
    ASSERT_TRUE(heldStill(firstId));
    const qsizetype held = leftoversIn(privateFolder);
    ASSERT_GT(held, 0) << "the sweep ended before it could be held";

    // The second copy over the same home: its start sweeps what the part files' writers left
    // (this mark last), but nothing of the first copy's folder, which the first copy holds.
    QString mark = writeSweepMark(finalCut);
    ASSERT_FALSE(mark.isEmpty());
    inOwnProcessGroup(second.program);
    ASSERT_TRUE(second.start(true)) << second.failed("start");
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(mark) || !second.running(); }, 5 * minute))
        << second.failed("sweep");
    EXPECT_EQ(leftoversIn(privateFolder), held) << "the second copy swept beside the first";

    const std::optional<QRect> add = second.editorActions();
    ASSERT_TRUE(add) << "no action row in the editor\n" << second.failed("editor");
    const std::optional<QRect> addMix = second.sharePanel(*add);
    ASSERT_TRUE(addMix) << "the Studio's Share panel is not shown\n" << second.failed("panel");
    second.keyboard->click(addMix->center());
    // Held still while the mix's render is in the private folder (its export under way).
    const auto renders = [&] { return QDir(privateFolder).entryList({QStringLiteral("render-*.wav")}, QDir::Files); };
    ASSERT_TRUE(waitUntil([&] { return !renders().isEmpty() || !second.running(); }, 5 * minute, 5))
        << "the mix was not rendered\n" << second.failed("render");
    const pid_t secondId = pid_t(second.program.processId());
    ASSERT_GT(secondId, 0) << second.failed("ended");
    ASSERT_TRUE(heldStill(secondId));
    const auto secondResumed = qScopeGuard([secondId] { ::kill(secondId, SIGCONT); });
    const QStringList render = renders();
    ASSERT_FALSE(render.isEmpty()) << "the export ended before the second copy could be held";

    // The first copy goes on to the end of its sweep.
    mark = writeSweepMark(finalCut);
    ASSERT_FALSE(mark.isEmpty());
    ASSERT_EQ(::kill(firstId, SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(mark) || first.state() != QProcess::Running; }, 5 * minute))
        << textOf(QDir(home).filePath(QStringLiteral("errors-1.txt")));
    for (const QString& name : render)
        EXPECT_TRUE(QFileInfo::exists(privateFolder + u'/' + name)) << "the first copy took the second's render " << name.toStdString();
    EXPECT_GE(leftoversIn(privateFolder), held - 1) << "the first copy swept on beside the second";

    // The second copy's work, whole.
    ASSERT_EQ(::kill(secondId, SIGCONT), 0);
    QJsonArray sounds;
    ASSERT_TRUE(waitUntil([&] {
        QFile index(libraryIndex);
        sounds = index.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(index.readAll()).array() : QJsonArray();
        return sounds.size() == 2 || !second.running();
    }, 5 * minute)) << second.failed("added");
    ASSERT_EQ(sounds.size(), 2) << second.failed("added");
    const QString added = QDir(second.library).filePath(sounds.at(1).toObject().value("fileName").toString());
    // Whole: as long as the sound mixed, give or take the encoder's last block.
    EXPECT_GE(secondsOf(added), soundSeconds - 1) << added.toStdString();

    const std::optional<QRect> panel = second.openSharePanel();
    ASSERT_TRUE(panel) << "the Share panel is not shown again\n" << second.failed("panel-again");
    second.keyboard->click(shareButton(*panel));
    QString shared;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& folder : QDir(privateFolder).entryList({QStringLiteral("VantorellShare-*")}, QDir::Dirs)) {
            const QDir share(privateFolder + u'/' + folder);
            if (share.exists(QStringLiteral(".vantorell-handed-out"))) {
                const QStringList mixes = share.entryList({QStringLiteral("*.wav")}, QDir::Files);
                shared = mixes.isEmpty() ? QString() : share.filePath(mixes.first());
                return true;
            }
        }
        return !second.running();
    }, 5 * minute)) << second.failed("shared");
    EXPECT_GE(secondsOf(shared), soundSeconds - 1) << shared.toStdString();

    for (QProcess* program : {&first, &second.program}) {
        signalProcess(program->processId(), SIGTERM);
        EXPECT_TRUE(program->waitForFinished(5 * minute));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
    }
    for (const char* errors : {"errors-1.txt", "errors-2.txt"})
        EXPECT_EQ(textOf(QDir(home).filePath(QLatin1String(errors))).find("Sanitizer"), std::string::npos)
            << textOf(QDir(home).filePath(QLatin1String(errors)));
}

} // namespace
