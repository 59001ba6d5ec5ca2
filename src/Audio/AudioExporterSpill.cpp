/*
 * Keeps blocks of float samples in a temporary file through one descriptor, with an in-memory
 * index of where each block starts, its length and its peak. Appending writes at the offset given
 * by the frames stored so far and then extends the index; reading looks a block up there and
 * computes the same offset. Both go through one transfer loop with explicit offsets, so the
 * descriptor's own file position plays no part.
 */
#include "Audio/AudioExporterSpill.h"

#include "Platform/AudioFile.h"
#include "Platform/LongWork.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace AudioExporter {

namespace {

// Reads errno, so call it before anything else can overwrite the failed call's code.
AudioFileError systemError(AudioFileError::Kind kind)
{
    return AudioFileError(kind, QString::fromLocal8Bit(std::strerror(errno)));
}

// Writes or reads every byte the vectors describe, resuming after short transfers and signals.
template <typename Transfer>
bool transferAll(Transfer transfer, std::vector<iovec> parts, off_t at)
{
    size_t first = 0;
    while (first < parts.size()) {
        // One call accepts at most IOV_MAX vectors; the outer loop passes the rest later.
        const ssize_t done = transfer(parts.data() + first, int(std::min<size_t>(parts.size() - first, IOV_MAX)), at);
        if (done < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too: at the end of the file a read would return it for ever.
        if (done <= 0)
            return false;
        at += done;
        size_t left = size_t(done);
        // Skips the vectors that are done, then trims the one cut midway. With two of 400 bytes
        // and 600 transferred, the first is skipped and the second resumes 200 bytes in, with 200
        // left.
        while (first < parts.size() && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            ++first;
        }
        if (left > 0) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

// Set by tests only, before any spill is made.
struct {
    bool forced = false;
    std::function<void(const QString&)> whileNamed;
} namedFallback;

} // namespace

Spill::Spill(const QString& folder, int channels)
    : channels_(channels)
{
    const QByteArray path = QFile::encodeName(QDir(folder).absolutePath());
    if (!namedFallback.forced)
        fd_ = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        return;
    // A file system without unnamed files: a named one, removed at once (it lives on while open).
    // It is named as writers name their temporary files, so a run killed before the removal
    // leaves a file the next start's sweep takes.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const QString name = AudioFile::holdTemporaryName(QFile::decodeName(path), QStringLiteral("export-spill"));
        const QByteArray encoded = QFile::encodeName(name);
        fd_ = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Saved at once, because the calls below may change errno before it is examined.
        const int code = errno;
        if (fd_ >= 0) {
            if (namedFallback.whileNamed)
                namedFallback.whileNamed(name);
            ::unlink(encoded.constData());
        }
        AudioFile::releaseTemporaryName(name);
        // A name already taken leads to another attempt; any other error ends the search.
        if (fd_ < 0 && code != EEXIST) {
            errno = code;
            throw systemError(AudioFileError::Kind::writeFailed);
        }
    }
    if (fd_ < 0) {
        errno = EEXIST;
        throw systemError(AudioFileError::Kind::writeFailed);
    }
}

void Spill::forceNamedFile(bool force, std::function<void(const QString&)> whileNamed)
{
    namedFallback.forced = force;
    namedFallback.whileNamed = force ? std::move(whileNamed) : nullptr;
}

Spill::~Spill()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Spill::append(const AudioBuffer& buffer)
{
    const qint64 n = buffer.frameLength();
    if (n <= 0)
        return;
    std::vector<iovec> parts(static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        parts[size_t(c)] = {const_cast<float*>(buffer.channel(c)), size_t(n) * sizeof(float)};
    const float peak = buffer.peak();
    // Channels lie one after another within a block, not interleaved. After 1000 stereo frames the
    // next block starts at byte 8000; if it has 500 frames, its second channel starts at 10000.
    const off_t at = off_t(frames_) * channels_ * off_t(sizeof(float));
    if (!transferAll([this](const iovec* v, int count, off_t offset) { return ::pwritev(fd_, v, count, offset); },
                     std::move(parts), at))
        throw systemError(AudioFileError::Kind::writeFailed);
    // Indexed only after the whole write succeeded, so a failed append leaves the counts and
    // earlier blocks as they were.
    blocks_.push_back({frames_, n, peak});
    frames_ += n;
    longest_ = std::max(longest_, n);
}

void Spill::read(int b, AudioBuffer& into) const
{
    LongWork::checkpoint();
    const Block& block = blocks_[size_t(b)];
    std::vector<iovec> parts(static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        parts[size_t(c)] = {into.channel(c), size_t(block.length) * sizeof(float)};
    const off_t at = off_t(block.start) * channels_ * off_t(sizeof(float));
    if (!transferAll([this](const iovec* v, int count, off_t offset) { return ::preadv(fd_, v, count, offset); },
                     std::move(parts), at))
        throw systemError(AudioFileError::Kind::readFailed);
    // Set last: a failed read may have changed samples but not the length.
    into.setFrameLength(block.length);
}

} // namespace AudioExporter
