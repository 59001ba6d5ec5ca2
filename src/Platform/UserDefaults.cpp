#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* defaults = new UserDefaults(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vantorell/Vantorell.conf"));
    return *defaults;
}

UserDefaults::UserDefaults(const QString& iniPath, QObject* parent)
    : QObject(parent), path_(iniPath), settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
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
    if (!settings_->contains(key))
        return r;
    const QVariant v = settings_->value(key);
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
    if (!settings_->contains(key))
        return r;
    const QVariant v = settings_->value(key);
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
    if (!settings_->contains(key))
        return r;
    const QVariant v = settings_->value(key);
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
    if (!settings_->contains(key))
        return r;
    const QVariant v = settings_->value(key);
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
    if (!settings_->contains(key))
        return r;
    const QVariant v = settings_->value(key);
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

bool UserDefaults::contains(const QString& key) const
{
    return settings_->contains(key);
}

void UserDefaults::store(const QString& key, const QVariant& value)
{
    settings_->setValue(key, value);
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
    if (!settings_->contains(key))
        return;
    settings_->remove(key);
    scheduleSync();
    emit changed(key);
}

bool UserDefaults::sync()
{
    // QSettings keeps a failure's status for good, also after later writes succeed; the failed
    // changes stay pending in its copy of the file, which objects open on the same file share
    // (and which goes with the last of them). A fresh object, made while the old one still holds
    // that copy, tells the state now, writing what is pending as it opens.
    if (settings_->status() != QSettings::NoError) {
        auto fresh = std::make_unique<QSettings>(path_, QSettings::IniFormat);
        settings_ = std::move(fresh);
    }
    settings_->sync();
    if (settings_->status() == QSettings::NoError)
        return true;
    emit writeFailed(writeFailedSentence(writeFailureReason()));
    return false;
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
    int failure = 0;
    for (qint64 done = 0; done < size && failure == 0;) {
        const ssize_t n = ::write(fd, block.data() + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = n < 0 ? errno : EIO;
        else
            done += n;
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    ::close(fd);
    if (failure != 0)
        return QString::fromLocal8Bit(std::strerror(failure));
    return QStringLiteral("the file could not be written");
}

QString UserDefaults::fileName() const
{
    return settings_->fileName();
}
