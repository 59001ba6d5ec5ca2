#include "Audio/AudioExporterSpill.h"

#include "Platform/AudioFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace AudioExporter {

namespace {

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
        const ssize_t done = transfer(parts.data() + first, int(std::min<size_t>(parts.size() - first, IOV_MAX)), at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        size_t left = size_t(done);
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

} // namespace

Spill::Spill(const QString& folder, int channels)
    : channels_(channels)
{
    const QByteArray path = QFile::encodeName(QDir(folder).absolutePath());
    fd_ = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        return;
    // A file system without unnamed files: a named one, removed at once (it lives on while open).
    QTemporaryFile named(QDir(folder).filePath(QStringLiteral(".export-spill-XXXXXX")));
    if (!named.open())
        throw AudioFileError(AudioFileError::Kind::writeFailed, named.errorString());
    fd_ = ::dup(named.handle());
    if (fd_ < 0)
        throw systemError(AudioFileError::Kind::writeFailed);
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
    const off_t at = off_t(frames_) * channels_ * off_t(sizeof(float));
    if (!transferAll([this](const iovec* v, int count, off_t offset) { return ::pwritev(fd_, v, count, offset); },
                     std::move(parts), at))
        throw systemError(AudioFileError::Kind::writeFailed);
    blocks_.push_back({frames_, n, peak});
    frames_ += n;
    longest_ = std::max(longest_, n);
}

void Spill::read(int b, AudioBuffer& into) const
{
    const Block& block = blocks_[size_t(b)];
    std::vector<iovec> parts(static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        parts[size_t(c)] = {into.channel(c), size_t(block.length) * sizeof(float)};
    const off_t at = off_t(block.start) * channels_ * off_t(sizeof(float));
    if (!transferAll([this](const iovec* v, int count, off_t offset) { return ::preadv(fd_, v, count, offset); },
                     std::move(parts), at))
        throw systemError(AudioFileError::Kind::readFailed);
    into.setFrameLength(block.length);
}

} // namespace AudioExporter
