#pragma once

// Shared plumbing of the media layer over FFmpeg. Only the Platform layer includes this.

#include "Platform/AudioFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace Ffmpeg {

// Silences FFmpeg's logging but for fatal errors (once per run).
void quietLogs();

// FFmpeg's message for an error code.
QString errorText(int code);

struct InputCloser {
    void operator()(AVFormatContext* context) const;
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const;
};
struct FrameFree {
    void operator()(AVFrame* frame) const;
};
struct PacketFree {
    void operator()(AVPacket* packet) const;
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

Frame makeFrame();
Packet makePacket();

// Opens a local media file for demuxing. Only an existing regular file is accepted, it is handed
// to FFmpeg as an absolute "file:" location, only the file protocol may be used (also for anything
// the file refers to), and only audio and video container formats are probed (no playlists,
// concatenation lists or image sequences). With probeStreams, the streams' parameters are read
// even when the header does not hold them. Throws AudioFileError (notLocalFile, cannotOpen).
Input openInput(const QString& path, bool probeStreams);

// Creates an empty file beside `destination` under a hidden temporary name, for writing the whole
// file before it is moved into place. It gets the permissions the finished file should have: those
// of the file it will replace, else those of any new file (read and write for all, less the
// umask). Returns its path. Throws AudioFileError (writeFailed).
QString createPartFile(const QString& destination);

// The first audio stream of the input, or -1.
int firstAudioStream(const AVFormatContext* input);
// Whether the stream is real video: cover art (the attached-picture disposition) is not.
bool isVideo(const AVStream* stream);
// Whether the input is an MP4/MOV family file, whose audio track durations are exact.
bool isMovFamily(const AVFormatContext* input);
// Whether the codec is plain PCM (its samples are stored as they are, one size per frame).
bool isPcm(AVCodecID codec);

} // namespace Ffmpeg
