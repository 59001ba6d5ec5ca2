// One opening of a library in a process of its own, for timing against a Python open of the same
// index (bench/library-open-vs-python.py runs them in alternating rounds):
//
//     bench_LibraryOpenOnce make FOLDER COUNT [real-newest]
//         writes a library folder of COUNT sounds (bench/LibraryFolder.h)
//     bench_LibraryOpenOnce open FOLDER
//         opens it in the background as the program opens its own library and prints
//         "COUNT sounds, wall W ms, cpu C ms": from the store's construction until loaded(),
//         CPU of every thread of the process
#include "Core/Library/LibraryStore.h"
#include "LibraryFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <time.h>
#include <sys/resource.h>

namespace {

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double wallMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "make") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(folder);
        LibraryFolder::write(folder, std::atoi(argv[3]), argc > 4 && std::strcmp(argv[4], "real-newest") == 0);
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[1], "open") != 0) {
        std::fprintf(stderr, "usage: %s make FOLDER COUNT [real-newest] | open FOLDER\n", argv[0]);
        return 2;
    }
    const double wall = wallMs();
    const double cpu = cpuMs();
    LibraryStore store(QString::fromLocal8Bit(argv[2]), LibraryStore::Opening::inBackground);
    QObject::connect(&store, &LibraryStore::loaded, &app, [&] {
        std::printf("%lld sounds, wall %.1f ms, cpu %.1f ms\n", static_cast<long long>(store.items().size()),
                    wallMs() - wall, cpuMs() - cpu);
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}
