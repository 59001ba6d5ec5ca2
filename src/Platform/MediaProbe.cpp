/*
 * Counts a media file's streams and extracts its first audio stream to an M4A file. extractAudio()
 * opens the source just to choose a route, closes it, and lets copyAac() or encodeAac() open it
 * again. The copy moves AAC packets unchanged into a part file that is committed at the very end;
 * the other route decodes and encodes block by block. Failures detected here are thrown as
 * AudioFileError.
 */
#include "Platform/MediaProbe.h"

#include "Platform/FfmpegAacWriter.h"
#include "Platform/FfmpegDecoder.h"

#include <QFile>
#include <QFileInfo>

#include <limits>
#include <memory>
#include <vector>

namespace MediaProbe {

namespace {

[[noreturn]] void writeFailed(int code)
{
    throw AudioFileError(AudioFileError::Kind::writeFailed, Ffmpeg::errorText(code));
}

// Closes the output before the part file goes (removed unless it was moved into place).
struct Remux {
    // Members are destroyed after the destructor's body has run, so the file handle is closed by
    // the time the part file goes.
    std::unique_ptr<Ffmpeg::PartFile> part;
    AVFormatContext* output = nullptr;
    ~Remux()
    {
        if (output) {
            // Null when the file was never opened or has been closed already, since avio_closep()
            // resets the pointer.
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }
};

// Copies AAC packets into an M4A file without decoding them.
void copyAac(const QString& source, const QString& destination)
{
    Ffmpeg::Input input = Ffmpeg::openInput(source, false);
    const int index = Ffmpeg::firstAudioStream(input.get());
    if (index < 0)
        throw AudioFileError(AudioFileError::Kind::noAudio, QStringLiteral("The file has no audio stream."));
    const AVStream* in = input->streams[index];

    const QFileInfo target(QFileInfo(destination).absoluteFilePath());
    Remux remux;
    remux.part = std::make_unique<Ffmpeg::PartFile>(target.absoluteFilePath());
    int result = avformat_alloc_output_context2(&remux.output, nullptr, "ipod", nullptr);
    if (result < 0 || !remux.output)
        writeFailed(result < 0 ? result : AVERROR(ENOMEM));
    AVStream* out = avformat_new_stream(remux.output, nullptr);
    if (!out)
        writeFailed(AVERROR(ENOMEM));
    if ((result = avcodec_parameters_copy(out->codecpar, in->codecpar)) < 0)
        writeFailed(result);
    // The source container's tag may mean nothing in the new one; zero lets the muxer pick its
    // own.
    out->codecpar->codec_tag = 0;
    // One tick per sample, so packet times need no rounding to a coarser unit.
    out->time_base = AVRational{1, in->codecpar->sample_rate};

    // The explicit "file:" keeps a path with a colon from being read as another protocol.
    const QByteArray location = "file:" + QFile::encodeName(remux.part->path());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    result = avio_open2(&remux.output->pb, location.constData(), AVIO_FLAG_WRITE, nullptr, &options);
    // Frees the entries that were not consumed, before the check below can throw.
    av_dict_free(&options);
    if (result < 0)
        writeFailed(result);
    // At the default movie timescale (1000) the track's length would be cut to whole milliseconds.
    AVDictionary* muxing = nullptr;
    // At 44100 Hz a packet of 1024 samples lasts 23.22 ms, which whole milliseconds cannot
    // express.
    av_dict_set_int(&muxing, "movie_timescale", in->codecpar->sample_rate, 0);
    result = avformat_write_header(remux.output, &muxing);
    av_dict_free(&muxing);
    if (result < 0)
        writeFailed(result);

    // Lets the demuxer skip the other streams; the loop still checks the index of what it gets.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != index)
            input->streams[i]->discard = AVDISCARD_ALL;
    Ffmpeg::Packet packet = Ffmpeg::makePacket();
    while (true) {
        result = av_read_frame(input.get(), packet.get());
        if (result == AVERROR_EOF)
            break;
        if (result < 0)
            throw AudioFileError(AudioFileError::Kind::readFailed, Ffmpeg::errorText(result));
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        // Writing the header may have changed the output's time base, so it is read from the
        // stream here. From 1/90000 to 1/48000, 1920 ticks become 1024.
        av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
        packet->stream_index = out->index;
        // The byte position belonged to the source file; -1 means unknown.
        packet->pos = -1;
        result = av_interleaved_write_frame(remux.output, packet.get());
        av_packet_unref(packet.get());
        if (result < 0)
            writeFailed(result);
    }
    // The order matters: the trailer completes the file, closing flushes it and can still report a
    // write error, and the commit comes after both have succeeded. An exception before that leaves
    // the part file to be removed.
    if ((result = av_write_trailer(remux.output)) < 0)
        writeFailed(result);
    if ((result = avio_closep(&remux.output->pb)) < 0)
        writeFailed(result);
    remux.part->commit();
}

// Decodes the first audio stream and encodes it as AAC.
void encodeAac(const QString& source, const QString& destination)
{
    AudioFile file(source);
    const AudioFormat format = file.processingFormat();
    const int rate = int(format.sampleRate);
    const int bitRate = format.channels == 1 ? 128000 : 256000;
    if (FfmpegAacWriter::supportsRate(rate) && format.channels <= 8) {
        FfmpegAacWriter writer(destination, rate, format.channels, bitRate);
        AudioBuffer chunk(format, 1 << 16);
        while (file.read(chunk) > 0) {
            // The writer takes one pointer per channel, gathered again for each chunk of up to
            // 65536 frames.
            std::vector<const float*> planes(static_cast<size_t>(format.channels));
            for (int c = 0; c < format.channels; ++c)
                planes[size_t(c)] = chunk.channel(c);
            // Passes the frames actually read, not the capacity of the chunk.
            writer.write(planes.data(), chunk.frameLength());
        }
        writer.finish();
        return;
    }
    // A rate or channel count AAC cannot hold: converted a block at a time on the way to the file.
    const AudioFormat target{FfmpegAacWriter::supportsRate(rate) ? format.sampleRate : 48000.0,
                             std::min(format.channels, 2)};
    // The target has at most two channels, and 48000 Hz where the rate is unsupported: six
    // channels at such a rate become 48000 Hz stereo.
    const auto writer = AudioFileWriter::m4a(destination, target, target.channels == 1 ? 128000 : 256000);
    AudioBuffer block;
    file.readConverted(0, std::numeric_limits<qint64>::max(), target, block, [&writer](AudioBuffer& converted) {
        writer->write(converted);
        // Emptied after writing, so these frames are not left in the block to be written twice.
        converted.setFrameLength(0);
    });
    writer->finish();
}

} // namespace

Info probe(const QString& path)
{
    Ffmpeg::Input input = Ffmpeg::openInput(path, true);
    Info info;
    // Streams that are neither audio nor video, such as subtitles, are not counted.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++info.audioStreams;
        else if (Ffmpeg::isVideo(stream))
            ++info.videoStreams;
    }
    // The container's length is in microseconds, so 2500000 gives 2.5 seconds. When it is unknown
    // or not positive, the default of Info stays.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.duration = double(input->duration) / AV_TIME_BASE;
    return info;
}

void extractAudio(const QString& source, const QString& destination)
{
    bool copy = false;
    {
        // The inner block closes this input before the source is opened again; params points into
        // it and must not be used beyond.
        Ffmpeg::Input input = Ffmpeg::openInput(source, false);
        const int index = Ffmpeg::firstAudioStream(input.get());
        if (index < 0)
            throw AudioFileError(AudioFileError::Kind::noAudio, QStringLiteral("The file has no audio stream."));
        const AVCodecParameters* params = input->streams[index]->codecpar;
        // Raw ADTS streams (no decoder configuration) cannot go into MP4 as they are.
        copy = params->codec_id == AV_CODEC_ID_AAC && params->extradata_size > 0 && params->sample_rate > 0
            && Ffmpeg::isMovFamily(input.get());
    }
    if (copy)
        copyAac(source, destination);
    else
        encodeAac(source, destination);
}

} // namespace MediaProbe
