// sound-index-builder: turns a JSON document {"items":[...]} of sound records with one-letter keys
// into the program's offline index, a single raw DEFLATE stream (no zlib or gzip wrapper).
//
//     sound-index-builder <records.json> <sound-index.bin>
//
// Each record is checked the way the program reads it; a record the program would skip, or whose
// licence is not one of cc0, pdm, by and by-sa, is left out and named on standard error. Kept
// records are copied unchanged. The output is written atomically.
#include "Platform/Deflate.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QUrl>


#include <cstdio>
#include <optional>

namespace {

// Reads the whole input into memory and passes its records one by one to problem(), which gives
// the first reason to refuse a record or nothing. main() adds the one check that needs memory
// across records, the set of ids already kept, and gathers the rest in one array that is
// serialised, compressed and saved in a single pass. Messages, the closing summary included, go to
// standard error. The exit status is 2 for a wrong argument count, 1 for a failure or an empty
// result, and 0 otherwise, even when some records were left out.
void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
}

bool isWebURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// An empty array passes; a single element of another type fails the whole list.
bool isStringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue& element : value.toArray())
        if (!element.isString())
            return false;
    return true;
}

// Why the record cannot go into the index, or nothing when it can.
std::optional<QString> problem(const QJsonObject& item)
{
    // The comparison is case-sensitive, so "CC0" is refused.
    static const QSet<QString> licences = {QStringLiteral("cc0"), QStringLiteral("pdm"),
                                           QStringLiteral("by"), QStringLiteral("by-sa")};
    static const QSet<QString> unplayable = {QStringLiteral("ogg"), QStringLiteral("oga"),
                                             QStringLiteral("opus"), QStringLiteral("webm")};
    if (!item.value(QLatin1String("i")).isString() || item.value(QLatin1String("i")).toString().isEmpty())
        return QStringLiteral("no id");
    if (!item.value(QLatin1String("t")).isString() || item.value(QLatin1String("t")).toString().isEmpty())
        return QStringLiteral("no title");
    const QJsonValue u = item.value(QLatin1String("u"));
    if (!u.isString() || !isWebURL(u.toString()))
        return QStringLiteral("audio URL is not an http(s) URL");
    QString path = QUrl(u.toString()).path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString last = path.section(QLatin1Char('/'), -1);
    // A name without a dot gives -1 and passes, since there is no extension to judge by.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && unplayable.contains(last.mid(dot + 1).toLower()))
        return QStringLiteral("audio format the program skips");
    if (item.contains(QLatin1String("g")) && !isStringArray(item.value(QLatin1String("g"))))
        return QStringLiteral("tags are not a list of strings");
    // Only the number 1 excludes a record; a missing key, 0 or true lets it through.
    const QJsonValue a = item.value(QLatin1String("a"));
    if (a.isDouble() && a.toDouble() == 1.0)
        return QStringLiteral("marked as skipped (\"a\" is 1)");
    // A missing key reads as Undefined and fails here; a duration of 0 is accepted.
    const QJsonValue d = item.value(QLatin1String("d"));
    if (!d.isDouble() || d.toDouble() < 0)
        return QStringLiteral("no duration");
    // A missing licence, or one that is not a string, counts as cc0 and passes the check.
    const QJsonValue l = item.value(QLatin1String("l"));
    const QString licence = l.isString() ? l.toString() : QStringLiteral("cc0");
    if (!licences.contains(licence))
        return QStringLiteral("licence \"%1\" is not shipped").arg(licence);
    // These keys are optional, but an explicit JSON null is not the same as Undefined and is
    // refused.
    for (const char* key : {"c", "s"}) {
        const QJsonValue v = item.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isString())
            return QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key));
    }
    const QJsonValue p = item.value(QLatin1String("p"));
    if (!p.isUndefined() && (!p.isString() || !isWebURL(p.toString())))
        return QStringLiteral("page URL is not an http(s) URL");
    const QJsonValue r = item.value(QLatin1String("r"));
    if (!r.isUndefined() && !r.isDouble())
        return QStringLiteral("popularity is not a number");
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        say(QStringLiteral("usage: sound-index-builder <records.json> <sound-index.bin>"));
        return 2;
    }
    QFile input(args.at(1));
    if (!input.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read %1: %2").arg(args.at(1), input.errorString()));
        return 1;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QLatin1String("items")).isArray()) {
        say(QStringLiteral("%1 is not a JSON object with an \"items\" array").arg(args.at(1)));
        return 1;
    }

    QJsonArray kept;
    QSet<QString> ids;
    int position = 0;
    // position is 1-based and also counts refused records, so after the loop it is the total for
    // the summary.
    for (const QJsonValue& value : document.object().value(QLatin1String("items")).toArray()) {
        ++position;
        if (!value.isObject()) {
            say(QStringLiteral("record %1 left out: not an object").arg(position));
            continue;
        }
        const QJsonObject item = value.toObject();
        std::optional<QString> why = problem(item);
        // Looked up only once problem() has passed the record, so the id is a non-empty string.
        // Refused records never enter the set and do not block a later one with the same id.
        if (!why && ids.contains(item.value(QLatin1String("i")).toString()))
            why = QStringLiteral("repeats an earlier id");
        if (why) {
            // The two-string arg() fills %2 and %3 in one step, so a "%3" inside an id is not
            // taken for a place marker.
            say(QStringLiteral("record %1 (%2) left out: %3")
                    .arg(position).arg(item.value(QLatin1String("i")).toString(), *why));
            continue;
        }
        ids.insert(item.value(QLatin1String("i")).toString());
        kept.append(item);
    }
    // Leaving before the output is opened keeps an existing index in place.
    if (kept.isEmpty()) {
        say(QStringLiteral("no record can be shipped; nothing written"));
        return 1;
    }

    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("items"), kept}})
                                .toJson(QJsonDocument::Compact);
    const std::optional<QByteArray> compressed = Deflate::compress(json);
    if (!compressed) {
        say(QStringLiteral("compression failed"));
        return 1;
    }
    QSaveFile output(args.at(2));
    // The order matters: commit() replaces the target only after a complete write. On a failure
    // the QSaveFile drops its temporary file and the old index stays.
    if (!output.open(QIODevice::WriteOnly) || output.write(*compressed) != compressed->size()
        || !output.commit()) {
        say(QStringLiteral("cannot write %1: %2").arg(args.at(2), output.errorString()));
        return 1;
    }
    say(QStringLiteral("%1 of %2 records written to %3 (%4 bytes)")
            .arg(kept.size()).arg(position).arg(args.at(2)).arg(compressed->size()));
    return 0;
}
