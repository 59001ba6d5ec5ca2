/*
 * Builds library folders on disk for tests and reads them back: a record is made together with its
 * audio file, and the caller then passes the records to the index writer, since making one does
 * not list it.
 */
#pragma once

#include "Core/Library/SoundItem.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace LibraryTest {

// Replaces any existing content. A failed open is silent, so it shows only in the test's later
// checks.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A missing or unopenable path reads as empty, just like an empty file.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QStringList names(const QList<SoundItem>& items)
{
    QStringList out;
    for (const SoundItem& item : items)
        out << item.name;
    return out;
}

// A record object with the eight required keys, its audio file created in folder.
inline QJsonObject record(const QString& folder, const QString& name, const QString& extension = QStringLiteral("wav"))
{
    // Qt gives lower-case hex digits; RecoveryTest counts a lower-cased name among the files that
    // must stay.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString fileName = id + QLatin1Char('.') + extension;
    writeFile(QDir(folder).filePath(fileName), "audio");
    // createdAt counts seconds from 2001-01-01 UTC: 757382400 / 86400 = 8766 days, so 2025-01-01,
    // plus a quarter second.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("duration"), 1.5},
        {QStringLiteral("tags"), QJsonArray{QStringLiteral("door")}},
        {QStringLiteral("descriptors"), QJsonArray{QStringLiteral("short")}},
        {QStringLiteral("origin"), QStringLiteral("imported")},
        {QStringLiteral("createdAt"), 757382400.25},
    };
}

inline void writeIndex(const QString& folder, const QJsonArray& records)
{
    writeFile(QDir(folder).filePath(QStringLiteral("index.json")), QJsonDocument(records).toJson());
}

// A missing, undecodable or non-array index also gives an empty array.
inline QJsonArray readIndex(const QString& folder)
{
    return QJsonDocument::fromJson(readFile(QDir(folder).filePath(QStringLiteral("index.json")))).array();
}

} // namespace LibraryTest
