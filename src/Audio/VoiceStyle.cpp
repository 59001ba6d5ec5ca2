/*
 * Answers questions about a voice from one table: its raw name, its pitch offset and whether it
 * has processing of its own. Lookups by voice go through row(), and fromString() searches the same
 * rows by name, so what toString() gives reads back as the same voice.
 */
#include "Audio/VoiceStyle.h"

#include <array>

namespace VoiceStyles {

namespace {

struct Row {
    VoiceStyle voice;
    const char* raw;
    double semitones;
    bool addsCharacter;
};

static const std::array<Row, 9> table = {{
    {VoiceStyle::natural, "natural", 0, false},
    {VoiceStyle::man, "man", -4, false},
    {VoiceStyle::woman, "woman", 4, false},
    {VoiceStyle::child, "child", 8, false},
    {VoiceStyle::giant, "giant", -9, false},
    {VoiceStyle::robot, "robot", 0, true},
    {VoiceStyle::alien, "alien", 3, true},
    {VoiceStyle::telephone, "telephone", 0, true},
    {VoiceStyle::megaphone, "megaphone", 0, true},
}};

static const std::array<VoiceStyle, 9> order = {
    VoiceStyle::natural, VoiceStyle::man, VoiceStyle::woman, VoiceStyle::child, VoiceStyle::giant,
    VoiceStyle::robot, VoiceStyle::alien, VoiceStyle::telephone, VoiceStyle::megaphone,
};

// A value outside the enumeration falls back to the first row, so natural must stay first in the
// table.
const Row& row(VoiceStyle voice)
{
    for (const Row& r : table) {
        if (r.voice == voice)
            return r;
    }
    return table[0];
}

} // namespace

// The span points into a static array and so needs no owner.
std::span<const VoiceStyle> all()
{
    return order;
}

QString toString(VoiceStyle voice)
{
    return QString::fromLatin1(row(voice).raw);
}

std::optional<VoiceStyle> fromString(const QString& raw)
{
    for (const Row& r : table) {
        if (raw == QLatin1String(r.raw))
            return r.voice;
    }
    return std::nullopt;
}

double pitchOffset(VoiceStyle voice)
{
    return row(voice).semitones;
}

bool addsCharacter(VoiceStyle voice)
{
    return row(voice).addsCharacter;
}

} // namespace VoiceStyles
