// The real program asked to end while it works on a long sound: the editor opening it, the Studio's
// Share making its mix, Add to My Library of the mix, and the editor's Save to exporting it. Driven by the pointer and
// the keys through the X server's test extension, ended by Ctrl+Q, by the main window's close (as
// a window manager asks for it) or by a signal, and judged by how long it takes to end and by what
// it leaves on disk.
#include "Views/Program/FakeInput.h"
#include "Views/Program/Keyboard.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <numbers>

namespace {

constexpr int minute = 60000;
// The end takes 2 to 3 s here, on a quiet machine and under 16 busy loops alike: the bound only
// tells a program that waits for its work (a minute and more under load) from one that stops it.
constexpr int endBoundMs = 20000;
// A quarter of an hour of sound: its mix and its export take many seconds on any machine, so the
// work is under way when the quit comes, however fast the quit follows the first sign of it.
constexpr int soundSeconds = 900;
constexpr int rate = 48000;

enum : xcb_keysym_t { controlKey = 0xffe3, qKey = 0x71 };

enum class Work {
    open,   // the editor opening the sound at the start: decoding it for playback, analysing it
    share,  // the Studio's Share…: the mix made into a share folder of the private temporary folder
    addMix, // the Studio's Add to My Library: the mix made, then imported
    saveTo, // the editor's Save to: the sound exported into the save folder (the home folder)
};
enum class Quit { ctrlQ, windowClosed, sigterm, sigint, sighup };

struct Case {
    const char* name;
    Work work;
    Quit quit;
};

// A 16-bit WAV of a 480 Hz tone (one period is exactly 100 frames) in every channel, written a
// second at a time.
bool writeTone(const QString& path, int seconds, int channels)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 frameBytes = quint32(channels) * 2;
    const quint32 dataBytes = quint32(seconds) * rate * frameBytes;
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
    put(quint32(channels), 2);
    put(rate, 4);
    put(rate * frameBytes, 4);
    put(frameBytes, 2);
    put(16, 2);
    header.append("data");
    put(dataBytes, 4);
    QByteArray second(qsizetype(rate) * frameBytes, Qt::Uninitialized);
    for (int i = 0; i < rate; ++i) {
        const auto sample = qint16(std::lround(0.4 * 32767 * std::sin(2 * std::numbers::pi * (i % 100) / 100.0)));
        for (int c = 0; c < channels; ++c) {
            second[(i * channels + c) * 2] = char(sample & 0xff);
            second[(i * channels + c) * 2 + 1] = char((sample >> 8) & 0xff);
        }
    }
    if (file.write(header) != header.size())
        return false;
    for (int s = 0; s < seconds; ++s)
        if (file.write(second) != second.size())
            return false;
    return true;
}

// Every name under folder, hidden ones too, relative to it and sorted.
QStringList everything(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// Whether a name in folder (not below it) matches the pattern.
bool holds(const QString& folder, const QString& pattern)
{
    return !QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

// The program over a library of one long sound, on a display of its own.
struct Session {
    Xvfb x;
    QTemporaryDir home;
    QString library;
    QString sound;
    QProcess program;
    std::unique_ptr<XScreen> screen;
    std::unique_ptr<Keyboard> keyboard;
    QRect window;
    xcb_window_t main = XCB_NONE;

    // Opened with a sound of `channels` channels, which the editor starts opening at once.
    bool start(int channels)
    {
        if (!x.start())
            return false;
        screen = std::make_unique<XScreen>(x.display());
        keyboard = std::make_unique<Keyboard>(*screen);
        if (!keyboard->ready())
            return false;
        library = home.filePath(QStringLiteral("data/Vantorell/Library"));
        const QString id = QStringLiteral("5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35");
        sound = id + QStringLiteral(".wav");
        if (!QDir().mkpath(library) || !writeTone(QDir(library).filePath(sound), soundSeconds, channels))
            return false;
        const QJsonObject record{{"id", id},
                                 {"name", "Long tone"},
                                 {"fileName", sound},
                                 {"duration", soundSeconds},
                                 {"tags", QJsonArray{"tone"}},
                                 {"descriptors", QJsonArray()},
                                 {"origin", "imported"},
                                 {"createdAt", 800000000}};
        QFile index(QDir(library).filePath(QStringLiteral("index.json")));
        const QByteArray text = QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact);
        if (!index.open(QIODevice::WriteOnly) || index.write(text) != text.size())
            return false;
        index.close();

        if (!startListed(program, privateEnvironment(home.path(), x.display()), home.filePath(QStringLiteral("errors.txt"))))
            return false;
        const std::optional<QRect> found = screen->largestWindow();
        if (!found)
            return false;
        window = *found;
        for (const auto& [w, rect] : screen->windows())
            if (rect == window)
                main = w;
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
                .save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + QStringLiteral("/quit-mid-work-") + QLatin1String(step)
                      + QStringLiteral(".png"));
        return textOf(home.filePath(QStringLiteral("errors.txt")));
    }
    bool running() const { return program.state() == QProcess::Running; }

    // Bytes the program has read through read calls so far (its reads of the sound among them).
    qint64 bytesRead() const
    {
        QFile io(QStringLiteral("/proc/%1/io").arg(program.processId()));
        if (!io.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        return 0;
    }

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
        // The page grows as the sound's analysis comes in: the wheel turns until the row shows.
        const QRect bottom(window.left(), window.bottom() - 90, window.width(), 90);
        std::optional<QRect> add;
        waitUntil([&] {
            scrollDown(window.topLeft() + QPoint(window.width() * 3 / 5, window.height() * 3 / 5), 10);
            return !running() || (add = tintedRun(screen->grab(screen->rect()), bottom, 20)).has_value();
        }, 5 * minute, 200);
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

    // Asks the main window to close, as a window manager does when its close button is pressed.
    void closeMainWindow()
    {
        const auto atom = [this](const char* name) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                screen->connection(), xcb_intern_atom(screen->connection(), 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return found;
        };
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = main;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(screen->connection(), 0, main, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        keyboard->focused();
    }

    void quit(Quit how)
    {
        switch (how) {
        case Quit::ctrlQ:
            keyboard->press({controlKey, qKey});
            return;
        case Quit::windowClosed:
            closeMainWindow();
            return;
        case Quit::sigterm:
            ::kill(pid_t(program.processId()), SIGTERM);
            return;
        case Quit::sigint:
            ::kill(pid_t(program.processId()), SIGINT);
            return;
        case Quit::sighup:
            ::kill(pid_t(program.processId()), SIGHUP);
            return;
        }
    }
};

class QuitMidWork : public ::testing::TestWithParam<Case> {};

// Catches a quit that waits for the long work, or is not taken at all, and one that leaves what
// the work was writing: the work is started by the pointer and the quit comes once it is under way
// (the share folder made, a part file written); the program ends within the bound, as asked (status
// 0), and leaves no part file, no render, no share folder, no saved or imported sound, and the
// library as it was.
TEST_P(QuitMidWork, EndsWithinSecondsAndLeavesNothingOfTheWork)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const Case c = GetParam();
    Session s;
    // The sound opened is stereo (a quarter of an hour is 350 MB as the player holds it); the mix
    // and the export take a mono one.
    ASSERT_TRUE(s.start(c.work == Work::open ? 2 : 1)) << s.failed("start");
    const QString privateFolder = s.home.filePath(QStringLiteral("runtime/vantorell"));
    const qint64 soundBytes = qint64(soundSeconds) * rate * 2 * (c.work == Work::open ? 2 : 1);

    const std::optional<QRect> add = c.work == Work::open ? std::optional(QRect()) : s.editorActions();
    ASSERT_TRUE(add) << "no action row in the editor\n" << s.failed("editor");
    if (c.work == Work::open) {
        // Nothing to press: the editor opens the library's one sound at the start. The window
        // takes the keys, as one a window manager raised does.
        s.keyboard->focus(s.main);
    } else if (c.work == Work::saveTo) {
        s.keyboard->click(QPoint(add->right() + 12 + add->width() / 2, add->center().y()));
    } else {
        // Studio: the sound goes onto the timeline and the Studio shows, with Share enabled (the
        // one wide tinted button of its toolbar's right half).
        s.keyboard->click(QPoint(add->right() + 12 + add->width() + 12 + 30, add->center().y()));
        const QRect toolbar(s.window.center().x(), s.window.top() + 58, s.window.width() / 2, 36);
        const std::optional<QRect> share = s.waitForTinted(toolbar, 10);
        ASSERT_TRUE(share) << "the Studio's Share is not shown\n" << s.failed("studio");
        s.keyboard->click(share->center());
        // The panel below it: "Add to My Library" is its prominent button, "Share…" right below.
        const QRect panel(share->center().x() - 200, share->bottom() + 250, 400, s.screen->rect().height());
        const std::optional<QRect> addMix = s.waitForTinted(panel & s.screen->rect(), 10);
        ASSERT_TRUE(addMix) << "the Share panel is not shown\n" << s.failed("panel");
        if (c.work == Work::addMix)
            s.keyboard->click(addMix->center());
        else
            s.keyboard->click(QPoint(addMix->center().x(), addMix->bottom() + 8 + addMix->height() / 2));
    }

    // Under way: the sound is being read, three quarters of the way (its decoding for playback and
    // its analysis each read it once, the program a few megabytes besides; this late rather than at
    // once, as a quit in the program's first moments ends more slowly under load whatever it
    // opens), the share folder is made before the mix,
    // and a part file is there while a file is written (the render of the mix in the private
    // folder, the export beside its target).
    const auto underWay = [&] {
        switch (c.work) {
        case Work::open:
            return s.bytesRead() >= soundBytes * 3 / 2;
        case Work::share:
            return holds(privateFolder, QStringLiteral("VantorellShare-*"));
        case Work::addMix:
            return holds(privateFolder, QStringLiteral(".*.part"));
        case Work::saveTo:
            return holds(s.home.path(), QStringLiteral(".*.part"));
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return underWay() || !s.running(); }, 5 * minute, 5) && s.running())
        << "the work did not start\n" << s.failed("work");

    QElapsedTimer ending;
    ending.start();
    s.quit(c.quit);
    const bool ended = s.program.waitForFinished(endBoundMs);
    RecordProperty("endMs", int(ending.elapsed()));
    ASSERT_TRUE(ended) << "still running " << endBoundMs / 1000 << " s after the quit\n" << s.failed("end");
    EXPECT_EQ(s.program.exitStatus(), QProcess::NormalExit) << s.failed("end");
    EXPECT_EQ(s.program.exitCode(), 0) << s.failed("end");

    const QStringList left = everything(s.home.path());
    EXPECT_TRUE(left.filter(QStringLiteral(".part")).isEmpty()) << left.join(u'\n').toStdString();
    EXPECT_EQ(everything(s.home.filePath(QStringLiteral("runtime"))), QStringList()) << "left in the private folder";
    EXPECT_EQ(everything(s.home.filePath(QStringLiteral("tmp"))), QStringList());
    EXPECT_EQ(QDir(s.home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"cache", "config", "data", "errors.txt", "runtime", "tmp"}))
        << "a saved sound or its temporary file is left";
    EXPECT_EQ(everything(s.library), QStringList({s.sound, QStringLiteral("index.json")})) << "the library changed";
    QFile index(QDir(s.library).filePath(QStringLiteral("index.json")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(index.readAll()).array().size(), 1) << "a sound was added to the library";
}

const Case cases[] = {
    {"OpenCtrlQ", Work::open, Quit::ctrlQ},
    {"OpenSigterm", Work::open, Quit::sigterm},
    {"ShareCtrlQ", Work::share, Quit::ctrlQ},
    {"ShareWindowClosed", Work::share, Quit::windowClosed},
    {"ShareSigterm", Work::share, Quit::sigterm},
    {"ShareSigint", Work::share, Quit::sigint},
    {"AddMixToLibrarySighup", Work::addMix, Quit::sighup},
    {"SaveToCtrlQ", Work::saveTo, Quit::ctrlQ},
    {"SaveToSigterm", Work::saveTo, Quit::sigterm},
};

INSTANTIATE_TEST_SUITE_P(Program, QuitMidWork, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
