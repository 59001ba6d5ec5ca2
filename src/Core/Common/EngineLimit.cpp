#include "Core/Common/EngineLimit.h"

#include "Audio/EffectRenderer.h"
#include "Audio/VoiceStyle.h"
#include "Platform/Text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A length in whole seconds as a sentence says it: "10 minutes", "9 minutes 57 seconds".
QString spokenLength(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds % 60;
    if (minutes == 0)
        return Text::counted(rest, QStringLiteral("second"), QStringLiteral("seconds"));
    const QString whole = Text::counted(minutes, QStringLiteral("minute"), QStringLiteral("minutes"));
    return rest == 0 ? whole : whole + QLatin1Char(' ') + Text::counted(rest, QStringLiteral("second"), QStringLiteral("seconds"));
}

bool engineTakes(qint64 frames, const EffectSettings& fx)
{
    try {
        EffectRenderer::engineCapacity(frames, fx);
        return true;
    } catch (const EffectRenderer::RenderError&) {
        return false;
    }
}

// "A", "A and B", "A, B and C".
QString listed(const QStringList& items)
{
    if (items.size() < 2)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

// The effects of fx that have the engine render a part, and so set the longest part it makes, as
// the editor names them and shows their values, in its order: "Reverb on", "Speed at 0.5× and
// Reverb on", "Pitch at +3 semitones, the Man voice, Echo and Reverb on".
QString effectsText(const EffectSettings& fx)
{
    constexpr double tolerance = 0.001; // as EffectSettings tells an effect from none
    QStringList phrases;
    if (std::fabs(fx.speed - 1) > tolerance)
        phrases.append(QStringLiteral("Speed at ") + QString::asprintf("%.2g", fx.speed) + QChar(0x00D7));
    if (std::fabs(fx.totalPitch()) > tolerance) {
        if (std::fabs(fx.pitch) > tolerance)
            phrases.append(QStringLiteral("Pitch at ") + QString::asprintf("%+.0f semitones", fx.pitch));
        if (std::fabs(VoiceStyles::pitchOffset(fx.voice)) > tolerance) {
            QString voice = VoiceStyles::toString(fx.voice);
            voice[0] = voice[0].toUpper();
            phrases.append(QStringLiteral("the %1 voice").arg(voice));
        }
    }
    // The switched-on ones last, so that "on" ends the list: "Speed at 0.5×, Echo and Reverb on".
    const bool echo = fx.echo > tolerance;
    const bool reverb = fx.reverb > tolerance;
    if (echo)
        phrases.append(QStringLiteral("Echo"));
    if (reverb)
        phrases.append(QStringLiteral("Reverb"));
    if (phrases.isEmpty())
        return QStringLiteral("these effects");
    return listed(phrases) + (echo || reverb ? QStringLiteral(" on") : QString());
}

} // namespace

namespace EngineLimit {

std::optional<QString> refusal(double start, double end, double duration, const EffectSettings& fx)
{
    if (!fx.needsEngine())
        return std::nullopt;
    const double last = duration > 0 ? std::min(end, duration) : end;
    const auto rate = EffectRenderer::format().sampleRate;
    const qint64 frames = std::llround(std::max(0.0, last - std::max(0.0, start)) * rate);
    if (engineTakes(frames, fx))
        return std::nullopt;
    qint64 takes = 0; // the engine takes this many frames, not frames
    for (qint64 refuses = frames; refuses - takes > 1;) {
        const qint64 middle = takes + (refuses - takes) / 2;
        (engineTakes(middle, fx) ? takes : refuses) = middle;
    }
    return QStringLiteral("a part with %1 can be at most %2 long. Choose a shorter part.")
        .arg(effectsText(fx), spokenLength(qint64(double(takes) / rate)));
}

} // namespace EngineLimit
