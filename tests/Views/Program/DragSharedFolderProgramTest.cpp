// Real drags out of the program under Xvfb where "Dragged" is a folder another real user of the
// machine may write (a link to a team's shared folder, or a folder an earlier version made under
// umask 002), and where what is at "Dragged" is in the way. The other user acts through setpriv
// as "nobody" of the group "nogroup", which the folder's group is: only root can run these.
#include "Views/Program/DragOutSession.h"
#include "support/OtherUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The owner of what is at path, not following a link.
uid_t ownerOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

QString unavailable()
{
    if (!Xvfb::available())
        return QStringLiteral("Xvfb is not installed");
    return OtherUser::unavailable();
}

QString draggedIn(const Session& s)
{
    return s.home.filePath(QStringLiteral("data/Vantorell/Dragged"));
}

// Starts the drop target and the program of s beside it; the row of the library's sound, or
// nothing with what went wrong in failed.
std::optional<QRect> startBeside(Session& s, DropTarget& target, QProcess& program, std::string* failed)
{
    if (!target.start(s.x.display(), QRect(1185, 100, 90, 600))) {
        *failed = "the drop target did not start";
        return std::nullopt;
    }
    if (!s.start(program)) {
        *failed = s.failed("start");
        return std::nullopt;
    }
    const std::optional<QRect> row = s.libraryRow();
    if (!row)
        *failed = s.failed("row");
    return row;
}

} // namespace

// Catches a drag that hands whatever folder bears the name of the sound as it is now: with
// "Dragged" a link to a team's shared folder that the group may write, the user drags the sound,
// an outside editor rewrites it in place (another tone, the same length), the user drags it again;
// then another user of the group moves the new copy's folder aside and renames the first copy's
// folder to its name. The next drag handed the tone as it was before, while the library holds the
// new one. It hands the new tone, and what she renamed stays as it was.
TEST(DragSharedFolderProgram, AFolderRenamedToTheSoundsNameIsNeverHandedForIt)
{
    if (const QString why = unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Session s(OtherUser::reachableTemp());
    ASSERT_TRUE(s.prepare());
    const QString team = s.home.filePath(QStringLiteral("team/Dragged"));
    ASSERT_TRUE(OtherUser::makeGroupFolder(team));
    const QString dragged = draggedIn(s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dragged).path()));
    ASSERT_TRUE(QFile::link(team, dragged));

    DropTarget target;
    QProcess program;
    const auto killed = killedAtEnd(program);
    std::string failed;
    const std::optional<QRect> row = startBeside(s, target, program, &failed);
    ASSERT_TRUE(row) << failed;
    const QStringList first = s.dragTo(target, row->center());
    ASSERT_EQ(first.size(), 1) << target.lines() << s.failed("first-drag");
    ASSERT_EQ(bytesOf(first[0]), bursts());

    const QString sound = QDir(s.library).filePath(QStringLiteral("5E0C4A7B-91D2-4F3E-8A6B-2C7D9E1F0A35.wav"));
    const QByteArray now = bursts(40);
    ASSERT_EQ(now.size(), bursts().size());
    ASSERT_TRUE(rewriteInPlace(sound, now));
    const QStringList second = s.dragTo(target, row->center());
    ASSERT_EQ(second.size(), 1) << target.lines() << s.failed("second-drag");
    ASSERT_EQ(bytesOf(second[0]), now);
    const QString name = QFileInfo(QFileInfo(second[0]).path()).fileName();
    const QString firstName = QFileInfo(QFileInfo(first[0]).path()).fileName();
    ASSERT_NE(name, firstName);

    // She renames in the shared folder, as a member of its group.
    QString said;
    ASSERT_EQ(OtherUser::run(QStringLiteral("chdir($ARGV[0]) or die \"$!\"; rename($ARGV[1], \"$ARGV[1].aside\") or die "
                                            "\"$!\"; rename($ARGV[2], $ARGV[1]) or die \"$!\";"),
                             {team, name, firstName}, &said),
              0)
        << said.toStdString();
    const QString renamed = QDir(team).filePath(name + QStringLiteral("/Long tone.wav"));
    ASSERT_EQ(bytesOf(renamed), bursts());
    const QStringList inRenamed = everything(QDir(team).filePath(name));

    const QStringList third = s.dragTo(target, row->center());
    ASSERT_EQ(third.size(), 1) << target.lines() << s.failed("third-drag");
    EXPECT_EQ(bytesOf(third[0]), now) << "the tone as it was before was handed: " << third[0].toStdString();
    EXPECT_EQ(ownerOf(third[0]), ::geteuid());
    EXPECT_EQ(bytesOf(renamed), bursts());
    QStringList nowInRenamed = everything(QDir(team).filePath(name));
    nowInRenamed.removeIf([&](const QString& entry) { return !inRenamed.contains(entry); });
    EXPECT_EQ(nowInRenamed, inRenamed) << "what she renamed was changed";
    EXPECT_TRUE(QFileInfo(dragged).isSymLink());
    ASSERT_TRUE(s.quit(program)) << s.failed("quit");
}

// Catches a drag that moves in a file another user renamed over its finished copy while a later
// row was still being written (the drag handed her file, recorded in the user's folder): with
// "Dragged" a folder an earlier version made under umask 002, she renames her own file over every
// file that shows there, again and again, while the user drags the sound, then two parts of it
// through an effect. Each file dropped is the user's own, of the user's sound, and her file stays
// hers.
TEST(DragSharedFolderProgram, ACopyIsMovedInOnlyAsTheFileTheDragWrote)
{
    if (const QString why = unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    Session s(OtherUser::reachableTemp());
    ASSERT_TRUE(s.prepare());
    const QString dragged = draggedIn(s);
    ASSERT_TRUE(OtherUser::makeGroupFolder(dragged));
    const QString hers = QDir(dragged).filePath(QStringLiteral("hers.wav"));

    QProcess her;
    her.start(QStringLiteral("setpriv"), OtherUser::command(OtherUser::renamesOverEveryFile(), {hers, dragged}));
    ASSERT_TRUE(her.waitForStarted(minute));
    QByteArray taken;
    ASSERT_TRUE(waitUntil([&] {
        her.waitForReadyRead(20);
        taken += her.readAllStandardOutput();
        return taken.startsWith("ready\n") || her.state() == QProcess::NotRunning;
    }, 5 * minute, 1));
    ASSERT_TRUE(taken.startsWith("ready\n")) << taken.toStdString() << her.readAllStandardError().toStdString();

    DropTarget target;
    QProcess program;
    const auto killed = killedAtEnd(program);
    std::string failed;
    ASSERT_TRUE(startBeside(s, target, program, &failed)) << failed;
    const std::optional<Dragged> files = dragSoundAndParts(s, program, target, &failed);
    her.closeWriteChannel();
    ASSERT_TRUE(her.waitForFinished(5 * minute));
    taken += her.readAllStandardOutput();
    ASSERT_TRUE(files) << failed;
    const std::string names = "she renamed her file over: [" + taken.mid(6).toStdString() + "]";
    ASSERT_EQ(files->files.size(), 3);
    EXPECT_EQ(files->bytes[0], bursts()) << names;
    for (qsizetype i = 0; i < files->files.size(); ++i) {
        EXPECT_NE(files->bytes[i], QByteArray("RIFF hers")) << files->files[i].toStdString() << "\n" << names;
        EXPECT_GT(files->bytes[i].size(), 44) << names;
        EXPECT_EQ(ownerOf(files->files[i]), ::geteuid()) << files->files[i].toStdString() << "\n" << names;
    }
    EXPECT_EQ(bytesOf(hers), QByteArray("RIFF hers"));
    EXPECT_EQ(ownerOf(hers), OtherUser::id);
    ASSERT_TRUE(s.quit(program)) << s.failed("quit");
}

// Catches a notice that says only "Not a directory." where "Dragged" is a file: the drag starts
// no drag and the window shows the error notice, which names the folder and what to do (its words
// are proven headless; here that it shows, with captures in both appearances).
TEST(DragSharedFolderProgram, WhatIsInTheWayOfADragIsSaid)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const QByteArray& appearance : {QByteArrayLiteral("Light"), QByteArrayLiteral("Dark")}) {
        SCOPED_TRACE(appearance.toStdString());
        Session s;
        ASSERT_TRUE(s.prepare());
        ASSERT_TRUE(QDir().mkpath(s.home.filePath(QStringLiteral("config/Vantorell"))));
        QFile conf(s.home.filePath(QStringLiteral("config/Vantorell/Vantorell.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly) && conf.write("[General]\nappearance=" + appearance + "\n") > 0);
        conf.close();
        const QString dragged = draggedIn(s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dragged).path()));
        QFile blocker(dragged);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly) && blocker.write("a note") == 6);
        blocker.close();

        DropTarget target;
        QProcess program;
        const auto killed = killedAtEnd(program);
        std::string failed;
        const std::optional<QRect> row = startBeside(s, target, program, &failed);
        ASSERT_TRUE(row) << failed;
        ASSERT_FALSE(showsErrorBanner(s.screen->grab(s.window))) << s.failed("notice-before");
        s.moveTo(row->center());
        FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_PRESS, 1);
        for (int step = 1; step <= 20; ++step)
            s.moveTo(row->center() + (target.rect.center() - row->center()) * step / 20);
        ASSERT_TRUE(waitUntil([&] {
            s.moveTo(target.rect.center());
            return showsErrorBanner(s.screen->grab(s.window));
        }, 5 * minute, 100)) << s.failed("refusal");
        s.shot(("in-the-way-" + appearance.toLower()).constData());
        FakeInput::send(s.screen->connection(), s.screen->root(), XCB_BUTTON_RELEASE, 1);
        s.keyboard->focused();
        EXPECT_FALSE(target.said("enter", 0)) << "a drag started: " << target.lines();
        EXPECT_EQ(bytesOf(dragged), QByteArray("a note"));
        ASSERT_TRUE(s.quit(program)) << s.failed("quit");
    }
}
