#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

// The user's settings, over an INI QSettings file (~/.config/Vantorell/Vantorell.conf by default).
//
// Reads tell three things apart: the key is absent, it holds something of the wrong type, or it
// holds a value. INI files keep every scalar as text, so the typed reads decide what counts:
// - a Boolean is true/false (any case), 1/0, yes/no; anything else is the wrong type;
// - a number is text that parses completely as a finite decimal number;
// - a string is any scalar text; a list or map is the wrong type for it;
// - data is stored as a byte array (QSettings' @ByteArray form); plain text counts as its UTF-8 bytes.
//
// Changes are written to the file soon after they are made (once per turn of the event loop) or
// at sync(). A write that fails keeps the changes in memory, is tried again at the next write,
// and is told through writeFailed with the system's reason.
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
    QString fileName() const;

    // The sentence of a failed write.
    static QString writeFailedSentence(const QString& reason);

signals:
    void changed(const QString& key);
    // A write of the settings file failed; the sentence says so with the system's reason.
    void writeFailed(const QString& sentence);

private:
    void store(const QString& key, const QVariant& value);
    void scheduleSync();
    // Why a write into the settings file's folder fails now, as the system words it.
    QString writeFailureReason() const;

    QString path_;
    std::unique_ptr<QSettings> settings_;
    bool syncScheduled_ = false;
};
