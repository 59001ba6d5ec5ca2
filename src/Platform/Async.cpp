#include "Platform/Async.h"

namespace Async {

QThreadPool* pool()
{
    return QThreadPool::globalInstance();
}

} // namespace Async
