// The sheets' keys in the running program on an X display: keys and clicks as a keyboard and a
// pointer send them (the server's test extension), judged by the windows the screen shows, by
// captures of it and by the settings file.
#include "Views/Program/Keyboard.h"
#include "Views/Program/ProcessorTime.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Style/FocusRing.h"
#include "Views/Window/FocusRings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

const int minute = 60000;

// The keysyms of the keys pressed here.
enum : xcb_keysym_t { tab = 0xff09, returnKey = 0xff0d, escape = 0xff1b, space = 0x20 };

// The title of a top-level window, as the program named it.
QString titleOf(XScreen& screen, xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        screen.connection(), xcb_get_property(screen.connection(), 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    if (!reply)
        return {};
    const QString title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                            xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

// The shown window with the title, with its place on the screen.
std::optional<std::pair<xcb_window_t, QRect>> shown(XScreen& screen, const QString& title)
{
    for (const auto& found : screen.windows())
        if (titleOf(screen, found.first) == title)
            return found;
    return std::nullopt;
}

struct Program {
    Xvfb x;
    QTemporaryDir home;
    QString settingsPath;
    QProcess process;
    std::unique_ptr<XScreen> screen;
    std::unique_ptr<Keyboard> keyboard;
    QRect window;
    xcb_window_t main = XCB_NONE;
    QString shots = QDir::currentPath() + QStringLiteral("/screenshots");

    // Starts the program over the settings file and waits until its library shows.
    bool start(const QByteArray& settings)
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        if (!keyboard->ready())
            return false;
        QDir().mkpath(home.filePath(QStringLiteral("config/Vantorell")));
        settingsPath = home.filePath(QStringLiteral("config/Vantorell/Vantorell.conf"));
        QFile file(settingsPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
            return false;
        file.close();
        if (!startListed(process, privateEnvironment(home.path(), x.display()), home.filePath(QStringLiteral("errors.txt"))))
            return false;
        const auto found = screen->largestWindow(&main);
        if (!found)
            return false;
        window = *found;
        keyboard->focus(main);
        QDir().mkpath(shots);
        return true;
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(minute);
        }
    }
    std::string errors() const
    {
        QFile file(home.filePath(QStringLiteral("errors.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000).toStdString() : std::string();
    }
    QByteArray settings() const
    {
        QFile file(settingsPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QImage grab() { return screen->grab(window); }
    void save(const QString& name) { screen->grab(screen->rect()).save(shots + QStringLiteral("/dialog-keys-") + name + QStringLiteral(".png")); }

    // Waits until the sheet with the title shows, painted, and gives it the keyboard as a window
    // manager does for the modal window it maps (there is none on this display).
    // shows: what its capture must show besides, once it has the keyboard.
    std::optional<QRect> sheet(const QString& title, const std::function<bool(const QImage&)>& shows = {}, int ms = 5 * minute)
    {
        std::optional<std::pair<xcb_window_t, QRect>> found;
        const bool ready = QTest::qWaitFor(
            [&] {
                found = shown(*screen, title);
                if (!found || !isPainted(screen->grab(found->second)))
                    return false;
                if (keyboard->focused() != found->first)
                    keyboard->focus(found->first);
                return keyboard->focused() == found->first && (!shows || shows(screen->grab(found->second)));
            },
            ms);
        return ready ? std::optional<QRect>(found->second) : std::nullopt;
    }
    bool gone(const QString& title)
    {
        return QTest::qWaitFor([&] { return !shown(*screen, title); }, 5 * minute);
    }
};

} // namespace

// Catches the sheets' focused buttons that no key pressed and the setup sheet's "Cancel" that
// saved on Return: in Create with AI, "Connect Gemini" opens its sheet with the keyboard on "Not
// Now", and Space closes it; Sign In, Return on "Continue with Google", a Client ID typed, Tab
// twice to "Cancel" and Return close the setup sheet, and the settings file stays byte for byte.
TEST(DialogKeysProgram, NotNowBySpaceAndCancelByReturnStoreNothing)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const QByteArray settings = "[General]\ntheme=aurora\n";
    Program p;
    ASSERT_TRUE(p.start(settings)) << p.errors();

    // Create with AI: a click on the picker's fourth section, once the toolbar shows the first
    // one chosen.
    const QRect strip(0, 2, p.window.width(), 58);
    std::optional<QRect> chosen;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chosen = tintedRun(p.grab(), strip, 8)).has_value(); }, 5 * minute));
    const int createX = chosen->center().x() + 3 * chosen->width();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            p.keyboard->click(p.window.topLeft() + QPoint(createX, chosen->center().y()));
            return QTest::qWaitFor([&] {
                const auto now = tintedRun(p.grab(), strip, 8);
                return now && std::abs(now->center().x() - createX) < chosen->width() / 2;
            }, 10000);
        },
        5 * minute))
        << "Create with AI is not chosen";

    // "Connect Gemini", the one prominent button of the conversation, opens its sheet.
    const QRect conversation(0, 70, p.window.width(), p.window.height() - 220);
    std::optional<QRect> connect;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (connect = tintedRun(p.grab(), conversation, 20)).has_value(); }, 5 * minute))
        << "no Connect Gemini";
    p.keyboard->click(p.window.topLeft() + connect->center());
    const QString gemini = QStringLiteral("Connect Gemini");
    // The sheet's window is made anew once the web page inside it has started, and a key sent
    // meanwhile goes to the window that is gone: Space is pressed on the sheet again until it
    // closes (it never does where Space presses nothing). Each time it shows the page's end
    // (every request of the engine goes to a closed port: "Try Again", the tinted button in the
    // page's place) and the ring on "Not Now" (the tinted outline in its header).
    const auto ringed = [](const QImage& sheet) {
        return tintedRun(sheet, QRect(0, 0, sheet.width(), 70), 3) && tintedRun(sheet, sheet.rect().adjusted(0, 120, 0, -120), 20);
    };
    ASSERT_TRUE(p.sheet(gemini, ringed)) << p.errors();
    p.save(QStringLiteral("gemini-open"));
    int presses = 0;
    const bool closed = QTest::qWaitFor(
        [&] {
            if (!shown(*p.screen, gemini))
                return true;
            if (!p.sheet(gemini, ringed, 10000))
                return false;
            ++presses;
            return p.keyboard->press({space}) && QTest::qWaitFor([&] { return !shown(*p.screen, gemini); }, 10000);
        },
        5 * minute);
    EXPECT_TRUE(closed) << "Space on Not Now did not close the sheet (" << presses << " presses)";
    p.save(QStringLiteral("gemini-space"));

    // Sign In, the toolbar's last item, at its right end.
    p.keyboard->focus(p.main);
    const QImage toolbar = p.grab();
    const QColor background = toolbar.pixelColor(4, 30);
    int right = p.window.width() - 1;
    while (right > 0 && toolbar.pixelColor(right, 30) == background)
        --right;
    const QString login = QStringLiteral("Sign In");
    // Clicked again until the sheet shows: a click is lost while the button waits for the keyring
    // on a loaded machine. The main window takes the click only with no sheet over it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            p.keyboard->click(p.window.topLeft() + QPoint(right - 40, 30));
            return QTest::qWaitFor([&] { return shown(*p.screen, login).has_value(); }, 10000);
        },
        5 * minute));
    ASSERT_TRUE(p.sheet(login)) << p.errors();
    EXPECT_FALSE(shown(*p.screen, gemini)) << "the Gemini sheet is still open";
    // Return on "Continue with Google", which has the keyboard; with no Client ID the setup
    // sheet opens with the keyboard in its field.
    ASSERT_TRUE(p.keyboard->press({returnKey}));
    const QString setup = QStringLiteral("Set Up Google Sign-In");
    ASSERT_TRUE(p.sheet(setup)) << p.errors();
    ASSERT_TRUE(p.keyboard->type(QStringLiteral("1234567890-abcdef.apps.googleusercontent.com")));
    ASSERT_TRUE(p.keyboard->press({tab}));
    ASSERT_TRUE(p.keyboard->press({tab}));
    // The keys so far handled: the program has caught up with what it was given (two captures
    // alike a few milliseconds apart said nothing of a program held back by a busy machine), and
    // the sheet still has the keyboard.
    ASSERT_TRUE(ProcessorTime::caughtUp(p.process.processId())) << p.errors();
    p.save(QStringLiteral("google-cancel-ringed"));
    const auto setupSheet = shown(*p.screen, setup);
    ASSERT_TRUE(setupSheet && p.keyboard->focused() == setupSheet->first) << "the setup sheet lost the keyboard";
    ASSERT_TRUE(p.keyboard->press({returnKey}));
    EXPECT_TRUE(p.gone(setup)) << "Return on Cancel did not close the sheet";
    p.save(QStringLiteral("google-cancel-return"));
    // The login sheet has the keyboard again; Escape closes it, so the Return has been handled
    // whole, and whatever it stored written.
    ASSERT_TRUE(p.sheet(login));
    ASSERT_TRUE(p.keyboard->press({escape}));
    EXPECT_TRUE(p.gone(login));
    EXPECT_EQ(p.settings(), settings) << "Cancel wrote the settings";
    EXPECT_EQ(p.process.state(), QProcess::Running) << p.errors();
}

namespace {

enum : xcb_keysym_t { shift = 0xffe1, control = 0xffe3, down = 0xff54 };

// How many pixels of the two captures differ by more than a shade.
int differing(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += FocusRings::difference(a.pixel(x, y), b.pixel(x, y)) > 40;
    return count;
}

// A blinking text caret changes no more pixels than this.
constexpr int caret = 40;

// The capture of area once it shows a change from before (a key has been handled) and then holds
// still, a blinking caret aside; nothing when no change comes within ms.
std::optional<QImage> changedAndStill(XScreen& screen, const QRect& area, const QImage& before, int ms = 5 * minute)
{
    QImage last;
    const bool ready = QTest::qWaitFor(
        [&] {
            const QImage now = screen.grab(area);
            if (now.size() != before.size() || differing(now, before) <= caret)
                return false;
            // Still over a tenth of a second: whatever the key asked for has been painted.
            QTest::qWait(100);
            last = screen.grab(area);
            return differing(last, now) <= caret;
        },
        ms);
    return ready ? std::optional<QImage>(last) : std::nullopt;
}

// The ring a stop shows: of what its capture has that the captures of the stops on either side of
// it both lack, the largest hollow piece (beside it, a default button whose look follows the focus
// changes a filled face, a blinking caret a thin line), judged against what lies beside it there.
FocusRings::Ring ringAt(const QImage& before, const QImage& at, const QImage& after)
{
    const int w = at.width(), h = at.height();
    std::vector<char> changed(size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            changed[size_t(y * w + x)] = FocusRings::difference(at.pixel(x, y), before.pixel(x, y)) > 40
                && FocusRings::difference(at.pixel(x, y), after.pixel(x, y)) > 40;
    std::vector<QPoint> ring;
    for (int start = 0; start < w * h; ++start) {
        if (!changed[size_t(start)])
            continue;
        std::vector<QPoint> piece{QPoint(start % w, start / w)};
        changed[size_t(start)] = 0;
        QRect box;
        for (size_t i = 0; i < piece.size(); ++i) {
            const QPoint p = piece[i];
            box |= QRect(p, QSize(1, 1));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint q = p + QPoint(dx, dy);
                    if (q.x() >= 0 && q.y() >= 0 && q.x() < w && q.y() < h && changed[size_t(q.y() * w + q.x())]) {
                        changed[size_t(q.y() * w + q.x())] = 0;
                        piece.push_back(q);
                    }
                }
        }
        const bool hollow = box.width() >= 6 && box.height() >= 6 && qsizetype(piece.size()) * 2 < qsizetype(box.width()) * box.height();
        if (hollow && piece.size() > ring.size())
            ring = std::move(piece);
    }
    // Pixels of the ring's colour right beside it are part of what the eye sees as the ring (the
    // outline a default button has with the focus or without it, which the ring covers).
    std::vector<QRgb> colours;
    for (const QPoint p : ring)
        colours.push_back(at.pixel(p));
    const QRgb colour = Ink::commonColour(colours).rgb();
    std::vector<char> inRing(size_t(w * h), 0);
    for (const QPoint p : ring)
        inRing[size_t(p.y() * w + p.x())] = 1;
    for (const QPoint p : std::vector<QPoint>(ring))
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                if (q.x() >= 0 && q.y() >= 0 && q.x() < w && q.y() < h && !inRing[size_t(q.y() * w + q.x())]
                    && FocusRings::difference(at.pixel(q), colour) <= 24) {
                    inRing[size_t(q.y() * w + q.x())] = 1;
                    ring.push_back(q);
                }
            }
    // The capture as the stop would show without its ring: those pixels alone changed.
    QImage plain = at;
    QRect box;
    for (const QPoint p : ring) {
        plain.setPixel(p, ~at.pixel(p) | 0xff000000);
        box |= QRect(p, QSize(1, 1));
    }
    return FocusRings::measure(at, plain, at, box);
}

// How many pixels of a capture are of the focus ring's colour.
int ringPixels(const QImage& shot, bool dark)
{
    const QRgb ringColour = FocusRing::colour(dark).rgb();
    int ringed = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ringed += FocusRings::difference(shot.pixel(x, y), ringColour) <= 16;
    return ringed;
}

// Starts the program in the light or dark look with five sounds on the Desktop and opens "Add
// Files" from the empty library; the dialog's place once it has the keyboard (its field shows the
// ring), or none.
std::optional<QRect> openAddFiles(Program& p, bool dark)
{
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // The dialog opens on the Desktop, where five sounds lie (a row picked by keys has some below it).
    QDir().mkpath(p.home.filePath(QStringLiteral("Desktop")));
    for (const char* name : {"door.wav", "rain.wav", "surf.wav", "thunder.wav", "wind.wav"}) {
        QFile sound(p.home.filePath(QStringLiteral("Desktop/") + QLatin1String(name)));
        if (!sound.open(QIODevice::WriteOnly))
            return std::nullopt;
    }
    if (!p.start("[General]\ntheme=aurora\nappearance=" + (dark ? QByteArray("Dark") : QByteArray("Light")) + "\n"))
        return std::nullopt;

    // The empty library's "Choose Files…", just under its tinted "Find Free Sounds" (the coloured
    // run's lower end; the symbol above the title is coloured too), opens Add Files.
    const QRect column(0, 70, 360, p.window.height() - 90);
    std::optional<QRect> find;
    if (!QTest::qWaitFor([&] { return (find = tintedRun(p.grab(), column, 16)).has_value(); }, 5 * minute))
        return std::nullopt;
    const QString title = QStringLiteral("Add Files");
    // Clicked again until the dialog shows (a click is lost while the window is still busy on a
    // loaded machine), each time where the button is by then.
    const bool opened = QTest::qWaitFor(
        [&] {
            if (const auto now = tintedRun(p.grab(), column, 16))
                find = now;
            p.keyboard->click(p.window.topLeft() + QPoint(find->center().x(), find->bottom() + 28));
            return QTest::qWaitFor([&] { return shown(*p.screen, title).has_value(); }, 10000);
        },
        5 * minute);
    if (!opened) {
        p.save(QStringLiteral("add-files-not-opened-") + look);
        return std::nullopt;
    }
    // Once the dialog is the active window its field shows the ring: keys sent before that may be
    // lost on a loaded machine.
    return p.sheet(title, [&](const QImage& shot) { return ringPixels(shot, dark) >= 600; });
}

class FileDialogRingProgram : public ::testing::TestWithParam<bool> {};

} // namespace

// Catches the file dialogs' faint focus where the user meets it: in the running program, "Add
// Files" is opened from the library, a sound picked by keys (so "Open" takes part), and Tab goes
// once round the dialog; each stop's capture shows a ring at 3:1, told from the captures of the
// stops on either side of it, in light and dark.
TEST_P(FileDialogRingProgram, AddFilesShowsTheRingAtEveryStop)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString look = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
    const QString title = QStringLiteral("Add Files");
    Program p;
    const std::optional<QRect> dialog = openAddFiles(p, GetParam());
    ASSERT_TRUE(dialog) << p.errors();

    // The keyboard is in the file name; Shift+Tab goes back to the files. Down goes to a sound
    // (pressed again while the folder is still being read) and Space picks it, so "Open" takes
    // part; where Down picked it already, Space changes nothing.
    QImage shot = p.screen->grab(*dialog);
    ASSERT_TRUE(p.keyboard->press({shift, tab}));
    std::optional<QImage> next = changedAndStill(*p.screen, *dialog, shot);
    ASSERT_TRUE(next);
    std::optional<QImage> moved;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p.keyboard->press({down}) && (moved = changedAndStill(*p.screen, *dialog, *next, 10000)); },
        5 * minute));
    ASSERT_TRUE(p.keyboard->press({space}));
    next = changedAndStill(*p.screen, *dialog, *moved, 10000);
    if (!next)
        next = moved;

    // Tab until a picture comes back: the stops from its first showing on are one round. (The
    // first pictures may not come back: the dialog's view buttons show the chosen view as pressed
    // only until the focus has passed them.)
    QList<QImage> stops{*next};
    qsizetype first = -1;
    for (int n = 0; n < 40 && first < 0; ++n) {
        ASSERT_TRUE(p.keyboard->press({tab}));
        next = changedAndStill(*p.screen, *dialog, stops.last());
        ASSERT_TRUE(next) << "Tab " << n + 1 << " changed nothing";
        for (qsizetype i = 0; i < stops.size() && first < 0; ++i)
            if (differing(*next, stops[i]) <= caret)
                first = i;
        if (first < 0)
            stops << *next;
    }
    ASSERT_GE(first, 0) << "Tab never came round";
    stops = stops.mid(first);
    EXPECT_GE(stops.size(), 10) << "the round has too few stops";
    QStringList failures;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        const QImage& at = stops[i];
        at.save(p.shots + QStringLiteral("/dialog-keys-add-files-%1-%2.png").arg(look).arg(i + 1, 2, 10, QLatin1Char('0')));
        const FocusRings::Ring ring
            = ringAt(stops[(i + stops.size() - 1) % stops.size()], at, stops[(i + 1) % stops.size()]);
        if (!ring.meetsThreeToOne())
            failures << QStringLiteral("stop %1 at %2,%3: %4")
                            .arg(i + 1)
                            .arg(ring.box.x())
                            .arg(ring.box.y())
                            .arg(QString::fromStdString(ring.describe()));
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    ASSERT_TRUE(p.keyboard->press({escape}));
    EXPECT_TRUE(p.gone(title));
    EXPECT_EQ(p.process.state(), QProcess::Running) << p.errors();
}

namespace {

// Whether area of a capture holds a straight horizontal run of at least 16 pixels of one colour,
// not the row's fill, that the other capture lacks there: the edge of a ring round a row's name
// (a name's letters make no such run).
bool ringEdgeIn(const QImage& shot, const QImage& other, const QRect& area)
{
    std::vector<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            colours.push_back(shot.pixel(x, y));
    const QRgb fill = Ink::commonColour(colours).rgb();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left() + 1; x <= area.right(); ++x) {
            const bool edge = FocusRings::difference(shot.pixel(x, y), other.pixel(x, y)) > 40
                && FocusRings::difference(shot.pixel(x, y), fill) > 40
                && FocusRings::difference(shot.pixel(x, y), shot.pixel(x - 1, y)) <= 16;
            run = edge ? run + 1 : 0;
            if (run >= 16)
                return true;
        }
    }
    return false;
}

// The lines of area where most of the capture's width took the tint (a selected row's fill) that
// the other capture lacks there, as the rectangle they span.
QRect tintedRows(const QImage& shot, const QImage& other, const QRect& area)
{
    QRect rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRect line;
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor c = shot.pixelColor(x, y);
                FocusRings::difference(c.rgb(), other.pixel(x, y)) > 40
                && std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90)
                line |= QRect(x, y, 1, 1);
        if (line.width() >= shot.width() / 2)
            rows |= line;
    }
    return rows;
}

} // namespace

// Catches the second ring after a click in the file dialog's list, and the current row that
// Ctrl+Down moved after the click without a mark: a row picked by keys shows the ring round its
// name beside the list's ring, as before; the same row clicked shows the list's ring alone (no
// ring round its name); Ctrl+Down then rings the next row, and Ctrl+Space picks that one, in
// light and dark.
TEST_P(FileDialogRingProgram, AClickedRowShowsOneRing)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString look = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
    Program p;
    const std::optional<QRect> dialog = openAddFiles(p, GetParam());
    ASSERT_TRUE(dialog) << p.errors();

    // Shift+Tab to the files and Down to a sound: the row is what Down changed to the tint.
    QImage shot = p.screen->grab(*dialog);
    ASSERT_TRUE(p.keyboard->press({shift, tab}));
    std::optional<QImage> inList = changedAndStill(*p.screen, *dialog, shot);
    ASSERT_TRUE(inList);
    std::optional<QImage> byKeys;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p.keyboard->press({down}) && (byKeys = changedAndStill(*p.screen, *dialog, *inList, 10000)); },
        5 * minute));
    // (Lines where most of the list's width changed: a default button may change its look too.)
    const QRect row = tintedRows(*byKeys, *inList, byKeys->rect());
    ASSERT_FALSE(row.isEmpty());
    byKeys->save(p.shots + QStringLiteral("/dialog-keys-row-by-keys-") + look + QStringLiteral(".png"));

    // Tab away (the list's ring goes), then a click on the row.
    ASSERT_TRUE(p.keyboard->press({tab}));
    std::optional<QImage> away = changedAndStill(*p.screen, *dialog, *byKeys);
    ASSERT_TRUE(away);
    p.keyboard->click(dialog->topLeft() + row.center());
    std::optional<QImage> clicked = changedAndStill(*p.screen, *dialog, *away);
    ASSERT_TRUE(clicked);
    clicked->save(p.shots + QStringLiteral("/dialog-keys-row-clicked-") + look + QStringLiteral(".png"));

    EXPECT_GE(ringPixels(*clicked, GetParam()), 600) << "the list shows no ring after the click";
    EXPECT_TRUE(ringEdgeIn(*byKeys, *clicked, row)) << "the row picked by keys shows no ring round its name";
    EXPECT_FALSE(ringEdgeIn(*clicked, *byKeys, row)) << "the clicked row shows a ring round its name";

    // Ctrl+Down after the click moves the current row to the next sound, which shows its ring
    // there; Ctrl+Space then picks that row, the one the ring showed, beside the clicked one.
    const QRect next = row.translated(0, row.height()).adjusted(0, -2, 0, 2);
    ASSERT_TRUE(p.keyboard->press({control, down}));
    std::optional<QImage> moved = changedAndStill(*p.screen, *dialog, *clicked);
    ASSERT_TRUE(moved) << "Ctrl+Down changed nothing";
    moved->save(p.shots + QStringLiteral("/dialog-keys-row-ctrl-down-") + look + QStringLiteral(".png"));
    EXPECT_TRUE(ringEdgeIn(*moved, *clicked, next)) << "the row Ctrl+Down moved to shows no ring";
    ASSERT_TRUE(p.keyboard->press({control, space}));
    std::optional<QImage> picked = changedAndStill(*p.screen, *dialog, *moved);
    ASSERT_TRUE(picked) << "Ctrl+Space changed nothing";
    picked->save(p.shots + QStringLiteral("/dialog-keys-row-ctrl-space-") + look + QStringLiteral(".png"));
    EXPECT_GE(tintedRows(*picked, *moved, next).height(), row.height() / 2) << "Ctrl+Space did not pick the ringed row";
    ASSERT_TRUE(p.keyboard->press({escape}));
    EXPECT_TRUE(p.gone(QStringLiteral("Add Files")));
}

INSTANTIATE_TEST_SUITE_P(Program, FileDialogRingProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Dark" : "Light"; });
