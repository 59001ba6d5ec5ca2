// The program the kill -9 loop (kill-loop.sh beside it) starts and kills. Not a test.
//
//   kill_loop_driver seed <library> <count>    a library of count sounds (tiny files)
//   kill_loop_driver save <library>            renames sounds one after another, for ever
//   kill_loop_driver import <library> <file>   imports the file again and again, for ever
//   kill_loop_driver check <library>           counts what killed runs left, opens the library
//                                               (which tidies up) and checks the folder
//
// check prints one line "temporary=<n> orphans=<n> recovered=<n> problems=<n>" (the first two
// counted before the library was opened) and exits with 1 when a problem remains: a temporary
// index file, an audio file named as imports name them that no record names outside
// "Recovered", or a record whose file is missing.
#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Library/SoundItem.h"
#include "support/Coro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cstdio>

namespace {

// The index writer's temporary file, named as every writer's.
const QRegularExpression temporaryName(QStringLiteral("^\\.index\\.json\\.vantorell-\\d+-[0-9a-z]+\\.part$"));
const QRegularExpression importName(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(\\.[A-Za-z0-9]{1,5})?$"));

QString uuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

int seed(const QString& library, int count)
{
    QDir().mkpath(library);
    QList<QByteArray> records;
    for (int i = 0; i < count; ++i) {
        SoundItem item;
        item.id = QUuid::fromString(uuidString());
        item.name = QStringLiteral("Sound %1").arg(i);
        item.fileName = item.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
        item.duration = 1.5;
        item.tags = {QStringLiteral("seed")};
        item.origin = SoundOrigin::imported;
        item.createdAt = 757382400 + i;
        QFile file(QDir(library).filePath(item.fileName));
        if (!file.open(QIODevice::WriteOnly) || file.write("RIFF") != 4)
            return 2;
        records.append(*LibraryIndexFile::encode(item));
    }
    QFile index(QDir(library).filePath(QStringLiteral("index.json")));
    if (!index.open(QIODevice::WriteOnly))
        return 2;
    index.write(LibraryIndexFile::join(records));
    return 0;
}

int saveForever(const QString& library)
{
    LibraryStore store(library);
    for (quint64 n = 0;; ++n) {
        const QList<SoundItem>& items = store.items();
        if (items.isEmpty())
            return 2;
        await(store.rename(items.at(qsizetype(n % quint64(items.size()))), QStringLiteral("Renamed %1").arg(n)));
    }
}

int importForever(const QString& library, const QString& source)
{
    LibraryStore store(library);
    for (;;)
        await(store.importFile(source, SoundOrigin::imported));
}

int check(const QString& library)
{
    const QDir dir(library);
    QSet<QString> named;
    {
        QFile index(dir.filePath(QStringLiteral("index.json")));
        if (index.open(QIODevice::ReadOnly)) {
            const auto items = LibraryIndexFile::decode(index.readAll());
            if (!items) {
                std::printf("index.json cannot be decoded\n");
                return 1;
            }
            for (const SoundItem& item : *items)
                named.insert(item.fileName);
        }
    }
    const auto count = [&](const QRegularExpression& pattern, bool onlyUnnamed) {
        int n = 0;
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            n += pattern.match(name).hasMatch() && !(onlyUnnamed && named.contains(name));
        return n;
    };
    const int temporary = count(temporaryName, false);
    const int orphans = count(importName, true);

    LibraryStore store(library);
    int problems = count(temporaryName, false) + count(importName, true);
    for (const QString& name : std::as_const(named))
        problems += !QFile::exists(dir.filePath(name));
    if (store.isReadOnly())
        ++problems;
    std::printf("temporary=%d orphans=%d recovered=%d problems=%d\n", temporary, orphans, store.recoveredCount(), problems);
    return problems == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("seed"))
        return seed(args[2], args[3].toInt());
    if (args.size() >= 3 && args[1] == QLatin1String("save"))
        return saveForever(args[2]);
    if (args.size() >= 4 && args[1] == QLatin1String("import"))
        return importForever(args[2], args[3]);
    if (args.size() >= 3 && args[1] == QLatin1String("check"))
        return check(args[2]);
    std::fprintf(stderr, "usage: kill_loop_driver seed|save|import|check <library> [count|file]\n");
    return 2;
}
