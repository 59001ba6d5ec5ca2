#include "Views/Program/Keyboard.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"
#include "support/AudioFixtures.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// The editor's ruler in the running program, in light and dark, at the window's first size and a
// smaller one: a 30.91 s sound, whose last label "0:30" lies against the card's edge.

namespace {

const int minute = 60000;

// Whether the editor shows the sound's bars: many rows across the wave, a little above the
// middle of the window, cross many of them (a line of text, the ruler's labels, is a few rows
// high; the spinner shown while the sound loads makes a few edges).
bool showsBars(const QImage& shot)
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
    QString shots = QDir::currentPath() + QStringLiteral("/screenshots/ruler-program-");

    // Starts the program in the appearance over a library whose first sound is 30.91 s of tone
    // bursts (so the editor finds parts in it), sizes its window and waits until it shows the sound.
    bool start(const QString& appearance, QSize size)
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        if (!keyboard->ready())
            return false;
        const QString library = home.filePath(QStringLiteral("data/Vantorell/Library"));
        LibraryFixture::write(library, {LibraryFixture::sound(QStringLiteral("Long bursts"), 30.91, {}),
                                        LibraryFixture::sound(QStringLiteral("Rain"), 3, {})},
                              1);
        // The first sound's tone made bursts, as long as its record says.
        std::vector<float> bursts = AudioFixtures::bursts(48000, 12, 0.8, 1.7, 0.6f);
        bursts.resize(size_t(std::lround(30.91 * 48000)), 0.0f);
        const QStringList files = QDir(library).entryList({QStringLiteral("*.wav")}, QDir::Files);
        for (const QString& file : files)
            if (QFileInfo(library + u'/' + file).size() > 0)
                AudioFixtures::writeWav(library, file, 48000, {bursts, bursts}, AudioFixtures::Encoding::s16);
        QDir().mkpath(home.filePath(QStringLiteral("config/Vantorell")));
        QFile settings(home.filePath(QStringLiteral("config/Vantorell/Vantorell.conf")));
        const QByteArray text = "[General]\nappearance=" + appearance.toLatin1() + "\n";
        if (!settings.open(QIODevice::WriteOnly) || settings.write(text) != text.size())
            return false;
        settings.close();
        if (!startListed(process, privateEnvironment(home.path(), x.display()), home.filePath(QStringLiteral("errors.txt"))))
            return false;
        xcb_window_t main = XCB_NONE;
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

} // namespace

// Pictures of the ruler in the program, to be looked at: the last label whole against the card's
// edge. Catches a program that never shows the sound's bars in a size or appearance.
TEST(RulerProgram, TheLastLabelShowsWhole)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")})
        for (const QSize size : {QSize(1180, 740), QSize(980, 640)}) {
            const QString name = appearance.toLower() + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            SCOPED_TRACE(name.toStdString());
            Program p;
            const auto stop = killedAtEnd(p.process);
            ASSERT_TRUE(p.start(appearance, size)) << p.errors();
            QImage shot;
            ASSERT_TRUE(waitUntil([&] { return showsBars(shot = p.settled(3)); }, 5 * minute)) << p.errors();
            EXPECT_TRUE(shot.save(p.shots + name + QStringLiteral(".png")));
        }
}
