#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A control group of its own that holds a process to a share of the processor, or its writes to
// the disk to a number of bytes a second, as a busy machine or a slow disk would: the process's
// threads stay runnable, or wait in the kernel for their writes, for as long as the kernel makes
// them. Made under the cgroup (v1) "cpu" and "blkio" hierarchies, or the unified (v2) one where
// its controllers can be used; needs root. The group goes, and a process still in it goes back to
// the root group, as this ends.
class Throttle {
public:
    enum class Kind { processor, diskWrites };

    explicit Throttle(Kind kind)
    {
        const char* v1 = kind == Kind::processor ? "/sys/fs/cgroup/cpu" : "/sys/fs/cgroup/blkio";
        const QString name = QStringLiteral("vantorell-test-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        if (::geteuid() != 0) {
            why_ = QStringLiteral("limiting a process through a control group needs root");
            return;
        }
        if (QFileInfo::exists(QString::fromLatin1(v1) + QStringLiteral("/cgroup.procs"))) {
            root_ = QString::fromLatin1(v1);
        } else if (QFile controllers(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"));
                   controllers.open(QIODevice::ReadOnly)) {
            const QByteArray wanted = kind == Kind::processor ? "cpu" : "io";
            const QList<QByteArray> listed = controllers.readAll().trimmed().split(' ');
            if (!listed.contains(wanted)) {
                why_ = QStringLiteral("the control groups here have no %1 controller").arg(QString::fromLatin1(wanted));
                return;
            }
            root_ = QStringLiteral("/sys/fs/cgroup");
            unified_ = true;
            put(root_ + QStringLiteral("/cgroup.subtree_control"), "+" + wanted);
        } else {
            why_ = QStringLiteral("no control group hierarchy for %1 here").arg(QString::fromLatin1(v1));
            return;
        }
        group_ = root_ + QLatin1Char('/') + name;
        if (!QDir().mkdir(group_)) {
            why_ = QStringLiteral("%1 could not be made").arg(group_);
            group_.clear();
        }
    }

    ~Throttle()
    {
        if (group_.isEmpty())
            return;
        // A process still in the group goes back to the root group, so the group can go.
        QFile procs(group_ + QStringLiteral("/cgroup.procs"));
        if (procs.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : procs.readAll().split('\n'))
                if (!pid.isEmpty())
                    put(root_ + QStringLiteral("/cgroup.procs"), pid);
        ::rmdir(QFile::encodeName(group_).constData());
    }

    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    // Why the group cannot be used here; empty where it can.
    QString unavailable() const { return why_; }

    // At most share (0 to 1) of one processor, measured over periods of a second.
    bool limitProcessor(double share)
    {
        const long period = 1000000;
        const long quota = std::max(1000L, long(share * double(period)));
        if (unified_)
            return put(group_ + QStringLiteral("/cpu.max"), QByteArray::number(quota) + ' ' + QByteArray::number(period));
        return put(group_ + QStringLiteral("/cpu.cfs_period_us"), QByteArray::number(period))
            && put(group_ + QStringLiteral("/cpu.cfs_quota_us"), QByteArray::number(quota));
    }

    // At most bytesPerSecond written a second to the disk that holds path.
    bool limitWrites(const QString& path, long bytesPerSecond)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return false;
        // The limit is the whole disk's: a partition's parent is its disk.
        const QString device = QStringLiteral("/sys/dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
        QString disk = QFileInfo(device).canonicalFilePath();
        if (disk.isEmpty()) {
            why_ = QStringLiteral("%1 is on no disk of its own (a memory file system?)").arg(path);
            return false;
        }
        if (QFileInfo::exists(disk + QStringLiteral("/partition")))
            disk = QFileInfo(disk).path();
        QFile dev(disk + QStringLiteral("/dev"));
        if (!dev.open(QIODevice::ReadOnly))
            return false;
        const QByteArray numbers = dev.readAll().trimmed();
        if (unified_)
            return put(group_ + QStringLiteral("/io.max"), numbers + " wbps=" + QByteArray::number(qint64(bytesPerSecond)));
        return put(group_ + QStringLiteral("/blkio.throttle.write_bps_device"),
                   numbers + ' ' + QByteArray::number(qint64(bytesPerSecond)));
    }

    // Moves the process, all of its threads, into the group.
    bool add(qint64 pid) { return put(group_ + QStringLiteral("/cgroup.procs"), QByteArray::number(pid)); }

    // Moves it back to the root group.
    bool release(qint64 pid) { return put(root_ + QStringLiteral("/cgroup.procs"), QByteArray::number(pid)); }

private:
    static bool put(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(text) == text.size();
    }

    QString root_;
    QString group_;
    QString why_;
    bool unified_ = false;
};
