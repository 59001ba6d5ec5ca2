#include "Core/Library/LibrarySaver.h"

#include "Core/Library/LibraryIndexFile.h"
#include "Platform/AtomicFile.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

LibrarySaver::LibrarySaver(QString indexPath)
    : indexPath_(std::move(indexPath))
{
    // One thread, so the writes land in the order they were asked for.
    pool_.setMaxThreadCount(1);
}

LibrarySaver::~LibrarySaver()
{
    pool_.waitForDone();
}

QFuture<LibrarySaver::Result> LibrarySaver::write(quint64 generation, QList<QByteArray> records,
                                                  QStringList deleteAfterwards)
{
    return QtConcurrent::run(&pool_, [this, generation, records = std::move(records),
                                         deleteAfterwards = std::move(deleteAfterwards)] {
        return run(generation, records, deleteAfterwards);
    });
}

void LibrarySaver::resume(quint64 throughGeneration)
{
    const std::lock_guard lock(mutex_);
    failed_ = false;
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

LibrarySaver::Result LibrarySaver::run(quint64 generation, const QList<QByteArray>& records,
                                       const QStringList& deleteAfterwards)
{
    {
        const std::lock_guard lock(mutex_);
        if (failed_ || generation <= dropThrough_)
            return {false, failure_};
    }
    QString error;
    if (!AtomicFile::write(indexPath_, LibraryIndexFile::join(records), &error)) {
        const std::lock_guard lock(mutex_);
        failed_ = true;
        failure_ = error;
        return {false, error};
    }
    writtenThrough_.store(generation);
    for (const QString& path : deleteAfterwards)
        QFile::remove(path);
    return {};
}
