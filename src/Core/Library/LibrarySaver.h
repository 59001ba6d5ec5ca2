#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <mutex>

// Writes the library's index in the background, one write after another in the order asked.
// After a write fails, the writes asked before the store has gone back to the disk are dropped
// (they hold changes made on top of the failed one) until resume() is called.
//
// The changes a failed or dropped write held are lost (the store goes back to the disk): from that
// moment, on the writing thread, they are recorded for the next start to say (UnsavedAtEnd), with
// the system's reason, together with every change lost before in this run.
class LibrarySaver {
public:
    struct Result {
        bool ok = true;
        // The system's message of the failed write (also for a dropped write).
        QString error;
    };

    explicit LibrarySaver(QString indexPath);
    ~LibrarySaver();

    // Writes the records joined as the index atomically, then deletes the files deleteAfterwards.
    // changes describes what the index holds that no write has put on disk yet, as the next start
    // would say it should the write fail.
    QFuture<Result> write(quint64 generation, QList<QByteArray> records, QStringList deleteAfterwards,
                          QStringList changes = {});
    // Writes of generations up to throughGeneration are dropped; later ones run again.
    void resume(quint64 throughGeneration);
    void waitForDone();
    // The last generation written whole, and the reason of the last failed write.
    quint64 writtenThrough() const { return writtenThrough_.load(); }
    QString failure();

    // As the program ends with changes still on their way to the disk: they are recorded too, as
    // cut short, until recordLost() (after the writes are done) leaves only what was lost.
    void recordInFlight(const QStringList& changes);
    void recordLost();

private:
    Result run(quint64 generation, const QList<QByteArray>& records, const QStringList& deleteAfterwards,
               const QStringList& changes);
    // Adds changes to what was lost, with the reason; called with mutex_ held.
    void lose(const QStringList& changes, const QString& reason);
    // Records the changes lost and, after them, others with reason (where nothing was lost);
    // called with mutex_ held.
    void keepRecord(const QStringList& others = {}, const QString& reason = {});

    const QString indexPath_;
    QThreadPool pool_;
    std::mutex mutex_;
    quint64 dropThrough_ = 0;
    bool failed_ = false;
    QString failure_;
    // The changes lost in this run, in the order made, and whether this saver holds a record.
    QStringList lost_;
    bool recorded_ = false;
    std::atomic<quint64> writtenThrough_ = 0;
};
