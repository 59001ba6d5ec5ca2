#include "Platform/FileCopy.h"

#include "Platform/FfmpegSupport.h"
#include "Platform/LongWork.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace FileCopy {

namespace {

// What the system copies between two checks for a stop: about a tenth of a second on a disk.
constexpr size_t systemBlock = size_t(32) << 20;
// What the copy through the program's memory reads at a time.
constexpr size_t memoryBlock = size_t(1) << 20;

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(Descriptor&& other) noexcept
        : fd(std::exchange(other.fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

AudioFileError readError(int code)
{
    return AudioFileError(AudioFileError::Kind::readFailed, Ffmpeg::errorText(AVERROR(code)));
}

void checkpoint(const std::atomic<bool>* cancel)
{
    LongWork::checkpoint();
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw LongWork::Stopped();
}

// Where the system cannot copy between these two files itself (another file system on an older
// kernel, a file system without the call, a special file): the bytes then go through memory.
bool systemCannotCopy(int code)
{
    return code == EXDEV || code == ENOSYS || code == EINVAL || code == EOPNOTSUPP || code == ENOTSUP;
}

// Copies from the read position of source to the write position of target by the system's own
// copy. False when the system refuses it (for some files it does so only part-way, or reports an
// end at once): the rest then goes through memory from where it stopped. Every other failure throws.
bool copyBySystem(int source, int target, qint64 size, const std::atomic<bool>* cancel)
{
    qint64 copied = 0;
    for (;;) {
        checkpoint(cancel);
        const ssize_t n = ::copy_file_range(source, nullptr, target, nullptr, systemBlock, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The positions moved by what was copied: the rest can go through memory.
            if (systemCannotCopy(errno))
                return false;
            // The call does not say which side failed; the source was opened and its size read,
            // so what remains to fail is the writing (a full disk, a size limit, an I/O error).
            throw Ffmpeg::systemWriteError();
        }
        if (n == 0)
            // Some file systems report an end at once for files whose size they do not know.
            return copied > 0 || size == 0;
        copied += n;
    }
}

void copyByMemory(int source, int target, const std::atomic<bool>* cancel)
{
    std::vector<char> block(memoryBlock);
    for (;;) {
        checkpoint(cancel);
        const ssize_t got = ::read(source, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw readError(errno);
        if (got == 0)
            return;
        Ffmpeg::writeAll(target, block.data(), got);
    }
}

} // namespace

namespace {

// The regular file at from, open for reading, and its size; throws readFailed otherwise.
Descriptor openSource(const QString& from, qint64* size)
{
    Descriptor source;
    // Opened without waiting, so that a pipe put at the name is refused, not waited on.
    source.fd = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source.fd < 0)
        throw readError(errno);
    struct stat info {};
    if (::fstat(source.fd, &info) != 0)
        throw readError(errno);
    if (!S_ISREG(info.st_mode))
        throw readError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    *size = info.st_size;
    return source;
}

void copyBetween(int source, int target, qint64 size, const std::atomic<bool>* cancel)
{
    if (!copyBySystem(source, target, size, cancel))
        copyByMemory(source, target, cancel);
}

} // namespace

void copy(const QString& from, const QString& to, const std::atomic<bool>* cancel)
{
    qint64 size = 0;
    const Descriptor source = openSource(from, &size);
    Ffmpeg::PartFile part(to);
    Descriptor target;
    target.fd = ::open(QFile::encodeName(part.path()).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (target.fd < 0)
        throw Ffmpeg::systemWriteError();
    copyBetween(source.fd, target.fd, size, cancel);
    if (::close(std::exchange(target.fd, -1)) != 0)
        throw Ffmpeg::systemWriteError();
    checkpoint(cancel);
    part.commit();
}

void copyInto(const QString& from, int target, const std::atomic<bool>* cancel)
{
    qint64 size = 0;
    const Descriptor source = openSource(from, &size);
    copyBetween(source.fd, target, size, cancel);
    checkpoint(cancel);
}

} // namespace FileCopy
