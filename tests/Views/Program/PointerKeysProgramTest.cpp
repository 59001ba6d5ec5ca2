#include "Views/Program/FakeInput.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// The section picker after the pointer, in the running program on an X display: real pointer
// clicks and key presses (xdotool), judged by what the screen shows.

namespace {

// The picker's chosen section is the one filled with the theme's tint: the longest run of columns
// of strongly coloured pixels in the toolbar's strip, where nothing else is strongly coloured.
struct Picker {
    int firstCentre = 0; // the first section's centre, in window coordinates
    int pitch = 0;       // one section's width
    int y = 0;

    // The run of coloured columns in the toolbar of a window's picture, as (left, right).
    static std::optional<std::pair<int, int>> chosenRun(const QImage& window, int* middle = nullptr)
    {
        const int top = 2;
        const int bottom = std::min(window.height(), 60);
        int bestLeft = -1;
        int bestRight = -1;
        int runLeft = -1;
        int yLow = bottom;
        int yHigh = top;
        for (int x = 0; x <= window.width(); ++x) {
            int coloured = 0;
            for (int y = top; x < window.width() && y < bottom; ++y) {
                const QColor c = window.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90) {
                    ++coloured;
                    yLow = std::min(yLow, y);
                    yHigh = std::max(yHigh, y);
                }
            }
            if (coloured >= 8 && runLeft < 0)
                runLeft = x;
            if (coloured < 8 && runLeft >= 0) {
                if (x - runLeft > bestRight - bestLeft) {
                    bestLeft = runLeft;
                    bestRight = x;
                }
                runLeft = -1;
            }
        }
        if (middle)
            *middle = (yLow + yHigh) / 2;
        if (bestRight - bestLeft < 40)
            return std::nullopt;
        return std::make_pair(bestLeft, bestRight);
    }

    // Measured on the window showing the first section chosen.
    bool measure(const QImage& window)
    {
        const auto run = chosenRun(window, &y);
        if (!run)
            return false;
        firstCentre = (run->first + run->second) / 2;
        pitch = run->second - run->first;
        return true;
    }
    int centre(int section) const { return firstCentre + section * pitch; }
    // The chosen section in a window's picture, -1 when none shows.
    int chosen(const QImage& window) const
    {
        const auto run = chosenRun(window);
        if (!run || pitch <= 0)
            return -1;
        return int(std::lround(double((run->first + run->second) / 2 - firstCentre) / pitch));
    }
};

struct Program {
    Xvfb x;
    QTemporaryDir home;
    QProcess program;
    std::unique_ptr<XScreen> screen;
    QRect window;

    bool start()
    {
        if (!x.start())
            return false;
        LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")), LibraryFixture::numbered(3), 1);
        QProcessEnvironment env = privateEnvironment(home.path(), x.display());
        env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
        if (!program.waitForStarted(10000))
            return false;
        QByteArray out = outputUntilFirstPaint(program, 300000);
        QElapsedTimer waited;
        waited.start();
        while (!out.contains("vantorell: library listed") && waited.elapsed() < 300000
               && program.state() == QProcess::Running) {
            program.waitForReadyRead(500);
            out += program.readAllStandardOutput();
        }
        if (!out.contains("vantorell: library listed"))
            return false;
        screen = std::make_unique<XScreen>(x.display());
        const auto found = screen->largestWindow();
        if (!found)
            return false;
        window = *found;
        return true;
    }
    ~Program()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    QImage grab() { return screen->grab(window); }
    // Runs xdotool on the program's display; false when it failed.
    bool xdotool(const QStringList& arguments) { return xdotoolOn(x.display(), arguments, 20000); }
    bool click(QPoint inWindow)
    {
        const QPoint at = window.topLeft() + inWindow;
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    }
    bool key(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }
    // The pointer moved to a point of the window and a button pressed and released there, through
    // the server's test extension, as the device does (4 and 5: a notch of the wheel up or down).
    void press(QPoint inWindow, uint8_t button)
    {
        const QPoint at = window.topLeft() + inWindow;
        FakeInput::send(screen->connection(), screen->root(), XCB_MOTION_NOTIFY, 0, int16_t(at.x()), int16_t(at.y()));
        FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_PRESS, button);
        FakeInput::send(screen->connection(), screen->root(), XCB_BUTTON_RELEASE, button);
        std::free(xcb_get_input_focus_reply(screen->connection(), xcb_get_input_focus(screen->connection()), nullptr));
    }
    // Whether a shown window has the title (the search fails when none has).
    bool shown(const QString& title)
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QLatin1Char('^') + title + QLatin1Char('$')});
    }
    // Gives the shown window with the title the keyboard, as a window manager does on a click or
    // when it maps a window (there is none).
    bool focus(const QString& title)
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QLatin1Char('^') + title + QLatin1Char('$'), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
    }
};

} // namespace

// Catches the picker taking the focus from the pointer: the Studio reached by a click on the
// picker (at start, and after a click in the library list or in Create with AI) left the focus on
// the picker, and Left or Right then changed the section. Each row clicks, presses an arrow, then
// Ctrl+, whose settings window shows that the arrow has been handled; the picker must still show
// the Studio.
TEST(PointerKeysProgram, AClickedPickerLeavesTheArrowsToTheStudio)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    Program p;
    ASSERT_TRUE(p.start()) << p.program.readAllStandardError().toStdString();
    // Measured once the toolbar has its final layout: two pictures a second apart agree.
    Picker picker;
    ASSERT_TRUE(waitUntil(
        [&] {
            Picker first;
            if (!first.measure(p.grab()))
                return false;
            QThread::msleep(1000);
            return picker.measure(p.grab()) && picker.firstCentre == first.firstCentre && picker.pitch == first.pitch;
        },
        300000))
        << "no chosen section in the toolbar";
    ASSERT_GT(picker.pitch, 60);
    // A click on a section, again until the picker shows it (a click is lost while the program
    // is still starting on a loaded machine; another one on the shown section changes nothing).
    const auto choose = [&](int section) {
        return waitUntil(
            [&] {
                return p.click({picker.centre(section), picker.y})
                    && waitUntil([&] { return picker.chosen(p.grab()) == section; }, 10000);
            },
            300000);
    };

    enum { library = 0, discover = 1, studio = 2, create = 3 };
    struct Row {
        const char* what;
        std::function<bool()> before; // the clicks before the picker's Studio
        const char* key;
    };
    const Row rows[] = {
        {"at start", [] { return true; }, "Right"},
        {"after a click in the library list",
         [&] {
             return choose(library) && p.click({p.window.width() / 6, p.window.height() / 3});
         },
         "Left"},
        {"after a click in Create with AI",
         [&] {
             return choose(create) && p.click({p.window.width() / 2, p.window.height() - 60});
         },
         "Right"},
    };
    const QString settings = QStringLiteral("Settings");
    QDir().mkpath(QDir::currentPath() + QStringLiteral("/screenshots"));
    for (const Row& row : rows) {
        ASSERT_TRUE(p.focus(QStringLiteral("Vantorell"))) << row.what;
        ASSERT_TRUE(row.before()) << row.what;
        ASSERT_TRUE(choose(studio)) << row.what << ": no Studio";
        ASSERT_TRUE(p.key(QString::fromLatin1(row.key)));
        // Handled after the arrow: once the settings window shows, the arrow has done what it does.
        ASSERT_TRUE(p.key(QStringLiteral("ctrl+comma")));
        ASSERT_TRUE(waitUntil([&] { return p.shown(settings); }, 300000)) << row.what << ": the settings never opened";
        // The window is mapped before the program gives it the keyboard: Ctrl+W sent before
        // then would close the main window.
        ASSERT_TRUE(p.focus(settings)) << row.what;
        ASSERT_TRUE(p.key(QStringLiteral("ctrl+w"))); // closes the settings window, which has the keys
        ASSERT_TRUE(waitUntil([&] { return !p.shown(settings); }, 300000)) << row.what;
        QImage shown;
        ASSERT_TRUE(waitUntil([&] { return picker.chosen(shown = p.grab()) >= 0; }, 300000))
            << row.what << (p.program.state() == QProcess::Running ? "" : ": the program ended");
        EXPECT_EQ(picker.chosen(shown), studio) << row.what << ", " << row.key << ": the section changed";
        shown.save(QDir::currentPath() + QStringLiteral("/screenshots/pointer-keys-program-") + QString::number(&row - rows)
                   + QStringLiteral(".png"));
    }
}


namespace {

// A slider of the editor as a capture shows it: its groove's line across the page and the knob on it.
struct ShownSlider {
    int y = 0;     // the middle of the groove
    int knob = 0;  // the middle of the knob
    bool operator==(const ShownSlider&) const = default;
};

// Every slider in a picture of the main window, top to bottom: rows of ink (a groove, filled or
// not) across most of the editor's column, at most a groove's height, broken by one white knob.
std::vector<ShownSlider> shownSliders(const QImage& window)
{
    const auto ink = [](QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}) < 200; };
    const int left = window.width() * 3 / 10;
    const int right = window.width() - 30;
    std::vector<ShownSlider> found;
    int runTop = -1;
    for (int y = 0; y <= window.height(); ++y) {
        int count = 0;
        for (int x = left; y < window.height() && x < right; ++x)
            count += ink(window.pixel(x, y));
        const bool line = count >= (right - left) * 3 / 4;
        if (line && runTop < 0)
            runTop = y;
        if (!line && runTop >= 0) {
            const int middle = (runTop + y - 1) / 2;
            if (y - runTop <= 8) {
                // The knob: the longest run of white along the middle, between the groove's ends.
                int from = left;
                int to = right - 1;
                while (from < to && !ink(window.pixel(from, middle)))
                    ++from;
                while (to > from && !ink(window.pixel(to, middle)))
                    --to;
                int best = 0, bestAt = 0, run = 0;
                for (int x = from; x <= to; ++x) {
                    const QRgb c = window.pixel(x, middle);
                    run = std::min({qRed(c), qGreen(c), qBlue(c)}) > 225 ? run + 1 : 0;
                    if (run > best) {
                        best = run;
                        bestAt = x - run / 2;
                    }
                }
                if (best >= 6)
                    found.push_back({middle, bestAt});
            }
            runTop = -1;
        }
    }
    return found;
}

} // namespace

// Catches a clicked editor slider that the wheel moves by a hair (the Pitch label stayed as it
// was) and a slider that takes the wheel untouched: in the running program, a notch over the
// Speed slider scrolls the page and moves no slider; the Pitch knob clicked, three notches up move
// it three semitones of its 24 (-12 … +12) and the page stays. Captures of the Pitch row are saved.
TEST(PointerKeysProgram, AClickedPitchSliderMovesASemitonePerNotch)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Program p;
    ASSERT_TRUE(p.start()) << p.program.readAllStandardError().toStdString();
    ASSERT_TRUE(FakeInput::available(p.screen->connection())) << "the X server has no XTEST extension";
    // The editor shows the first sound with the Speed and Volume sliders (1× in the middle of the
    // Speed slider, 0 dB at two thirds of the Volume slider's -24 … +12), in its final layout: two
    // pictures a second apart agree.
    std::vector<ShownSlider> shown;
    const auto settled = [&](size_t least) {
        return waitUntil(
            [&] {
                const auto first = shownSliders(p.grab());
                QThread::msleep(1000);
                shown = shownSliders(p.grab());
                return shown.size() >= least && shown == first;
            },
            300000);
    };
    ASSERT_TRUE(settled(2)) << "no sliders in the editor";
    const ShownSlider speed = shown[0];
    const ShownSlider volume = shown[1];
    // A knob moves over the width between its two ends: 1× is its middle, 0 dB two thirds of it.
    const double span = (volume.knob - speed.knob) / (2.0 / 3 - 0.5);
    ASSERT_GT(span, 200);

    QDir().mkpath(QDir::currentPath() + QStringLiteral("/screenshots"));
    const QString folder = QDir::currentPath() + QStringLiteral("/screenshots/");
    // The editor may lay its page out anew while it finishes opening the sound (on a loaded
    // machine, after its sliders first showed): an attempt that finds its page moved starts over.
    bool done = false;
    for (int attempt = 0; attempt < 5 && !done; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // Notches down, the first over the Speed slider, never clicked: each scrolls the page and
        // moves no knob, until the Pitch slider (the one below Volume) shows with room under it.
        ASSERT_TRUE(settled(2)) << "no sliders in the editor";
        std::optional<ShownSlider> pitch;
        const auto findPitch = [&] {
            for (size_t i = 0; i + 1 < shown.size(); ++i)
                if (shown[i].knob == volume.knob && shown[i + 1].y < p.window.height() - 60)
                    pitch = shown[i + 1];
            return pitch.has_value();
        };
        for (int notch = 0; notch < 20 && !findPitch(); ++notch) {
            const ShownSlider top = shown.front();
            p.press({p.window.width() - 120, top.y}, 5);
            QImage now;
            const bool scrolled = waitUntil(
                [&] {
                    shown = shownSliders(now = p.grab());
                    return !shown.empty() && shown.front().y != top.y;
                },
                300000);
            if (!scrolled)
                now.save(folder + QStringLiteral("pitch-wheel-no-scroll.png"));
            ASSERT_TRUE(scrolled) << "notch " << notch << ": the page did not scroll";
        }
        ASSERT_TRUE(pitch) << "the Pitch slider never showed";
        // Where it rests once the page is drawn whole (a capture may catch a frame half drawn).
        pitch.reset();
        if (!settled(2) || !findPitch())
            continue;
        // The notches moved no knob: the slider above Volume, where it shows, is Speed at 1×.
        for (size_t i = 1; i < shown.size(); ++i) {
            if (shown[i].knob == volume.knob) {
                EXPECT_EQ(shown[i - 1].knob, speed.knob) << "the wheel moved a slider it was not given";
            }
        }
        // The page moved when a slider's line did (a focus ring may shift one by a pixel).
        const std::vector<ShownSlider> settledSliders = shown;
        const auto samePage = [&](const std::vector<ShownSlider>& now) {
            return std::equal(now.begin(), now.end(), settledSliders.begin(), settledSliders.end(),
                              [](const ShownSlider& a, const ShownSlider& b) { return std::abs(a.y - b.y) <= 1; });
        };
        const QImage before = p.grab();

        // The knob clicked where it is (the value stays), then three notches up: the knob moves
        // three semitones of the 24 and every slider stays on its line, or the page moved under
        // the attempt.
        p.press({pitch->knob, pitch->y}, 1);
        for (int i = 0; i < 3; ++i)
            p.press({pitch->knob, pitch->y}, 4);
        const int expected = pitch->knob + int(std::lround(span * 3 / 24));
        QImage after;
        bool moved = false;
        bool pageMoved = false;
        waitUntil(
            [&] {
                shown = shownSliders(after = p.grab());
                pageMoved = !samePage(shown);
                const auto onLine = std::find_if(shown.begin(), shown.end(),
                                                 [&](const ShownSlider& s) { return std::abs(s.y - pitch->y) <= 1; });
                moved = !pageMoved && std::abs(onLine->knob - expected) <= 2;
                return moved || pageMoved;
            },
            300000);
        if (pageMoved)
            continue;
        if (!moved)
            after.save(folder + QStringLiteral("pitch-wheel-not-reached.png"));
        ASSERT_TRUE(moved) << "the knob did not reach +3 semitones";
        const auto pitchRow = [&](const QImage& window) {
            return window.copy(QRect(window.width() * 3 / 10, pitch->y - 40, window.width() * 7 / 10 - 20, 56));
        };
        pitchRow(before).save(folder + QStringLiteral("pitch-wheel-before.png"));
        pitchRow(after).save(folder + QStringLiteral("pitch-wheel-after.png"));
        // The label above the slider's right end says the new value.
        const QRect label(after.width() - 220, pitch->y - 36, 200, 24);
        EXPECT_TRUE(before.copy(label) != after.copy(label)) << "the label did not change";
        done = true;
    }
    EXPECT_TRUE(done) << "the page kept moving under every attempt";
}
