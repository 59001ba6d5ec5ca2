#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

// Background work for main-thread coroutines:
//
//     QCoro::Task<> Model::load() {
//         QPointer self(this);
//         auto job = Async::run([path] { return decode(path); });
//         const auto result = co_await std::move(job);
//         if (!self) co_return;   // the object may be gone after every co_await
//         ...
//     }
//
// The function runs on the program's own pool (never the toolkit's global one, whose threads help
// paint the windows) with copies of what it needs and must not touch models.
// An exception it throws (a UserFacingError, which is a QException) is rethrown at the co_await.
namespace Async {

QThreadPool* pool();

template <class F>
auto run(F&& fn)
{
    return QtConcurrent::run(pool(), std::forward<F>(fn));
}

} // namespace Async
