#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestPaths {

// The repository root and the shared test data folder (empty when absent).
inline QString sourceDir() { return qEnvironmentVariable("VANTORELL_SOURCE_DIR"); }
inline QString testData(const QString& relative)
{
    const QString base = qEnvironmentVariable("VANTORELL_TESTDATA");
    if (base.isEmpty())
        return {};
    const QString path = base + QLatin1Char('/') + relative;
    return QFileInfo::exists(path) ? path : QString();
}

// What the file at path holds; empty where it cannot be read.
inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every name under folder, hidden ones too, relative to it and sorted.
inline QStringList everything(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace TestPaths
