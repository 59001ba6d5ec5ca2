#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Platform/Deflate.h"

// Small index files built in code.
namespace IndexFixture {

// windowBits -15 gives the raw stream the index uses; 15 adds a zlib wrapper, 31 a gzip one.
inline QByteArray compress(const QByteArray& input, int windowBits = -15)
{
    return Deflate::compress(input, windowBits).value_or(QByteArray());
}

inline QByteArray file(const QJsonArray& items, int windowBits = -15)
{
    return compress(QJsonDocument(QJsonObject{{"items", items}}).toJson(QJsonDocument::Compact),
                    windowBits);
}

// A record that loads: id, title, tags, duration and popularity as given, an https audio URL.
inline QJsonObject item(const QString& id, const QString& title, const QStringList& tags = {},
                        double duration = 10, double popularity = 0)
{
    return QJsonObject{{"i", id},
                       {"t", title},
                       {"u", "https://cdn.example.org/" + id + ".mp3"},
                       {"g", QJsonArray::fromStringList(tags)},
                       {"d", duration},
                       {"r", popularity}};
}

} // namespace IndexFixture
