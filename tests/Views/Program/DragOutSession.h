#pragma once

// The program dragged from under Xvfb onto another program's window, as onto a video editor's
// timeline: the pointer driven through the X server's test extension, the drop taken by a small
// program that prints the files it got and links them where they lie.
#include "Views/Program/FakeInput.h"
#include "Views/Program/Keyboard.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "support/TestPaths.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int minute = 60000;
constexpr int rate = 48000;
enum : xcb_keysym_t { controlKey = 0xffe3, shiftKey = 0xffe1, qKey = 0x71, escapeKey = 0xff1b };

// A mono 16-bit WAV of 6 s: three seconds-long bursts of a tone (480 Hz, or another of the same
// length in bytes for another period in samples) at 0.5, 2.5 and 4.5 s, in silence, so the editor
// suggests parts.
inline QByteArray bursts(int period = 100)
{
    const int frames = 6 * rate;
    QByteArray wav;
    const auto put = [&wav](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.append(char((value >> (8 * i)) & 0xff));
    };
    wav.append("RIFF");
    put(36 + frames * 2, 4);
    wav.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav.append("data");
    put(frames * 2, 4);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const bool on = (t >= 0.5 && t < 1.5) || (t >= 2.5 && t < 3.5) || (t >= 4.5 && t < 5.5);
        const auto sample = on ? qint16(std::lround(0.4 * 32767 * std::sin(2 * std::numbers::pi * (i % period) / period))) : qint16(0);
        put(quint16(sample), 2);
    }
    return wav;
}

using TestPaths::bytesOf;
using TestPaths::everything;

// The window that takes the drops, and what it printed.
struct DropTarget {
    QProcess process;
    QByteArray out;
    QRect rect;

    bool start(const QString& display, QRect at)
    {
        rect = at;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/vantorell-no-bus"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VANTORELL_DROP_TARGET_PATH),
                      {QString::number(at.x()), QString::number(at.y()), QString::number(at.width()),
                       QString::number(at.height())});
        return process.waitForStarted(minute) && said("ready");
    }
    ~DropTarget()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(minute);
        }
    }
    // Whether it has printed the line (or does within the bound, which only ends a stuck test).
    bool said(const QByteArray& line, int timeoutMs = 5 * minute)
    {
        return waitUntil([&] {
            process.waitForReadyRead(20);
            out += process.readAllStandardOutput();
            return out.contains(line + '\n');
        }, timeoutMs, 1);
    }
    // The files of the drops so far, in order; forgets them, keeping what it said for a failure's
    // message.
    QStringList takeFiles()
    {
        QStringList files;
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("drop "))
                files << QUrl::fromEncoded(line.mid(5)).toLocalFile();
        told = std::exchange(out, {});
        return files;
    }
    // What it said in the last drag, or so far in this one.
    std::string lines() const { return "the target said: [" + (out.isEmpty() ? told : out).toStdString() + "]\n"; }
    QByteArray told;
};

// The program over a library of one sound, "Long tone", on a display of its own, with the drop
// target beside it.
struct Session {
    Session() = default;
    // A session whose home is made in the folder base.
    explicit Session(const QString& base) : home(base + QStringLiteral("/vantorell-test-XXXXXX")) {}

    Xvfb x;
    QTemporaryDir home;
    QString library;
    std::unique_ptr<XScreen> screen;
    std::unique_ptr<Keyboard> keyboard;
    QRect window;

    bool prepare(const QByteArray& wav = bursts(), int seconds = 6)
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        if (!keyboard->ready())
            return false;
        library = home.filePath(QStringLiteral("data/Vantorell/Library"));
        const QString id = QStringLiteral("5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35");
        const QString sound = id + QStringLiteral(".wav");
        QFile audio(QDir(library).filePath(sound));
        if (!QDir().mkpath(library) || !audio.open(QIODevice::WriteOnly) || audio.write(wav) != wav.size())
            return false;
        audio.close();
        return writeLongToneIndex(library, id, sound, seconds);
    }

    bool start(QProcess& program, const QString& errors = QStringLiteral("errors.txt"))
    {
        if (!startListed(program, privateEnvironment(home.path(), x.display()), home.filePath(errors)))
            return false;
        const std::optional<QRect> found = screen->largestWindow();
        if (!found)
            return false;
        window = *found;
        return true;
    }

    void shot(const char* step)
    {
        if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
            screen->grab(screen->rect())
                .save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + QStringLiteral("/drag-out-") + QLatin1String(step)
                      + QStringLiteral(".png"));
    }
    std::string failed(const char* step)
    {
        shot(step);
        return textOf(home.filePath(QStringLiteral("errors.txt")));
    }

    // Runs xdotool on the display; false when it failed.
    bool xdotool(const QStringList& arguments) { return xdotoolOn(x.display(), arguments, minute); }

    bool running(const QProcess& program) const { return program.state() == QProcess::Running; }

    void moveTo(QPoint at)
    {
        FakeInput::send(screen->connection(), screen->root(), XCB_MOTION_NOTIFY, 0, int16_t(at.x()), int16_t(at.y()));
        keyboard->focused(); // a round trip: the server has had every request
    }

    // Drags from the point onto the drop target with the left button, as a hand does: pressed,
    // moved past the start distance and over to the target, then moved about inside it until the
    // drag has entered and the program has the target's answer (a release before that cancels the
    // drag), and released there once held is done (when given). The files it got; none where no
    // drag entered within enterMs.
    QStringList dragTo(DropTarget& target, QPoint from, const std::function<void()>& held = {}, int enterMs = 5 * minute)
    {
        target.takeFiles();
        moveTo(from);
        FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_PRESS, 1);
        for (int step = 1; step <= 8; ++step)
            moveTo(from + QPoint(4 * step, 2 * step));
        const QPoint centre = target.rect.center();
        const QPoint start = from + QPoint(32, 16);
        for (int step = 1; step <= 20; ++step)
            moveTo(start + (centre - start) * step / 20);
        int wiggle = 0;
        const bool entered = waitUntil([&] {
            moveTo(centre + QPoint(0, (++wiggle % 2) ? 6 : -6));
            return target.said("enter", 0) && target.said("answered", 50);
        }, enterMs, 1);
        if (entered && held)
            held();
        FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_RELEASE, 1);
        keyboard->focused();
        if (!entered || !target.said("dropped"))
            return {};
        return target.takeFiles();
    }

    // The row of the library's one sound (selected, so filled with the tint).
    std::optional<QRect> libraryRow()
    {
        return tintedRun(screen->grab(screen->rect()), QRect(window.left() + 16, window.top() + 70, 330, 80), 20);
    }

    // The editor's first suggested part, chosen at the start (a tinted chip at the left of the
    // row under the waveform), once the sound's analysis has shown it.
    std::optional<QRect> chosenChip(const QProcess& program)
    {
        std::optional<QRect> chip;
        const QRect area(window.left() + 360, window.top() + 470, 200, 200);
        waitUntil([&] {
            return !running(program) || ((chip = tintedRun(screen->grab(screen->rect()), area, 20)) && chip->left() < area.left() + 20);
        }, 5 * minute, 50);
        return chip && chip->left() < area.left() + 20 ? chip : std::nullopt;
    }

    // The editor's action row at the bottom of its page, scrolled to the end: the rectangle of its
    // one prominent button, "Add to Library", the widest tinted run there (the tinted buttons
    // above it are narrower), once the page no longer moves.
    std::optional<QRect> editorActions(const QProcess& program)
    {
        const QRect bottom(window.left(), window.bottom() - 90, window.width(), 90);
        const QPoint over = window.topLeft() + QPoint(window.width() * 3 / 5, window.height() * 3 / 5);
        const auto scrollDown = [&] {
            moveTo(over);
            for (int i = 0; i < 10; ++i) {
                FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_PRESS, 5);
                FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_RELEASE, 5);
            }
            keyboard->focused();
        };
        std::optional<QRect> add;
        QImage last;
        waitUntil([&] {
            scrollDown();
            const QImage now = screen->grab(screen->rect());
            add = tintedRun(now, bottom, 20);
            return !running(program) || (add && add->width() > 250 && std::exchange(last, now) == now);
        }, 5 * minute, 200);
        return add && add->width() > 250 ? add : std::nullopt;
    }

    // Ends the program as a user does, by Ctrl+Q in its window (the one window of the size of
    // the main window); whether it ended well.
    bool quit(QProcess& program)
    {
        for (const auto& [id, rect] : screen->windows())
            if (rect == window)
                keyboard->focus(id);
        keyboard->press({controlKey, qKey});
        return program.waitForFinished(5 * minute) && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }
};

// How many pixels of the area are strongly coloured (the theme's tint fills a switch turned on).
inline int tintedPixels(const QImage& shot, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            count += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90;
        }
    return count;
}

// The library's sound and two chosen parts of it through an effect, dragged onto the target: the
// files it got, with their bytes, each named in the drop.
struct Dragged {
    QStringList files;
    QList<QByteArray> bytes;
};

// Drags the library's sound, then the editor's first two suggested parts with Reverse on.
inline std::optional<Dragged> dragSoundAndParts(Session& s, QProcess& program, DropTarget& target, std::string* failed)
{
    Dragged out;
    const auto fail = [&](const char* step) -> std::optional<Dragged> {
        *failed = step + std::string("\n") + target.lines() + s.failed(step);
        return std::nullopt;
    };
    const std::optional<QRect> row = s.libraryRow();
    if (!row)
        return fail("row");
    out.files = s.dragTo(target, row->center());
    if (out.files.size() != 1)
        return fail("sound-drag");
    const std::optional<QRect> chip = s.chosenChip(program);
    if (!chip)
        return fail("chip");
    // Ctrl+click on the next chip picks its part as well: it is tinted then.
    const QPoint next(chip->right() + 50, chip->center().y());
    if (!s.xdotool({QStringLiteral("mousemove"), QString::number(next.x()), QString::number(next.y()),
                    QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("1"),
                    QStringLiteral("keyup"), QStringLiteral("ctrl")}))
        return fail("ctrl-click");
    const QRect nextChip(chip->right() + 5, chip->top(), 120, chip->height());
    if (!waitUntil([&] { return tintedRun(s.screen->grab(s.screen->rect()), nextChip, 20).has_value(); }, 5 * minute, 50))
        return fail("next-chip");
    // Reverse: its switch is 138 pixels above the action row, at the left of the tools' card.
    const std::optional<QRect> add = s.editorActions(program);
    if (!add)
        return fail("actions");
    const QPoint reverse(add->left() + 92, add->top() - 138);
    s.keyboard->click(reverse);
    const QRect toggle(reverse - QPoint(25, 15), QSize(50, 30));
    if (!waitUntil([&] { return tintedPixels(s.screen->grab(s.screen->rect()), toggle) > 300; }, 5 * minute, 50))
        return fail("reverse");
    s.shot("chosen");
    // The drag tile lies between the tools and the action row.
    const QStringList parts = s.dragTo(target, QPoint(add->left() + 200, add->top() - 53));
    if (parts.size() != 2)
        return fail("parts-drag");
    out.files += parts;
    for (const QString& file : out.files)
        out.bytes << bytesOf(file);
    return out;
}


// Writes bytes over the file at path in place (the same file, from its start) and sets its
// modification time back to what it was, as an outside editor's save that keeps the time does.
inline bool rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    struct stat before {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &before) != 0)
        return false;
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const struct timespec times[] = {before.st_atim, before.st_mtim};
    const bool written = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size() && ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && written;
}

} // namespace
