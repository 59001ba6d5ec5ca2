#pragma once

// The real program on a display of its own, its window sized as a window manager would, in the
// light or dark appearance, over a library a test writes: for captures of what the window shows.
#include "Views/Program/Keyboard.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace SizedProgram {

const int minute = 60000;

// Whether the editor shows the sound's bars: many rows across the wave, a little above the
// middle of the window, cross many of them (a line of text, the ruler's labels, is a few rows
// high; the spinner shown while the sound loads makes a few edges).
inline bool showsBars(const QImage& shot)
{
    int rows = 0;
    for (int y = shot.height() * 30 / 100; y < shot.height() * 45 / 100; ++y) {
        int edges = 0;
        for (int x = shot.width() * 35 / 100; x + 1 < shot.width() - 30; ++x)
            edges += std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 1, y))) > 25;
        rows += edges >= 40;
    }
    return rows >= 25;
}

struct Program {
    Xvfb x;
    QTemporaryDir home;
    QProcess process;
    std::unique_ptr<XScreen> screen;
    std::unique_ptr<Keyboard> keyboard;
    QRect window;
    xcb_window_t main = XCB_NONE;
    QString shots;

    explicit Program(const QString& shotPrefix)
        : shots(QDir::currentPath() + QStringLiteral("/screenshots/") + shotPrefix)
    {
    }

    QString library() const { return home.filePath(QStringLiteral("data/Vantorell/Library")); }

    // Starts the program in the appearance over the library writeLibrary writes into library(),
    // with the environment adjusted, sizes its window and waits until it is drawn in that size.
    bool start(const QString& appearance, QSize size, const std::function<bool()>& writeLibrary,
               const std::function<void(QProcessEnvironment&)>& adjust = {})
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        if (!keyboard->ready() || !writeLibrary())
            return false;
        QDir().mkpath(home.filePath(QStringLiteral("config/Vantorell")));
        QFile settings(home.filePath(QStringLiteral("config/Vantorell/Vantorell.conf")));
        const QByteArray text = "[General]\nappearance=" + appearance.toLatin1() + "\n";
        if (!settings.open(QIODevice::WriteOnly) || settings.write(text) != text.size())
            return false;
        settings.close();
        QProcessEnvironment env = privateEnvironment(home.path(), x.display());
        if (adjust)
            adjust(env);
        if (!startListed(process, env, home.filePath(QStringLiteral("errors.txt"))))
            return false;
        const auto found = screen->largestWindow(&main);
        if (!found)
            return false;
        // Sized as a window manager would, again while the program still sets its own first size;
        // then drawn anew in the new size (until then what shows is the old picture cut).
        const QImage first = screen->grab(QRect(found->topLeft(), size));
        const uint32_t wanted[] = {uint32_t(size.width()), uint32_t(size.height())};
        keyboard->focus(main);
        const bool sized = waitUntil(
            [&] {
                xcb_configure_window(screen->connection(), main, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wanted);
                xcb_flush(screen->connection());
                QTest::qWait(1000);
                const auto now = screen->largestWindow();
                return now && now->size() == size && (found->size() == size || screen->grab(*now) != first);
            },
            5 * minute, 0);
        if (!sized)
            return false;
        window = *screen->largestWindow();
        QDir().mkpath(QFileInfo(shots).path());
        return true;
    }
    // Sizes the window as a window manager would and waits until it is drawn in that size.
    bool resize(QSize size)
    {
        const QImage before = grab();
        const uint32_t wanted[] = {uint32_t(size.width()), uint32_t(size.height())};
        return waitUntil(
            [&] {
                xcb_configure_window(screen->connection(), main, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wanted);
                xcb_flush(screen->connection());
                QTest::qWait(500);
                const auto now = screen->largestWindow();
                if (!now || now->size() != size)
                    return false;
                window = *now;
                return grab().size() == size && grab() != before;
            },
            5 * minute, 0);
    }
    std::string errors() const { return textOf(home.filePath(QStringLiteral("errors.txt"))); }
    QImage grab() { return screen->grab(window); }

    // The window's picture once it stays the same for `still` looks 0.4 s apart (what it shows is
    // laid out and drawn, no spinner turns); a null image when it keeps changing.
    QImage settled(int still = 1)
    {
        QImage now = grab();
        int same = 0;
        const bool done = waitUntil(
            [&] {
                const QImage before = now;
                QTest::qWait(400);
                now = grab();
                same = now == before ? same + 1 : 0;
                return same >= still;
            },
            5 * minute, 0);
        return done ? now : QImage();
    }
};

} // namespace SizedProgram
