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
    QFuture<Result> write(quint64 generation, QList<QByteArray> records, QStringList deleteAfterwards);
    // Writes of generations up to throughGeneration are dropped; later ones run again.
    void resume(quint64 throughGeneration);
    void waitForDone();
    // The last generation written whole, and the reason of the last failed write.
    quint64 writtenThrough() const { return writtenThrough_.load(); }
    QString failure();

private:
    Result run(quint64 generation, const QList<QByteArray>& records, const QStringList& deleteAfterwards);

    const QString indexPath_;
    QThreadPool pool_;
    std::mutex mutex_;
    quint64 dropThrough_ = 0;
    bool failed_ = false;
    QString failure_;
    std::atomic<quint64> writtenThrough_ = 0;
};
