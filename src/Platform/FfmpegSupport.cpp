#include "Platform/FfmpegSupport.h"

#include "Platform/WholeIo.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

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
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO)
            requirePlausible(p->sample_rate, p->ch_layout.nb_channels);
    }
    return input;
}

namespace {

const QString kPartMark = QStringLiteral(".vantorell-");
const QString kPartSuffix = QStringLiteral(".part");

// Part files of this process that are still being written, with their names as the system takes
// them and the order they were claimed in.
struct LivePart {
    QByteArray name;
    quint64 order = 0;
};

// Never destroyed, as the map it guards.
std::timed_mutex& partsMutex = *new std::timed_mutex;
std::map<QString, LivePart>& livePartFiles()
{
    // Never destroyed: the program's end removes what is left after the static objects are gone.
    static auto* const live = new std::map<QString, LivePart>;
    return *live;
}

// Removes the live part files, the newest first: a part file renamed onto a name claimed before
// it (a writer's into its caller's) is either gone already or removed before that name is.
// System calls only; the caller holds partsMutex.
void removeLiveParts()
{
    quint64 below = std::numeric_limits<quint64>::max();
    for (;;) {
        const LivePart* next = nullptr;
        for (const auto& [path, part] : livePartFiles())
            if (part.order < below && (!next || part.order > next->order))
                next = &part;
        if (!next)
            return;
        ::unlink(next->name.constData());
        below = next->order;
    }
}

// The writer's process id in a part file's name, or 0 when the name is not one of ours.
pid_t partOwner(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.vantorell-(\\d{1,10})-[0-9a-z]+\\.part$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qint64 pid = match.captured(1).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

// The one spelling of the path of name in folder, under which a part name is held and looked up:
// the folder absolute and clean, whatever "/" it was given with ("/x/Music/", "/x/Music//" and
// "/x/Music" give "/x/Music/<name>"; "/" gives "/<name>").
QString pathIn(const QString& folder, const QString& name)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return clean.endsWith(QLatin1Char('/')) ? clean + name : clean + QLatin1Char('/') + name;
}

// A name in folder, ".<stem>.vantorell-<pid>-<random>.part", marked live so no sweep takes it.
QString claimPartName(const QString& folder, const QString& stem)
{
    for (;;) {
        const QString name = pathIn(folder, QLatin1Char('.') + stem + kPartMark + QString::number(getpid())
            + QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 36) + kPartSuffix);
        static quint64 claimed = 0;
        const QByteArray encoded = QFile::encodeName(name);
        const std::lock_guard lock(partsMutex);
        if (livePartFiles().try_emplace(name, LivePart{encoded, ++claimed}).second)
            return name;
    }
}

void releasePartName(const QString& path)
{
    const std::lock_guard lock(partsMutex);
    livePartFiles().erase(path);
}

// True the first time it is asked about folder in this run. What killed runs left in a folder is
// swept by the first writer into it, not by every one: listing a library folder of 50,000 files
// took about 40 ms a write, and this run's own part files go with their writers.
bool firstWriterInto(const QString& folder)
{
    static std::mutex mutex;
    static std::set<QString> swept;
    const std::lock_guard lock(mutex);
    return swept.insert(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).second;
}

} // namespace

QString holdPartName(const QString& folder, const QString& stem)
{
    return claimPartName(folder, stem);
}

void releaseHeldPartName(const QString& path)
{
    releasePartName(path);
}

void removeUnfinishedParts()
{
    const std::lock_guard lock(partsMutex);
    removeLiveParts();
}

void removeUnfinishedPartsAndStop()
{
    // Held only while a name is claimed, released or looked up.
    if (!partsMutex.try_lock_for(std::chrono::seconds(1)))
        return;
    removeLiveParts();
    // Kept: no writer claims another name, and so makes another file, until the process ends.
}

void requirePlausible(double sampleRate, int channels)
{
    if (sampleRate > kMaximumSampleRate || (sampleRate > 0 && sampleRate < kMinimumSampleRate) || channels > kMaximumChannels)
        throw AudioFileError(AudioFileError::Kind::cannotOpen, QStringLiteral("This is not a format Vantorell can read."));
}

AudioFileError systemWriteError()
{
    return AudioFileError(AudioFileError::Kind::writeFailed, errorText(AVERROR(errno)));
}

void writeAll(int fd, const char* data, qint64 size)
{
    if (const int code = WholeIo::writeAll(fd, data, size)) {
        errno = code;
        throw systemWriteError();
    }
}

int removeLeftoverParts(const QString& folder)
{
    // Only names as writers name their temporary files (removeLeftoverParts checks them whole).
    const QStringList names = QDir(folder).entryList({QStringLiteral(".*") + kPartSuffix},
                                                     QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    return removeLeftoverParts(folder, names);
}

int removeLeftoverParts(const QString& folder, const QStringList& names)
{
    int removed = 0;
    for (const QString& name : names) {
        if (!name.endsWith(kPartSuffix))
            continue;
        const pid_t owner = partOwner(name);
        if (owner == 0)
            continue;
        const QString path = pathIn(folder, name);
        // Only files of this user's, never a link: in a folder others may write (a shared drag
        // folder), another user's file of the same pattern is theirs.
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        if (owner == getpid()) {
            const std::lock_guard lock(partsMutex);
            if (livePartFiles().count(path) != 0)
                continue;
        } else if (kill(owner, 0) == 0 || errno != ESRCH) {
            continue; // that process still runs (or is not ours to ask about)
        }
        if (QFile::remove(path))
            ++removed;
    }
    return removed;
}

PartFile::PartFile(const QString& destination)
    : destination_(QFileInfo(destination).absoluteFilePath())
{
    const QFileInfo target(destination_);
    if (firstWriterInto(target.absolutePath()))
        removeLeftoverParts(target.absolutePath());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Marked live before it exists: another writer in this process sweeping the folder
        // between the create and the mark would take it for a leftover and delete it.
        const QString name = claimPartName(target.absolutePath(), target.fileName());
        // Created like any new file (mode 0666 under the umask), not private like a QTemporaryFile.
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            if (target.exists())
                QFile::setPermissions(name, QFile::permissions(destination_));
            path_ = name;
            return;
        }
        releasePartName(name);
        if (!QFileInfo::exists(name))
            throw AudioFileError(AudioFileError::Kind::writeFailed, file.errorString());
    }
    throw AudioFileError(AudioFileError::Kind::writeFailed, errorText(AVERROR(EEXIST)));
}

PartFile::~PartFile()
{
    if (!committed_)
        QFile::remove(path_);
    releasePartName(path_);
}

void PartFile::commit()
{
    const QByteArray from = QFile::encodeName(path_);
    // The data reaches the disk before the name does, so a power cut leaves the old file or the
    // whole new one, never an empty one under the new name.
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw systemWriteError();
    if (::fsync(fd) != 0) {
        const AudioFileError error = systemWriteError();
        ::close(fd);
        throw error;
    }
    ::close(fd);
    // rename() replaces the destination in one step; until here the old file was untouched.
    if (std::rename(from.constData(), QFile::encodeName(destination_).constData()) != 0)
        throw systemWriteError();
    committed_ = true;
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

namespace {

// The size in bytes of the Layer III frame whose header is at `at`, when it is one of the stream
// that `first` starts (same version and sample rate, not free format), else 0.
qint64 mp3FrameSize(const uchar* at, const uchar* first)
{
    if (at[0] != 0xff || (at[1] & 0xfe) != (first[1] & 0xfe) || (at[2] & 0x0c) != (first[2] & 0x0c))
        return 0;
    static constexpr int mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr int rates[3] = {44100, 48000, 32000};
    const int version = (at[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int rateIndex = (at[2] >> 2) & 3;
    const int kbps = (version == 3 ? mpeg1 : mpeg2)[at[2] >> 4];
    if (kbps == 0 || rateIndex == 3)
        return 0;
    const int rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    return qint64(version == 3 ? 144 : 72) * kbps * 1000 / rate + ((at[2] >> 1) & 1);
}

} // namespace

qint64 mp3StatedLength(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    QByteArray head = file.read(10);
    qint64 start = 0;
    // An ID3v2 tag first: ten bytes of header, a size in four 7-bit bytes, a footer when flagged.
    if (head.size() == 10 && head.startsWith("ID3")) {
        const auto b = [&head](int i) { return qint64(quint8(head[i])); };
        start = 10 + ((b(6) & 0x7f) << 21 | (b(7) & 0x7f) << 14 | (b(8) & 0x7f) << 7 | (b(9) & 0x7f)) + ((b(5) & 0x10) ? 10 : 0);
    }
    if (!file.seek(start))
        return -1;
    const QByteArray frame = file.read(512);
    if (frame.size() < 200)
        return -1;
    const auto u8 = [&frame](int i) { return quint32(quint8(frame[i])); };
    const auto u32 = [&u8](int i) { return u8(i) << 24 | u8(i + 1) << 16 | u8(i + 2) << 8 | u8(i + 3); };
    // The first frame's header: sync, MPEG version, layer III, sample rate.
    if (u8(0) != 0xff || (u8(1) & 0xe0) != 0xe0)
        return -1;
    const quint32 version = (u8(1) >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const quint32 layer = (u8(1) >> 1) & 3;   // 1: layer III
    if (version == 1 || layer != 1 || ((u8(2) >> 2) & 3) == 3)
        return -1;
    const bool mono = ((u8(3) >> 6) & 3) == 3;
    const int sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const qint64 samplesPerFrame = version == 3 ? 1152 : 576;
    int at = 4 + sideInfo;
    const QByteArray tag = frame.mid(at, 4);
    if (tag != "Xing" && tag != "Info")
        return -1;
    const quint32 flags = u32(at + 4);
    at += 8;
    if (!(flags & 1) || !(flags & 2))
        return -1;
    const qint64 frames = u32(at);
    const qint64 bytes = u32(at + 4);
    at += 8;
    if (flags & 4)
        at += 100;
    if (flags & 8)
        at += 4;
    // The LAME header (LAME's or FFmpeg's): nine bytes of encoder name, then at 21 the delay and padding, 12 bits each.
    static const QList<QByteArray> encoders{"LAME", "Lavf", "Lavc"};
    if (at + 24 > frame.size() || !encoders.contains(frame.mid(at, 4)))
        return -1;
    const qint64 delay = qint64(u8(at + 21)) << 4 | u8(at + 22) >> 4;
    const qint64 padding = qint64(u8(at + 22) & 0x0f) << 8 | u8(at + 23);
    if (frames <= 0 || bytes <= 0 || size - start < bytes)
        return -1;
    const qint64 length = frames * samplesPerFrame - delay - padding;
    if (length <= 0)
        return -1;
    // The header is believed only when the file holds that many whole frames after it, one after
    // the other: a damaged or cut-off file decodes to fewer.
    const uchar* data = file.map(start, size - start);
    if (!data)
        return -1;
    // The reader takes a first frame whose channel mode or flags differ from the next one's for
    // junk: every frame of the sound must have those of the first.
    const uchar* const end = data + (size - start);
    const uchar* sound = nullptr;
    qint64 found = -1; // the header's own frame is not audio
    for (const uchar* p = data; found < frames && end - p >= 4;) {
        const qint64 bytesOfFrame = mp3FrameSize(p, data);
        if (bytesOfFrame == 0 || end - p < bytesOfFrame || (sound && (p[3] & 0xcf) != (sound[3] & 0xcf)))
            break;
        if (found++ == 0)
            sound = p;
        p += bytesOfFrame;
    }
    return found >= frames ? length : -1;
}

bool samplesFollowHeader(const AVFormatContext* input)
{
    static const QList<QByteArray> formats{"wav", "w64", "aiff", "au"};
    return input->iformat && formats.contains(QByteArray(input->iformat->name));
}

bool isPcm(AVCodecID codec)
{
    return codec >= AV_CODEC_ID_PCM_S16LE && codec < AV_CODEC_ID_ADPCM_IMA_QT;
}

} // namespace Ffmpeg
