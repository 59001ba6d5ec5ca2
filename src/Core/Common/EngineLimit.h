#pragma once

#include "Audio/EffectSettings.h"

#include <QString>

#include <optional>

// The longest part the audio engine renders through a set of effects, and the one sentence every
// action that renders a part (adding it to the library, saving, sharing, a drag, a mix) refuses a
// longer one with, before any work starts.
namespace EngineLimit {

// Why [start, end) seconds of a sound of duration seconds (0 when unknown) cannot be rendered
// through fx: the result would be longer than the engine makes. The reason, said after what failed
// and a colon, names the effects that set the limit as the editor shows them and the longest part
// they allow: "a part with Speed at 0.75×, Pitch at +2 semitones, the Man voice, Echo and Reverb on
// can be at most 7 minutes 27 seconds long. Choose a shorter part." None where the engine renders
// it, or is not needed.
std::optional<QString> refusal(double start, double end, double duration, const EffectSettings& fx);

} // namespace EngineLimit
