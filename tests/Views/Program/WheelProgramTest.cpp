// The wheel over a clicked slider once another panel was scrolled, in the running program on an X
// display: clicks and wheel notches as the pointer sends them (the server's test extension),
// judged by captures of the window.
#include "Views/Program/FakeInput.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

const int minute = 60000;

// The pointer's buttons: 1 the left one; 5 a notch of the wheel down, 7 a notch to the right.
enum : uint8_t { leftButton = 1, wheelDown = 5, wheelRight = 7 };

bool ink(QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}) < 200; }
bool white(QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}) > 225; }

// A slider as a capture shows it: the middle row of its groove, the groove's ends and the knob.
struct ShownSlider {
    int y = 0;
    int from = 0;
    int to = 0;
    int knob = 0;
    bool operator==(const ShownSlider&) const = default;
    double at() const { return double(knob - from) / std::max(1, to - from); }
};

// The sliders between columns left and right of a capture, top to bottom: rows of ink (a groove,
// filled or not) over two thirds of that width or more, at most a groove's height, broken by a
// white knob.
std::vector<ShownSlider> slidersIn(const QImage& shot, int left, int right)
{
    std::vector<ShownSlider> found;
    int runTop = -1;
    for (int y = 0; y <= shot.height(); ++y) {
        int count = 0;
        for (int x = left; y < shot.height() && x < right; ++x)
            count += ink(shot.pixel(x, y));
        const bool line = count * 3 >= (right - left) * 2;
        if (line && runTop < 0)
            runTop = y;
        if (line || runTop < 0)
            continue;
        ShownSlider s;
        s.y = (runTop + y - 1) / 2;
        const bool thin = y - runTop <= 8;
        runTop = -1;
        if (!thin)
            continue;
        s.from = left;
        s.to = right - 1;
        while (s.from < s.to && !ink(shot.pixel(s.from, s.y)))
            ++s.from;
        while (s.to > s.from && !ink(shot.pixel(s.to, s.y)))
            --s.to;
        int best = 0;
        int run = 0;
        for (int x = s.from; x <= s.to; ++x) {
            run = white(shot.pixel(x, s.y)) ? run + 1 : 0;
            if (run > best) {
                best = run;
                s.knob = x - run / 2;
            }
        }
        if (best >= 6)
            found.push_back(s);
    }
    return found;
}

// The Volume slider among them: the only one whose knob stands past the middle at the start
// (0 dB is two thirds of its -24 … +12; Speed and Pitch stand in the middle, the rest at 0).
std::optional<ShownSlider> volumeIn(const std::vector<ShownSlider>& sliders)
{
    const auto most = std::max_element(sliders.begin(), sliders.end(),
                                       [](const ShownSlider& a, const ShownSlider& b) { return a.at() < b.at(); });
    return most != sliders.end() && most->at() > 0.55 ? std::optional(*most) : std::nullopt;
}

// The widest run of columns in the picker's strip at the top where eight pixels or more are
// strongly coloured: the chosen section, filled with the theme's tint.
std::optional<QRect> chosenSection(const QImage& shot)
{
    std::optional<QRect> best;
    int left = -1;
    for (int x = 0; x <= shot.width(); ++x) {
        int coloured = 0;
        for (int y = 2; x < shot.width() && y < std::min(shot.height(), 60); ++y) {
            const QColor c = shot.pixelColor(x, y);
            coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90;
        }
        if (coloured >= 8 && left < 0)
            left = x;
        if (coloured < 8 && left >= 0) {
            if (!best || x - left > best->width())
                best = QRect(left, 2, x - left, 56);
            left = -1;
        }
    }
    return best && best->width() >= 40 ? best : std::nullopt;
}

// Whether the editor shows the sound's wave: its bars fill a wide band with the theme's colours,
// many more strongly coloured pixels than the chosen buttons beside it show (it lays its page out
// anew once the wave is there).
bool showsWave(const QImage& shot)
{
    int coloured = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = shot.width() * 3 / 10; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90;
        }
    return coloured > 5000;
}

// The topmost "+" glyph near the window's right edge below the picker: the Studio browser's
// button that adds its first sound to the mix.
std::optional<QPoint> addButton(const QImage& shot)
{
    const auto least = [&](int x, int y) {
        const QRgb c = shot.pixel(x, y);
        return std::min({qRed(c), qGreen(c), qBlue(c)});
    };
    for (int y = 64; y < shot.height() / 2; ++y)
        for (int x = shot.width() - 40; x < shot.width() - 4; ++x) {
            bool plus = true;
            for (int i = -2; i <= 2 && plus; ++i)
                plus = least(x + i, y) < 130 && least(x, y + i) < 130;
            for (const int dx : {-3, 3})
                for (const int dy : {-3, 3})
                    plus = plus && least(x + dx, y + dy) > 170;
            if (plus)
                return QPoint(x, y);
        }
    return std::nullopt;
}

struct Program {
    Xvfb x;
    QTemporaryDir home;
    QProcess process;
    std::unique_ptr<XScreen> screen;
    QRect window;
    QString shots = QDir::currentPath() + QStringLiteral("/screenshots/wheel-program-");

    // Starts the program over a library of 40 sounds, the first a real 4-second tone, and waits
    // until the library shows.
    bool start()
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        if (!screen->connected() || !FakeInput::available(screen->connection()))
            return false;
        QList<LibraryFixture::Sound> sounds = LibraryFixture::numbered(40);
        sounds[0].duration = 4;
        LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")), sounds, 1);
        if (!startListed(process, privateEnvironment(home.path(), x.display()), home.filePath(QStringLiteral("errors.txt"))))
            return false;
        const auto found = screen->largestWindow();
        if (!found)
            return false;
        window = *found;
        QDir().mkpath(QFileInfo(shots).path());
        return true;
    }
    std::string errors() const { return textOf(home.filePath(QStringLiteral("errors.txt"))); }
    // For a wait that failed: the screen saved as it is, whether the program still runs, and the
    // end of what it wrote on its standard error.
    std::string stuck(const QString& name)
    {
        grab().save(shots + name + QStringLiteral("-stuck.png"));
        const std::string said = errors();
        return std::string(process.state() == QProcess::Running ? "the program runs" : "the program ended")
            + "; it wrote: " + said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
    }
    QImage grab() { return screen->grab(window); }

    // The pointer moved to a point of the window and a button pressed and released there.
    void press(QPoint inWindow, uint8_t button)
    {
        const QPoint at = window.topLeft() + inWindow;
        FakeInput::send(screen->connection(), screen->root(), XCB_MOTION_NOTIFY, 0, int16_t(at.x()), int16_t(at.y()));
        FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_PRESS, button);
        FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_RELEASE, button);
        std::free(xcb_get_input_focus_reply(screen->connection(), xcb_get_input_focus(screen->connection()), nullptr));
    }

    // The sliders of a column once it is drawn in its final state: two captures a second apart
    // agree below the toolbar, show the Volume slider and what ready asks for.
    std::vector<ShownSlider> settledSliders(int left, int right, const std::function<bool(const QImage&)>& ready)
    {
        const QRect column(left, window.height() / 10, right - left, window.height() * 9 / 10);
        std::vector<ShownSlider> shown;
        waitUntil(
            [&] {
                const QImage first = grab();
                QTest::qWait(1000);
                const QImage now = grab();
                shown = slidersIn(now, left, right);
                return now.copy(column) == first.copy(column) && volumeIn(shown) && (!ready || ready(now));
            },
            5 * minute, 0);
        return shown;
    }
};

} // namespace

// Catches a clicked slider that keeps the wheel after the user scrolled another panel: the
// Volume knob clicked (it stays at 0 dB), four notches over another panel that scroll it (the
// library list beside the editor; the Studio's timeline sideways, its ruler moving), then two
// notches down over the Volume slider moved it to -2 dB while its page stayed. They must scroll
// the page (every slider of the column moves up) and leave the knob where it was. Captures of
// each step are saved.
TEST(WheelProgram, AClickedSliderGivesTheWheelBackOnceAnotherPanelScrolled)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Program p;
    const auto stop = killedAtEnd(p.process);
    ASSERT_TRUE(p.start()) << p.errors();
    const int w = p.window.width();
    const int h = p.window.height();

    struct Row {
        const char* name;
        std::function<void()> open; // from the screen before, to this one with its sliders shown
        std::function<bool(const QImage&)> ready; // the window's picture once the page is laid out
        int left, right;            // the column of the page with the sliders
        QPoint elsewhere;           // where the other panel is scrolled
        uint8_t notch;              // which way
        QRect panel;                // what shows it scrolled
    };
    const Row rows[] = {
        // The editor of the first sound, at start; the library list at its left.
        {"editor", [] {}, showsWave, w * 3 / 10, w - 30, {w / 6, h / 2}, wheelDown, QRect(0, h / 10, w * 28 / 100, h * 8 / 10)},
        // The Studio, the first sound added by its "+"; the inspector at the left (its sliders
        // short of its scroll bar), the timeline in the middle.
        {"studio",
         [&] {
             std::optional<QRect> library;
             ASSERT_TRUE(waitUntil([&] { return (library = chosenSection(p.grab())).has_value(); }, 5 * minute));
             const QPoint studio(library->center().x() + 2 * library->width(), library->center().y());
             // Clicked again until the picker shows the Studio: a click is lost while the program
             // is still busy starting on a loaded machine.
             ASSERT_TRUE(waitUntil(
                 [&] {
                     p.press(studio, leftButton);
                     return waitUntil(
                         [&] {
                             const auto now = chosenSection(p.grab());
                             return now && std::abs(now->center().x() - studio.x()) < library->width() / 2;
                         },
                         10000);
                 },
                 5 * minute))
                 << p.stuck(QStringLiteral("picker"));
             std::optional<QPoint> add;
             ASSERT_TRUE(waitUntil([&] { return (add = addButton(p.grab())).has_value(); }, 5 * minute))
                 << "no + in the Studio's browser; " << p.stuck(QStringLiteral("browser"));
             // Pressed again until the inspector shows the sound's sliders (a second region
             // changes nothing here: the inspector shows the one just added).
             ASSERT_TRUE(waitUntil(
                 [&] {
                     p.press(*add, leftButton);
                     return waitUntil([&] { return volumeIn(slidersIn(p.grab(), 0, w / 5)).has_value(); }, 10000);
                 },
                 5 * minute))
                 << "the inspector shows no sliders; " << p.stuck(QStringLiteral("inspector"));
         },
         {},
         0, w / 5, {w * 58 / 100, h * 55 / 100}, wheelRight, QRect(w * 4 / 10, h * 12 / 100, w * 38 / 100, h * 3 / 10)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString shotName = QLatin1String(row.name);
        const QString shot = p.shots + shotName;
        row.open();
        if (HasFatalFailure())
            return;
        const std::vector<ShownSlider> start = p.settledSliders(row.left, row.right, row.ready);
        const auto volume = volumeIn(start);
        ASSERT_TRUE(volume) << "no Volume slider; " << p.stuck(shotName);
        p.grab().save(shot + QStringLiteral("-0-start.png"));

        // The knob clicked where it is (nothing moves), then the other panel scrolled.
        p.press({volume->knob, volume->y}, leftButton);
        ASSERT_EQ(p.settledSliders(row.left, row.right, row.ready), start) << "the click moved a slider or the page; " << p.stuck(shotName);
        const QImage panel = p.grab().copy(row.panel);
        for (int i = 0; i < 4; ++i)
            p.press(row.elsewhere, row.notch);
        ASSERT_TRUE(waitUntil([&] { return p.grab().copy(row.panel) != panel; }, 5 * minute))
            << "the other panel did not scroll; " << p.stuck(shotName);
        p.grab().save(shot + QStringLiteral("-1-elsewhere.png"));

        // Two notches down with the pointer on the Volume slider, left of its knob.
        p.press({(volume->from + volume->knob) / 2, volume->y}, wheelDown);
        p.press({(volume->from + volume->knob) / 2, volume->y}, wheelDown);
        std::vector<ShownSlider> after;
        waitUntil(
            [&] {
                after = slidersIn(p.grab(), row.left, row.right);
                return after != start;
            },
            5 * minute);
        after = p.settledSliders(row.left, row.right, row.ready);
        p.grab().save(shot + QStringLiteral("-2-after.png"));
        const auto now = volumeIn(after);
        ASSERT_TRUE(now) << "the Volume slider is gone";
        EXPECT_EQ(now->knob, volume->knob) << "the wheel moved the Volume slider";
        EXPECT_LT(now->y, volume->y) << "the page did not scroll";
    }
}
