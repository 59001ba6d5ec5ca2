// The real program asked to end while it works on a long sound: the Studio's Share making its mix,
// Add to My Library of the mix, and the editor's Save to exporting it. Driven by the pointer and
// the keys through the X server's test extension, ended by Ctrl+Q, by the main window's close (as
// a window manager asks for it) or by a signal, and judged by how long it takes to end and by what
// it leaves on disk.
#include "Views/Program/StudioSession.h"
#include "Views/Program/ProcessorTime.h"
#include "support/HeldStill.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>

namespace {

using namespace StudioProgram;

// How much processor time the end of a quit mid-work may use: twice that of an ordinary quit of the
// same program in the same run, and a second and a half on top. The end stops the work a block
// later (the sanitizer's bookkeeping of the mix's buffers of hundreds of megabytes costs up to a
// second and a half of it), where a program that waits for its work uses the rest of it: many
// seconds of processor for a quarter of an hour of sound. Processor time, which a loaded machine
// does not stretch as it stretches the time on the wall: a bound of 20 s on the wall held on a quiet
// machine and failed every case at a load of 60 and more.
constexpr int endTimesOrdinary = 2;
constexpr qint64 endTicksAbove = 150;

enum : xcb_keysym_t { controlKey = 0xffe3, qKey = 0x71 };

enum class Work {
    share,  // the Studio's Share…: the mix made into a share folder of the private temporary folder
    addMix, // the Studio's Add to My Library: the mix made, then imported
    saveTo, // the editor's Save to: the sound exported into the save folder (the home folder)
};
enum class Quit { ctrlQ, windowClosed, sigterm, sigint, sighup };

// When the quit comes: once the work is under way, or in the same moment as the click that starts
// it (both queued while the program is held still, then let go).
enum class When { underWay, withTheClick };

struct Case {
    const char* name;
    Work work;
    Quit quit;
    When when = When::underWay;
};

// The program asked to end as the user or the system does.
struct QuitSession : Session {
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
            signalProcess(program.processId(), SIGTERM);
            return;
        case Quit::sigint:
            signalProcess(program.processId(), SIGINT);
            return;
        case Quit::sighup:
            signalProcess(program.processId(), SIGHUP);
            return;
        }
    }
};

class QuitMidWork : public ::testing::TestWithParam<Case> {};

// Catches a quit that waits for the long work, or is not taken at all, and one that leaves what
// the work was writing: the work is started by the pointer and the quit comes once it is under way
// (the share folder made, a part file written); the program ends within the bound, as asked (status
// 0), and leaves no part file, no render, no share folder, no saved or imported sound, and the
// library as it was. And catches a signal's quit taken only after what the program had queued
// when it came (the save finished meanwhile is kept, where a key's quit in its place ends it):
// the program is held still, the click that starts the work and the quit both come, and it is let
// go, so that they meet in the same moment whatever the machine's load.
TEST_P(QuitMidWork, EndsWithinSecondsAndLeavesNothingOfTheWork)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const Case c = GetParam();
    QuitSession s;
    inOwnProcessGroup(s.program);
    ASSERT_TRUE(s.start()) << s.failed("start");
    const QString privateFolder = QDir(s.home).filePath(QStringLiteral("runtime/vantorell"));

    const std::optional<QRect> add = s.editorActions();
    ASSERT_TRUE(add) << "no action row in the editor\n" << s.failed("editor");
    QPoint start(add->right() + 12 + add->width() / 2, add->center().y());
    if (c.work != Work::saveTo) {
        // Studio, then its Share panel.
        const std::optional<QRect> addMix = s.sharePanel(*add);
        ASSERT_TRUE(addMix) << "the Studio's Share panel is not shown\n" << s.failed("panel");
        start = c.work == Work::addMix ? addMix->center() : shareButton(*addMix);
    }
    const pid_t pid = pid_t(s.program.processId());
    QElapsedTimer ending;
    if (c.when == When::withTheClick) {
        ASSERT_TRUE(heldStill(pid)) << s.failed("held");
        s.keyboard->click(start);
        ending.start();
        s.quit(c.quit);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
    } else {
        s.keyboard->click(start);
    }

    // Under way: the share folder is made before the mix, and a part file is there while a file
    // is written (the render of the mix in the private folder, the export beside its target).
    const auto underWay = [&] {
        switch (c.work) {
        case Work::share:
            return holds(privateFolder, QStringLiteral("VantorellShare-*"));
        case Work::addMix:
            return holds(privateFolder, QStringLiteral(".*.part"));
        case Work::saveTo:
            return holds(s.home, QStringLiteral(".*.part"));
        }
        return false;
    };
    if (c.when == When::underWay) {
        ASSERT_TRUE(waitUntil([&] { return underWay() || !s.running(); }, 5 * minute, 5) && s.running())
            << "the work did not start\n" << s.failed("work");
        ending.start();
        s.quit(c.quit);
    }
    // The processor time of the end; the long bound on the wall only ends a stuck test.
    const qint64 endTicks = ProcessorTime::ticksUntil(s.program);
    RecordProperty("endMs", int(ending.elapsed()));
    ASSERT_EQ(s.program.state(), QProcess::NotRunning) << "still running 5 minutes after the quit\n" << s.failed("end");
    EXPECT_EQ(s.program.exitStatus(), QProcess::NormalExit) << s.failed("end");
    EXPECT_EQ(s.program.exitCode(), 0) << s.failed("end");

    const QStringList left = everything(s.home);
    EXPECT_TRUE(left.filter(QStringLiteral(".part")).isEmpty()) << left.join(u'\n').toStdString();
    EXPECT_EQ(everything(QDir(s.home).filePath(QStringLiteral("runtime"))), QStringList()) << "left in the private folder";
    EXPECT_EQ(everything(QDir(s.home).filePath(QStringLiteral("tmp"))), QStringList());
    const QStringList top = QDir(s.home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(top, QStringList({"cache", "config", "data", "errors.txt", "runtime", "tmp"}))
        << "a saved sound or its temporary file is left: " << top.join(u' ').toStdString();
    EXPECT_EQ(everything(s.library), QStringList({s.sound, QStringLiteral("index.json")})) << "the library changed";
    QFile index(QDir(s.library).filePath(QStringLiteral("index.json")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(index.readAll()).array().size(), 1) << "a sound was added to the library";

    // The measure: the next start, at rest in the editor as before the work, ended by Ctrl+Q.
    ASSERT_TRUE(s.launch(QStringLiteral("errors-again.txt"))) << s.failed("start-again");
    ASSERT_TRUE(s.editorActions()) << "no action row in the editor at the next start\n" << s.failed("editor-again");
    s.keyboard->focus(s.main);
    s.keyboard->press({controlKey, qKey});
    const qint64 ordinary = ProcessorTime::ticksUntil(s.program);
    ASSERT_EQ(s.program.state(), QProcess::NotRunning) << "the next start did not end on Ctrl+Q\n" << s.failed("quit-again");
    EXPECT_EQ(s.program.exitCode(), 0) << s.failed("quit-again");
    std::cout << c.name << ": the end took " << endTicks << " ticks of processor time, an ordinary quit " << ordinary << std::endl;
    EXPECT_LT(endTicks, endTimesOrdinary * ordinary + endTicksAbove)
        << "the quit waited for the work: " << endTicks << " ticks of processor time against an ordinary quit's "
        << ordinary;
}

const Case cases[] = {
    {"ShareCtrlQ", Work::share, Quit::ctrlQ},
    {"ShareWindowClosed", Work::share, Quit::windowClosed},
    {"ShareSigterm", Work::share, Quit::sigterm},
    {"ShareSigint", Work::share, Quit::sigint},
    {"AddMixToLibrarySighup", Work::addMix, Quit::sighup},
    {"SaveToCtrlQ", Work::saveTo, Quit::ctrlQ},
    {"SaveToSigterm", Work::saveTo, Quit::sigterm},
    {"SaveToSigtermWithTheClick", Work::saveTo, Quit::sigterm, When::withTheClick},
    {"SaveToSighupWithTheClick", Work::saveTo, Quit::sighup, When::withTheClick},
    {"AddMixToLibrarySigintWithTheClick", Work::addMix, Quit::sigint, When::withTheClick},
};

INSTANTIATE_TEST_SUITE_P(Program, QuitMidWork, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
