/*
 * Decides how much of the render chain a set of effect values calls for, and carries those values
 * to and from JSON. The two checks differ in strictness: one compares exactly, the other ignores
 * tiny deviations and looks at the pitch with the voice's offset added. Reading starts from a
 * default object and overwrites it key by key, so a failure throws before anything is returned.
 */
#include "Audio/EffectSettings.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// Differences up to this size count as no change for the engine: a speed of 1.0005 skips it, yet
// isNeutral() is still false.
constexpr double tolerance = 0.001;

// Checks the type only, not the range: a speed of 10 is returned as 10.
double readNumber(const QJsonObject& json, const char* key, double fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw EffectSettings::DecodeError(QLatin1String(key));
    return value.toDouble();
}

} // namespace

bool EffectSettings::isNeutral() const
{
    return speed == 1 && pitch == 0 && gainDb == 0 && fadeIn == 0 && fadeOut == 0 && !reverse
        && echo == 0 && reverb == 0 && voice == VoiceStyle::natural;
}

double EffectSettings::totalPitch() const
{
    return std::clamp(pitch + VoiceStyles::pitchOffset(voice), -24.0, 24.0);
}

bool EffectSettings::needsEngine() const
{
    // Uses the combined pitch, so a voice offset alone can require the engine, and a user pitch
    // that cancels the offset does not.
    return std::fabs(speed - 1) > tolerance || std::fabs(totalPitch()) > tolerance
        || echo > tolerance || reverb > tolerance;
}

QJsonObject EffectSettings::toJson() const
{
    // Keep these keys identical to those in fromJson(), where a mismatched name would silently
    // read as the default.
    return QJsonObject{
        {QStringLiteral("speed"), speed},
        {QStringLiteral("pitch"), pitch},
        {QStringLiteral("gainDb"), gainDb},
        {QStringLiteral("fadeIn"), fadeIn},
        {QStringLiteral("fadeOut"), fadeOut},
        {QStringLiteral("reverse"), reverse},
        {QStringLiteral("echo"), echo},
        {QStringLiteral("reverb"), reverb},
        {QStringLiteral("voice"), VoiceStyles::toString(voice)},
    };
}

EffectSettings EffectSettings::fromJson(const QJsonObject& json)
{
    EffectSettings fx;
    fx.speed = readNumber(json, "speed", fx.speed);
    fx.pitch = readNumber(json, "pitch", fx.pitch);
    fx.gainDb = readNumber(json, "gainDb", fx.gainDb);
    fx.fadeIn = readNumber(json, "fadeIn", fx.fadeIn);
    fx.fadeOut = readNumber(json, "fadeOut", fx.fadeOut);
    const QJsonValue reverse = json.value(QLatin1String("reverse"));
    if (!reverse.isUndefined() && !reverse.isNull()) {
        if (!reverse.isBool())
            throw DecodeError(QStringLiteral("reverse"));
        fx.reverse = reverse.toBool();
    }
    fx.echo = readNumber(json, "echo", fx.echo);
    fx.reverb = readNumber(json, "reverb", fx.reverb);
    const QJsonValue voice = json.value(QLatin1String("voice"));
    if (!voice.isUndefined() && !voice.isNull()) {
        // A value that is not a string becomes nullopt, so it fails the same way as an unknown
        // voice name.
        const std::optional<VoiceStyle> style
            = voice.isString() ? VoiceStyles::fromString(voice.toString()) : std::nullopt;
        if (!style)
            throw DecodeError(QStringLiteral("voice"));
        fx.voice = *style;
    }
    return fx;
}

QString EffectSettings::DecodeError::sentence() const
{
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}
