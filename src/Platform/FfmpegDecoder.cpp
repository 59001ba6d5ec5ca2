#include "Platform/FfmpegDecoder.h"

#include "Platform/LongWork.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

template <class T>
void convertSamples(const AVFrame* frame, bool planar, int channels, int from, float* const* out,
                    qint64 offset, int count, int outChannels, float scale, float bias)
{
    for (int c = 0; c < outChannels; ++c) {
        float* dst = out[c] + offset;
        if (c >= channels) {
            std::fill(dst, dst + count, 0.0f);
            continue;
        }
        if (planar) {
            const T* src = reinterpret_cast<const T*>(frame->extended_data[c]) + from;
            for (int i = 0; i < count; ++i)
                dst[i] = (float(src[i]) - bias) * scale;
        } else {
            const T* src = reinterpret_cast<const T*>(frame->extended_data[0]) + qint64(from) * channels + c;
            for (int i = 0; i < count; ++i)
                dst[i] = (float(src[qint64(i) * channels]) - bias) * scale;
        }
    }
}

void copyFrame(const AVFrame* frame, int from, float* const* out, qint64 offset, int count, int outChannels)
{
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        convertSamples<uint8_t>(frame, planar, channels, from, out, offset, count, outChannels, 1.0f / 128, 128);
        break;
    case AV_SAMPLE_FMT_S16:
        convertSamples<int16_t>(frame, planar, channels, from, out, offset, count, outChannels, 1.0f / 32768, 0);
        break;
    case AV_SAMPLE_FMT_S32:
        convertSamples<int32_t>(frame, planar, channels, from, out, offset, count, outChannels, 1.0f / 2147483648.0f, 0);
        break;
    case AV_SAMPLE_FMT_S64:
        convertSamples<int64_t>(frame, planar, channels, from, out, offset, count, outChannels, 1.0f / 9223372036854775808.0f, 0);
        break;
    case AV_SAMPLE_FMT_FLT:
        if (planar) {
            for (int c = 0; c < outChannels; ++c) {
                if (c < channels)
                    std::memcpy(out[c] + offset, reinterpret_cast<const float*>(frame->extended_data[c]) + from,
                                size_t(count) * sizeof(float));
                else
                    std::fill(out[c] + offset, out[c] + offset + count, 0.0f);
            }
        } else {
            convertSamples<float>(frame, false, channels, from, out, offset, count, outChannels, 1.0f, 0);
        }
        break;
    case AV_SAMPLE_FMT_DBL:
        convertSamples<double>(frame, planar, channels, from, out, offset, count, outChannels, 1.0f, 0);
        break;
    default:
        throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("unsupported sample format"));
    }
}

} // namespace

FfmpegDecoder::FfmpegDecoder(const QString& path)
    : input_(Ffmpeg::openInput(path, false))
    , frame_(Ffmpeg::makeFrame())
    , packet_(Ffmpeg::makePacket())
{
    // Where the sample data begins, for PCM files (their headers leave the reader there; a reader
    // still at the start has not found it).
    const qint64 dataStart = input_->pb ? avio_tell(input_->pb) : -1;
    const int index = Ffmpeg::firstAudioStream(input_.get());
    if (index < 0)
        throw AudioFileError(AudioFileError::Kind::noAudio, QStringLiteral("The file has no audio stream."));
    stream_ = input_->streams[index];
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (int(i) != index)
            input_->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters* params = stream_->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder)
        throw AudioFileError(AudioFileError::Kind::cannotOpen, errorTextFor(AVERROR_DECODER_NOT_FOUND));
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_)
        throw std::bad_alloc();
    int result = avcodec_parameters_to_context(codec_.get(), params);
    if (result >= 0) {
        codec_->pkt_timebase = stream_->time_base;
        result = avcodec_open2(codec_.get(), decoder, nullptr);
    }
    if (result < 0)
        throw AudioFileError(AudioFileError::Kind::cannotOpen, Ffmpeg::errorText(result));

    format_.sampleRate = codec_->sample_rate > 0 ? codec_->sample_rate : params->sample_rate;
    format_.channels = codec_->ch_layout.nb_channels > 0 ? codec_->ch_layout.nb_channels : params->ch_layout.nb_channels;
    if (!format_.isValid())
        throw AudioFileError(AudioFileError::Kind::cannotOpen, QStringLiteral("The audio stream has no sample rate or channels."));
    Ffmpeg::requirePlausible(format_.sampleRate, format_.channels);

    const AVRational perFrame{1, int(format_.sampleRate)};
    pcm_ = Ffmpeg::isPcm(params->codec_id);
    // The reader cuts PCM data into packets of whole blocks, and the decoder drops what a packet
    // holds past its last whole frame: the stated length holds only where a block is one frame
    // (a header that says otherwise, or nothing, leaves the file to be counted).
    const int bits = av_get_bits_per_sample(params->codec_id);
    const qint64 frameBytes = bits % 8 == 0 ? qint64(bits / 8) * format_.channels : 0;
    if (pcm_ && stream_->duration > 0 && dataStart > 0 && frameBytes > 0 && params->block_align == frameBytes) {
        qint64 frames = av_rescale_q(stream_->duration, stream_->time_base, perFrame);
        // A header may claim more data than the file holds (a cut-off recording).
        const qint64 size = avio_size(input_->pb);
        // Only files whose samples follow the header to the end tell this by their size (a file cut
        // right after its header holds none at all).
        if (size >= 0 && Ffmpeg::samplesFollowHeader(input_.get()))
            frames = std::min(frames, std::max<qint64>(size - dataStart, 0) / frameBytes);
        // The sample data may also end before the file does while the header counts on (an AIFF
        // states its frames apart from its sound chunk): the last second's packets must end there.
        if (frames == 0 || endsAt(frames))
            declaredLength_ = frames;
    }
    // However a container states a PCM stream's length, its bytes hold at most this many frames.
    const qint64 fileSize = input_->pb ? avio_size(input_->pb) : -1;
    const qint64 mostFrames = pcm_ && frameBytes > 0 && fileSize >= 0 ? fileSize / frameBytes : -1;
    // MP4 and MOV state each track's exact length; decoders add the encoder's end padding after it.
    // The length holds when the sample table's last sample lies inside the file, samples the
    // track's edit leaves out (which the reader drops) only lead it, as an encoder's priming does,
    // and, for a codec whose frames have one size, no sample lasts longer than the frame the
    // decoder makes of it.
    if (Ffmpeg::isMovFamily(input_.get()) && stream_->duration > 0) {
        limit_ = av_rescale_q(stream_->duration, stream_->time_base, perFrame);
        const int entries = avformat_index_get_entries_count(stream_);
        const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream_, entries - 1) : nullptr;
        const qint64 size = input_->pb ? avio_size(input_->pb) : -1;
        // AAC frames hold 1,024 samples (twice that where the decoder adds the upper band, whose
        // files then count their frames by decoding).
        const int frameSize = params->frame_size > 0 ? params->frame_size : params->codec_id == AV_CODEC_ID_AAC ? 1024 : 0;
        const qint64 frameTicks = frameSize > 0 ? av_rescale_q(frameSize, perFrame, stream_->time_base) : 0;
        const qint64 start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        bool kept = false;
        bool whole = last && (frameTicks == 0 || last->timestamp + frameTicks >= start + stream_->duration);
        for (int i = 0; i < entries && whole; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream_, i);
            const bool dropped = entry->flags & AVINDEX_DISCARD_FRAME;
            whole = !(dropped && kept)
                && (frameTicks == 0 || i + 1 == entries || avformat_index_get_entry(stream_, i + 1)->timestamp - entry->timestamp <= frameTicks);
            kept = kept || !dropped;
        }
        // Where the track counts time in other units than frames, the reader's trimming and the
        // decoder's disagree: such files count their frames by decoding.
        const bool ticksAreFrames = stream_->time_base.num == 1 && double(stream_->time_base.den) == format_.sampleRate;
        if (whole && kept && ticksAreFrames && size >= 0 && last->pos + last->size <= size)
            declaredLength_ = limit_;
    }
    // MP3 files with an encoder-delay header state theirs exactly; FLAC files in their stream info.
    const QByteArray container = input_->iformat ? QByteArray(input_->iformat->name) : QByteArray();
    if (params->codec_id == AV_CODEC_ID_MP3 && container == "mp3") {
        declaredLength_ = Ffmpeg::mp3StatedLength(path);
        // The stated length is the file's length: frames a damaged header leaves past it are not
        // read either, so reads and the length always agree.
        if (declaredLength_ >= 0)
            limit_ = declaredLength_;
    }
    if (params->codec_id == AV_CODEC_ID_FLAC && container == "flac" && stream_->duration > 0) {
        const qint64 stated = av_rescale_q(stream_->duration, stream_->time_base, perFrame);
        if (endsAt(stated))
            declaredLength_ = stated;
    }
    if (mostFrames >= 0 && declaredLength_ > mostFrames)
        declaredLength_ = -1; // not what the file holds: it is counted by decoding
}

bool FfmpegDecoder::endsAt(qint64 frames)
{
    // The packets of the last second reach the stated end: the file is not cut short. The reader
    // goes back to the start afterwards.
    const AVRational perFrame{1, int(format_.sampleRate)};
    const qint64 from = av_rescale_q(std::max<qint64>(frames - qint64(format_.sampleRate), 0), perFrame, stream_->time_base);
    if (av_seek_frame(input_.get(), stream_->index, from, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    qint64 end = -1;
    while (av_read_frame(input_.get(), packet_.get()) >= 0) {
        if (packet_->stream_index == stream_->index && packet_->pts != AV_NOPTS_VALUE)
            end = std::max<qint64>(end, av_rescale_q(packet_->pts + packet_->duration, stream_->time_base, perFrame));
        av_packet_unref(packet_.get());
    }
    const bool rewound = av_seek_frame(input_.get(), stream_->index, 0, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!rewound)
        throw AudioFileError(AudioFileError::Kind::readFailed, QStringLiteral("lost the read position"));
    return end == frames;
}

QString FfmpegDecoder::errorTextFor(int code)
{
    return Ffmpeg::errorText(code);
}

bool FfmpegDecoder::nextFrame()
{
    LongWork::checkpoint();
    while (true) {
        const int received = avcodec_receive_frame(codec_.get(), frame_.get());
        if (received >= 0) {
            failures_ = 0;
            frameOffset_ = 0;
            haveFrame_ = true;
            return true;
        }
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN)) {
            // Damaged data (a cut-off last packet, a corrupt frame) is skipped as decoders do;
            // only an endless run of failures ends the stream.
            if (++failures_ > 1000)
                return false;
            continue;
        }
        if (flushed_)
            return false;
        const int read = av_read_frame(input_.get(), packet_.get());
        if (read < 0) {
            if (read != AVERROR_EOF && read == AVERROR(EIO))
                throw AudioFileError(AudioFileError::Kind::readFailed, Ffmpeg::errorText(read));
            // End of file (or damaged data we cannot get past): drain the decoder.
            flushed_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_->index) {
            // A damaged packet is dropped and decoding goes on with the next one; in a file that
            // states its length it plays as silence for as long as it lasts, so the time line and
            // the stated length hold.
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF && limit_ >= 0 && silenceFor(packet_.get())) {
                av_packet_unref(packet_.get());
                failures_ = 0;
                frameOffset_ = 0;
                haveFrame_ = true;
                return true;
            }
        }
        av_packet_unref(packet_.get());
    }
}

bool FfmpegDecoder::silenceFor(const AVPacket* packet)
{
    // Also for a packet the reader marks to be dropped (an AAC encoder's priming): the decoder
    // then drops as much of what follows instead.
    const qint64 frames = packet->duration > 0
        ? av_rescale_q(packet->duration, stream_->time_base, AVRational{1, int(format_.sampleRate)})
        : 0;
    if (frames <= 0 || frames > kLongestPacket || codec_->sample_fmt == AV_SAMPLE_FMT_NONE)
        return false;
    av_frame_unref(frame_.get());
    frame_->format = codec_->sample_fmt;
    frame_->sample_rate = int(format_.sampleRate);
    frame_->nb_samples = int(frames);
    av_channel_layout_default(&frame_->ch_layout, format_.channels);
    if (av_frame_get_buffer(frame_.get(), 0) < 0)
        throw std::bad_alloc();
    av_samples_set_silence(frame_->extended_data, 0, int(frames), format_.channels, codec_->sample_fmt);
    frame_->pts = packet->pts;
    frame_->best_effort_timestamp = packet->pts;
    return true;
}

qint64 FfmpegDecoder::take(float* const* out, qint64 offset, qint64 frames)
{
    qint64 done = 0;
    // After a seek the lead-in is dropped even when no frames are asked for.
    while ((done < frames || resyncTo_ >= 0) && !finished_) {
        if (limit_ >= 0 && position_ >= limit_) {
            finished_ = true;
            break;
        }
        if (!haveFrame_ || frameOffset_ >= frame_->nb_samples) {
            if (haveFrame_)
                av_frame_unref(frame_.get());
            haveFrame_ = false;
            if (!nextFrame()) {
                finished_ = true;
                break;
            }
            const qint64 at = framePosition();
            if (position_ == 0 && resyncTo_ < 0 && !startKnown_) {
                // The first frame from the start: where the stream's time stamps put frame 0.
                startKnown_ = at != AV_NOPTS_VALUE;
                startStamp_ = startKnown_ ? at : 0;
            }
            if (resyncTo_ >= 0) {
                if (at == AV_NOPTS_VALUE || !startKnown_)
                    throw AudioFileError(AudioFileError::Kind::readFailed, QStringLiteral("lost the read position"));
                position_ = at - startStamp_;
                if (position_ > resyncTo_)
                    throw AudioFileError(AudioFileError::Kind::readFailed, QStringLiteral("lost the read position"));
            }
        }
        qint64 available = frame_->nb_samples - frameOffset_;
        if (resyncTo_ >= 0) {
            const qint64 drop = std::min(available, std::max<qint64>(resyncTo_ - position_, 0));
            frameOffset_ += int(drop);
            position_ += drop;
            available -= drop;
            if (position_ >= resyncTo_)
                resyncTo_ = -1;
            if (available == 0)
                continue;
        }
        qint64 count = std::min(available, frames - done);
        if (limit_ >= 0)
            count = std::min(count, limit_ - position_);
        if (out)
            copyFrame(frame_.get(), frameOffset_, out, offset + done, int(count), format_.channels);
        frameOffset_ += int(count);
        position_ += count;
        done += count;
    }
    return done;
}

qint64 FfmpegDecoder::decode(float* const* out, qint64 offset, qint64 frames)
{
    return take(out, offset, std::max<qint64>(frames, 0));
}

qint64 FfmpegDecoder::skip(qint64 frames)
{
    return take(nullptr, 0, std::max<qint64>(frames, 0));
}

qint64 FfmpegDecoder::framePosition() const
{
    const qint64 pts = frame_->best_effort_timestamp;
    return pts == AV_NOPTS_VALUE ? pts : av_rescale_q(pts, stream_->time_base, AVRational{1, int(format_.sampleRate)});
}

bool FfmpegDecoder::seek(qint64 frame)
{
    if (!input_->pb || !(input_->pb->seekable & AVIO_SEEKABLE_NORMAL))
        return false;
    // Time stamps place a frame exactly only when every frame is a whole number of ticks (not in
    // milliseconds, as Matroska counts, nor at 90 kHz for 48 kHz audio, as MPEG-TS does).
    const AVRational tick = stream_->time_base;
    const qint64 rate = qint64(format_.sampleRate);
    if (tick.num <= 0 || tick.den <= 0 || double(rate) != format_.sampleRate || qint64(tick.den) % (qint64(tick.num) * rate) != 0)
        return false;
    if (!startKnown_) {
        // Learn where frame 0 lies on the stream's time line from the first frame.
        if (position_ != 0 || haveFrame_ || !nextFrame())
            return false;
        haveFrame_ = true;
        frameOffset_ = 0;
        const qint64 at = framePosition();
        if (at == AV_NOPTS_VALUE)
            return false;
        startKnown_ = true;
        startStamp_ = at;
    }
    // Compressed frames depend on the ones before them (overlapping transforms, the MP3 bit
    // reservoir): decoding starts a quarter of a second early and drops what lies before the frame.
    const qint64 preroll = pcm_ ? 0 : qint64(format_.sampleRate / 4);
    const qint64 from = std::max<qint64>(frame - preroll, 0) + startStamp_;
    const qint64 ts = av_rescale_q(from, AVRational{1, int(format_.sampleRate)}, stream_->time_base);
    if (av_seek_frame(input_.get(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(codec_.get());
    if (haveFrame_)
        av_frame_unref(frame_.get());
    haveFrame_ = false;
    frameOffset_ = 0;
    flushed_ = false;
    finished_ = false;
    failures_ = 0;
    resyncTo_ = frame;
    position_ = frame; // corrected from the first frame's time stamp
    return true;
}
