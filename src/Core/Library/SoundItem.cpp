/*
 * Gives a library record its text form of origin, its credit text, its date conversions and its
 * hash. The record counts seconds from 2001 while QDateTime is read in milliseconds from the Unix
 * epoch, so both conversions shift by referenceEpochMs and scale by 1000. The hash takes in the
 * same fields that equality compares, so a field added to the record belongs there too.
 */
#include "Core/Library/SoundItem.h"

#include <QTimeZone>
#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978307200000LL;

} // namespace

QString toString(SoundOrigin origin)
{
    switch (origin) {
    case SoundOrigin::imported:
        return QStringLiteral("imported");
    case SoundOrigin::generated:
        return QStringLiteral("generated");
    case SoundOrigin::cut:
        return QStringLiteral("cut");
    }
    // Reached only by a value outside the enumerators; the fallback equals the record's default
    // origin.
    return QStringLiteral("imported");
}

std::optional<SoundOrigin> soundOriginFromString(const QString& text)
{
    if (text == QLatin1String("imported"))
        return SoundOrigin::imported;
    if (text == QLatin1String("generated"))
        return SoundOrigin::generated;
    if (text == QLatin1String("cut"))
        return SoundOrigin::cut;
    return std::nullopt;
}

QString SoundItem::creditLine() const
{
    QStringList parts;
    parts << QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
    // An empty credit is skipped like an absent one, so "by" never stands alone.
    if (credit && !credit->isEmpty())
        parts << QStringLiteral("by ") + *credit;
    if (license)
        parts << QStringLiteral("(") + *license + QStringLiteral(")");
    if (pageURL)
        parts << *pageURL;
    return parts.join(QLatin1Char(' '));
}

QDateTime SoundItem::createdDate() const
{
    return dateFromReference(createdAt);
}

double SoundItem::referenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime SoundItem::dateFromReference(double seconds)
{
    // A count of milliseconds that 64 bits cannot hold (a damaged index) reads like a missing one.
    if (!std::isfinite(seconds) || std::fabs(seconds * 1000.0 + double(referenceEpochMs)) >= 9.0e18)
        seconds = 0;
    // Rounds to the nearest millisecond: 1.0006 seconds gives 1001 ms after the reference. The
    // range check above keeps the rounded count within qint64.
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

size_t qHash(const SoundItem& item, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.name);
    seed = combine(seed, item.fileName);
    seed = combine(seed, item.duration);
    seed = combine(seed, item.tags);
    seed = combine(seed, item.descriptors);
    seed = combine(seed, int(item.origin));
    seed = combine(seed, item.createdAt);
    // Absent, false and true give 0, 1 and 2, because equality tells an absent flag from a false
    // one.
    seed = combine(seed, item.nameIsAuto ? int(*item.nameIsAuto) + 1 : 0);
    for (const auto* text : {&item.sourceID, &item.license, &item.credit, &item.pageURL})
        seed = combine(seed, *text ? qHash(**text) + 1 : 0);
    if (item.thumbnail) {
        for (float v : *item.thumbnail)
            seed = combine(seed, v);
        // The added 1 makes a present but empty thumbnail still contribute, unlike an absent one.
        seed = combine(seed, item.thumbnail->size() + 1);
    }
    return seed;
}
