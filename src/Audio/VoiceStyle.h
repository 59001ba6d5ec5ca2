#pragma once

#include <QString>

#include <optional>
#include <span>

// The nine voice characters. The first five only shift the pitch (through
// EffectSettings::totalPitch); the last four add processing of their own (VoiceDSP), "alien"
// both.
enum class VoiceStyle {
    natural,
    man,
    woman,
    child,
    giant,
    robot,
    alien,
    telephone,
    megaphone,
};

namespace VoiceStyles {

// Every voice, in the order the voice pickers show them.
std::span<const VoiceStyle> all();

QString toString(VoiceStyle voice);
// The nine raw values exactly (case-sensitive); anything else gives no value.
std::optional<VoiceStyle> fromString(const QString& raw);

// The voice's own pitch offset in semitones.
double pitchOffset(VoiceStyle voice);
// True for the four characters that VoiceDSP changes.
bool addsCharacter(VoiceStyle voice);

} // namespace VoiceStyles
