#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <zlib.h>

// Small index files built in code.
namespace IndexFixture {

// windowBits -15 gives the raw stream the index uses; 15 adds a zlib wrapper, 31 a gzip one.
inline QByteArray compress(const QByteArray& input, int windowBits = -15)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    out.resize(qsizetype(deflateBound(&stream, uLong(input.size()))) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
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
