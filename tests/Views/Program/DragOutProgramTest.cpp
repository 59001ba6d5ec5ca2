// Sounds dragged out of the real program onto another program's window, as onto a video editor's
// timeline: the pointer driven through the X server's test extension, the drop taken by a small
// program that prints the files it got and links them where they lie. Judged by what is on disk
// across quits and starts, and with a second copy of the program starting meanwhile.
#include "Views/Program/DragOutSession.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sys/resource.h>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>

// Catches a start that empties the drag folders, which took away the files a video editor's
// project links (a real drag of "Long tone" was gone after the next start), or follows a link
// there to the user's own folder; and a drag that hands a new copy each time. The library's sound
// and two chosen parts with Reverse on are dragged onto another program's window; the program is
// quit and started again: each handed file is where it was handed, byte for byte, and the same
// drags hand the same files.
TEST(DragOutProgram, HandedFilesOutliveTheProgramAndTheSameDragsHandThemAgain)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    Session s;
    ASSERT_TRUE(s.prepare());
    const QString projects = s.home.filePath(QStringLiteral("Projects"));
    ASSERT_TRUE(QDir().mkpath(projects + QStringLiteral("/Takes")) && QDir().mkpath(s.home.filePath(QStringLiteral("cache/Vantorell"))));
    QFile(projects + QStringLiteral("/score.wav")).open(QIODevice::WriteOnly);
    QFile(projects + QStringLiteral("/Takes/take 1.wav")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(projects, s.home.filePath(QStringLiteral("cache/Vantorell/Drag"))));
    const QStringList projectFiles = everything(projects);

    DropTarget target;
    ASSERT_TRUE(target.start(s.x.display(), QRect(1185, 100, 90, 600)));
    std::optional<Dragged> first;
    {
        QProcess program;
        const auto killed = killedAtEnd(program);
        ASSERT_TRUE(s.start(program)) << s.failed("start");
        std::string failed;
        first = dragSoundAndParts(s, program, target, &failed);
        ASSERT_TRUE(first) << failed;
        ASSERT_TRUE(s.quit(program)) << s.failed("first-quit");
    }
    const QString dragged = s.home.filePath(QStringLiteral("data/Vantorell/Dragged"));
    EXPECT_EQ(QFileInfo(first->files[0]).fileName(), QStringLiteral("Long tone.wav"));
    EXPECT_EQ(first->bytes[0], bursts()) << "the sound's own bytes";
    for (qsizetype i = 0; i < first->files.size(); ++i) {
        EXPECT_TRUE(first->files[i].startsWith(dragged + u'/')) << first->files[i].toStdString();
        EXPECT_GT(first->bytes[i].size(), 44) << first->files[i].toStdString();
    }
    EXPECT_EQ(QSet<QString>(first->files.begin(), first->files.end()).size(), 3);

    QProcess program;
    const auto killed = killedAtEnd(program);
    ASSERT_TRUE(s.start(program)) << s.failed("second-start");
    for (qsizetype i = 0; i < first->files.size(); ++i)
        EXPECT_EQ(bytesOf(first->files[i]), first->bytes[i]) << "after the start: " << first->files[i].toStdString();
    std::string failed;
    const std::optional<Dragged> again = dragSoundAndParts(s, program, target, &failed);
    ASSERT_TRUE(again) << failed;
    EXPECT_EQ(again->files, first->files) << "the same drags hand the same files";
    EXPECT_EQ(again->bytes, first->bytes);
    ASSERT_TRUE(s.quit(program)) << s.failed("second-quit");
    for (qsizetype i = 0; i < first->files.size(); ++i)
        EXPECT_EQ(bytesOf(first->files[i]), first->bytes[i]) << "after the quit: " << first->files[i].toStdString();
    // A folder, a file and the record of what was written there for each, and nothing else (no
    // copy, no temporary file).
    EXPECT_EQ(everything(dragged).size(), 9) << everything(dragged).join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(s.home.filePath(QStringLiteral("cache/Vantorell/Drag"))).isSymLink());
    EXPECT_EQ(everything(projects), projectFiles) << "a start removed files through the link";
    s.shot("done");
}

// Catches a start that removes the file another running copy has just handed to a drag still in
// progress, and one that removes what an earlier version handed out: the first copy's drag is
// held over the target while a second copy starts, then dropped.
TEST(DragOutProgram, ASecondCopyLeavesTheFileOfADragInProgress)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Session s;
    ASSERT_TRUE(s.prepare());
    const QString earlier = s.home.filePath(QStringLiteral("cache/Vantorell/Drag/5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35/Long tone.wav"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(earlier).path()));
    QFile earlierFile(earlier);
    ASSERT_TRUE(earlierFile.open(QIODevice::WriteOnly) && earlierFile.write(bursts()) > 0);
    earlierFile.close();
    const QString dragged = s.home.filePath(QStringLiteral("data/Vantorell/Dragged"));

    DropTarget target;
    ASSERT_TRUE(target.start(s.x.display(), QRect(1185, 100, 90, 600)));
    QProcess first;
    const auto firstKilled = killedAtEnd(first);
    ASSERT_TRUE(s.start(first)) << s.failed("start");
    const std::optional<QRect> row = s.libraryRow();
    ASSERT_TRUE(row) << s.failed("row");

    QProcess second;
    const auto secondKilled = killedAtEnd(second);
    QStringList heldFiles;
    bool secondListed = false;
    const QStringList dropped = s.dragTo(target, row->center(), [&] {
        heldFiles = everything(dragged).filter(QStringLiteral(".wav"));
        secondListed = s.start(second, QStringLiteral("second-errors.txt"));
    });
    ASSERT_EQ(heldFiles.size(), 1) << "the drag in progress has handed its file\n" << s.failed("held");
    EXPECT_TRUE(secondListed) << textOf(s.home.filePath(QStringLiteral("second-errors.txt")));
    ASSERT_EQ(dropped.size(), 1) << target.lines() << s.failed("drop");
    EXPECT_EQ(dropped[0], QDir(dragged).filePath(heldFiles[0]));
    EXPECT_EQ(bytesOf(dropped[0]), bursts()) << "the second copy's start took the file of the first copy's drag";
    EXPECT_EQ(bytesOf(earlier), bursts()) << "a start removed what an earlier version handed out";
    // The second copy ends by a signal, as at the session's end: its window lies over the first's.
    second.terminate();
    EXPECT_TRUE(second.waitForFinished(5 * minute) && second.exitCode() == 0)
        << "state " << int(second.state()) << ", exit code " << second.exitCode() << "\n"
        << textOf(s.home.filePath(QStringLiteral("second-errors.txt"))) << s.failed("second-end");
    EXPECT_TRUE(s.quit(first)) << s.failed("first-quit");
    EXPECT_EQ(bytesOf(dropped[0]), bursts()) << "a quit took a handed file";
    EXPECT_EQ(bytesOf(earlier), bursts());
}


// Catches a drag that hands the earlier copy of a library sound an outside editor rewrote in
// place since (same size, its time kept: the project got the earlier tone while the program
// played the new one), and one that hands again a handed file changed since (the video editor's
// destructive edit of the linked clip, an emptied file, reached the next project as the library's
// sound). Real drags onto another program's window, across a quit and a start; each changed file
// stays as it is.
TEST(DragOutProgram, ADragHandsTheSoundAsTheLibraryHoldsItNow)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Session s;
    ASSERT_TRUE(s.prepare());
    const QString sound = QDir(s.library).filePath(QStringLiteral("5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35.wav"));
    DropTarget target;
    ASSERT_TRUE(target.start(s.x.display(), QRect(1185, 100, 90, 600)));
    QString first;
    {
        QProcess program;
        const auto killed = killedAtEnd(program);
        ASSERT_TRUE(s.start(program)) << s.failed("start");
        const std::optional<QRect> row = s.libraryRow();
        ASSERT_TRUE(row) << s.failed("row");
        const QStringList dropped = s.dragTo(target, row->center());
        ASSERT_EQ(dropped.size(), 1) << target.lines() << s.failed("first-drag");
        first = dropped[0];
        EXPECT_EQ(bytesOf(first), bursts());
        ASSERT_TRUE(s.quit(program)) << s.failed("first-quit");
    }

    // Another tone of the same length, saved over the library's file in place.
    const QByteArray other = bursts(50);
    ASSERT_EQ(other.size(), bursts().size());
    ASSERT_NE(other, bursts());
    ASSERT_TRUE(rewriteInPlace(sound, other));
    QProcess program;
    const auto killed = killedAtEnd(program);
    ASSERT_TRUE(s.start(program)) << s.failed("second-start");
    const std::optional<QRect> row = s.libraryRow();
    ASSERT_TRUE(row) << s.failed("second-row");
    const QStringList second = s.dragTo(target, row->center());
    ASSERT_EQ(second.size(), 1) << target.lines() << s.failed("second-drag");
    EXPECT_NE(QFileInfo(second[0]).path(), QFileInfo(first).path()) << "the earlier copy handed for a changed sound";
    EXPECT_EQ(QFileInfo(second[0]).fileName(), QStringLiteral("Long tone.wav"));
    EXPECT_EQ(bytesOf(second[0]), other);
    EXPECT_EQ(bytesOf(first), bursts()) << "the earlier copy changed";

    // The handed file emptied by another program: the next drag hands a fresh copy beside it.
    QFile emptied(second[0]);
    ASSERT_TRUE(emptied.open(QIODevice::WriteOnly));
    emptied.close();
    const QStringList third = s.dragTo(target, row->center());
    ASSERT_EQ(third.size(), 1) << target.lines() << s.failed("third-drag");
    EXPECT_EQ(third[0], QFileInfo(second[0]).dir().filePath(QStringLiteral("Long tone 2.wav")));
    EXPECT_EQ(bytesOf(third[0]), other);
    const QStringList fourth = s.dragTo(target, row->center());
    EXPECT_EQ(fourth, third) << target.lines() << "a copy unchanged since is handed again";
    ASSERT_TRUE(s.quit(program)) << s.failed("second-quit");
    EXPECT_EQ(QFileInfo(second[0]).size(), 0) << "the changed file was written over";
    EXPECT_EQ(bytesOf(first), bursts());
    EXPECT_EQ(bytesOf(third[0]), other);
    s.shot("changed");
}

// Catches a drag that hands the library's own file where its copy cannot be made (a delete from
// the library would take the project's file with it), and one that says nothing: under a
// file-size limit below the sound, the row's drag onto the target starts none, the target gets
// nothing, nothing is left in the drag folder, and the window says why (judged by the capture
// "drag-out-size-limit.png").
TEST(DragOutProgram, ACopyPastTheFileSizeLimitIsSaidAndNothingIsDropped)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Session s;
    ASSERT_TRUE(s.prepare());
    DropTarget target;
    ASSERT_TRUE(target.start(s.x.display(), QRect(1185, 100, 90, 600)));
    QProcess program;
    const auto killed = killedAtEnd(program);
    // Far below the sound's 576 KB; the settings and the index still fit.
    program.setChildProcessModifier([] {
        const rlimit cap{200000, 200000};
        ::setrlimit(RLIMIT_FSIZE, &cap);
    });
    ASSERT_TRUE(s.start(program)) << s.failed("start");
    const std::optional<QRect> row = s.libraryRow();
    ASSERT_TRUE(row) << s.failed("row");
    const QImage before = s.screen->grab(s.screen->rect());

    s.moveTo(row->center());
    FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_PRESS, 1);
    for (int step = 1; step <= 20; ++step)
        s.moveTo(row->center() + (target.rect.center() - row->center()) * step / 20);
    // The window shows what it says once it has said it: the screen changes and comes to rest.
    QImage last;
    ASSERT_TRUE(waitUntil([&] {
        s.moveTo(target.rect.center());
        const QImage now = s.screen->grab(s.screen->rect());
        return now != before && std::exchange(last, now) == now;
    }, 5 * minute, 500)) << s.failed("notice");
    s.shot("size-limit");
    FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_RELEASE, 1);
    s.keyboard->focused();
    EXPECT_FALSE(target.said("enter", 2000)) << "a drag started: " << target.lines();
    EXPECT_TRUE(target.takeFiles().isEmpty());
    const QString dragged = s.home.filePath(QStringLiteral("data/Vantorell/Dragged"));
    QStringList files;
    for (QDirIterator it(dragged, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    EXPECT_TRUE(files.isEmpty()) << files.join(u'\n').toStdString();
    ASSERT_TRUE(s.quit(program)) << s.failed("quit");
}

namespace {

// A mono 16-bit WAV of seconds of one steady tone, in which the editor suggests no part.
QByteArray steadyTone(int seconds)
{
    const qint64 frames = qint64(seconds) * rate;
    QByteArray wav = bursts().left(44);
    const auto put = [&wav](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            wav[at + i] = char((value >> (8 * i)) & 0xff);
    };
    put(4, quint32(36 + frames * 2));
    put(40, quint32(frames * 2));
    wav.resize(44 + frames * 2);
    for (qint64 i = 0; i < frames; ++i) {
        const auto sample = quint16(qint16(std::lround(0.4 * 32767 * std::sin(2 * std::numbers::pi * double(i % 100) / 100))));
        wav[44 + 2 * i] = char(sample & 0xff);
        wav[45 + 2 * i] = char(sample >> 8);
    }
    return wav;
}

// The files under the folder, the folders left out.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    return files;
}

enum class DragEnd { escape, ctrlQ, sigterm };

// How much processor time an end during a drag's render may use: a few times that of an ordinary
// quit of the same program in the same run, and a second on top. It stops the render a block later
// and removes its file, where a program that goes on with its render (its end waiting for it, or
// Escape not reaching it) uses the render's many seconds. Processor time, which a loaded machine
// does not stretch as it stretches the time on the wall (an ordinary quit took 1.6 to 32 s there,
// a minute apart); the second on top keeps an ordinary quit of a tenth of a second, where a few
// ticks more or less are noise, from making the bound a matter of chance (58 ticks against an
// ordinary quit's 14 failed a bound of 4 times alone).
constexpr int endTimesOrdinary = 4;
constexpr qint64 endTicksAbove = 100;

using ProcessorTime::ticksUntil;

} // namespace

// Catches a drag's wait that Escape or a quit cannot end (a quit was answered minutes later, once
// the render was done and its file placed) and one that leaves a part file or a file at a handed
// name: the whole of an 8-minute sound through Reverse and Reverb is dragged onto the target; while its file
// is made (the window shows the progress, the target has had no drag) the user presses Escape,
// Ctrl+Q, or the system sends SIGTERM. No drag reaches the target, the program ends with 0, and the
// drag folder holds no file; the wait's end uses no more than a few times the processor time of an
// ordinary quit of the same program in the same run (the render it stops would use many times
// that), which a loaded machine does not stretch as it stretches the time on the wall.
TEST(DragOutProgram, EscapeOrAQuitEndsTheWaitForADragsFiles)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const QByteArray tone = steadyTone(480);
    // The processor time of an ordinary quit of the program, the render long gone: the Escape
    // case, which runs first, ends so.
    qint64 ordinary = 0;
    for (const DragEnd end : {DragEnd::escape, DragEnd::ctrlQ, DragEnd::sigterm}) {
        SCOPED_TRACE(int(end));
        Session s;
        ASSERT_TRUE(s.prepare(tone, 480));
        DropTarget target;
        ASSERT_TRUE(target.start(s.x.display(), QRect(1185, 100, 90, 600)));
        QProcess program;
        const auto killed = killedAtEnd(program);
        ASSERT_TRUE(s.start(program)) << s.failed("start");
        const std::optional<QRect> row = s.libraryRow();
        ASSERT_TRUE(row) << s.failed("row");
        // The editor has the whole sound selected (a steady tone suggests no parts).
        const std::optional<QRect> add = s.editorActions(program);
        ASSERT_TRUE(add) << s.failed("actions");
        // Reverse on, and Reverb (which only the audio engine renders) by a click on its slider's
        // groove, 45 pixels above Reverse: the groove's filled part reaches past the click.
        const QPoint reverse(add->left() + 92, add->top() - 138);
        s.keyboard->click(reverse);
        const QRect toggle(reverse - QPoint(25, 15), QSize(50, 30));
        ASSERT_TRUE(waitUntil([&] { return tintedPixels(s.screen->grab(s.screen->rect()), toggle) > 300; }, 5 * minute, 50))
            << s.failed("reverse");
        const QPoint reverb(add->left() + 200, add->top() - 183);
        s.keyboard->click(reverb);
        const QRect filled(add->left() + 40, reverb.y() - 2, 100, 5);
        ASSERT_TRUE(waitUntil([&] { return tintedPixels(s.screen->grab(s.screen->rect()), filled) > 250; }, 5 * minute, 50))
            << s.failed("reverb");
        // The page at rest.
        QImage before;
        ASSERT_TRUE(waitUntil([&] {
            const QImage now = s.screen->grab(s.screen->rect());
            return std::exchange(before, now) == now;
        }, 5 * minute, 300));
        s.shot("wait-before");

        // The drag tile pressed and carried over to the target, held there while the file is made:
        // the window shows the work, and the target has had no drag.
        const QPoint from(add->left() + 200, add->top() - 53);
        s.moveTo(from);
        FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_PRESS, 1);
        for (int step = 1; step <= 20; ++step)
            s.moveTo(from + (target.rect.center() - from) * step / 20);
        QImage working;
        ASSERT_TRUE(waitUntil([&] {
            const QImage now = s.screen->grab(s.screen->rect());
            return now != before && std::exchange(working, now) == now;
        }, 5 * minute, 300)) << s.failed("working");
        s.shot("wait-working");
        ASSERT_FALSE(target.said("enter", 0)) << "the file was made before the test could stop it: " << target.lines();

        const QString dragged = s.home.filePath(QStringLiteral("data/Vantorell/Dragged"));
        bool ended = false;
        qint64 took = 0; // processor time from the key or the signal to the end of the wait
        if (end == DragEnd::escape) {
            for (const auto& [id, rect] : s.screen->windows())
                if (rect == s.window)
                    s.keyboard->focus(id);
            // The window says it stopped, which it does once the render has ended, and comes to
            // rest; the button still held over the target starts no drag.
            ASSERT_TRUE(s.keyboard->press({escapeKey}));
            took = ticksUntil(program, [&] { return s.screen->grab(s.screen->rect()) != working; });
            QImage last;
            EXPECT_TRUE(waitUntil([&] {
                const QImage now = s.screen->grab(s.screen->rect());
                return std::exchange(last, now) == now;
            }, 5 * minute, 300));
            s.shot("wait-stopped");
            FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_RELEASE, 1);
            s.keyboard->focused();
            EXPECT_FALSE(target.said("enter", 2000)) << "a drag started: " << target.lines();
            // A drag of the row is no longer refused as one under way.
            const QStringList dropped = s.dragTo(target, row->center());
            ASSERT_EQ(dropped.size(), 1) << "the render goes on after Escape\n" << target.lines() << s.failed("row-drag");
            EXPECT_EQ(bytesOf(dropped[0]), tone);
            // Its own ordinary quit is the measure.
            for (const auto& [id, rect] : s.screen->windows())
                if (rect == s.window)
                    s.keyboard->focus(id);
            s.keyboard->press({controlKey, qKey});
            ordinary = ticksUntil(program);
            ended = program.state() == QProcess::NotRunning && program.exitStatus() == QProcess::NormalExit
                && program.exitCode() == 0;
            for (const QString& file : filesIn(dragged))
                EXPECT_TRUE(file.startsWith(QFileInfo(dropped[0]).path() + u'/')) << "left: " << file.toStdString();
        } else {
            if (end == DragEnd::ctrlQ) {
                for (const auto& [id, rect] : s.screen->windows())
                    if (rect == s.window)
                        s.keyboard->focus(id);
                s.keyboard->press({controlKey, qKey});
            } else {
                program.terminate();
            }
            took = ticksUntil(program);
            ended = program.state() == QProcess::NotRunning && program.exitStatus() == QProcess::NormalExit
                && program.exitCode() == 0;
            FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_RELEASE, 1);
            s.keyboard->focused();
        }
        EXPECT_TRUE(ended) << "exit code " << program.exitCode() << "\n" << s.failed("end");
        if (end != DragEnd::escape) {
            EXPECT_FALSE(target.said("enter", 0)) << target.lines();
            EXPECT_TRUE(filesIn(dragged).isEmpty()) << "a part file or a handed file is left:\n"
                                                    << filesIn(dragged).join(u'\n').toStdString();
        }
        std::cout << "case " << int(end) << ": " << took << " ticks against an ordinary quit's " << ordinary
                  << std::endl;
        EXPECT_LT(took, endTimesOrdinary * ordinary + endTicksAbove)
            << "the wait was not given up promptly: " << took << " ticks of processor time against an ordinary quit's "
            << ordinary;
    }
}

// Catches a drag's refusal that goes while the user still holds the button over the video editor
// (it went after 7 s; after that nothing said why no drag came) and one that says "these effects"
// where it can name them: the whole of a 10-minute sound with Reverb on is dragged onto the target
// and held there; the window shows the refusal (judged by the captures "drag-out-refusal-held.png"
// and "drag-out-refusal-still-held.png", which name Reverb) for as long as the button is held,
// twice an error notice's time and more, and still just after the release; then it goes. No drag
// reaches the target.
TEST(DragOutProgram, ARefusalStaysWhileTheButtonIsHeld)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Session s;
    ASSERT_TRUE(s.prepare(steadyTone(600), 600));
    DropTarget target;
    ASSERT_TRUE(target.start(s.x.display(), QRect(1185, 100, 90, 600)));
    QProcess program;
    const auto killed = killedAtEnd(program);
    ASSERT_TRUE(s.start(program)) << s.failed("start");
    ASSERT_TRUE(s.libraryRow()) << s.failed("row");
    // The editor has the whole sound selected (a steady tone suggests no parts); Reverb on by a
    // click on its slider's groove, as in the wait test above.
    const std::optional<QRect> add = s.editorActions(program);
    ASSERT_TRUE(add) << s.failed("actions");
    const QPoint reverb(add->left() + 200, add->top() - 183);
    s.keyboard->click(reverb);
    const QRect filled(add->left() + 40, reverb.y() - 2, 100, 5);
    ASSERT_TRUE(waitUntil([&] { return tintedPixels(s.screen->grab(s.screen->rect()), filled) > 250; }, 5 * minute, 50))
        << s.failed("reverb");
    ASSERT_FALSE(showsErrorBanner(s.screen->grab(s.window))) << s.failed("notice-before");

    const QPoint from(add->left() + 200, add->top() - 53);
    s.moveTo(from);
    FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_PRESS, 1);
    for (int step = 1; step <= 20; ++step)
        s.moveTo(from + (target.rect.center() - from) * step / 20);
    // The refusal shows, at rest: its slide in is over once the program has handled everything it
    // was given (two captures alike a moment apart were not enough: a program held back by a busy
    // machine shows the same frame of the slide for longer, 10 px below where it comes to rest).
    QImage shown;
    ASSERT_TRUE(waitUntil([&] {
        s.moveTo(target.rect.center());
        return showsErrorBanner(s.screen->grab(s.window));
    }, 5 * minute, 300)) << s.failed("refusal");
    ASSERT_TRUE(ProcessorTime::caughtUp(program.processId())) << s.failed("refusal-rest");
    shown = s.screen->grab(s.window);
    s.shot("refusal-held");
    // The button held on over the target for twice an error notice's time and more: the user's
    // action, not a wait for the program. Its time counts from its first frame, which was before.
    QElapsedTimer holding;
    holding.start();
    while (holding.elapsed() < 16000) {
        s.moveTo(target.rect.center() + QPoint(0, (holding.elapsed() / 500) % 2 ? 6 : -6));
        QTest::qWait(250);
    }
    ASSERT_TRUE(ProcessorTime::caughtUp(program.processId())) << s.failed("held-rest");
    const QImage stillHeld = s.screen->grab(s.window);
    s.shot("refusal-still-held");
    EXPECT_TRUE(showsErrorBanner(stillHeld)) << "the refusal went while the button was held\n" << s.failed("held-gone");
    EXPECT_EQ(errorSymbol(stillHeld), errorSymbol(shown)) << "the refusal moved or changed";
    EXPECT_FALSE(target.said("enter", 0)) << "a drag started: " << target.lines();

    FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_RELEASE, 1);
    s.keyboard->focused();
    EXPECT_TRUE(showsErrorBanner(s.screen->grab(s.window))) << "the refusal went with the release\n" << s.failed("released");
    // Then it goes, after its time.
    EXPECT_TRUE(waitUntil([&] { return !showsErrorBanner(s.screen->grab(s.window)); }, 5 * minute, 200))
        << s.failed("refusal-stays");
    EXPECT_FALSE(target.said("enter", 0)) << "a drag started: " << target.lines();
    ASSERT_TRUE(s.quit(program)) << s.failed("quit");
}
