#pragma once

#include "Platform/AudioOutput.h"

// An output that never starts, as on a machine without a sound device: players built on it
// report that the sound would not start.
class FailingAudioOutput final : public AudioOutput {
public:
    bool start(const AudioFormat&, Source) override { return false; }
    void pause() override {}
    void resume() override {}
    void stop() override {}
    qint64 playedFrames() const override { return 0; }
};
