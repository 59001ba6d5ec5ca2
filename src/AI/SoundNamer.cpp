/*
 * Turns label identifiers into display names and builds the headline and summary around them. A
 * name comes from a fixed table first and from the identifier's own words otherwise. The wording
 * then depends on the first label's confidence, the presence of a second label and, for a lone
 * label, the duration. Both tables are built on first use and only read afterwards.
 */
#include "AI/SoundNamer.h"

#include <cmath>

namespace SoundNamer {

const QHash<QString, QString>& friendly()
{
    static const QHash<QString, QString> table = [] {
        static const char* const rows[][2] = {
            {"whoosh_swoosh_swish", "Whoosh"},
            {"thump_thud", "Thud"},
            {"gunshot_gunfire", "Gunshot"},
            {"glass_breaking", "Glass Break"},
            {"crumpling_crinkling", "Crinkle"},
            {"liquid_splashing", "Splash"},
            {"finger_snapping", "Finger Snap"},
            {"typing_computer_keyboard", "Keyboard Typing"},
            {"wind_noise_microphone", "Wind Rumble"},
            {"belly_laugh", "Big Laugh"},
            {"baby_laughter", "Baby Laugh"},
            {"chuckle_chortle", "Chuckle"},
            {"slap_smack", "Slap"},
            {"tick_tock", "Tick Tock"},
        };
        QHash<QString, QString> map;
        for (const auto& row : rows)
            map.insert(QString::fromUtf8(row[0]), QString::fromUtf8(row[1]));
        return map;
    }();
    return table;
}

const QSet<QString>& filler()
{
    static const QSet<QString> words = {
        QStringLiteral("noise"), QStringLiteral("sound"), QStringLiteral("sounds"),
        QStringLiteral("general"), QStringLiteral("other"),
    };
    return words;
}

QString pretty(const QString& identifier)
{
    // The lookup uses the identifier exactly as given, before lowercasing, so the table's keys
    // must match the classifier's spelling.
    if (const auto it = friendly().constFind(identifier); it != friendly().constEnd())
        return *it;
    QStringList pieces = identifier.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString& piece : pieces)
        piece = piece.toLower();
    QStringList kept;
    for (const QString& piece : pieces)
        if (!filler().contains(piece))
            kept << piece;
    // An identifier made only of filler, such as "other_noise", keeps its words and becomes "Other
    // Noise". An empty one has no pieces and stays empty.
    if (kept.isEmpty())
        kept = pieces;
    if (kept.size() > 3)
        kept.resize(3);
    for (QString& piece : kept)
        piece = piece.left(1).toUpper() + piece.mid(1);
    return kept.join(QLatin1Char(' '));
}

SoundHeard ruleBased(const QList<HeardLabel>& labels, const QStringList& descriptors, double duration)
{
    Q_UNUSED(descriptors);
    // The emptiness test must come first, since first() needs an element. The labels are still
    // handed back, so a caller can see what was too weak to name.
    if (labels.isEmpty() || labels.first().confidence < 0.15)
        return {QString(), QStringLiteral("I couldn't tell what this is. Listen and rename it if you like."),
                QStringLiteral("Not sure what this is"), labels};

    const double c = labels.first().confidence;
    const QString name = pretty(labels.first().name);
    const QString lower = name.toLower();
    const QString percent = QString::number(qint64(std::round(c * 100.0)));

    QString headline;
    // The unrounded confidence picks the wording while the headline shows the rounded one: 0.396
    // reads "Maybe ... (40% sure)", and 0.4 itself reads "Probably".
    if (c >= 0.7)
        headline = QStringLiteral("Sounds like ");
    else if (c >= 0.4)
        headline = QStringLiteral("Probably ");
    else
        headline = QStringLiteral("Maybe ");
    headline += lower + QStringLiteral(" (") + percent + QStringLiteral("% sure)");

    QString summary;
    // The second label is mentioned whatever its confidence; duration matters only when there is a
    // single label.
    if (labels.size() >= 2)
        summary = name + QStringLiteral(", with a hint of ") + pretty(labels[1].name).toLower() + QLatin1Char('.');
    else
        summary = QStringLiteral("A ") + (duration < 1.0 ? QStringLiteral("short") : QStringLiteral("longer"))
                  + QLatin1Char(' ') + lower + QLatin1Char('.');
    return {name, summary, headline, labels};
}

} // namespace SoundNamer
