/*
 * Decides whether a window can be shown. The platform named in the environment picks which display
 * must be there; if it is missing, a headless run is switched to Qt's offscreen platform and any
 * other run gets a sentence to show. An empty result means that the start can go on. Call
 * prepare() before the Qt application object is created, since that is when Qt reads
 * QT_QPA_PLATFORM.
 */
#include "Platform/DisplayEnvironment.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace DisplayEnvironment {

namespace {

// A local X display (":0", ":1.0", "unix:2") is there when its socket is; a remote one cannot be
// checked without connecting and is taken as given.
bool x11Reachable(const QString& display)
{
    if (display.isEmpty())
        return false;
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = local.match(display);
    if (!match.hasMatch())
        return true;
    // Only the display number names the socket: ":1.0" looks for X1, without the screen.
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + match.captured(1));
}

const QString needsDisplay = QStringLiteral(
    "Vantorell needs a desktop session to show its window, and none was found (DISPLAY and "
    "WAYLAND_DISPLAY are not set or not reachable): start it from your desktop, or with "
    "scripts/run.sh, which opens a virtual display when there is no desktop");

} // namespace

std::optional<QString> prepare(bool headless, const Environment& environment,
                               const std::function<void(const QString& platform)>& usePlatform)
{
    const QString platform = environment("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0).trimmed();
    const bool x11 = x11Reachable(environment("DISPLAY"));
    // For Wayland a variable that is set is enough; its socket is not looked for.
    const bool wayland = !environment("WAYLAND_DISPLAY").isEmpty();
    // Stays true for a platform such as offscreen, which needs no display.
    bool reachable = true;
    if (platform == QLatin1String("xcb"))
        reachable = x11;
    else if (platform.startsWith(QLatin1String("wayland")))
        reachable = wayland;
    else if (platform.isEmpty())
        reachable = x11 || wayland;
    if (reachable)
        return std::nullopt;
    if (headless) {
        usePlatform(QStringLiteral("offscreen"));
        return std::nullopt;
    }
    return needsDisplay;
}

std::optional<QString> prepare(bool headless)
{
    return prepare(
        headless, [](const char* name) { return qEnvironmentVariable(name); },
        [](const QString& platform) { qputenv("QT_QPA_PLATFORM", platform.toUtf8()); });
}

} // namespace DisplayEnvironment
