// One Studio mixdown written to a float WAV as a whole process, for timing against ffmpeg's amix of
// the same files (bench/mix-vs-ffmpeg.py runs both in alternating pairs):
//
//     bench_MixOnce DESTINATION SOURCE...
//
// Each source is a clip without effects, whole, placed 2 s after the one before; the clips are
// rendered and mixed as the Studio's mixdown does (EffectRenderer::render, Mixer::mix) and the mix
// is written as the Studio writes its render file (32-bit float WAV).
#include "Audio/EffectRenderer.h"
#include "Audio/Mixer.h"
#include "Platform/AudioFile.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DESTINATION SOURCE...\n", argv[0]);
        return 2;
    }
    try {
        std::vector<Mixer::Piece> pieces;
        for (int k = 2; k < argc; ++k)
            pieces.push_back({EffectRenderer::render(QString::fromLocal8Bit(argv[k]), 0, 1e9, EffectSettings{}),
                              2.0 * (k - 2), 1.0f});
        const std::optional<AudioBuffer> mix = Mixer::mix(pieces);
        if (!mix) {
            std::fprintf(stderr, "nothing to mix\n");
            return 1;
        }
        AudioFile::writeWav(QString::fromLocal8Bit(argv[1]), *mix, WavEncoding::float32);
        std::printf("%lld frames\n", static_cast<long long>(mix->frameLength()));
    } catch (const UserFacingError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.sentence()));
        return 1;
    }
    return 0;
}
