// The real program over a library index that an earlier version wrote: names in raw UTF-8.
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Catches a UTF-8 index taken for Windows-1252 at the start because its names hold letters that
// whole languages write inside words ("ə", "ɔ", "ʊ"), and rewritten in mojibake: through two starts
// and quits, the window shows no error notice, the index stays byte for byte and nothing is kept
// aside.
TEST(ProgramIndexEncodingTest, AUtf8IndexStaysByteForByteThroughStartsAndQuits)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());

    QTemporaryDir home;
    const QString library = home.filePath(QStringLiteral("data/Vantorell/Library"));
    QList<LibraryFixture::Sound> sounds;
    for (const char* name : {"Rain on tin roof", "Məktəb zəngi", "Nsuo tɔ", "sound [saʊnd]", "Ocean 🌊", "Door slam"})
        sounds << LibraryFixture::sound(QString::fromUtf8(name), 1.0, {QStringLiteral("test")});
    LibraryFixture::write(library, sounds, 1);
    const QString index = QDir(library).filePath(QStringLiteral("index.json"));
    const QByteArray original = contents(index);
    ASSERT_TRUE(original.contains("\"M\xC9\x99kt\xC9\x99" "b z\xC9\x99ngi\"")) << "written raw";
    const QStringList files = QDir(library).entryList(QDir::Files);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("start " + std::to_string(run));
        QProcess program;
        QProcessEnvironment env = privateEnvironment(home.path(), x.display());
        env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setStandardErrorFile(home.filePath(QStringLiteral("errors.txt")));
        program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        const auto stop = killedAtEnd(program);
        const auto errors = [&home] { return textOf(home.filePath(QStringLiteral("errors.txt"))); };
        // The waits bound a stuck program only.
        QByteArray out = outputUntilFirstPaint(program, 300000);
        while (!out.contains("vantorell: library listed") && program.state() == QProcess::Running
               && program.waitForReadyRead(300000))
            out += program.readAllStandardOutput();
        ASSERT_TRUE(out.contains("vantorell: library listed")) << errors();

        EXPECT_EQ(contents(index), original) << "rewritten at the start";
        const std::optional<QRect> window = screen.largestWindow();
        ASSERT_TRUE(window);
        EXPECT_FALSE(showsErrorBanner(screen.grab(QRect(window->left(), window->bottom() - 119, window->width(), 120))));
        if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
            screen.grab(*window).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS")
                                      + QStringLiteral("/utf8-index-%1.png").arg(run));

        // Its status is not judged: on a starved machine the program's own watch may end it.
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(300000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors();
        EXPECT_EQ(contents(index), original) << "rewritten by the end";
        EXPECT_EQ(QDir(library).entryList(QDir::Files), files) << "a file kept aside or moved";
    }
}

} // namespace
