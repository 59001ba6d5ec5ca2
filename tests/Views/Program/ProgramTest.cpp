#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// The environment of a program run in a private home on the given display.
QProcessEnvironment privateEnvironment(const QString& home, const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* sub : {"config", "data", "cache", "runtime", "tmp"})
        QDir().mkpath(home + u'/' + QLatin1String(sub));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("VANTORELL_SELFTEST"));
    // The window prepares the Gemini page at start: every request of the web engine goes to a
    // closed local port, so nothing reaches the internet.
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--proxy-server=http://127.0.0.1:9"));
    // No session bus: the program must not reach the user's keyring, and without an address
    // libdbus would fork a bus launcher from a threaded program, which deadlocks under the
    // sanitizer's allocator lock in the child.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/vantorell-no-bus"));
    // Leaks of the platform's libraries at exit are not ours to judge here; every other check stays.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

TEST(ProgramTest, StartsWithFiveThousandSoundsAndQuitsOnClose)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    QTemporaryDir home;
    LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")), LibraryFixture::numbered(5000), 1);

    QProcess program;
    QProcessEnvironment env = privateEnvironment(home.path(), x.display());
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    while (!out.contains("vantorell: first paint") && waited.elapsed() < 120000 &&
           program.state() == QProcess::Running) {
        program.waitForReadyRead(500);
        out += program.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("vantorell: first paint")) << out.toStdString() << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("data/applications/vantorell.desktop"))));

    // A termination request closes the main window; the program then ends by itself.
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    const QByteArray err = program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    // The web engine's start-up parameters and console lines are not the user's business.
    EXPECT_FALSE(err.contains("Init Parameters")) << err.toStdString();
}

} // namespace
