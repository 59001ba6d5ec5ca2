#pragma once

// The real program over a library of one long sound, on a display of its own, driven by the
// pointer through the X server's test extension as far as the Studio's Share panel: for the tests
// of long work (a mix shared or added to the library, a sound exported) and of what it leaves.
#include "Views/Program/FakeInput.h"
#include "Views/Program/Keyboard.h"
#include "Views/Program/ProcessorTime.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "support/TestPaths.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

namespace StudioProgram {

constexpr int minute = 60000;
// A quarter of an hour of sound: its mix and its export take many seconds on any machine, so the
// work is still under way when a test has seen it start, however soon it acts on that.
constexpr int soundSeconds = 900;
constexpr int rate = 48000;

// A mono 16-bit WAV of frames frames of a tone whose period is exactly 100 frames (480 Hz at
// 48 kHz), written a second at a time.
inline bool writeToneFrames(const QString& path, qint64 frames, int sampleRate = rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 dataBytes = quint32(frames) * 2;
    QByteArray header;
    const auto put = [&header](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.append(char((value >> (8 * i)) & 0xff));
    };
    header.append("RIFF");
    put(36 + dataBytes, 4);
    header.append("WAVEfmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // one channel
    put(sampleRate, 4);
    put(sampleRate * 2, 4);
    put(2, 2);
    put(16, 2);
    header.append("data");
    put(dataBytes, 4);
    QByteArray second(sampleRate * 2, Qt::Uninitialized);
    for (int i = 0; i < sampleRate; ++i) {
        const auto sample = qint16(std::lround(0.4 * 32767 * std::sin(2 * std::numbers::pi * (i % 100) / 100.0)));
        second[2 * i] = char(sample & 0xff);
        second[2 * i + 1] = char((sample >> 8) & 0xff);
    }
    if (file.write(header) != header.size())
        return false;
    for (qint64 left = frames; left > 0; left -= sampleRate) {
        const qint64 bytes = 2 * std::min<qint64>(left, sampleRate);
        if (file.write(second.constData(), bytes) != bytes)
            return false;
    }
    return true;
}

// The same, seconds long.
inline bool writeTone(const QString& path, int seconds, int sampleRate = rate)
{
    return writeToneFrames(path, qint64(seconds) * sampleRate, sampleRate);
}

using TestPaths::everything;

// Whether a name in folder (not below it) matches the pattern.
inline bool holds(const QString& folder, const QString& pattern)
{
    return !QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

// The program on a display of its own, over a home of the session's with a library of one long
// sound.
struct Session {
    Xvfb x;
    QTemporaryDir ownHome;
    QString home = ownHome.path();
    QString library = QDir(home).filePath(QStringLiteral("data/Vantorell/Library"));
    QString sound = QStringLiteral("5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35.wav");
    QProcess program;
    std::unique_ptr<XScreen> screen;
    std::unique_ptr<Keyboard> keyboard;
    QRect window;
    xcb_window_t main = XCB_NONE;
    // The start of the names of the captures failed() makes.
    QString shots = QStringLiteral("quit-mid-work-");
    // Where the program's error output goes: "errors.txt" in the home, "errors-2.txt" for a
    // second copy.
    QString errors;
    // The toolbar's Share once sharePanel() has found it.
    QRect toolbarShare;

    // Writes the library, then starts the program. A second copy, started where another copy of
    // the program runs over the home already, finds the library there.
    bool start(bool secondCopy = false)
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        if (!keyboard->ready() || (!secondCopy && !writeLibrary()))
            return false;
        return launch(secondCopy ? QStringLiteral("errors-2.txt") : QStringLiteral("errors.txt"));
    }

    // Starts the program on the display started already, its error output going to the file of
    // that name in the home, and finds its main window once its library is listed.
    bool launch(const QString& errorsName)
    {
        errors = QDir(home).filePath(errorsName);
        if (!startListed(program, privateEnvironment(home, x.display()), errors))
            return false;
        const std::optional<QRect> found = screen->largestWindow(&main);
        if (!found)
            return false;
        window = *found;
        return main != XCB_NONE;
    }

    ~Session()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(minute);
        }
    }

    // The program's error output, and a capture of the screen where VANTORELL_TEST_SHOTS names a
    // folder for them: for the message of a step that failed.
    std::string failed(const char* step)
    {
        if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
            screen->grab(screen->rect())
                .save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + u'/' + shots + QLatin1String(step)
                      + QStringLiteral(".png"));
        return textOf(errors);
    }
    bool running() const { return program.state() == QProcess::Running; }

    // The prominent button (or other tinted run) in area of the screen once it shows, in screen
    // coordinates; the bound only ends a stuck program.
    std::optional<QRect> waitForTinted(const QRect& area, int rows)
    {
        std::optional<QRect> found;
        waitUntil([&] { return !running() || (found = tintedRun(screen->grab(screen->rect()), area, rows)).has_value(); },
                  5 * minute, 50);
        return found;
    }

    // Turns the wheel down by notches over the point, as a mouse does.
    void scrollDown(QPoint at, int notches)
    {
        FakeInput::send(screen->connection(), screen->root(), XCB_MOTION_NOTIFY, 0, int16_t(at.x()), int16_t(at.y()));
        for (int i = 0; i < notches; ++i) {
            FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_PRESS, 5);
            FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_RELEASE, 5);
        }
        keyboard->focused(); // a round trip: the server has had every request
    }

    // The editor's action row at the bottom of its page, scrolled into view: the rectangle of
    // "Add to Library", its one prominent button ("Save to" of the same width follows it, then
    // "Studio"; 12 pixels apart).
    std::optional<QRect> editorActions()
    {
        // The page grows as the sound's analysis comes in: the wheel turns until the row shows,
        // for as long as the program works on (a loaded machine takes many minutes for it).
        const QRect bottom(window.left(), window.bottom() - 90, window.width(), 90);
        std::optional<QRect> add;
        ProcessorTime::waitWhileWorking(program.processId(), [&] {
            scrollDown(window.topLeft() + QPoint(window.width() * 3 / 5, window.height() * 3 / 5), 10);
            return !running() || (add = tintedRun(screen->grab(screen->rect()), bottom, 20)).has_value();
        }, 30000, 200);
        // Once the row no longer moves.
        QImage last;
        waitUntil([&] {
            const QImage now = screen->grab(bottom);
            return std::exchange(last, now) == now || !running();
        }, 5 * minute, 200);
        if (add)
            add = tintedRun(screen->grab(screen->rect()), bottom, 20);
        return add;
    }

    // From the editor's action row (add, see editorActions): the sound goes onto the Studio's
    // timeline, the Studio shows, and its Share panel opens below the toolbar's Share. The
    // rectangle of the panel's "Add to My Library", its prominent button ("Share…" right below).
    std::optional<QRect> sharePanel(const QRect& add)
    {
        keyboard->click(QPoint(add.right() + 12 + add.width() + 12 + 30, add.center().y()));
        // Share enabled: the one wide tinted button of the toolbar's right half.
        const QRect toolbar(window.center().x(), window.top() + 58, window.width() / 2, 36);
        const std::optional<QRect> share = waitForTinted(toolbar, 10);
        if (!share)
            return std::nullopt;
        toolbarShare = *share;
        return openSharePanel();
    }

    // Whether a window other than the main one (the Share panel is a popup of its own) shows just
    // under the toolbar's Share.
    bool panelShown()
    {
        const QPoint under(toolbarShare.center().x(), toolbarShare.bottom() + 40);
        for (const auto& [w, rect] : screen->windows())
            if (w != main && rect.contains(under))
                return true;
        return false;
    }

    // The Share panel opened again by the toolbar's Share (see sharePanel): its "Add to My Library".
    // A panel still open (it closes once its work is done) is waited out first: a click on Share
    // then would close it.
    std::optional<QRect> openSharePanel()
    {
        if (!waitUntil([&] { return !panelShown() || !running(); }, 5 * minute, 20))
            return std::nullopt;
        keyboard->click(toolbarShare.center());
        const QRect panel(toolbarShare.center().x() - 200, toolbarShare.bottom() + 250, 400, screen->rect().height());
        return waitForTinted(panel & screen->rect(), 10);
    }

    bool writeLibrary()
    {
        const QString id = QFileInfo(sound).completeBaseName();
        if (!QDir().mkpath(library) || !writeTone(QDir(library).filePath(sound), soundSeconds))
            return false;
        return writeLongToneIndex(library, id, sound, soundSeconds);
    }
};

// The rectangle of "Share…", right below the panel's "Add to My Library" at add.
inline QPoint shareButton(const QRect& add)
{
    return QPoint(add.center().x(), add.bottom() + 8 + add.height() / 2);
}

} // namespace StudioProgram
