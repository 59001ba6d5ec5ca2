// The settings file: written in the form QSettings writes and reads, and written whole or not at all.
#include "support/FileSizeLimit.h"
#include "support/PipeWatch.h"
#include "Platform/AtomicFile.h"
#include "Platform/QuitSignals.h"
#include "Platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QRect>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The end's bound where no lock is held: never what ends a write.
constexpr std::chrono::milliseconds endBound = 60s;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Keys that need escaping, values that need quoting or escaping, and every type the setters take.
struct Setting {
    QString key;
    QVariant value;
};
const std::vector<Setting>& trickySettings()
{
    static const std::vector<Setting> settings = {
        {QStringLiteral("theme"), QStringLiteral("aurora")},
        {QStringLiteral("on"), true},
        {QStringLiteral("off"), false},
        {QStringLiteral("ratio"), 0.21},
        {QStringLiteral("huge"), 1e300},
        {QStringLiteral("whole"), 3.0},
        {QStringLiteral("punctuation"), QStringLiteral("a;b,c=d")},
        {QStringLiteral("spaces"), QStringLiteral(" both ")},
        {QStringLiteral("escapes"), QStringLiteral("quote\" back\\ tab\t line\nbell\a\x01" "7 \x7f")},
        {QStringLiteral("at"), QStringLiteral("@ByteArray(not data)")},
        {QStringLiteral("nul"), QString(QStringLiteral("a\0" "1b"))},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("words"), QStringLiteral("雷の音 «Crowd “OLÉ”» 🎧")},
        {QStringLiteral("blob"), QByteArray("\x00\x31\xff\x80 (x) \"\\", 12)},
        {QStringLiteral("text blob"), QByteArray("plain")},
        {QStringLiteral("no items"), QStringList()},
        {QStringLiteral("one item"), QStringList{QStringLiteral("a, b")}},
        {QStringLiteral("items"), QStringList{QStringLiteral("/home/me/Sound FX"), QStringLiteral(" x,y "), QString(),
                                              QStringLiteral("@at"), QStringLiteral("ü")}},
        {QStringLiteral("autoFolder/manifest"), QByteArray("{\"k\":1}")},
        {QStringLiteral("autoFolder/nested/key"), QStringLiteral("deep")},
        {QStringLiteral("General/x"), QStringLiteral("in a section named General")},
        {QStringLiteral("Wörter/größe"), 12.5},
        {QStringLiteral("音/键"), QStringLiteral("v")},
        {QStringLiteral("a.b-c_d"), QStringLiteral("plain key")},
    };
    return settings;
}

void set(UserDefaults& d, const QString& key, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        d.setBool(key, value.toBool());
        break;
    case QMetaType::Double:
        d.setNumber(key, value.toDouble());
        break;
    case QMetaType::QByteArray:
        d.setData(key, value.toByteArray());
        break;
    case QMetaType::QStringList:
        d.setStringList(key, value.toStringList());
        break;
    default:
        d.setString(key, value.toString());
    }
}

// Catches a settings file that QSettings would read otherwise than it was meant: written from the
// setters, and written again after being read (with types only older files hold, kept as they
// were read), the file is byte for byte what QSettings itself writes for the same settings.
TEST(UserDefaultsFile, IsWrittenInTheFormQSettingsWritesAndReads)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.conf"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.conf"));
    {
        UserDefaults d(ours);
        QSettings q(theirs, QSettings::IniFormat);
        for (const Setting& s : trickySettings()) {
            set(d, s.key, s.value);
            q.setValue(s.key, s.value);
        }
        ASSERT_TRUE(d.sync());
        q.sync();
        ASSERT_EQ(q.status(), QSettings::NoError);
    }
    EXPECT_EQ(readAll(ours).toStdString(), readAll(theirs).toStdString());

    // Values of types the setters never write, as a file of another version may hold them.
    {
        QSettings q(theirs, QSettings::IniFormat);
        q.setValue(QStringLiteral("map"), QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}});
        q.setValue(QStringLiteral("one variant"), QVariantList{QStringLiteral("only")});
        q.setValue(QStringLiteral("variants"), QVariantList{1, QByteArray("\x01"), QStringLiteral("s")});
        q.setValue(QStringLiteral("when"), QDateTime(QDate(2026, 12, 16), QTime(6, 0), Qt::UTC));
        q.setValue(QStringLiteral("rect"), QRect(1, 2, 3, 4));
        q.setValue(QStringLiteral("size"), QSize(5, 6));
        q.setValue(QStringLiteral("point"), QPoint(-7, 8));
        q.setValue(QStringLiteral("none"), QVariant());
    }
    ASSERT_TRUE(QFile::remove(ours));
    ASSERT_TRUE(QFile::copy(theirs, ours));
    {
        UserDefaults d(ours);
        d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
        ASSERT_TRUE(d.sync());
        QSettings q(theirs, QSettings::IniFormat);
        q.setValue(QStringLiteral("theme"), QStringLiteral("ember"));
        q.sync();
    }
    EXPECT_EQ(readAll(ours).toStdString(), readAll(theirs).toStdString());
    const QSettings back(ours, QSettings::IniFormat);
    EXPECT_EQ(back.value(QStringLiteral("map")).toMap().value(QStringLiteral("b")), QStringLiteral("x"));
    EXPECT_EQ(back.value(QStringLiteral("rect")).toRect(), QRect(1, 2, 3, 4));
    EXPECT_EQ(back.value(QStringLiteral("words")).toString(), QStringLiteral("雷の音 «Crowd “OLÉ”» 🎧"));
}

// Catches a failed write that cuts or replaces the settings file, loses the change, or says
// nothing: at each step of the write, the old file stays byte for byte, the failure is said with
// the system's reason, the change is still read, and the next write puts it in the file.
TEST(UserDefaultsFile, AFailedWriteKeepsTheOldFileAndTheChangeAndSaysWhy)
{
    for (const AtomicFile::Step failing : {AtomicFile::Step::open, AtomicFile::Step::write, AtomicFile::Step::commit}) {
        SCOPED_TRACE(int(failing));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Vantorell.conf"));
        QByteArray old;
        {
            UserDefaults d(path);
            for (const Setting& s : trickySettings())
                set(d, s.key, s.value);
            ASSERT_TRUE(d.sync());
            old = readAll(path);
        }
        const QStringList before = namesIn(dir.path());

        UserDefaults d(path);
        QSignalSpy failed(&d, &UserDefaults::writeFailed);
        AtomicFile::setFaultHook([&](const QString& written, AtomicFile::Step step) -> std::optional<QString> {
            if (written == path && step == failing)
                return QString::fromLocal8Bit(std::strerror(ENOSPC));
            return std::nullopt;
        });
        const auto unhook = qScopeGuard([] { AtomicFile::setFaultHook({}); });
        // A setting stored as the file holds it is not written: no failure to say.
        d.setString(QStringLiteral("theme"), QStringLiteral("aurora"));
        EXPECT_TRUE(d.sync());
        EXPECT_EQ(failed.size(), 0);
        d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
        EXPECT_FALSE(d.sync());
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("Vantorell couldn't save your settings: No space left on device."));
        EXPECT_EQ(readAll(path), old);
        EXPECT_EQ(namesIn(dir.path()), before);
        EXPECT_EQ(d.string(QStringLiteral("theme")).value, QStringLiteral("ember"));

        // A later change brings the failed one with it.
        AtomicFile::setFaultHook({});
        d.setBool(QStringLiteral("on"), false);
        EXPECT_TRUE(d.sync());
        EXPECT_EQ(failed.size(), 1);
        const UserDefaults reopened(path);
        EXPECT_EQ(reopened.string(QStringLiteral("theme")).value, QStringLiteral("ember"));
        EXPECT_FALSE(reopened.boolean(QStringLiteral("on")).valueOr(true));
        EXPECT_EQ(reopened.stringList(QStringLiteral("items")).value.size(), 5);
        EXPECT_EQ(reopened.data(QStringLiteral("blob")).value, QByteArray("\x00\x31\xff\x80 (x) \"\\", 12));
    }
}

// Writes a 3 KB settings file, caps the process's files at 1,500 bytes and changes a setting;
// exits 0 when the write failed with "File too large", said once, and left the folder as it was.
void settingsPastTheFileSizeLimit(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("Vantorell.conf"));
    UserDefaults d(path);
    for (int i = 0; i < 52; ++i)
        d.setString(QStringLiteral("folders/%1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("/home/me/Videos/Client %1/Sound Effects/Ambience/Rain").arg(i));
    d.setString(QStringLiteral("theme"), QStringLiteral("aurora"));
    if (!d.sync() || readAll(path).size() < 2500 || readAll(path).size() > 3500) {
        fprintf(stderr, "a file of %lld bytes\n", qlonglong(readAll(path).size()));
        std::_Exit(10);
    }
    const QByteArray old = readAll(path);
    const QStringList before = namesIn(folder);
    if (!limitFileSize(1500))
        std::_Exit(11);
    QStringList said;
    QObject::connect(&d, &UserDefaults::writeFailed, [&said](const QString& sentence) { said << sentence; });
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    if (d.sync() || said != QStringList{QStringLiteral("Vantorell couldn't save your settings: File too large.")}) {
        fprintf(stderr, "said: %s\n", qPrintable(said.join(u'|')));
        std::_Exit(12);
    }
    if (readAll(path) != old || namesIn(folder) != before) {
        fprintf(stderr, "file of %lld bytes; names: %s\n", qlonglong(readAll(path).size()), qPrintable(namesIn(folder).join(u' ')));
        std::_Exit(13);
    }
    // At the end, with no window left, the failure goes to standard error.
    if (d.writeAtEnd(endBound) || readAll(path) != old || said.size() != 1)
        std::_Exit(14);
    std::_Exit(0);
}

// Catches the cut file a full disk left: QSettings counted a short write as written and renamed
// the first 1,500 bytes over the whole file, without a word; and a change lost at the end without
// a word on standard error.
TEST(UserDefaultsFileDeathTest, AWritePastTheFileSizeLimitLeavesTheFileWholeAndSaysSo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    EXPECT_EXIT(settingsPastTheFileSizeLimit(dir.path()), ::testing::ExitedWithCode(0),
                "Vantorell couldn't save your settings: File too large\\.");
}

// Makes the write step of every write of the file at path fail as on a full disk, until what it
// returns goes.
auto fullDiskFor(const QString& path)
{
    AtomicFile::setFaultHook([path](const QString& written, AtomicFile::Step step) -> std::optional<QString> {
        if (written == path && step == AtomicFile::Step::write)
            return QString::fromLocal8Bit(std::strerror(ENOSPC));
        return std::nullopt;
    });
    return qScopeGuard([] { AtomicFile::setFaultHook({}); });
}

// Catches a change that a failed write left pending lost at the end of the run: nothing wrote it
// once the disk had room again. writeAtEnd writes it, and writes nothing when nothing is pending.
TEST(UserDefaultsFile, TheEndWritesWhatAFailedWriteLeftPending)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantorell.conf"));
    {
        UserDefaults d(path);
        d.setString(QStringLiteral("theme"), QStringLiteral("aurora"));
        d.setBool(QStringLiteral("on"), true);
        ASSERT_TRUE(d.sync());
    }
    UserDefaults d(path);
    const auto unhook = fullDiskFor(path);
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    ASSERT_FALSE(d.sync());
    AtomicFile::setFaultHook({});

    EXPECT_TRUE(d.writeAtEnd(endBound));
    const UserDefaults reopened(path);
    EXPECT_EQ(reopened.string(QStringLiteral("theme")).value, QStringLiteral("ember"));
    EXPECT_TRUE(reopened.boolean(QStringLiteral("on")).value);
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &written), 0);
    EXPECT_TRUE(d.writeAtEnd(endBound));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, written.st_ino) << "written again with nothing pending";
}

bool makePipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool makeSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// What stat and lstat tell of path: the inode and type behind it, and whether the name is a link.
std::tuple<ino_t, mode_t, bool> identity(const QString& path)
{
    struct stat behind {}, name {};
    ::stat(QFile::encodeName(path).constData(), &behind);
    ::lstat(QFile::encodeName(path).constData(), &name);
    return {behind.st_ino, behind.st_mode & S_IFMT, S_ISLNK(name.st_mode)};
}

// Catches a settings file that is not a file holding the start for good (a named pipe waits in
// its open for a writer that never comes) or replaced by the first write: it is refused at once,
// without being opened, and said; the defaults are read; changes stay in memory and are said, once,
// not to be saved; and what is at the name stays as it was through the end of the object.
TEST(UserDefaultsFile, ASettingsFileThatIsNotAFileIsRefusedAndNeverWrittenOver)
{
    struct Case {
        const char* what;
        std::function<bool(const QString& path)> make;
        const char* is;
    };
    const Case cases[] = {
        {"a named pipe", makePipe, "a named pipe"},
        {"a link to a named pipe",
         [](const QString& path) { return makePipe(path + QStringLiteral(".pipe")) && QFile::link(path + QStringLiteral(".pipe"), path); },
         "a named pipe"},
        {"a socket", makeSocket, "a socket"},
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }, "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Vantorell.conf"));
        ASSERT_TRUE(c.make(path));
        const QStringList names = namesIn(dir.path());
        const auto before = identity(path);
        const PipeWatch watch(path);
        const QString what = QStringLiteral("\u201C%1\u201D is %2, not a file").arg(path, QLatin1String(c.is));
        {
            UserDefaults d(path);
            EXPECT_EQ(d.refusedSentence(),
                      QStringLiteral("Vantorell couldn't read your settings, so it is using the defaults: %1.").arg(what));
            EXPECT_FALSE(d.contains(QStringLiteral("theme")));
            QSignalSpy failed(&d, &UserDefaults::writeFailed);
            d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
            EXPECT_FALSE(d.sync());
            d.setBool(QStringLiteral("on"), true);
            EXPECT_FALSE(d.sync());
            ASSERT_EQ(failed.size(), 1);
            EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("Vantorell couldn't save your settings: %1.").arg(what));
            EXPECT_EQ(d.string(QStringLiteral("theme")).value, QStringLiteral("ember"));
            EXPECT_FALSE(d.writeAtEnd(endBound));
        }
        EXPECT_EQ(watch.readers(), 0) << "the named pipe was opened to be read";
        EXPECT_EQ(identity(path), before);
        EXPECT_EQ(namesIn(dir.path()), names);
    }
}

// With a settings file and a lock beside it that is made by makeLock (what it is: is), changes a
// setting. Exits 0 when the write was refused at once, said, and left the file and the lock as
// they were, and a write once the lock was taken away went through. A write that waits for ever
// (the lock read to tell whether its holder runs) is ended by the alarm.
void writeBesideALockThatIsNotAFile(const QString& folder, bool pipe)
{
    ::alarm(120);
    const QString path = QDir(folder).filePath(QStringLiteral("Vantorell.conf"));
    const QString lock = path + QStringLiteral(".lock");
    const QByteArray old = "[General]\ntheme=aurora\n";
    if (!writeAll(path, old) || !(pipe ? makePipe(lock) : QDir().mkdir(lock)))
        std::_Exit(10);
    const auto planted = identity(lock);
    UserDefaults d(path);
    QStringList said;
    QObject::connect(&d, &UserDefaults::writeFailed, [&said](const QString& sentence) { said << sentence; });
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    const QString expected = QStringLiteral("Vantorell couldn't save your settings: \u201C%1\u201D is %2, not a file.")
                                 .arg(lock, pipe ? QStringLiteral("a named pipe") : QStringLiteral("a folder"));
    if (d.sync() || said != QStringList{expected}) {
        fprintf(stderr, "said: %s\n", qPrintable(said.join(u'|')));
        std::_Exit(11);
    }
    // The end, which waits longer for a lock that is held, is refused at once as well.
    QStringList saidAtEnd;
    if (d.writeAtEnd(1h, [&saidAtEnd](const QString& sentence) { saidAtEnd << sentence; }) || saidAtEnd != said)
        std::_Exit(15);
    if (readAll(path) != old || identity(lock) != planted)
        std::_Exit(12);
    if (!(pipe ? QFile::remove(lock) : QDir().rmdir(lock)) || !d.sync()
        || UserDefaults(path).string(QStringLiteral("theme")).value != QStringLiteral("ember"))
        std::_Exit(13);
    std::_Exit(0);
}

// Catches a write of the settings waiting for ever on a lock that is a named pipe (read to tell
// whether the copy holding it still runs) or a folder (never taken, never stale): refused at once,
// at the end too.
TEST(UserDefaultsFileDeathTest, AWriteBesideALockThatIsNotAFileIsRefusedAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a named pipe" : "a folder");
        QTemporaryDir dir;
        EXPECT_EXIT(writeBesideALockThatIsNotAFile(dir.path(), pipe), ::testing::ExitedWithCode(0), "");
    }
}

// Makes a lock at path as a copy of the program that has ended leaves it: a regular file an hour old.
bool makeStaleLock(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("4000000\nvantorell\nnowhere\n") > 0 && file.flush()
           && file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
}

// With a settings file, a stale lock beside it and, on the way to clearing that lock, a named pipe
// at the name of the lock that clears a stale lock (pipeAt, after `depth` stale ones), changes a
// setting. Exits 0 when the write failed at once, said so naming the pipe, never opened the pipe
// and left every file as it was, and the next write, once the pipe was gone, went through. A
// write that waits for ever in the pipe's open is let go by the watch and then ended by the alarm.
void writeBesideAPipeThatClearsAStaleLock(const QString& folder, int depth)
{
    ::alarm(120);
    const QString path = QDir(folder).filePath(QStringLiteral("Vantorell.conf"));
    const QByteArray old = "[General]\ntheme=aurora\n";
    QString pipe = path + QStringLiteral(".lock");
    if (!writeAll(path, old) || !makeStaleLock(pipe))
        std::_Exit(10);
    for (int i = 0; i <= depth; ++i) {
        pipe += QStringLiteral(".rmlock");
        if (!(i < depth ? makeStaleLock(pipe) : makePipe(pipe)))
            std::_Exit(10);
    }
    const QStringList names = namesIn(folder);
    const auto planted = identity(pipe);
    UserDefaults d(path);
    QStringList said;
    QObject::connect(&d, &UserDefaults::writeFailed, [&said](const QString& sentence) { said << sentence; });
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    {
        const PipeWatch watch(pipe);
        const bool written = d.sync();
        if (watch.readers() != 0)
            std::_Exit(11);
        const QString expected =
            QStringLiteral("Vantorell couldn't save your settings: \u201C%1\u201D is a named pipe, not a file.").arg(pipe);
        if (written || said != QStringList{expected}) {
            fprintf(stderr, "said: %s\n", qPrintable(said.join(u'|')));
            std::_Exit(12);
        }
        QStringList saidAtEnd;
        if (d.writeAtEnd(1h, [&saidAtEnd](const QString& sentence) { saidAtEnd << sentence; }) || saidAtEnd != said
            || watch.readers() != 0)
            std::_Exit(15);
    }
    if (readAll(path) != old || identity(pipe) != planted || namesIn(folder) != names)
        std::_Exit(13);
    if (!QFile::remove(pipe) || !d.sync() || UserDefaults(path).string(QStringLiteral("theme")).value != QStringLiteral("ember"))
        std::_Exit(14);
    std::_Exit(0);
}

// Catches a write of the settings waiting for ever in the open of a named pipe that QLockFile
// reads on its way to clearing a stale lock (the lock that clears it, or the one that clears that
// lock in turn): the write fails at once, with the reason, and is tried again at the next; the
// end's write, which waits longer for a lock that is held, fails at once too.
TEST(UserDefaultsFileDeathTest, AWriteBesideAPipeThatClearsAStaleLockFailsAtOnceAndIsTriedAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int depth : {0, 1}) {
        SCOPED_TRACE(depth == 0 ? "the lock that clears the stale lock" : "the lock that clears that one");
        QTemporaryDir dir;
        EXPECT_EXIT(writeBesideAPipeThatClearsAStaleLock(dir.path(), depth), ::testing::ExitedWithCode(0), "");
    }
}

// With the settings file's lock held by a running program (here this one, which never lets it go
// by itself), changes a setting. Exits 0 when the write failed after a short wait, said so, kept
// the change and left the file as it was, and the next write, once the lock was let go, went
// through. A write that waits for the lock for ever is ended by the alarm.
void writeWhileTheLockIsHeld(const QString& folder)
{
    ::alarm(120);
    const QString path = QDir(folder).filePath(QStringLiteral("Vantorell.conf"));
    const QByteArray old = "[General]\ntheme=aurora\n";
    QLockFile held(path + QStringLiteral(".lock"));
    if (!writeAll(path, old) || !held.tryLock(0))
        std::_Exit(10);
    UserDefaults d(path);
    QStringList said;
    QObject::connect(&d, &UserDefaults::writeFailed, [&said](const QString& sentence) { said << sentence; });
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    const QString expected =
        QStringLiteral("Vantorell couldn't save your settings: \u201C%1.lock\u201D is still held after 2 seconds.").arg(path);
    if (d.sync() || said != QStringList{expected}) {
        fprintf(stderr, "said: %s\n", qPrintable(said.join(u'|')));
        std::_Exit(11);
    }
    if (readAll(path) != old || d.string(QStringLiteral("theme")).value != QStringLiteral("ember"))
        std::_Exit(12);
    held.unlock();
    if (!d.sync() || UserDefaults(path).string(QStringLiteral("theme")).value != QStringLiteral("ember"))
        std::_Exit(13);
    std::_Exit(0);
}

// Catches a write that waits for as long as another program holds the lock, which may be for ever.
TEST(UserDefaultsFileDeathTest, AWriteThatCannotTakeTheLockFailsAndIsTriedAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    EXPECT_EXIT(writeWhileTheLockIsHeld(dir.path()), ::testing::ExitedWithCode(0), "");
}

// Catches a change lost at the end while another copy's slow write holds the lock a moment longer
// than a write waits while the program runs: that write still gives up after 2 seconds and says
// so, and the end waits on, says it waits, and writes the change once the holder (a live one, this
// program) lets go, which it does only once the end said so. Nothing else of the file is lost.
TEST(UserDefaultsFile, TheEndWaitsForALockHeldLongerThanARunningWriteWaits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantorell.conf"));
    ASSERT_TRUE(writeAll(path, "[General]\nkept=1\ntheme=aurora\n"));
    QLockFile held(path + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));
    UserDefaults d(path);
    QSignalSpy failed(&d, &UserDefaults::writeFailed);
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    EXPECT_FALSE(d.sync());
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(),
              QStringLiteral("Vantorell couldn't save your settings: \u201C%1.lock\u201D is still held after 2 seconds.").arg(path));

    QStringList said;
    const bool written = d.writeAtEnd(endBound, [&](const QString& sentence) {
        said << sentence;
        held.unlock();
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(said, QStringList{QStringLiteral("Vantorell is waiting up to 60 seconds for \u201C%1.lock\u201D to save your "
                                               "settings.").arg(path)});
    const UserDefaults reopened(path);
    EXPECT_EQ(reopened.string(QStringLiteral("theme")).value, QStringLiteral("ember"));
    EXPECT_EQ(reopened.string(QStringLiteral("kept")).value, QStringLiteral("1"));
}

// Catches a change kept back whose record comes only at the end (kill -9 or an end cut short then
// loses it without a word): the watch of unwritten changes is told as a write begins to wait for
// another copy's lock and as it fails, with every key that waits then, told once that all is
// written, told of a full disk with its reason, and never told while nothing waits.
TEST(UserDefaultsFile, TheChangesThatWaitAreToldAsTheyWaitAndOnceWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantorell.conf"));
    ASSERT_TRUE(writeAll(path, "[General]\ntheme=aurora\n"));
    UserDefaults d(path);
    QStringList told;
    d.watchUnwritten([&told](const UserDefaults::Unwritten& u) {
        told << u.keys.join(u',') + (u.keys.isEmpty() ? QString() : u.heldByAnotherCopy ? QStringLiteral(": held") : u':' + u.reason);
    });
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    EXPECT_TRUE(d.sync());
    EXPECT_TRUE(told.isEmpty());

    QLockFile held(path + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));
    d.setString(QStringLiteral("theme"), QStringLiteral("ocean"));
    EXPECT_FALSE(d.sync());
    EXPECT_EQ(told, QStringList({QStringLiteral("theme: held"), QStringLiteral("theme: held")}));
    d.setBool(QStringLiteral("hideCreditSounds"), true);
    EXPECT_FALSE(d.sync());
    EXPECT_EQ(told.mid(2), QStringList(2, QStringLiteral("hideCreditSounds,theme: held")));
    held.unlock();
    EXPECT_TRUE(d.sync());
    EXPECT_EQ(told.mid(4), QStringList{QString()});

    const auto unhook = fullDiskFor(path);
    d.setString(QStringLiteral("theme"), QStringLiteral("forest"));
    EXPECT_FALSE(d.sync());
    AtomicFile::setFaultHook({});
    EXPECT_TRUE(d.writeAtEnd(endBound));
    EXPECT_TRUE(d.sync());
    EXPECT_EQ(told.mid(5), QStringList({QStringLiteral("theme:No space left on device"), QString()}));
}

// Catches an end that waits without a bound for a holder that never lets go, or gives up before
// its bound, or loses the change without a word: the end gives up at the bound it was given, says
// so, leaves the file as it was and keeps the change, which a later write writes. And catches a
// lock held by a running program taken for stale by its age (here an hour, as a write on a disk
// that hangs): a write that goes on to clear it, which its holder's hold on it stops, could clear
// the lock another copy makes anew in the moment after that holder let go, and the two copies
// would write at once; no lock is made to clear it.
TEST(UserDefaultsFile, TheEndGivesUpAtItsBoundOnALockNeverLetGoAndSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantorell.conf"));
    const QByteArray old = "[General]\ntheme=aurora\n";
    ASSERT_TRUE(writeAll(path, old));
    QLockFile held(path + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));
    {
        QFile lockFile(path + QStringLiteral(".lock"));
        ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
        ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    UserDefaults d(path);
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));

    const int made = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(made, 0);
    const auto close = qScopeGuard([made] { ::close(made); });
    ASSERT_GE(::inotify_add_watch(made, QFile::encodeName(dir.path()).constData(), IN_CREATE), 0);
    QStringList said;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(d.writeAtEnd(2500ms, [&said](const QString& sentence) { said << sentence; }));
    EXPECT_GE(waited.elapsed(), 2500) << "gave up before its bound";
    alignas(inotify_event) char events[16384];
    const ssize_t length = ::read(made, events, sizeof events);
    QStringList names;
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        names << QFile::decodeName(event->len ? event->name : "");
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    EXPECT_TRUE(names.isEmpty()) << "made while the lock was held: " << names.join(u' ').toStdString();
    const QString lock = path + QStringLiteral(".lock");
    EXPECT_EQ(said, QStringList({QStringLiteral("Vantorell is waiting up to 2.5 seconds for \u201C%1\u201D to save your settings.").arg(lock),
                                 QStringLiteral("Vantorell couldn't save your settings: \u201C%1\u201D is still held after 2.5 seconds.")
                                     .arg(lock)}));
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(d.string(QStringLiteral("theme")).value, QStringLiteral("ember"));

    held.unlock();
    EXPECT_TRUE(d.writeAtEnd(endBound));
    EXPECT_EQ(UserDefaults(path).string(QStringLiteral("theme")).value, QStringLiteral("ember"));
}

// Catches an end that waits on a stale lock, one whose holder has ended, instead of clearing it.
TEST(UserDefaultsFile, TheEndClearsAStaleLockAndWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vantorell.conf"));
    ASSERT_TRUE(writeAll(path, "[General]\ntheme=aurora\n"));
    ASSERT_TRUE(makeStaleLock(path + QStringLiteral(".lock")));
    UserDefaults d(path);
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    QStringList said;
    EXPECT_TRUE(d.writeAtEnd(endBound, [&said](const QString& sentence) { said << sentence; })) << said.join(u'\n').toStdString();
    EXPECT_EQ(UserDefaults(path).string(QStringLiteral("theme")).value, QStringLiteral("ember"));
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("Vantorell.conf")});
}

// After a request to end, with the watching thread ending a process that sits idle for a tenth of
// a second, the end's write waits for the lock, held by this program, which sits idle for ten
// times that once the end says it waits and then lets go; the write writes and says "saved". Then
// the process sits idle and is ended as the request asks.
void endAfterARequestWhileTheLockIsHeld(const QString& folder)
{
    ::alarm(120);
    static constexpr std::chrono::milliseconds grace = 100ms;
    QuitSignals::install(nullptr, grace, 10min);
    const QString path = QDir(folder).filePath(QStringLiteral("Vantorell.conf"));
    QLockFile held(path + QStringLiteral(".lock"));
    if (!writeAll(path, "[General]\ntheme=aurora\n") || !held.tryLock(0))
        std::_Exit(10);
    UserDefaults d(path);
    d.setString(QStringLiteral("theme"), QStringLiteral("ember"));
    ::raise(SIGTERM);
    const bool written = d.writeAtEnd(endBound, [&held](const QString&) {
        std::this_thread::sleep_for(10 * grace);
        held.unlock();
    });
    std::fputs(written && UserDefaults(path).string(QStringLiteral("theme")).value == QStringLiteral("ember") ? "saved\n" : "lost\n",
               stderr);
    for (;;)
        ::pause();
}

// Catches the end's wait for the settings' lock, which uses next to no processor time, taken for a
// stuck end and ended before its own bound (the change lost without a word); while an idle process
// is still ended after the wait.
TEST(UserDefaultsFileDeathTest, TheEndsWaitForTheLockIsNotTakenForAStuckEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    EXPECT_EXIT(endAfterARequestWhileTheLockIsHeld(dir.path()), ::testing::ExitedWithCode(128 + SIGTERM), "saved");
}

// Catches a write that replaces what another copy of the program wrote meanwhile, or that turns a
// settings file kept behind a link into a file of its own. The values alternate between texts of
// one length, written at once, so a version is never told by its size or its time alone.
TEST(UserDefaultsFile, WritesMergeWithAnotherCopysAndFollowALink)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("dotfiles/Vantorell.conf"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dotfiles"))));
    ASSERT_TRUE(writeAll(real, "[General]\nkept=1\n"));
    const QString path = dir.filePath(QStringLiteral("config/Vantorell.conf"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(QFile::link(real, path));

    UserDefaults one(path);
    UserDefaults other(path);
    for (int i = 0; i < 20; ++i) {
        one.setString(QStringLiteral("a"), QString::number(i % 10));
        ASSERT_TRUE(one.sync());
        other.setString(QStringLiteral("b"), QString::number(9 - i % 10));
        ASSERT_TRUE(other.sync());
    }
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    const UserDefaults reopened(path);
    EXPECT_EQ(reopened.string(QStringLiteral("a")).value, QStringLiteral("9"));
    EXPECT_EQ(reopened.string(QStringLiteral("b")).value, QStringLiteral("0"));
    EXPECT_EQ(reopened.string(QStringLiteral("kept")).value, QStringLiteral("1"));
    EXPECT_TRUE(one.string(QStringLiteral("b")).has()) << "the other copy's key was not read back";
}

} // namespace
