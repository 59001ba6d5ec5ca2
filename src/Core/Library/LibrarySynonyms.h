#pragma once

#include <QString>
#include <QStringList>
#include <array>

// Everyday synonyms of sound-effect words for the library search: a key word and its synonyms,
// in order. A word may be a synonym in more than one row ("boom").
struct LibrarySynonymRow {
    QString key;
    QStringList synonyms;
};

// Built once on first use.
inline const std::array<LibrarySynonymRow, 7>& librarySynonyms()
{
    static const std::array<LibrarySynonymRow, 7> rows = {{
        {QStringLiteral("whoosh"), {QStringLiteral("swoosh"), QStringLiteral("swish"), QStringLiteral("swipe"), QStringLiteral("transition"), QStringLiteral("fast")}},
        {QStringLiteral("hit"), {QStringLiteral("impact"), QStringLiteral("punch"), QStringLiteral("slam"), QStringLiteral("thud"), QStringLiteral("boom")}},
        {QStringLiteral("pop"), {QStringLiteral("click"), QStringLiteral("bubble"), QStringLiteral("tap")}},
        {QStringLiteral("riser"), {QStringLiteral("rise"), QStringLiteral("swell"), QStringLiteral("build"), QStringLiteral("tension")}},
        {QStringLiteral("laugh"), {QStringLiteral("giggle"), QStringLiteral("funny")}},
        {QStringLiteral("bass"), {QStringLiteral("deep"), QStringLiteral("low"), QStringLiteral("drop"), QStringLiteral("boom")}},
        {QStringLiteral("sparkle"), {QStringLiteral("bright"), QStringLiteral("shine"), QStringLiteral("magic"), QStringLiteral("chime")}},
    }};
    return rows;
}
