#pragma once

// Shared plumbing of the media layer over FFmpeg. Only the Platform layer includes this.

#include "Platform/AudioFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// A file written beside its destination under a temporary name, ".<name>.vantorell-<pid>-<random>.part",
// so the final rename stays on one file system and a reader never sees half a file. It gets the
// permissions the finished file should have: those of the file it will replace, else those of any
// new file (read and write for all, less the umask). commit() syncs it to disk and renames it over
// the destination; until then the destination is untouched, and a part file that is never
// committed is removed when the object goes. The first one made in a folder in a run first removes
// what earlier runs (killed before they could clean up) left in that folder.
class PartFile {
public:
    // Throws AudioFileError (writeFailed).
    explicit PartFile(const QString& destination);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    QString path() const { return path_; }
    // Throws AudioFileError (writeFailed) with the system's message.
    void commit();

private:
    QString path_;
    QString destination_;
    bool committed_ = false;
};

// Removes part files in the folder whose writer is gone: another process that no longer runs, or
// this one when no PartFile holds the name any more. Returns how many were removed.
int removeLeftoverParts(const QString& folder);
// The same over names the caller has already listed in folder.
int removeLeftoverParts(const QString& folder, const QStringList& names);

// A part-file name in folder for a temporary file that another writer fills, kept from the
// sweeps until released.
QString holdPartName(const QString& folder, const QString& stem);
void releaseHeldPartName(const QString& path);

// Removes the files under every part-file name this process still holds (see
// AudioFile::removeUnfinished).
void removeUnfinishedParts();
void removeUnfinishedPartsAndStop();

// The error for a failed system call, from errno, as the system words it.
AudioFileError systemWriteError();
// Writes all size bytes to the descriptor, as often as the system takes part of them. Throws
// AudioFileError (writeFailed) with the system's reason.
void writeAll(int fd, const char* data, qint64 size);

// Sample rates and channel counts beyond these are no real audio file's: a header stating them is
// damaged or hostile, and believing it would size buffers by gigabytes.
constexpr int kMaximumSampleRate = 768000;
constexpr int kMaximumChannels = 64;
// The lowest rate read. Every sound is resampled to 48 kHz on its way out, and FFmpeg's resampler
// refuses the ratio below 32 Hz (for our 64 Ki-frame blocks: 16 Hz fails with "Invalid argument");
// between that and real audio's lowest rates (8 kHz telephony, old 2-4 kHz samplers) a few
// kilobytes of header-stated samples would become gigabytes of 48 kHz audio. 1 kHz keeps that
// growth to 48 times and turns no real recording away.
constexpr int kMinimumSampleRate = 1000;
// Throws AudioFileError (cannotOpen) for a rate outside those bounds or a channel count beyond
// the maximum (a rate of zero or less is left to the caller, which has no format then).
void requirePlausible(double sampleRate, int channels);

// The first audio stream of the input, or -1.
int firstAudioStream(const AVFormatContext* input);
// Whether the stream is real video: cover art (the attached-picture disposition) is not.
bool isVideo(const AVStream* stream);
// Whether the input is an MP4/MOV family file, whose audio track durations are exact.
bool isMovFamily(const AVFormatContext* input);
// Whether the input is a file whose header is followed by its samples (WAV, AIFF, AU), where the
// reader stands at the first sample once the header is read.
bool samplesFollowHeader(const AVFormatContext* input);
// The exact number of frames an MP3 file decodes to, from its Xing/Info header and the LAME
// header's encoder delay and padding; -1 when the file has no such header or does not hold the
// frames it states one after the other (a cut-off or damaged file).
qint64 mp3StatedLength(const QString& path);
// Whether the codec is plain PCM (its samples are stored as they are, one size per frame).
bool isPcm(AVCodecID codec);

} // namespace Ffmpeg
