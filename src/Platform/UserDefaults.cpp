#include "Platform/UserDefaults.h"

#include "Platform/AtomicFile.h"
#include "Platform/IniFormat.h"
#include "Platform/QuitSignals.h"
#include "Platform/WholeIo.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QPoint>
#include <QRect>
#include <QScopeGuard>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// How long a write waits for the lock that another copy of the program holds while it writes,
// while the program runs; and how long one try waits at the most before what is at the lock's
// name is looked at again.
constexpr std::chrono::seconds runningLockWait(2);
constexpr std::chrono::milliseconds lockRetry(200);

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* defaults = new UserDefaults(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vantorell/Vantorell.conf"));
    return *defaults;
}

UserDefaults::UserDefaults(const QString& iniPath, QObject* parent)
    : QObject(parent), path_(QFileInfo(iniPath).absoluteFilePath())
{
    const std::lock_guard lock(mutex_);
    QString ignored;
    refresh(&ignored);
}

UserDefaults::~UserDefaults()
{
    // As QSettings did: what is still pending is written as the object goes, without a word.
    const std::lock_guard lock(mutex_);
    QString ignored;
    if (!pending_.isEmpty())
        write(&ignored, runningLockWait);
}

namespace {

// Keys as QSettings takes them: no empty parts between, before or after slashes.
QString normalizedKey(const QString& key)
{
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

// The settings in the INI file at path, as QSettings reads them. False, with the system's reason,
// when the file is there but cannot be read.
bool readIni(const QString& path, QVariantMap& values, QString* reason)
{
    const QSettings reader(path, QSettings::IniFormat);
    if (reader.status() == QSettings::AccessError) {
        QFile file(path);
        *reason = file.open(QIODevice::ReadOnly) ? QStringLiteral("the file could not be read") : file.errorString();
        return false;
    }
    values.clear();
    for (const QString& key : reader.allKeys())
        values.insert(key, reader.value(key));
    return true;
}


// What is at path when it is not a regular file, as the end of a sentence.
QString notAFile(const QString& path, quint32 type)
{
    const QString kind = S_ISDIR(type)                    ? QStringLiteral("a folder")
                         : S_ISFIFO(type)                 ? QStringLiteral("a named pipe")
                         : S_ISSOCK(type)                 ? QStringLiteral("a socket")
                         : S_ISCHR(type) || S_ISBLK(type) ? QStringLiteral("a device")
                                                          : QStringLiteral("something other than a file");
    return QStringLiteral("\u201C%1\u201D is %2, not a file").arg(path, kind);
}

// The type of what is at path (a link followed), without opening it; nothing when there is nothing.
std::optional<quint32> typeAt(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return quint32(info.st_mode & S_IFMT);
}

// A span as the sentences say it: "2 seconds", "2.5 seconds", "1 second".
QString secondsText(std::chrono::milliseconds span)
{
    const QString number = QString::number(double(span.count()) / 1000.0, 'g', 6);
    return number + (number == u"1" ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

// Why the settings file's lock at path could be waited for without end: something on its way that
// is not a regular file, as the end of a sentence. QLockFile reads a lock that is there to tell
// whether its holder still runs, and clears a stale one under a lock of its own (the name with
// ".rmlock" added), which it reads the same way, and so on; a named pipe among them would hold
// that read until something wrote to it. Each name is looked at without being opened.
std::optional<QString> lockNotAFile(QString path)
{
    for (std::optional<quint32> type = typeAt(path); type; type = typeAt(path += QStringLiteral(".rmlock"))) {
        if (!S_ISREG(*type))
            return notAFile(path, *type);
    }
    return std::nullopt;
}

// Whether the holder the lock at lock's path names is a process that runs on this machine.
bool holderRuns(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0 || pid_t(pid) != pid
        || (!host.isEmpty() && host != QSysInfo::machineHostName()))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The file a write replaces: through links, the file linked to, so a link stays a link.
QString fileBehindLinks(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 64 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

} // namespace

std::optional<UserDefaults::Stamp> UserDefaults::stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    Stamp stamp;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    stamp.changedSeconds = qint64(info.st_mtim.tv_sec);
    stamp.changedNanoseconds = qint64(info.st_mtim.tv_nsec);
    stamp.type = quint32(info.st_mode & S_IFMT);
    return stamp;
}

// QSettings keeps the files it has read for the whole process and tells a version of one by its
// size and its time of change to the millisecond: asked for a version written here meanwhile, of
// the same size within the same millisecond, it would give the old one. A version read or
// written here is therefore taken from here.
UserDefaults::Known& UserDefaults::known()
{
    static Known* versions = new Known;
    return *versions;
}

void UserDefaults::remember(const QString& path, const Stamp& stamp, const QVariantMap& values)
{
    Known& versions = known();
    const std::lock_guard lock(versions.mutex);
    versions.byPath.insert(path, {stamp, values});
}

std::optional<QVariantMap> UserDefaults::recall(const QString& path, const Stamp& stamp)
{
    Known& versions = known();
    const std::lock_guard lock(versions.mutex);
    const auto it = versions.byPath.constFind(path);
    if (it == versions.byPath.cend() || it->first != stamp)
        return std::nullopt;
    return it->second;
}

bool UserDefaults::refresh(QString* reason)
{
    if (refused_) {
        *reason = *refused_;
        return false;
    }
    const std::optional<Stamp> now = stampOf(path_);
    // Never opened: a named pipe would hold the read until something wrote to it.
    if (now && !S_ISREG(now->type)) {
        refused_ = notAFile(path_, now->type);
        *reason = *refused_;
        return false;
    }
    if (now == seen_)
        return true;
    QVariantMap read;
    if (std::optional<QVariantMap> known = now ? recall(path_, *now) : std::nullopt)
        read = *std::move(known);
    else if (!readIni(path_, read, reason))
        return false;
    else if (now)
        remember(path_, *now, read);
    seen_ = now;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        if (it.value())
            read.insert(it.key(), *it.value());
        else
            read.remove(it.key());
    }
    values_ = std::move(read);
    return true;
}

void UserDefaults::tellUnwritten(const QString& reason, bool heldByAnotherCopy)
{
    if (!watchUnwritten_)
        return;
    if (reason.isEmpty()) {
        if (std::exchange(unwrittenTold_, false))
            watchUnwritten_({});
        return;
    }
    unwrittenTold_ = true;
    watchUnwritten_({pending_.keys(), reason, heldByAnotherCopy});
}

bool UserDefaults::write(QString* reason, std::chrono::milliseconds lockWait, const std::function<void()>& stillHeld)
{
    // What waits is told as the write fails, or as it begins to wait for another copy's lock.
    bool waitTold = false;
    bool lockStillHeld = false;
    auto failed = qScopeGuard([&] { tellUnwritten(*reason, lockStillHeld); });
    if (refused_) {
        *reason = *refused_;
        return false;
    }
    // The folder is made when missing, and the file's lock taken as QSettings takes it, so a copy
    // of the program writing at the same time waits for this write and merges into it.
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        *reason = writeFailureReason();
        return false;
    }
    // Taken only where no lock on the way can hold the write for ever (looked at before each try,
    // as another program may put something there meanwhile), and waited for no longer than
    // lockWait: a write that cannot take it fails, and is tried again at the next. A stale lock
    // (its holder gone) is cleared by QLockFile.
    const QString lockPath = path_ + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    const int staleAfter = lock.staleLockTime();
    QElapsedTimer waited;
    waited.start();
    bool stillHeldTold = false;
    for (;;) {
        if (std::optional<QString> refusal = lockNotAFile(lockPath)) {
            *reason = *std::move(refusal);
            return false;
        }
        // QLockFile takes a lock older than its stale time for stale whoever holds it, and clears
        // it where its holder no longer has it locked: in the moment between that holder's letting
        // go and another copy's locking of the lock it makes anew, it would clear the new lock, and
        // two copies would write at once, one losing the other's change. A lock whose holder runs
        // on this machine is never stale; one whose holder is gone still is.
        lock.setStaleLockTime(holderRuns(lock) ? 0 : staleAfter);
        const qint64 left = std::max<qint64>(lockWait.count() - waited.elapsed(), 0);
        if (lock.tryLock(int(std::min<qint64>(left, lockRetry.count()))))
            break;
        if (lock.error() != QLockFile::LockFailedError) {
            *reason = writeFailureReason();
            return false;
        }
        const QString stillHeldReason
            = QStringLiteral("\u201C%1\u201D is still held after %2").arg(lockPath, secondsText(lockWait));
        if (!std::exchange(waitTold, true))
            tellUnwritten(stillHeldReason, true);
        if (left == 0) {
            *reason = stillHeldReason;
            lockStillHeld = true;
            return false;
        }
        // Said once a running write would have given up, where the wait goes on.
        const qint64 sofar = waited.elapsed();
        if (stillHeld && !stillHeldTold && sofar >= std::chrono::milliseconds(runningLockWait).count()
            && sofar < lockWait.count()) {
            stillHeldTold = true;
            stillHeld();
        }
    }
    if (!refresh(reason))
        return false;
    if (!AtomicFile::write(fileBehindLinks(path_), IniFormat::bytes(values_), reason))
        return false;
    pending_.clear();
    failed.dismiss();
    tellUnwritten();
    seen_ = stampOf(path_);
    if (seen_)
        remember(path_, *seen_, values_);
    return true;
}

namespace {

bool isScalar(const QVariant& v)
{
    const int id = v.metaType().id();
    return id != QMetaType::QStringList && id != QMetaType::QVariantList && id != QMetaType::QVariantMap
        && id != QMetaType::QVariantHash && v.canConvert<QString>();
}

} // namespace

UserDefaults::Read<bool> UserDefaults::boolean(const QString& key) const
{
    Read<bool> r;
    const std::optional<QVariant> stored = value(key);
    if (!stored)
        return r;
    const QVariant& v = *stored;
    r.state = Read<bool>::State::WrongType;
    if (v.metaType().id() == QMetaType::Bool) {
        r.state = Read<bool>::State::Value;
        r.value = v.toBool();
        return r;
    }
    if (!isScalar(v))
        return r;
    const QString text = v.toString().trimmed().toLower();
    if (text == u"true" || text == u"1" || text == u"yes") {
        r.state = Read<bool>::State::Value;
        r.value = true;
    } else if (text == u"false" || text == u"0" || text == u"no") {
        r.state = Read<bool>::State::Value;
        r.value = false;
    }
    return r;
}

UserDefaults::Read<double> UserDefaults::number(const QString& key) const
{
    Read<double> r;
    const std::optional<QVariant> stored = value(key);
    if (!stored)
        return r;
    const QVariant& v = *stored;
    r.state = Read<double>::State::WrongType;
    if (!isScalar(v) || v.metaType().id() == QMetaType::Bool)
        return r;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(d)) {
        r.state = Read<double>::State::Value;
        r.value = d;
    }
    return r;
}

UserDefaults::Read<QString> UserDefaults::string(const QString& key) const
{
    Read<QString> r;
    const std::optional<QVariant> stored = value(key);
    if (!stored)
        return r;
    const QVariant& v = *stored;
    r.state = Read<QString>::State::WrongType;
    if (!isScalar(v) || v.metaType().id() == QMetaType::QByteArray)
        return r;
    r.state = Read<QString>::State::Value;
    r.value = v.toString();
    return r;
}

UserDefaults::Read<QByteArray> UserDefaults::data(const QString& key) const
{
    Read<QByteArray> r;
    const std::optional<QVariant> stored = value(key);
    if (!stored)
        return r;
    const QVariant& v = *stored;
    r.state = Read<QByteArray>::State::WrongType;
    if (v.metaType().id() == QMetaType::QByteArray) {
        r.state = Read<QByteArray>::State::Value;
        r.value = v.toByteArray();
    } else if (isScalar(v)) {
        r.state = Read<QByteArray>::State::Value;
        r.value = v.toString().toUtf8();
    }
    return r;
}

UserDefaults::Read<QStringList> UserDefaults::stringList(const QString& key) const
{
    Read<QStringList> r;
    const std::optional<QVariant> stored = value(key);
    if (!stored)
        return r;
    const QVariant& v = *stored;
    r.state = Read<QStringList>::State::WrongType;
    const int id = v.metaType().id();
    if (id == QMetaType::QStringList || id == QMetaType::QVariantList) {
        r.state = Read<QStringList>::State::Value;
        r.value = v.toStringList();
    } else if (id == QMetaType::QString) {
        // INI keeps a one-element list as a plain string.
        r.state = Read<QStringList>::State::Value;
        r.value = QStringList{v.toString()};
    }
    return r;
}

std::optional<QVariant> UserDefaults::value(const QString& key) const
{
    const std::lock_guard lock(mutex_);
    const auto it = values_.constFind(normalizedKey(key));
    if (it == values_.cend())
        return std::nullopt;
    return *it;
}

bool UserDefaults::contains(const QString& key) const
{
    return value(key).has_value();
}

void UserDefaults::store(const QString& key, std::optional<QVariant> value)
{
    const QString normalized = normalizedKey(key);
    bool inFile = false;
    {
        const std::lock_guard lock(mutex_);
        // What the file holds already is not written again: a start that stores a setting as it
        // read it neither writes nor, on a full disk, says it could not.
        const auto held = values_.constFind(normalized);
        inFile = !pending_.contains(normalized)
                 && (value ? held != values_.cend() && held->metaType() == value->metaType() && *held == *value
                           : held == values_.cend());
        if (!inFile) {
            if (value)
                values_.insert(normalized, *value);
            else
                values_.remove(normalized);
            pending_.insert(normalized, std::move(value));
        }
    }
    if (!inFile)
        scheduleSync();
    emit changed(key);
}

void UserDefaults::scheduleSync()
{
    if (syncScheduled_)
        return;
    syncScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        syncScheduled_ = false;
        sync();
    });
}

void UserDefaults::setBool(const QString& key, bool value) { store(key, value); }
void UserDefaults::setNumber(const QString& key, double value) { store(key, value); }
void UserDefaults::setString(const QString& key, const QString& value) { store(key, value); }
void UserDefaults::setData(const QString& key, const QByteArray& value) { store(key, value); }
void UserDefaults::setStringList(const QString& key, const QStringList& value) { store(key, value); }

void UserDefaults::remove(const QString& key)
{
    if (!contains(key))
        return;
    store(key, std::nullopt);
}

bool UserDefaults::sync()
{
    QString reason;
    {
        const std::lock_guard lock(mutex_);
        if (pending_.isEmpty()) {
            // Nothing to write: the file is read again when another copy of the program changed it.
            refresh(&reason);
            return true;
        }
        if (write(&reason, runningLockWait))
            return true;
        // A refused file stops every write: that is said once.
        if (refused_) {
            if (refusalTold_)
                return false;
            refusalTold_ = true;
        }
    }
    emit writeFailed(writeFailedSentence(reason));
    return false;
}

bool UserDefaults::writeAtEnd(std::chrono::milliseconds lockWait, const Say& say, QString* failure)
{
    const Say tell = say ? say : [](const QString& sentence) { QTextStream(stderr) << sentence << Qt::endl; };
    // The wait for the lock has its bound: the end is not stuck meanwhile, though it works little.
    const QuitSignals::BoundedWait bounded;
    QString reason;
    {
        const std::lock_guard lock(mutex_);
        const auto stillHeld = [&] {
            tell(QStringLiteral("Vantorell is waiting up to %1 for \u201C%2.lock\u201D to save your settings.")
                     .arg(secondsText(lockWait), path_));
        };
        if (pending_.isEmpty() || write(&reason, lockWait, stillHeld))
            return true;
    }
    tell(writeFailedSentence(reason));
    if (failure)
        *failure = reason;
    return false;
}

void UserDefaults::watchUnwritten(std::function<void(const Unwritten&)> watch)
{
    const std::lock_guard lock(mutex_);
    watchUnwritten_ = std::move(watch);
}

QStringList UserDefaults::pendingKeys() const
{
    const std::lock_guard lock(mutex_);
    return pending_.keys();
}

std::optional<QString> UserDefaults::refusedSentence() const
{
    const std::lock_guard lock(mutex_);
    if (!refused_)
        return std::nullopt;
    return QStringLiteral("Vantorell couldn't read your settings, so it is using the defaults: %1.").arg(*refused_);
}

QString UserDefaults::writeFailedSentence(const QString& reason)
{
    return QStringLiteral("Vantorell couldn't save your settings: %1.").arg(reason);
}
QString UserDefaults::writeFailureReason() const
{
    // QSettings does not keep the system's reason: a write of the same size into the same folder
    // gives it (the file unlinked at once, so nothing is left behind).
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath()))
        return QString::fromLocal8Bit(std::strerror(errno ? errno : EACCES));
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".probe-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(pattern.constData());
    const qint64 size = std::max<qint64>(info.size() + 4096, 64 * 1024);
    const std::vector<char> block(size_t(size), '\n');
    int failure = WholeIo::writeAll(fd, block.data(), size);
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    ::close(fd);
    if (failure != 0)
        return QString::fromLocal8Bit(std::strerror(failure));
    return QStringLiteral("the file could not be written");
}

QString UserDefaults::fileName() const
{
    return path_;
}
