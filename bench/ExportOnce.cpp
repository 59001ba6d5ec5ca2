// One export as a whole process, for timing against the ffmpeg command that does the same
// conversion (bench/export-vs-ffmpeg.py runs both in alternating pairs):
//
//     bench_ExportOnce SOURCE DESTINATION PRESET [FADE_IN FADE_OUT [START END]]
//
// PRESET is anyEditor, shortForm or studio; the whole file is exported unless START and END (in
// seconds) name a part.
#include "Audio/AudioExporter.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION PRESET [FADE_IN FADE_OUT [START END]]\n", argv[0]);
        return 2;
    }
    const auto preset = exportPresetFromString(QString::fromLocal8Bit(argv[3]));
    if (!preset) {
        std::fprintf(stderr, "unknown preset %s\n", argv[3]);
        return 2;
    }
    ExportRequest request;
    request.source = QString::fromLocal8Bit(argv[1]);
    request.start = 0;
    request.end = 1e12;
    request.preset = *preset;
    if (argc >= 6) {
        request.fadeIn = std::atof(argv[4]);
        request.fadeOut = std::atof(argv[5]);
    }
    if (argc == 8) {
        request.start = std::atof(argv[6]);
        request.end = std::atof(argv[7]);
    }
    try {
        const ExportResult result = AudioExporter::exportAudio(request, QString::fromLocal8Bit(argv[2]));
        std::printf("%lld frames\n", static_cast<long long>(result.frames));
    } catch (const UserFacingError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.sentence()));
        return 1;
    }
    return 0;
}
