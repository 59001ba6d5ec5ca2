/*
 * Runs index writes one at a time on a pool thread and keeps, under one mutex, what a failed write
 * leaves behind. A job from write() ends up in run(), which checks for an earlier failure,
 * replaces the index and then deletes files. One failure makes the jobs queued behind it fail with
 * the same reason until resume() is called. At the end, recordInFlight(), waitForDone() and
 * recordLost() belong in that order.
 */
#include "Core/Library/LibrarySaver.h"

#include "Core/Common/UnsavedSentences.h"
#include "Core/Library/LibraryIndexFile.h"
#include "Platform/AtomicFile.h"
#include "Platform/UnsavedAtEnd.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

LibrarySaver::LibrarySaver(QString indexPath)
    : indexPath_(std::move(indexPath))
{
    // One thread, so the writes land in the order they were asked for.
    pool_.setMaxThreadCount(1);
}

LibrarySaver::~LibrarySaver()
{
    // Queued jobs use members declared after pool_, which are destroyed before it, so waiting in
    // the pool's own destructor would be too late.
    pool_.waitForDone();
}

QFuture<LibrarySaver::Result> LibrarySaver::write(quint64 generation, QList<QByteArray> records,
                                                  QStringList deleteAfterwards, QStringList changes)
{
    return QtConcurrent::run(&pool_, [this, generation, records = std::move(records),
                                         deleteAfterwards = std::move(deleteAfterwards), changes = std::move(changes)] {
        return run(generation, records, deleteAfterwards, changes);
    });
}

void LibrarySaver::resume(quint64 throughGeneration)
{
    const std::lock_guard lock(mutex_);
    failed_ = false;
    // Clearing failed_ alone would let stale jobs run: if 5 fails while 6 and 7 wait, resume(7)
    // still drops both and 8 is written.
    dropThrough_ = throughGeneration;
}

void LibrarySaver::waitForDone()
{
    pool_.waitForDone();
}

QString LibrarySaver::failure()
{
    const std::lock_guard lock(mutex_);
    return failure_;
}

void LibrarySaver::recordInFlight(const QStringList& changes)
{
    const std::lock_guard lock(mutex_);
    if (!changes.isEmpty())
        keepRecord(changes, UnsavedSentences::cutShortReason());
}

void LibrarySaver::recordLost()
{
    const std::lock_guard lock(mutex_);
    // With nothing lost, only a record this saver made is cleared.
    if (!lost_.isEmpty())
        keepRecord();
    else if (std::exchange(recorded_, false))
        UnsavedAtEnd::clear(UnsavedAtEnd::Subject::library);
}

void LibrarySaver::lose(const QStringList& changes, const QString& reason)
{
    for (const QString& change : changes)
        if (!lost_.contains(change))
            lost_.push_back(change);
    failure_ = reason;
    if (!lost_.isEmpty())
        keepRecord();
}

void LibrarySaver::keepRecord(const QStringList& others, const QString& reason)
{
    QStringList changes = lost_;
    for (const QString& change : others)
        if (!changes.contains(change))
            changes.push_back(change);
    // Where changes were lost, their reason stands for the rest too (the same disk).
    const QString why = lost_.isEmpty() ? reason : failure_;
    // keep() stands left of || so that it runs even when recorded_ is already true.
    recorded_ = UnsavedAtEnd::keep(UnsavedAtEnd::Subject::library, UnsavedSentences::library(changes, why)) || recorded_;
}

LibrarySaver::Result LibrarySaver::run(quint64 generation, const QList<QByteArray>& records,
                                       const QStringList& deleteAfterwards, const QStringList& changes)
{
    {
        const std::lock_guard lock(mutex_);
        // dropThrough_ starts at 0, so generations must start at 1.
        if (failed_ || generation <= dropThrough_) {
            // Made on top of a change whose write failed: lost with it.
            lose(changes, failure_);
            return {false, failure_};
        }
    }
    QString error;
    // The mutex is free during the write, so failure() needn't wait for the disk.
    if (!AtomicFile::write(indexPath_, LibraryIndexFile::join(records), &error)) {
        const std::lock_guard lock(mutex_);
        failed_ = true;
        lose(changes, error);
        return {false, error};
    }
    writtenThrough_.store(generation);
    for (const QString& path : deleteAfterwards)
        QFile::remove(path);
    return {};
}
