#pragma once

#include "Audio/VoiceStyle.h"
#include "Platform/UserFacingError.h"

#include <QJsonObject>

#include <utility>

// How one sound or Studio clip is to be changed. A plain value; equality compares every field
// exactly.
struct EffectSettings {
    double speed = 1;   // playback rate factor; rendered clamped to 0.25 ... 4
    double pitch = 0;   // semitones chosen by the user, before the voice's own offset
    double gainDb = 0;  // volume change after all other processing
    double fadeIn = 0;  // seconds, linear, at the start of the rendered result
    double fadeOut = 0; // seconds, linear, at the end of the rendered result
    bool reverse = false;
    double echo = 0;   // amount 0 ... 1 (above 1 acts as 1)
    double reverb = 0; // amount 0 ... 1 (above 1 acts as 1)
    VoiceStyle voice = VoiceStyle::natural;

    bool operator==(const EffectSettings&) const = default;

    // Every field at its default: the render chain can be skipped.
    bool isNeutral() const;
    // pitch plus the voice's offset, clamped to -24 ... +24 semitones.
    double totalPitch() const;
    // Whether the time-pitch, echo or reverb stage has work to do.
    bool needsEngine() const;

    // All nine keys, always.
    QJsonObject toJson() const;
    // Every key is optional (absent or null takes the default). A key of the wrong JSON type or
    // an unknown voice fails the whole read with DecodeError.
    static EffectSettings fromJson(const QJsonObject& json);

    class DecodeError : public UserFacingErrorBase<DecodeError> {
    public:
        explicit DecodeError(QString key)
            : key_(std::move(key))
        {
        }
        // The key whose value could not be read.
        QString key() const { return key_; }
        QString sentence() const override;

    private:
        QString key_;
    };
};
