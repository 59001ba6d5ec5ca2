#pragma once

#include <qcoro/qcorotask.h>

// Runs a coroutine to its end from a test, spinning the Qt event loop meanwhile.
template <class T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

inline void await(QCoro::Task<>&& task)
{
    QCoro::waitFor(std::move(task));
}
