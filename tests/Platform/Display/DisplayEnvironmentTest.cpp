/*
 * Checks what DisplayEnvironment::prepare decides before a start: go on, refuse with a message, or
 * switch to the offscreen platform. The environment lookup and the platform setter are passed in
 * as functions, so the tests run on made-up variables and record a switch without touching the
 * process. Each table row is decided twice, windowed and headless.
 */
#include "Platform/DisplayEnvironment.h"

#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    bool refused = false;
    QString platform;  // what the headless path switched to, if anything
};

Outcome decide(bool headless, const QHash<QString, QString>& env)
{
    // A variable absent from env reads as an empty string, which stands for unset. The setter
    // stores its argument here, so platform stays empty unless prepare calls it.
    Outcome outcome;
    const auto missing = DisplayEnvironment::prepare(
        headless, [&](const char* name) { return env.value(QString::fromLatin1(name)); },
        [&](const QString& platform) { outcome.platform = platform; });
    outcome.refused = missing.has_value();
    return outcome;
}

} // namespace

// Catches a windowed start with no display reaching Qt (which aborts) and a self-test that
// refuses to run headless.
TEST(DisplayEnvironment, RefusesOnlyWindowedRunsWithoutADisplay)
{
    const QString remote = QStringLiteral("remote.example:0");
    // Display :0 may really exist on the machine running the test, so the last row takes its
    // expectation from the socket file.
    const bool localX0 = QFile::exists(QStringLiteral("/tmp/.X11-unix/X0"));
    struct Case {
        const char* name;
        QHash<QString, QString> env;
        bool refusedWindowed;
        bool offscreenHeadless;
    };
    // The platform asked for decides which display counts: xcb with just a Wayland display is
    // refused, as is wayland-egl with just an X display. A display with a host name passes without
    // a local socket, while :987 needs one.
    const std::vector<Case> cases = {
        {"nothing set", {}, true, true},
        {"remote X display", {{"DISPLAY", remote}}, false, false},
        {"local X display without its socket", {{"DISPLAY", QStringLiteral(":987")}}, true, true},
        {"wayland", {{"WAYLAND_DISPLAY", QStringLiteral("wayland-0")}}, false, false},
        {"offscreen asked for", {{"QT_QPA_PLATFORM", QStringLiteral("offscreen")}}, false, false},
        {"xcb asked for, no X", {{"QT_QPA_PLATFORM", QStringLiteral("xcb")}, {"WAYLAND_DISPLAY", QStringLiteral("w")}}, true, true},
        {"wayland asked for, no wayland", {{"QT_QPA_PLATFORM", QStringLiteral("wayland-egl")}, {"DISPLAY", remote}}, true, true},
        {"xcb with a remote X", {{"QT_QPA_PLATFORM", QStringLiteral("xcb")}, {"DISPLAY", remote}}, false, false},
        {"local :0", {{"DISPLAY", QStringLiteral(":0")}}, !localX0, !localX0},
    };
    for (const Case& c : cases) {
        const Outcome windowed = decide(false, c.env);
        EXPECT_EQ(windowed.refused, c.refusedWindowed) << c.name;
        // A windowed run must not be moved offscreen, even when it is refused.
        EXPECT_TRUE(windowed.platform.isEmpty()) << c.name;
        const Outcome headless = decide(true, c.env);
        EXPECT_FALSE(headless.refused) << c.name;
        EXPECT_EQ(headless.platform, c.offscreenHeadless ? QStringLiteral("offscreen") : QString()) << c.name;
    }
}

TEST(DisplayEnvironment, TheRefusalIsOneLineThatSaysWhatToDo)
{
    const auto missing = DisplayEnvironment::prepare(
        false, [](const char*) { return QString(); }, [](const QString&) {});
    // Stops the test here if there is no message, because the checks below dereference it.
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->contains(QLatin1Char('\n')));
    EXPECT_TRUE(missing->contains(QStringLiteral("desktop session")));
    // scripts/run.sh opens the virtual display itself: wrapping it in xvfb-run is needless advice.
    EXPECT_TRUE(missing->contains(QStringLiteral("scripts/run.sh")));
    EXPECT_FALSE(missing->contains(QStringLiteral("xvfb-run")));
}
