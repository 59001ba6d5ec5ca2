/*
 * Runs the built program on a private X server and home holding a library of 5000 sounds, waits
 * for its first paint, then sends SIGTERM and checks that it ends with status 0.
 */
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(ProgramTest, StartsWithFiveThousandSoundsAndQuitsOnClose)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    QTemporaryDir home;
    // Lies under the XDG_DATA_HOME that privateEnvironment sets (home/data), so it must be written
    // before the program starts.
    LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")), LibraryFixture::numbered(5000), 1);

    // Declared after x and home, so a failed assertion destroys it first, killing the program
    // while its display and folders still exist.
    QProcess program;
    QProcessEnvironment env = privateEnvironment(home.path(), x.display());
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Also returns when the program ends or the time runs out, hence the check of the text.
    const QByteArray out = outputUntilFirstPaint(program, 120000);
    ASSERT_TRUE(out.contains("vantorell: first paint")) << out.toStdString() << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("data/applications/vantorell.desktop"))));

    // A termination request closes the main window; the program then ends by itself.
    signalProcess(program.processId(), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    const QByteArray err = program.readAllStandardError();
    // SIGTERM left to its default action would give CrashExit here.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    // The web engine's start-up parameters and console lines are not the user's business.
    EXPECT_FALSE(err.contains("Init Parameters")) << err.toStdString();
}

} // namespace
