/*
 * Gives an online sound its shown licence name, its credit rule, its hash and the SoundInfo a save
 * carries. That record holds licenseName's text rather than the code, so the credit rule has to
 * understand both forms.
 */
#include "Core/Common/OnlineSound.h"

QString OnlineSound::licenseName() const
{
    const QString code = license.trimmed().toLower();
    if (code == QLatin1String("cc0"))
        return QStringLiteral("CC0");
    if (code == QLatin1String("pdm"))
        return QStringLiteral("Public domain");
    if (code == QLatin1String("by"))
        return QStringLiteral("CC BY");
    if (code == QLatin1String("by-sa"))
        return QStringLiteral("CC BY-SA");
    return license.trimmed().toUpper();
}

bool OnlineSound::needsCredit() const
{
    return needsCredit(license);
}

bool OnlineSound::needsCredit(const QString& license)
{
    const QString name = license.trimmed().toLower();
    // "Public domain" from licenseName lower-cases to the third value, so a saved record gets the
    // same answer as its code "pdm" did. An empty licence matches none of them and needs a credit.
    return name != QLatin1String("cc0") && name != QLatin1String("pdm") && name != QLatin1String("public domain");
}

SoundInfo OnlineSound::info() const
{
    SoundInfo result;
    result.name = title;
    for (qsizetype i = 0; i < tags.size() && i < 8; ++i)
        result.tags << tags.at(i).toLower();
    result.sourceID = id;
    result.license = licenseName();
    result.credit = creator;
    if (pageURL)
        result.pageURL = pageURL->toString(QUrl::FullyEncoded);
    return result;
}

size_t qHash(const OnlineSound& sound, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, sound.id);
    seed = combine(seed, sound.title);
    seed = combine(seed, sound.url);
    seed = combine(seed, sound.duration);
    seed = combine(seed, sound.license);
    // The added 1 keeps a creator that hashes to 0 apart from no creator, which gives 0.
    seed = combine(seed, sound.creator ? qHash(*sound.creator) + 1 : 0);
    seed = combine(seed, sound.pageURL ? qHash(*sound.pageURL) + 1 : 0);
    seed = combine(seed, sound.tags);
    seed = combine(seed, sound.source);
    seed = combine(seed, sound.popularity);
    return seed;
}
