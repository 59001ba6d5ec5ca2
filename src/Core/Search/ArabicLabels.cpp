#include "Core/Search/ArabicLabels.h"

#include "Core/Common/SearchTerms.h"

namespace ArabicLabels {

const QHash<QString, QString>& names()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> h;
        for (const Pair& pair : pairs()) {
            const QString tag = QString::fromUtf8(pair.tag);
            if (!h.contains(tag)) // the first pair of a tag stands
                h.insert(tag, QString::fromUtf8(pair.label));
        }
        return h;
    }();
    return table;
}

std::optional<QString> label(const OnlineSound& sound, const QStringList& terms)
{
    const QHash<QString, QString>& table = names();
    QStringList tags;
    tags.reserve(sound.tags.size());
    for (const QString& tag : sound.tags)
        tags.append(tag.toLower());
    const QString title = sound.title.toLower();

    // A term the search asked for, when the sound has it, wins over tag order.
    for (const QString& term : terms) {
        const auto it = table.constFind(term);
        if (it != table.cend() && (tags.contains(term) || title.contains(term)))
            return *it;
    }
    for (const QString& tag : tags) {
        if (const auto it = table.constFind(tag); it != table.cend())
            return *it;
    }
    return std::nullopt;
}

} // namespace ArabicLabels
