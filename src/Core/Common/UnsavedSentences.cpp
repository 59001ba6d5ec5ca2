/*
 * Builds the notices that tell the user which changes of the previous session were not kept.
 * Settings keys are turned into phrases by named, joined by namedTogether into one subject that
 * carries its own singular or plural, and put into the fixed wording by sentence. The changes
 * given to library are used as they come, without a look-up. Nothing is stored between calls.
 */
#include "Core/Common/UnsavedSentences.h"

#include <algorithm>

namespace UnsavedSentences {

namespace {

struct Named {
    QString what;
    bool plural = false;
};

// What the user changed, as Settings and the rest of the program show it.
Named named(const QString& key)
{
    // The part before the first slash; a key without a slash is its own group.
    const QString group = key.section(QLatin1Char('/'), 0, 0);
    if (key == QLatin1String("theme"))
        return {QStringLiteral("theme choice")};
    if (key == QLatin1String("appearance"))
        return {QStringLiteral("appearance choice")};
    if (key == QLatin1String("shortOnlyByDefault") || key == QLatin1String("hideCreditSounds"))
        return {QStringLiteral("search settings"), true};
    if (key == QLatin1String("saveFolderPath"))
        return {QStringLiteral("save folder")};
    if (key == QLatin1String("alsoFinalCut"))
        return {QStringLiteral("choice to also open exports in Final Cut Pro")};
    // Matched by prefix, so that the settings of the auto folder share one phrase however many of
    // them were lost.
    if (key.startsWith(QLatin1String("autoFolder")))
        return {QStringLiteral("auto folder settings"), true};
    if (key == QLatin1String("createWithCredits"))
        return {QStringLiteral("Create with AI mode")};
    if (group == QLatin1String("account") || key.startsWith(QLatin1String("google"))
        || key.startsWith(QLatin1String("createAccount")) || key.startsWith(QLatin1String("cloud")))
        return {QStringLiteral("account details"), true};
    // A key not matched above still gets a phrase; namedTogether recognises this exact text, so
    // the two must change together.
    return {QStringLiteral("settings changes"), true};
}

// What the keys are, joined as a sentence names them.
Named namedTogether(const QStringList& keys)
{
    QList<Named> names;
    for (const QString& key : keys) {
        const Named n = named(key);
        // Compared by phrase, not by key: shortOnlyByDefault and hideCreditSounds together give
        // "search settings" once.
        if (std::none_of(names.cbegin(), names.cend(), [&n](const Named& m) { return m.what == n.what; }))
            names.push_back(n);
    }
    // The general phrase goes last, as "and other settings changes".
    const auto general = std::find_if(names.begin(), names.end(),
                                      [](const Named& n) { return n.what == QLatin1String("settings changes"); });
    // When it is the only phrase it stays as it is, since "other" would have nothing to refer to.
    if (general != names.end() && names.size() > 1) {
        names.erase(general);
        names.push_back({QStringLiteral("other settings changes"), true});
    }
    // An empty list of keys still gets a subject, and front() below needs at least one element.
    if (names.isEmpty())
        names.push_back({QStringLiteral("settings changes"), true});
    QString what = names.front().what;
    // The keys theme, an unknown one and saveFolderPath become "theme choice, save folder and
    // other settings changes".
    for (qsizetype i = 1; i < names.size(); ++i)
        what += (i + 1 == names.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + names[i].what;
    // Two or more phrases are plural together even when each is singular.
    return {what, names.size() > 1 || names.front().plural};
}

} // namespace

QString cutShortReason()
{
    return QStringLiteral("Vantorell was stopped before it could finish writing");
}

QString sentence(const QString& what, bool plural, const QString& reason)
{
    // The three values go in with one call, so a percent sign and digit inside what or reason is
    // not taken for a place to fill.
    QString text = QStringLiteral("Your %1 from the last session %2 saved: %3")
                       .arg(what, plural ? QStringLiteral("weren't") : QStringLiteral("wasn't"), reason.trimmed());
    // A reason may come with or without its full stop; the sentence ends with one either way.
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

QString settings(const QStringList& keys, const QString& reason)
{
    const Named together = namedTogether(keys);
    return sentence(together.what, together.plural, reason);
}

QString settingsHeldByAnotherCopy(const QStringList& keys)
{
    const Named together = namedTogether(keys);
    return sentence(together.what, together.plural, QStringLiteral("another copy of Vantorell was using the settings"))
           + (together.plural ? QStringLiteral(" Choose them again in Settings.") : QStringLiteral(" Choose it again in Settings."));
}

QString library(const QStringList& changes, const QString& reason)
{
    // Unlike settings, no changes give an empty string and not a general phrase.
    if (changes.isEmpty())
        return {};
    if (changes.size() == 1)
        return sentence(changes.front(), false, reason);
    if (changes.size() == 2)
        return sentence(changes.front() + QStringLiteral(" and ") + changes.back(), true, reason);
    // Reached with three or more changes, so "other changes" is at least two: four changes name
    // the first and say "3 other changes".
    return sentence(QStringLiteral("%1 and %2 other changes to the library").arg(changes.front()).arg(changes.size() - 1),
                    true, reason);
}

} // namespace UnsavedSentences
