/*
 * Gathers planar float samples into frames of the encoder's size, encodes them as AAC and muxes
 * the packets into a part file that takes the destination's place last. The constructor opens
 * encoder and output and writes the header; write() fills frame_ and hands each full one to
 * encode(), which passes packets on one behind through held_. filled_ and nextPts_ carry the
 * position from call to call, so the audio may arrive in pieces of uneven length. finish() comes
 * once, after the last write().
 */
#include "Platform/FfmpegAacWriter.h"

#include "Platform/LongWork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

FfmpegAacWriter::FfmpegAacWriter(const QString& path, int sampleRate, int channels, int bitRate)
    : path_(QFileInfo(path).absoluteFilePath())
    , frame_(Ffmpeg::makeFrame())
    , packet_(Ffmpeg::makePacket())
    , held_(Ffmpeg::makePacket())
    , channels_(channels)
{
    Ffmpeg::quietLogs();
    // Checked before the part file exists, so a refused format touches nothing on disk.
    if (channels < 1 || channels > 8 || !supportsRate(sampleRate))
        throw AudioFileError(AudioFileError::Kind::unsupported,
                             QStringLiteral("AAC cannot hold %1 channels at %2 Hz").arg(channels).arg(sampleRate));
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        throw AudioFileError(AudioFileError::Kind::unsupported, Ffmpeg::errorText(AVERROR_ENCODER_NOT_FOUND));

    // The temporary file lives beside the destination so the final rename stays on one file system.
    out_.part = std::make_unique<Ffmpeg::PartFile>(path_);

    int result = avformat_alloc_output_context2(&output_, nullptr, "ipod", nullptr);
    if (result < 0 || !output_)
        fail(result < 0 ? result : AVERROR(ENOMEM));

    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_)
        fail(AVERROR(ENOMEM));
    // Planar float matches what write() receives, so samples are copied without conversion.
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = sampleRate;
    av_channel_layout_default(&codec_->ch_layout, channels);
    codec_->bit_rate = bitRate;
    // One tick is one sample: time stamps and durations up to writeHeld() are plain sample counts.
    codec_->time_base = AVRational{1, sampleRate};
    // Such a container keeps the codec's setup data in its header; the flag must be set before the
    // encoder opens.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((result = avcodec_open2(codec_.get(), encoder, nullptr)) < 0)
        fail(result);

    stream_ = avformat_new_stream(output_, nullptr);
    if (!stream_)
        fail(AVERROR(ENOMEM));
    stream_->time_base = AVRational{1, sampleRate};
    if ((result = avcodec_parameters_from_context(stream_->codecpar, codec_.get())) < 0)
        fail(result);

    // The prefix keeps a colon in the path from being read as the end of a protocol name.
    const QByteArray location = "file:" + QFile::encodeName(out_.part->path());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    result = avio_open2(&output_->pb, location.constData(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
        fail(result);
    // The track's length is stated in the movie's timescale: at the default of 1000 it would be
    // cut to whole milliseconds, so both timescales are the sample rate.
    AVDictionary* muxing = nullptr;
    av_dict_set_int(&muxing, "movie_timescale", sampleRate, 0);
    result = avformat_write_header(output_, &muxing);
    av_dict_free(&muxing);
    if (result < 0)
        fail(result);

    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = sampleRate;
    // Set before the buffer is allocated, which takes its size from it; write() reads it back as
    // the frame's capacity.
    frame_->nb_samples = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    if ((result = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout)) < 0)
        fail(result);
    if ((result = av_frame_get_buffer(frame_.get(), 0)) < 0)
        fail(result);
}

FfmpegAacWriter::~FfmpegAacWriter() = default;

// The body runs before part is destroyed. After finish() pb is already null; freeing the context
// would not close it.
FfmpegAacWriter::Output::~Output()
{
    if (context) {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
}

bool FfmpegAacWriter::supportsRate(int sampleRate)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder || sampleRate <= 0)
        return false;
    // No list means the encoder names no restriction; a list ends with a zero.
    if (!encoder->supported_samplerates)
        return true;
    for (const int* rate = encoder->supported_samplerates; *rate; ++rate)
        if (*rate == sampleRate)
            return true;
    return false;
}

void FfmpegAacWriter::fail(int code)
{
    throw AudioFileError(AudioFileError::Kind::writeFailed, Ffmpeg::errorText(code));
}

// With frames of 1024, 1000 samples waiting and 2000 arriving, it copies 24, then 1024, and leaves
// 952 waiting.
void FfmpegAacWriter::write(const float* const* planes, qint64 frames)
{
    qint64 done = 0;
    const int size = frame_->nb_samples;
    while (done < frames) {
        LongWork::checkpoint();
        // The encoder may still hold the buffer sent last; a new one is then taken before anything
        // is overwritten.
        if (filled_ == 0) {
            const int result = av_frame_make_writable(frame_.get());
            if (result < 0)
                fail(result);
        }
        const int count = int(std::min<qint64>(size - filled_, frames - done));
        for (int c = 0; c < channels_; ++c)
            std::memcpy(reinterpret_cast<float*>(frame_->extended_data[c]) + filled_, planes[c] + done,
                        size_t(count) * sizeof(float));
        filled_ += count;
        done += count;
        if (filled_ == size) {
            frame_->pts = nextPts_;
            nextPts_ += size;
            encode(frame_.get());
            filled_ = 0;
        }
    }
}

// A null frame starts the drain, and only then does the encoder report its end.
void FfmpegAacWriter::encode(AVFrame* frame)
{
    int result = avcodec_send_frame(codec_.get(), frame);
    if (result < 0)
        fail(result);
    while (true) {
        result = avcodec_receive_packet(codec_.get(), packet_.get());
        if (result == AVERROR(EAGAIN))
            return;
        if (result == AVERROR_EOF) {
            // The encoder rounds the last packet's length; the track must end exactly where the
            // audio does, so the last packet ends at the count of samples written.
            if (held_->data || held_->side_data_elems) {
                // With 2500 samples written, a last packet at 2048 gets a length of 452.
                if (nextPts_ > held_->pts)
                    held_->duration = nextPts_ - held_->pts;
                writeHeld();
            }
            return;
        }
        if (result < 0)
            fail(result);
        // Hold each packet back until the next one arrives, so the last one can be corrected.
        if (held_->data || held_->side_data_elems)
            writeHeld();
        // The move overwrites its target without releasing it, so held_ must be empty here.
        av_packet_move_ref(held_.get(), packet_.get());
    }
}

void FfmpegAacWriter::writeHeld()
{
    // The muxer may have changed the stream's time base when the header was written.
    av_packet_rescale_ts(held_.get(), codec_->time_base, stream_->time_base);
    held_->stream_index = stream_->index;
    const int result = av_interleaved_write_frame(output_, held_.get());
    av_packet_unref(held_.get());
    if (result < 0)
        fail(result);
}

void FfmpegAacWriter::finish()
{
    if (filled_ > 0) {
        // The last frame may be short; write() cannot follow, as the capacity shrinks with it.
        frame_->nb_samples = filled_;
        frame_->pts = nextPts_;
        nextPts_ += filled_;
        encode(frame_.get());
        filled_ = 0;
    }
    encode(nullptr);
    int result = av_write_trailer(output_);
    if (result < 0)
        fail(result);
    // Closing flushes buffered bytes, so a full disk may show only here, before the commit.
    if ((result = avio_closep(&output_->pb)) < 0)
        fail(result);
    out_.part->commit();
}
