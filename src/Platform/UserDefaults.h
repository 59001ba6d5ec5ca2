#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

// The user's settings, in an INI file of QSettings' form (~/.config/Vantorell/Vantorell.conf by
// default): QSettings reads the file, and the settings are written back in the same form through
// AtomicFile, so a short write is a failure and the old file stays whole.
//
// Reads tell three things apart: the key is absent, it holds something of the wrong type, or it
// holds a value. INI files keep every scalar as text, so the typed reads decide what counts:
// - a Boolean is true/false (any case), 1/0, yes/no; anything else is the wrong type;
// - a number is text that parses completely as a finite decimal number;
// - a string is any scalar text; a list or map is the wrong type for it;
// - data is stored as a byte array (QSettings' @ByteArray form); plain text counts as its UTF-8 bytes.
//
// Changes are written to the file soon after they are made (once per turn of the event loop), at
// sync(), at writeAtEnd() and when the object goes. A write merges them into the file as it is then
// (another copy of the program may have changed other keys); a value set as the file holds it is
// no change and writes nothing. A write that fails keeps the changes in memory, is
// tried again at the next write, and is told through writeFailed with the system's reason. Reads
// may come from any thread; changes and writes from the object's own.
//
// Only a regular file (a link followed) is read or replaced: anything else at the file's name or
// its lock's, or at the name of the lock that clears a stale lock (a named pipe, a socket, a
// device, a folder), is looked at without being opened, and refused. A settings file refused so
// is neither read again nor written over for the object's life: the settings read before it (the
// defaults at the start) stay, changes stay in memory, and the first write it stops is told
// through writeFailed, once.
//
// The lock another copy holds while it writes is waited for only a short while by a write while
// the program runs: one that cannot take it fails with the reason and is tried again at the next.
// The write at the end waits for it as long as its caller allows (the end has a bound of its own).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    template <class T>
    struct Read {
        enum class State { Absent, WrongType, Value };
        State state = State::Absent;
        T value{};
        bool has() const { return state == State::Value; }
        T valueOr(T fallback) const { return has() ? value : fallback; }
    };

    // The settings of the running program. Tests get their own because HOME is private per test.
    static UserDefaults& standard();
    explicit UserDefaults(const QString& iniPath, QObject* parent = nullptr);
    ~UserDefaults() override;

    Read<bool> boolean(const QString& key) const;
    Read<double> number(const QString& key) const;
    Read<QString> string(const QString& key) const;
    Read<QByteArray> data(const QString& key) const;
    Read<QStringList> stringList(const QString& key) const;

    bool contains(const QString& key) const;
    void setBool(const QString& key, bool value);
    void setNumber(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);
    // Writes pending changes to disk now (they are written soon after each set anyway). Returns
    // false, and emits writeFailed, when the file could not be written.
    bool sync();
    // What writeAtEnd says, a sentence at a time; standard error where none is given.
    using Say = std::function<void(const QString& sentence)>;
    // Writes what is pending as the program ends, when no window is left to say a failure: it is
    // said instead (on standard error). The settings' lock another copy holds is waited for up to
    // lockWait, and said to be waited for once the short wait of a running write is over; the
    // watching thread of QuitSignals takes that wait for no stuck end. Returns false when something
    // pending could not be written, with the reason in failure (when given).
    bool writeAtEnd(std::chrono::milliseconds lockWait, const Say& say = {}, QString* failure = nullptr);
    // The keys changed and not written yet, in order.
    QStringList pendingKeys() const;
    // Changes that wait: the keys, and why they could not be written.
    struct Unwritten {
        QStringList keys;
        QString reason;
        // The reason is the settings' lock another copy of the program holds.
        bool heldByAnotherCopy = false;
    };
    // Told, on the writing thread, when a write of the pending changes fails or begins to wait
    // for the lock another copy holds, with every key that waits then; and with no keys once they
    // are written after that. Called with this object's lock held: it may not call back into it.
    void watchUnwritten(std::function<void(const Unwritten&)> watch);
    QString fileName() const;
    // The sentence that says the settings file was refused and the defaults are used; nothing
    // when it was not refused.
    std::optional<QString> refusedSentence() const;

    // The sentence of a failed write.
    static QString writeFailedSentence(const QString& reason);

signals:
    void changed(const QString& key);
    // A write of the settings file failed; the sentence says so with the system's reason.
    void writeFailed(const QString& sentence);

private:
    // What identifies one version of the file: its inode and its time of change; and its type.
    struct Stamp {
        quint64 device = 0, inode = 0;
        qint64 size = 0, changedSeconds = 0, changedNanoseconds = 0;
        quint32 type = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const QString& path);
    // The settings of a version of a file as last read or written in this process, by any object.
    struct Known {
        std::mutex mutex;
        QHash<QString, std::pair<Stamp, QVariantMap>> byPath;
    };
    static Known& known();
    static void remember(const QString& path, const Stamp& stamp, const QVariantMap& values);
    static std::optional<QVariantMap> recall(const QString& path, const Stamp& stamp);

    std::optional<QVariant> value(const QString& key) const;
    void store(const QString& key, std::optional<QVariant> value);
    void scheduleSync();
    // Reads the file again when it is not the version last read or written; the pending changes
    // stay on top. False, with the system's reason, when it is there but cannot be read.
    bool refresh(QString* reason);
    // Writes the pending changes, merged into the file as it is now, waiting up to lockWait for
    // the lock another copy holds; stillHeld, where given, is called once when the lock is still
    // held after the short wait of a running write. Called with mutex_ held.
    bool write(QString* reason, std::chrono::milliseconds lockWait, const std::function<void()>& stillHeld = {});
    // Tells the watch of unwritten changes what waits now, and why; with nothing, that all is written.
    void tellUnwritten(const QString& reason = {}, bool heldByAnotherCopy = false);
    // Why a write into the settings file's folder fails now, as the system words it.
    QString writeFailureReason() const;

    QString path_;
    mutable std::mutex mutex_;
    // The file as last read or written, with the pending changes on top.
    QVariantMap values_;
    // Changes not written yet: a value set, or nothing for a key removed.
    QMap<QString, std::optional<QVariant>> pending_;
    // The version of the file values_ comes from; nothing when there was no file.
    std::optional<Stamp> seen_;
    // Why the settings file is refused for good (the end of a sentence), once it was found not to
    // be a regular file; and whether a write it stopped was told.
    std::optional<QString> refused_;
    bool refusalTold_ = false;
    bool syncScheduled_ = false;
    std::function<void(const Unwritten&)> watchUnwritten_;
    // Whether the watch was told of changes that wait, since the last write.
    bool unwrittenTold_ = false;
};
