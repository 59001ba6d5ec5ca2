#pragma once

// Encodes planar float audio as AAC into an M4A file (MP4 audio, track timescale = sample rate).
// The file is written under a temporary name in the destination's folder and renamed into place by
// finish(); until then, or when anything fails, the destination is untouched and the temporary
// file is removed. Only the Platform layer includes this.

#include "Platform/FfmpegSupport.h"

#include <QString>

#include <memory>

class FfmpegAacWriter {
public:
    // Throws AudioFileError (writeFailed, unsupported).
    FfmpegAacWriter(const QString& path, int sampleRate, int channels, int bitRate);
    ~FfmpegAacWriter();
    FfmpegAacWriter(const FfmpegAacWriter&) = delete;
    FfmpegAacWriter& operator=(const FfmpegAacWriter&) = delete;

    // Sample rates the AAC encoder takes.
    static bool supportsRate(int sampleRate);

    // Appends frames: planes[c][0 .. frames-1] for every channel.
    void write(const float* const* planes, qint64 frames);
    // Flushes the encoder, completes the file and moves it into place.
    void finish();

private:
    void encode(AVFrame* frame);
    void writeHeld();
    void fail(int code);

    // Closes the output before the part file goes (removed unless it was moved into place); a
    // member so that a constructor that throws cleans up too.
    struct Output {
        std::unique_ptr<Ffmpeg::PartFile> part;
        AVFormatContext* context = nullptr;
        ~Output();
    };

    QString path_;
    Output out_;
    AVFormatContext*& output_ = out_.context;
    Ffmpeg::Codec codec_;
    AVStream* stream_ = nullptr;
    Ffmpeg::Frame frame_;
    Ffmpeg::Packet packet_;
    Ffmpeg::Packet held_;
    int channels_ = 0;
    int filled_ = 0;      // samples waiting in frame_
    qint64 nextPts_ = 0;
};
