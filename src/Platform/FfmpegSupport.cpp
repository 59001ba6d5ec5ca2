#include "Platform/FfmpegSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/error.h>
}

namespace Ffmpeg {

namespace {

// Container formats a sound or video file may come in. Playlist, list and image demuxers
// (hls, concat, image2, ...) are left out: they would open other files or URLs.
const char* const kFormatWhitelist =
    "wav,w64,aiff,mp3,mov,mp4,m4a,3gp,3g2,mj2,flac,ogg,matroska,webm,aac,ac3,eac3,caf,au,avi,asf,"
    "mpeg,mpegts,wv,ape,tta,amr,dts,truehd,mlp,voc,flv,sox,mpc,mpc8,wsaud,shn,dsf,iff,ircam,nistsphere";

} // namespace

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void InputCloser::operator()(AVFormatContext* context) const
{
    avformat_close_input(&context);
}

void CodecCloser::operator()(AVCodecContext* context) const
{
    avcodec_free_context(&context);
}

void FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void PacketFree::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

Frame makeFrame()
{
    Frame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

Packet makePacket()
{
    Packet packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

void quietLogs()
{
    // The library's messages would go to standard error; failures reach us as codes, and damaged
    // input is expected and handled.
    static const bool once = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

Input openInput(const QString& path, bool probeStreams)
{
    quietLogs();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        throw AudioFileError(AudioFileError::Kind::notLocalFile,
                             QStringLiteral("Not a local file: %1").arg(path));
    if (!info.isReadable())
        throw AudioFileError(AudioFileError::Kind::cannotOpen, errorText(AVERROR(EACCES)));

    const QByteArray location = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        throw std::bad_alloc();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    const int opened = avformat_open_input(&context, location.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) // avformat_open_input frees the context on failure
        throw AudioFileError(AudioFileError::Kind::cannotOpen, errorText(opened));
    Input input(context);
    bool incomplete = probeStreams || input->nb_streams == 0;
    for (unsigned i = 0; i < input->nb_streams && !incomplete; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO
            && (p->codec_id == AV_CODEC_ID_NONE || p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0))
            incomplete = true;
    }
    if (incomplete) {
        const int found = avformat_find_stream_info(input.get(), nullptr);
        if (found < 0)
            throw AudioFileError(AudioFileError::Kind::cannotOpen, errorText(found));
    }
    return input;
}

QString createPartFile(const QString& destination)
{
    const QFileInfo target(QFileInfo(destination).absoluteFilePath());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".part");
        // Created like any new file (mode 0666 under the umask), not private like a QTemporaryFile.
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            if (target.exists())
                QFile::setPermissions(name, QFile::permissions(target.absoluteFilePath()));
            return name;
        }
        if (!QFileInfo::exists(name))
            throw AudioFileError(AudioFileError::Kind::writeFailed, file.errorString());
    }
    throw AudioFileError(AudioFileError::Kind::writeFailed, errorText(AVERROR(EEXIST)));
}

int firstAudioStream(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    return -1;
}

bool isVideo(const AVStream* stream)
{
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return false;
    // Cover art in MP3 and M4A files comes as a one-picture stream marked as attached.
    return !(stream->disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_STILL_IMAGE));
}

bool isMovFamily(const AVFormatContext* input)
{
    return input->iformat && QByteArray(input->iformat->name).split(',').contains("mov");
}

bool isPcm(AVCodecID codec)
{
    return codec >= AV_CODEC_ID_PCM_S16LE && codec < AV_CODEC_ID_ADPCM_IMA_QT;
}

} // namespace Ffmpeg
