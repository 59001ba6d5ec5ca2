#pragma once

#include "Core/Common/OnlineSound.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

// The Arabic word shown next to, and grouping, a result when the user searches in Arabic:
// a fixed table from English sound tags to Arabic labels. Pure; callable from any thread.
namespace ArabicLabels {

// The label of a sound: a search term the sound has as a tag or in its title wins; otherwise its
// first tag that has a label. None for a sound already titled in Arabic, or without a known tag.
std::optional<QString> label(const OnlineSound& sound, const QStringList& terms);

// The built-in table.

struct Pair {
    const char* tag;   // lower case
    const char* label; // exactly as written, some with marks
};

std::span<const Pair> pairs();

// Tag -> label; where a tag repeats, its first pair stands.
const QHash<QString, QString>& names();

} // namespace ArabicLabels
