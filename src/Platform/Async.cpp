#include "Platform/Async.h"

#include <QCoreApplication>
#include <QThread>

namespace Async {

// The program's own pool, apart from QThreadPool::globalInstance(): the toolkit hands parts of its
// painting (large fills, the backing store's flush) to the global pool's threads and waits for
// them, so long work there would hold every paint of the window until it ended. As many threads as
// the global pool, so the work runs as widely as before. Never destroyed; like the global pool,
// its work is waited for as the application object goes.
QThreadPool* pool()
{
    static QThreadPool* const made = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("Async"));
        created->setMaxThreadCount(QThread::idealThreadCount());
        qAddPostRoutine([] { pool()->waitForDone(); });
        return created;
    }();
    return made;
}

} // namespace Async
