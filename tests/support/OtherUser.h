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

// Lets the other user pass through every folder above path that the test's private home holds
// (the test's own, made for its user alone), the home too: she can reach path, no more. Nothing
// outside a test's home ("vantorell-test-…") is changed.
inline void openTheWayTo(const QString& path)
{
    const QString home = QDir(QDir::homePath()).canonicalPath();
    if (!QFileInfo(home).fileName().startsWith(QStringLiteral("vantorell-test-")))
        return;
    const QString above = QFileInfo(home).absolutePath() + u'/';
    for (QString folder = QFileInfo(path).absolutePath(); folder.startsWith(above);
         folder = QFileInfo(folder).absolutePath()) {
        struct stat info {};
        const QByteArray encoded = QFile::encodeName(folder);
        if (::lstat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            ::chmod(encoded.constData(), (info.st_mode & 07777) | S_IXOTH);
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
