#pragma once

// Another real user of this machine, a member of a group the test's user shares a folder with:
// code run as "nobody" in the group "nogroup" through setpriv, in a process of its own. Only root
// can run it; available() says why not where it cannot.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace OtherUser {

constexpr uid_t id = 65534;
constexpr gid_t group = 65534;

// Empty where code can be run as the other user, else why not.
inline QString unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("only root can act as a second user");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("perl")).isEmpty())
        return QStringLiteral("perl is not installed");
    return {};
}

// The test's own folder that path lies in: the outermost folder above it named "vantorell-test-…"
// (a test program's private home, or a folder made in reachableTemp()), or nothing.
inline QString testFolderAbove(const QString& path)
{
    QString found;
    for (QString folder = QFileInfo(path).absolutePath(); folder != QLatin1String("/");
         folder = QFileInfo(folder).absolutePath()) {
        if (QFileInfo(folder).fileName().startsWith(QStringLiteral("vantorell-test-")))
            found = folder;
    }
    return found;
}

// Lets the other user pass through every folder above path up to the test's own folder that holds
// it (made for the test's user alone): she can reach path, no more. Nothing outside a test's own
// folder is changed.
inline void openTheWayTo(const QString& path)
{
    const QString top = testFolderAbove(path);
    if (top.isEmpty())
        return;
    for (QString folder = QFileInfo(path).absolutePath();; folder = QFileInfo(folder).absolutePath()) {
        struct stat info {};
        const QByteArray encoded = QFile::encodeName(folder);
        if (::lstat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            ::chmod(encoded.constData(), (info.st_mode & 07777) | S_IXOTH);
        if (folder == top)
            return;
    }
}

// Where a folder the other user must reach can be made: the temporary folder where every folder
// above the test program's home lets others pass, else /tmp. A test runner may give each test a
// private temporary folder of its own, closed to others, which no test may open.
inline QString reachableTemp()
{
    const QString home = QDir(QDir::homePath()).canonicalPath();
    for (QString folder = QFileInfo(home).absolutePath();; folder = QFileInfo(folder).absolutePath()) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return QStringLiteral("/tmp");
        if (folder == QLatin1String("/"))
            return QDir::tempPath();
    }
}

// Makes path a folder of the test's user that the other user's group may write (mode 0775, the
// group "nogroup"), as an earlier version made under umask 002 or a team's shared folder is.
inline bool makeGroupFolder(const QString& path)
{
    QDir().mkpath(path);
    const QByteArray encoded = QFile::encodeName(path);
    openTheWayTo(path);
    return ::chown(encoded.constData(), ::geteuid(), group) == 0 && ::chmod(encoded.constData(), 0775) == 0;
}

// The command that runs the Perl code as the other user, with args in @ARGV.
inline QStringList command(const QString& perl, const QStringList& args = {})
{
    return QStringList{QStringLiteral("--reuid=%1").arg(id), QStringLiteral("--regid=%1").arg(group),
                       QStringLiteral("--clear-groups"), QStringLiteral("perl"), QStringLiteral("-e"), perl}
        + args;
}

// Runs the Perl code as the other user to its end, its standard input closed; its exit code (-1
// where it did not run), and what it printed in output.
inline int run(const QString& perl, const QStringList& args = {}, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("setpriv"), command(perl, args));
    if (!process.waitForStarted(-1))
        return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(-1))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Perl code for the other user: she renames her own file (ARGV[0]) over every file and every name
// that is not a folder in the folder ARGV[1], making her file anew after each rename, and prints
// each name she took; once, then again and again while her standard input stays open (as soon as
// a name shows there). She says "ready" once she watches.
inline QString renamesOverEveryFile()
{
    return QStringLiteral(R"perl(
use strict; use IO::Select; $| = 1;
my ($mine, $folder) = @ARGV;
my $stdin = IO::Select->new(\*STDIN);
sub plant { open(my $f, '>', $mine) or die "$mine: $!"; print $f "RIFF hers"; close($f); chmod(0644, $mine); }
plant();
print "ready\n";
do {
    if (opendir(my $d, $folder)) {
        for my $name (readdir($d)) {
            next if $name eq '.' || $name eq '..';
            my $there = "$folder/$name";
            next if -d $there || $there eq $mine;
            if (rename($mine, $there)) { print "$name\n"; plant(); }
        }
        closedir($d);
    }
} until ($stdin->can_read(0));
)perl");
}

} // namespace OtherUser
