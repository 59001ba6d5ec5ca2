#include "Platform/FileCopy.h"

#include "Platform/FfmpegSupport.h"
#include "Platform/LongWork.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace FileCopy {

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

AudioFileError readError()
{
    return AudioFileError(AudioFileError::Kind::readFailed, Ffmpeg::errorText(AVERROR(errno)));
}

} // namespace

void copy(const QString& from, const QString& to)
{
    Descriptor source;
    source.fd = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0)
        throw readError();
    Ffmpeg::PartFile part(to);
    Descriptor target;
    target.fd = ::open(QFile::encodeName(part.path()).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (target.fd < 0)
        throw Ffmpeg::systemWriteError();
    std::vector<char> block(size_t(1) << 20);
    while (true) {
        LongWork::checkpoint();
        const ssize_t got = ::read(source.fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw readError();
        if (got == 0)
            break;
        Ffmpeg::writeAll(target.fd, block.data(), got);
    }
    if (::close(std::exchange(target.fd, -1)) != 0)
        throw Ffmpeg::systemWriteError();
    part.commit();
}

} // namespace FileCopy
