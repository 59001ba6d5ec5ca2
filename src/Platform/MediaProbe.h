#pragma once

#include "Platform/AudioFile.h"

#include <QString>

// What a media file holds, and the audio of a video as an M4A file (for importing videos).
namespace MediaProbe {

struct Info {
    int audioStreams = 0;
    int videoStreams = 0;   // real video only: cover art pictures are not counted
    double duration = 0;    // seconds, as the container states it (0 when unknown)

    bool hasAudio() const { return audioStreams > 0; }
    bool hasVideo() const { return videoStreams > 0; }
    bool operator==(const Info&) const = default;
};

// Reads the file's streams. Throws AudioFileError (notLocalFile, cannotOpen) when it is not a
// local media file we can read.
Info probe(const QString& path);

// Writes the first audio stream of a media file as AAC in an M4A file at `destination`: AAC is
// copied as it is, anything else is encoded (128 kbit/s mono, 256 kbit/s otherwise; a rate AAC
// cannot hold becomes 48 000 Hz). The destination appears complete or not at all. Throws
// AudioFileError (notLocalFile, cannotOpen, noAudio, readFailed, writeFailed).
void extractAudio(const QString& source, const QString& destination);

} // namespace MediaProbe
