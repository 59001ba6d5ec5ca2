#pragma once

// Decodes the first audio stream of a local file into planar 32-bit float at the stream's own rate
// and channel count. Used by AudioFile and MediaProbe; only the Platform layer includes this.

#include "Platform/FfmpegSupport.h"

class FfmpegDecoder {
public:
    // Throws AudioFileError (notLocalFile, cannotOpen, noAudio).
    explicit FfmpegDecoder(const QString& path);

    AudioFormat format() const { return format_; }
    AVFormatContext* input() const { return input_.get(); }
    AVStream* stream() const { return stream_; }

    // The exact length when the file states it and holds that much (PCM files, MP4/MOV sample
    // tables, MP3 encoder-delay headers, FLAC stream info), else -1.
    qint64 declaredLength() const { return declaredLength_; }
    bool isPcm() const { return pcm_; }

    // Frames delivered so far (the position of the next frame).
    qint64 position() const { return position_; }

    // Whether decoding ran to the end of the stream from a known place, so position() is the length.
    bool endReached() const { return finished_ && resyncTo_ < 0; }

    // Decodes up to `frames` frames into out[c] + offset; returns the count, 0 at the end.
    // Throws AudioFileError (readFailed) on an input/output error.
    qint64 decode(float* const* out, qint64 offset, qint64 frames);
    // Decodes and drops up to `frames` frames; returns how many were dropped.
    qint64 skip(qint64 frames);
    // Moves to an exact frame by seeking in the file and decoding from shortly before it. False
    // when not possible (the decoder is then unchanged or at an unknown place: reopen it); reads
    // after it throw AudioFileError (readFailed) when the file's time stamps do not lead back.
    bool seek(qint64 frame);

private:
    static constexpr qint64 kLongestPacket = 1 << 16; // frames
    static QString errorTextFor(int code);
    bool endsAt(qint64 frames);
    bool nextFrame();
    // Makes frame_ the silence a damaged packet stands for; false when it stands for none (or for
    // more than a packet can hold).
    bool silenceFor(const AVPacket* packet);
    qint64 take(float* const* out, qint64 offset, qint64 frames);
    // The current frame's place on the stream's time line, in frames, or AV_NOPTS_VALUE.
    qint64 framePosition() const;

    Ffmpeg::Input input_;
    Ffmpeg::Codec codec_;
    Ffmpeg::Frame frame_;
    Ffmpeg::Packet packet_;
    AVStream* stream_ = nullptr;
    AudioFormat format_;
    bool pcm_ = false;
    qint64 declaredLength_ = -1;
    qint64 limit_ = -1;      // frames the track really has (MP4/MOV trim encoder padding to it)
    qint64 position_ = 0;
    int frameOffset_ = 0;     // samples of frame_ already delivered
    bool haveFrame_ = false;
    bool flushed_ = false;
    int failures_ = 0;        // decoding failures in a row
    bool finished_ = false;
    qint64 resyncTo_ = -1;    // after a seek: the frame to deliver next
    bool startKnown_ = false;
    qint64 startStamp_ = 0;   // frame 0's place on the stream's time line, in frames
};
